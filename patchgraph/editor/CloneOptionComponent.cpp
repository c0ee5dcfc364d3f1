/*
 * Lays out three square buttons and turns their clicks into edits of a clone container. A click
 * first casts the weakly held node to CloneNode and does nothing when the node is gone or of
 * another type. Hide and delete hand their edit straight to EditorHelpers::performUserEdit, while
 * duplicate opens a question whose answer comes back through applyCount.
 */
#include "patchgraph/editor/CloneOptionComponent.h"

#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph
{
CloneOptionComponent::CloneOptionComponent (NodeBase* cloneNode)
    : node (cloneNode), hideButton ("hide", this, *this), duplicateButton ("duplicate", this, *this), deleteButton ("delete", this, *this)
{
    hideButton.enableToggleMode();
    // The first state is set without a notification, so building the header does not count as a
    // click and record an edit. A null node leaves the button off.
    hideButton.setToggleState (cloneNode != nullptr && (bool) cloneNode->getShownProperty (NetworkKeys::ShowClones), juce::dontSendNotification);
    hideButton.refreshShape();
    hideButton.setTooltip ("Show all clones");
    duplicateButton.setTooltip ("Set the number of clones");
    deleteButton.setTooltip ("Delete all clones but the first");

    addAndMakeVisible (hideButton);
    addAndMakeVisible (duplicateButton);
    addAndMakeVisible (deleteButton);
    setSize (24, 90);
}

juce::Path CloneOptionComponent::createPath (const juce::String& name)
{
    NodeComponentFactory icons;
    return icons.createPath (name == "duplicate" ? "clone" : name == "hide" ? "fold"
                                                                            : name);
}

void CloneOptionComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    auto b = getLocalBounds();

    const auto place = [] (juce::Button& button, juce::Rectangle<int> slot) {
        button.setBounds (slot.getX() + 2, slot.getY() + 2, juce::jmax (0, slot.getWidth() - 4), juce::jmax (0, slot.getHeight() - 4));
    };

    // At 24 × 90 the slots are 24-pixel squares at y 0, 24 and 48, each holding a 20 × 20 button,
    // and 18 pixels stay free below. At a height of 40 the slots shrink to 24, 16 and 0.
    const auto first = juce::jmin (w, h);
    place (duplicateButton, b.removeFromTop (first));
    place (hideButton, b.removeFromTop (juce::jmin (h - first, w)));
    place (deleteButton, b.removeFromTop (juce::jmin (b.getHeight(), w)));
}

void CloneOptionComponent::buttonClicked (juce::Button* b)
{
    auto* clone = dynamic_cast<CloneNode*> (node.get());

    if (clone == nullptr)
        return;

    // The buttons' edits record into the network's history, which a script's undoable writes
    // fill under the script lock: they run as the user's edits, under that lock.
    if (b == &hideButton)
    {
        // The toggle state is captured by value at the click, so the edit does not depend on the
        // button while it runs.
        EditorHelpers::performUserEdit (clone, [show = hideButton.getToggleState()] (NodeBase& n, juce::UndoManager*) {
            if (auto* c = dynamic_cast<CloneNode*> (&n))
                c->setShowClones (show);
        });
        return;
    }

    if (b == &deleteButton)
    {
        EditorHelpers::performUserEdit (clone, [] (NodeBase& n, juce::UndoManager*) {
            if (auto* c = dynamic_cast<CloneNode*> (&n))
                c->deleteClones();
        });
        return;
    }

    if (b == &duplicateButton)
    {
        const juce::String type ("NumClones");
        // The answer may come after this component is deleted; the weak reference then reads null
        // and the answer is dropped.
        juce::WeakReference<CloneOptionComponent> safeThis (this);

        NameQuestion::ask (this, "Enter " + type, "Enter the number of clones you want to create", type, [safeThis] (const juce::String& answer) {
            if (auto* c = safeThis.get())
                c->applyCount (answer);
        });
    }
}

// Casts the node again, since it can go away between the question and the answer. The text is
// parsed while the edit is being built, before performUserEdit is called.
void CloneOptionComponent::applyCount (const juce::String& answer)
{
    // Nothing is deleted before a count is known.
    if (auto* clone = dynamic_cast<CloneNode*> (node.get()))
        EditorHelpers::performUserEdit (clone, [count = CloneNode::parseCloneCount (answer)] (NodeBase& n, juce::UndoManager*) {
            if (auto* c = dynamic_cast<CloneNode*> (&n))
                c->duplicateClones (count);
        });
}
} // namespace patchgraph
