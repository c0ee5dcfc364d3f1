#pragma once

#include "patchgraph/core/InterpretedNode.h"

#include <functional>

namespace patchgraph::data::pimpl
{
class dynamic_base;
}

namespace patchgraph::nodes
{
/** What an in-node editor is made from: the node, its object and the data slot the editor
    shows (null for a node without one). */
struct EditorSource
{
    WrapperNode& node;
    void* object;
    data::pimpl::dynamic_base* slot;
};

/** Makes the component shown inside a node; the network editor owns what it returns. */
using EditorMaker = std::function<juce::Component*(const EditorSource& source, norvo::PooledUIUpdater* updater)>;

/** The editor layer's side of the hook: the maker for the node types of one path (for example
    "filters.convolution"); an empty maker takes it back. The editors are components, so they
    live above this layer; until a maker is set, a node shows no editor. Message thread. */
void setEditorMaker (const juce::String& factoryPath, EditorMaker maker);

/** The node's side: its editor is made by whatever maker its path has when the network editor
    asks for it. */
void installEditor (WrapperNode& node, data::pimpl::dynamic_base* slot);
} // namespace patchgraph::nodes
