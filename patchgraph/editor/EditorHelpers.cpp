/*
 * Gives the node editors one way to reach a node's network, edit its trees, read them and draw in
 * a common style. The lookups walk from the node to its network and give null as soon as a link is
 * missing. Edits pass through runNodeEdit, which hands them to the network to run now or later.
 * Reads ask the relay's copy first and fall back to the tree itself, read through readOutside,
 * when the relay does not hold it.
 */
#include "patchgraph/editor/EditorHelpers.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/resources/ResourceHost.h"

namespace patchgraph::EditorHelpers
{
namespace Keys = NetworkKeys;

juce::UndoManager* getUndoManager (const NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    return network != nullptr ? network->getUndoManager() : nullptr;
}

namespace
{
// Runs the node's edit through the network's runner (one of its performUserEdit kind), found
// again when it runs; without a network, at once.
template <typename Runner>
bool runNodeEdit (NodeBase* node, std::function<void (NodeBase& node, juce::UndoManager* um)> edit, Runner&& runner)
{
    // An empty edit is refused here, since calling it later would throw far from the caller that
    // passed it.
    if (node == nullptr || ! edit)
        return false;

    auto* network = node->getRootNetwork();

    if (network == nullptr)
    {
        // No network means no undo manager, so this edit cannot be undone.
        edit (*node, nullptr);
        return true;
    }

    // The closure may outlive this call, so it owns the edit and holds the node weakly; if the
    // node is deleted first, the edit does nothing. The undo manager is looked up when the edit
    // runs.
    return runner (*network, [ref = juce::WeakReference<NodeBase> (node), edit = std::move (edit)] {
        if (auto* n = ref.get())
            edit (*n, getUndoManager (n));
    });
}
} // namespace

bool performUserEdit (NodeBase* node, std::function<void (NodeBase& node, juce::UndoManager* um)> edit)
{
    return runNodeEdit (node, std::move (edit), [] (DspNetwork& n, std::function<void()> e) { return n.performUserEdit (std::move (e)); });
}

bool performUserValueEdit (NodeBase* node, const void* key, std::function<void (NodeBase& node, juce::UndoManager* um)> edit)
{
    // The key is what tells repeated writes apart: calls meant to replace one another must pass
    // the same one.
    return runNodeEdit (node, std::move (edit), [key] (DspNetwork& n, std::function<void()> e) { return n.performUserValueEdit (key, std::move (e)); });
}

// The parameter's address serves only as the key. The edit itself carries the id and the value, so
// it never touches a parameter that has been rebuilt since.
bool setValueAsUser (Parameter* parameter, double value)
{
    if (parameter == nullptr)
        return false;

    // Found again by name when it runs: the node may have rebuilt its parameters by then.
    return performUserValueEdit (parameter->getParentNode(), parameter, [id = parameter->getId(), value] (NodeBase& n, juce::UndoManager*) {
        if (auto* p = n.getParameterFromName (id))
            p->setValueSync (value);
    });
}

norvo::PooledUIUpdater* getUpdater (const NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    auto* mc = network != nullptr ? network->getMainController() : nullptr;
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

std::shared_ptr<TreeRelay> getTreeRelay (const NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    return network != nullptr ? network->getTreeRelay() : nullptr;
}

juce::ValueTree getShownProperties (const TreeRelay* relay, const juce::ValueTree& tree)
{
    // This returns the live tree, not a copy, so treat the result as read-only: a write to it
    // would reach the network's data.
    if (relay == nullptr || ! tree.isValid())
        return tree;

    // Detached from the network, so filling it needs no undo manager and notifies nobody.
    juce::ValueTree shown (tree.getType());

    if (relay->contains (tree))
    {
        for (const auto& p : relay->getProperties (tree))
            shown.setProperty (p.name, p.value, nullptr);

        return shown;
    }

    // Copied under the writers' lock, as the caller reads the copy after it is let go.
    relay->readOutside ([&] { shown.copyPropertiesFrom (tree, nullptr); });
    // If the read could not take place, the result has the type but no properties. A lookup such
    // as [ID].toString() then gives an empty string.
    return shown;
}

juce::Array<juce::ValueTree> getShownChildren (const TreeRelay* relay, const juce::ValueTree& tree)
{
    if (relay != nullptr && relay->contains (tree))
        return relay->getChildren (tree);

    // The last argument is the answer when the read cannot take place. Callers can't tell that
    // from a tree without children.
    return TreeRelay::readOutside (
        relay,
        [&tree] {
            // The array is a snapshot of handles: later changes to the child list do not disturb a
            // loop over it, but each handle still refers to the shared child.
            juce::Array<juce::ValueTree> children;

            for (const auto& c : tree)
                children.add (c);

            return children;
        },
        juce::Array<juce::ValueTree>());
}

juce::ValueTree getShownParent (const TreeRelay* relay, const juce::ValueTree& tree)
{
    if (relay != nullptr && relay->contains (tree))
        return relay->getParent (tree);

    return TreeRelay::readOutside (
        relay, [&tree] { return tree.getParent(); }, juce::ValueTree());
}

juce::ValueTree getShownChild (const TreeRelay* relay, const juce::ValueTree& tree, const juce::Identifier& type)
{
    if (relay != nullptr && relay->contains (tree))
        return relay->getChildWithName (tree, type);

    return TreeRelay::readOutside (
        relay, [&tree, &type] { return tree.getChildWithName (type); }, juce::ValueTree());
}

bool isShownInside (const TreeRelay* relay, const juce::ValueTree& tree, const juce::ValueTree& ancestor)
{
    if (relay != nullptr && relay->contains (tree))
        return relay->isInside (tree, ancestor);

    // The equality test is needed because isAChildOf() is false for the tree itself, which counts
    // as inside here.
    return TreeRelay::readOutside (
        relay, [&] { return tree == ancestor || tree.isAChildOf (ancestor); }, false);
}

juce::ValueTree findShownNodeProperty (const NodeBase& node, const juce::Identifier& propertyId)
{
    // The shared pointer keeps the relay alive for the whole loop, which uses only the raw
    // pointer.
    const auto relay = getTreeRelay (&node);

    for (const auto& p : getShownChildren (relay.get(), node.getShownChild (NetworkKeys::Properties)))
        if (getShownProperties (relay.get(), p)[NetworkKeys::ID].toString() == propertyId.toString())
            return p;

    return {};
}

int getCloneIndex (const TreeRelay* relay, const juce::ValueTree& tree)
{
    // Climbs one parent at a time until t is a Node in the Nodes list of a clone container. For
    // something deep inside the second clone, t passes its inner parents, reaches that clone, and
    // the result is 1. The first match ends the walk, so the innermost of nested clone containers
    // decides.
    for (auto t = tree; t.isValid(); t = getShownParent (relay, t))
    {
        const auto list = getShownParent (relay, t);
        const auto owner = getShownParent (relay, list);

        if (t.hasType (Keys::Node) && list.hasType (Keys::Nodes) && getShownProperties (relay, owner)[Keys::FactoryPath].toString() == "container.clone")
            return getShownChildren (relay, list).indexOf (t);
    }

    return -1;
}

void showMessage (const NodeBase* node, const juce::String& title, const juce::String& text, int iconType)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    // The cast gives null both for a missing controller and for one that is no ResourceHost, and
    // the message is then dropped.
    if (auto* host = dynamic_cast<norvo::ResourceHost*> (network != nullptr ? network->getMainController() : nullptr))
        host->showMessageWindow (title, text, iconType);
}

double getPrimaryDisplayScale()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // Callers multiply by this value, so a scale of zero must not get through: it would give the
    // cursor an empty image.
    return display != nullptr && display->scale > 0.0 ? display->scale : 1.0;
}

juce::MouseCursor createCableDragCursor()
{
    NodeComponentFactory f;
    auto p = f.createPath ("drag");
    const auto scale = (float) getPrimaryDisplayScale();
    // At a scale of 1.5 the image is 42 pixels wide. ScaledImage carries the same scale, so the
    // cursor still appears 28 wide and the hot spot (14, 14) stays in its middle.
    const auto side = juce::roundToInt (28.0f * scale);
    juce::Image img (juce::Image::ARGB, side, side, true);
    juce::Graphics g (img);
    p.scaleToFit (0.0f, 0.0f, (float) side, (float) side, true);
    // 0xE6 is about 90 percent opacity; the cast selects the 0 to 255 overload.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xE6));
    g.fillPath (p);
    return juce::MouseCursor (juce::ScaledImage (img, scale), { 14, 14 });
}

juce::Font getBoldFont (float height)
{
    // The font is built from the typeface object, not looked up by name, so it does not depend on
    // the fonts installed on the system.
    return juce::Font (norvo::CompiledTypefaces::getLatoBold()).withHeight (height);
}

juce::Font getRegularFont (float height)
{
    return juce::Font (norvo::CompiledTypefaces::getLatoRegular()).withHeight (height);
}

juce::Font getCodeFont (float height)
{
    return juce::Font (norvo::CompiledTypefaces::getCodeRegular()).withHeight (height);
}
} // namespace patchgraph::EditorHelpers
