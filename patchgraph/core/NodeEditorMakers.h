#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norvo
{
class PooledUIUpdater;
}

namespace patchgraph
{
class NodeBase;
class WrapperNode;
class OpaqueNodeDataHolder;

namespace data::pimpl
{
class dynamic_base;
}

/** What an in-node editor is made from: the node, its object and the data slot the editor
    shows (null for a node without one). */
struct EditorSource
{
    WrapperNode& node;
    void* object;
    data::pimpl::dynamic_base* slot;
};

/** The table through which nodes of this layer reach the editors of the layer above it: the
    in-node editor of a factory path, one for the paths without their own, and the component
    of a whole node. The editor layer fills it once; until then a node shows no editor.
    Message thread. */
namespace NodeEditorMakers
{
/** Makes the component shown inside a node; the network editor owns what it returns. */
using EditorMaker = std::function<juce::Component*(const EditorSource& source, norvo::PooledUIUpdater* updater)>;

/** Makes the in-node editor of a node that wraps no object (the global signal nodes). */
using PlainEditorMaker = std::function<juce::Component*(NodeBase& node, norvo::PooledUIUpdater* updater)>;

/** Makes the component of a whole node, or none for a node it does not show. */
using NodeComponentMaker = std::function<juce::Component*(NodeBase& node)>;

/** The maker for the node types of one path (for example "filters.convolution"); an empty
    maker takes it back. */
void setEditorMaker (const juce::String& factoryPath, EditorMaker maker);

/** The maker asked for a path that has none of its own. */
void setFallbackEditorMaker (EditorMaker maker);

void setNodeComponentMaker (NodeComponentMaker maker);

/** The maker of the in-node editor for plain nodes of one path; an empty maker takes it back. */
void setPlainEditorMaker (const juce::String& factoryPath, PlainEditorMaker maker);

/** The in-node editor of a plain node by its path, or none. */
juce::Component* createPlainEditor (NodeBase& node, norvo::PooledUIUpdater* updater);

/** Makes the toolbar of a container (its macro toolbar), or none. */
void setToolbarMaker (NodeComponentMaker maker);
juce::Component* createToolbar (NodeBase& container);

/** The toolbar of the containers of one path, in place of the macro toolbar; an empty maker
    takes it back. */
void setToolbarMaker (const juce::String& factoryPath, NodeComponentMaker maker);

/** The node's side: its editor is made by whatever maker its path has when the network editor
    asks for it. */
void installEditor (WrapperNode& node, data::pimpl::dynamic_base* slot);

juce::Component* createNodeComponent (NodeBase& node);

/** Makes the editor of all data slots of a compiled node, with the drag handle of its
    modulation output when asked. */
using OpaqueDataEditorMaker = std::function<juce::Component*(OpaqueNodeDataHolder& holder, norvo::PooledUIUpdater* updater, bool addDragger)>;
void setOpaqueDataEditorMaker (OpaqueDataEditorMaker maker);

/** The node's side: a compiled node with data slots shows the editor of its holder's slots;
    nothing happens without a holder or slots. */
void installOpaqueDataEditor (WrapperNode& node, OpaqueNodeDataHolder* holder, bool addDragger);
} // namespace NodeEditorMakers
} // namespace patchgraph
