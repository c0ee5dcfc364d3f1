/*
 * Decides which component draws a graph node and enters that choice, with the other editor
 * factories, in the node editor table. makeNodeComponent goes through the possible views in a
 * fixed order and returns the first that fits. registerNodeEditors stores it as the node component
 * maker, then adds the toolbars, the fallback editor and the data editors. The makers in this code
 * return raw pointers to new components, so whoever calls a maker has to take ownership.
 */
#include "patchgraph/editor/NodeEditors.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/CloneOptionComponent.h"
#include "patchgraph/editor/CombinerEditors.h"
#include "patchgraph/editor/ControlNodeEditors.h"
#include "patchgraph/editor/DataSlotEditors.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/FixBlockXComponent.h"
#include "patchgraph/editor/LocalCableEditor.h"
#include "patchgraph/editor/LockedContainerExtraComponent.h"
#include "patchgraph/editor/MacroToolbar.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/OpaqueNodeDataEditor.h"
#include "patchgraph/editor/ParallelNodeComponent.h"
#include "patchgraph/editor/SendReceiveEditor.h"
#include "patchgraph/editor/SerialNodeComponent.h"
#include "patchgraph/editor/SlotSelectorEditors.h"
#include "patchgraph/editor/displays/NodeDisplays.h"
#include "patchgraph/editor/DataEditors.h"

namespace patchgraph
{
namespace
{
juce::Component* makeNodeComponent (NodeBase& node)
{
    // Asked first, so a node with a display of its own never reaches the general cases below.
    if (auto* c = createDisplayNodeComponent (node))
        return c;

    if (auto* wrapper = dynamic_cast<WrapperNode*> (&node))
    {
        auto* c = new DefaultParameterNodeComponent (&node);
        c->setExtraComponent (wrapper->createExtraComponent (EditorHelpers::getUpdater (&node)));
        return c;
    }

    // A null result means that the node has no plain editor and moves on to the container test. A
    // container that does have one is shown with it and never gets the layouts below.
    if (auto* editor = NodeEditorMakers::createPlainEditor (node, EditorHelpers::getUpdater (&node)))
    {
        auto* c = new DefaultParameterNodeComponent (&node);
        c->setExtraComponent (editor);
        return c;
    }

    if (auto* container = dynamic_cast<NodeContainer*> (&node))
    {
        // A locked container looks like one node with its macro knobs.
        if (container->isShownLocked())
        {
            auto* c = new DefaultParameterNodeComponent (&node);
            c->setExtraComponent (new LockedContainerExtraComponent (&node));
            return c;
        }

        // Only a serial container shown vertically gets the serial layout. A serial one shown
        // horizontally falls through and shares ParallelNodeComponent with the remaining
        // containers.
        if (auto* serial = dynamic_cast<SerialNode*> (&node); serial != nullptr && serial->isShownVertical())
            return new SerialNodeComponent (container);

        return new ParallelNodeComponent (container);
    }

    // No view fits, so the caller has to cope with null.
    return nullptr;
}
} // namespace

void registerNodeEditors()
{
    // A plain flag without a lock, which is enough only while calls stay on one thread.
    static bool registered = false;

    if (registered)
        return;

    // Set before the registrations run, so a call made from inside one of them returns at once
    // instead of starting the list again.
    registered = true;

    NodeEditorMakers::setNodeComponentMaker (makeNodeComponent);
    routing::registerSlotSelectorEditors();
    routing::registerLocalCableEditor();
    cable::registerSendReceiveEditor();
    control::registerControlNodeEditors();
    NodeEditorMakers::setToolbarMaker ([] (NodeBase& container) -> juce::Component* { return new MacroToolbar (&container); });
    NodeEditorMakers::setFallbackEditorMaker ([] (const EditorSource& source, norvo::PooledUIUpdater* updater) -> juce::Component* {
        // Tests the node behind the source, not the source itself. Null leaves other nodes without
        // a fallback editor.
        if (dynamic_cast<ModulationSourceNode*> (&source.node) != nullptr)
            return new ModulationSourceBaseComponent (updater);

        return nullptr;
    });
    norvo::registerDataEditors();
    data::ui::registerDataSlotEditors();
    NodeEditorMakers::setOpaqueDataEditorMaker ([] (OpaqueNodeDataHolder& holder, norvo::PooledUIUpdater* updater, bool addDragger) -> juce::Component* {
        return new OpaqueNodeDataHolder::Editor (&holder, updater, addDragger);
    });
    registerNodeDisplays();
    control::registerCombinerEditors();
    // The name ties a maker to one kind of container, while the unnamed setToolbarMaker call above
    // covers containers in general.
    NodeEditorMakers::setToolbarMaker ("container.clone", [] (NodeBase& clone) -> juce::Component* { return new CloneOptionComponent (&clone); });
    NodeEditorMakers::setToolbarMaker ("container.fix_blockx", [] (NodeBase& container) -> juce::Component* { return new FixBlockXComponent (container); });
}
} // namespace patchgraph
