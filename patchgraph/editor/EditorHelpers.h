#pragma once

#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/TreeRelay.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph::EditorHelpers
{
/** The network's undo manager for the node's edits; none while the network records no steps
    or is gone. */
juce::UndoManager* getUndoManager (const NodeBase* node);

/** The user's edit of the node's trees, through its network's (see DspNetwork::performUserEdit):
    run now or kept for a later turn, and then only while the node is there, with the undo
    manager of that moment. Without a network, at once. Returns whether it ran now. */
bool performUserEdit (NodeBase* node, std::function<void (NodeBase& node, juce::UndoManager* um)> edit);

/** As performUserEdit, through the network's performUserValueEdit: for writes a drag repeats,
    which never wait for a script and of which, per key, the last one kept wins. */
bool performUserValueEdit (NodeBase* node, const void* key, std::function<void (NodeBase& node, juce::UndoManager* um)> edit);

/** The user's write of a parameter's value (a knob's drag, a pad), through its network's
    performUserValueEdit: it never waits for a script, and a write kept back gives way to the
    next one for the same parameter. Runs only while the parameter's node is there. Without a
    network, at once. Returns whether it ran now. */
bool setValueAsUser (Parameter* parameter, double value);

/** The pooled updater of the node's instance; null without one. */
norvo::PooledUIUpdater* getUpdater (const NodeBase* node);

/** What the node's editors join and read its network's tree through; null without a network. */
std::shared_ptr<TreeRelay> getTreeRelay (const NodeBase* node);

/** A detached tree of the tree's type with the properties the relay's copy holds for it (and no
    children), for reads that must not meet another thread's write; for a tree the relay does not
    hold, its own properties read under the writers' lock (see TreeRelay::readOutside), none
    while another thread holds it; the tree itself without a relay. */
juce::ValueTree getShownProperties (const TreeRelay* relay, const juce::ValueTree& tree);

/** The tree's children, parent or first child of a type as the relay's copy holds them; for a
    tree the relay does not hold, the tree's own read under the writers' lock, none while another
    thread holds it; the tree's own without a relay. */
juce::Array<juce::ValueTree> getShownChildren (const TreeRelay* relay, const juce::ValueTree& tree);
juce::ValueTree getShownParent (const TreeRelay* relay, const juce::ValueTree& tree);
juce::ValueTree getShownChild (const TreeRelay* relay, const juce::ValueTree& tree, const juce::Identifier& type);

/** Whether the tree is the ancestor or below it, as the relay's copy holds them; for a tree the
    relay does not hold, as the trees themselves are, read under the writers' lock (not while
    another thread holds it); the trees themselves without a relay. */
bool isShownInside (const TreeRelay* relay, const juce::ValueTree& tree, const juce::ValueTree& ancestor);

/** The node property of that id (a "Property" below "Properties") as the copy holds it; invalid
    if there is none. */
juce::ValueTree findShownNodeProperty (const NodeBase& node, const juce::Identifier& propertyId);

/** The position of the clone that holds the tree inside the nearest clone container above it,
    as the relay's copy holds them; -1 when no clone container holds it. */
int getCloneIndex (const TreeRelay* relay, const juce::ValueTree& tree);

/** A refusal in the instance's message box; nothing without an instance that shows one. */
void showMessage (const NodeBase* node, const juce::String& title, const juce::String& text, int iconType);

/** The embedded Lato Bold or Regular at the height. */
juce::Font getBoldFont (float height);
juce::Font getRegularFont (float height);

/** The compiled-in monospaced face that stands for "Menlo". */
juce::Font getCodeFont (float height);

/** The cursor of connection drags: the white "drag" cable icon, 28 logical pixels, held at (14, 14). */
juce::MouseCursor createCableDragCursor();

/** The scale of the primary display; 1 while the desktop knows no display (between two screen
    configurations, or in a session without one). */
double getPrimaryDisplayScale();

/** The highlight of edit, focus and drop marks. */
constexpr juce::uint32 highlightColour = 0xFF90FFB1;
} // namespace patchgraph::EditorHelpers
