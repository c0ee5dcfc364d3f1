/*
 * Runs a thin bar of buttons for a node's embedded network: one freezes the node, one opens the
 * network in the surrounding viewport, and a warning appears when the loaded compiled node no
 * longer matches. A freeze click writes the Frozen property, and a listener on that property sets
 * the button, so changes made elsewhere show up the same way. Whether freezing is possible is read
 * once at construction and then polled by a timer.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeComponent.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

// Names are compared as they come, without sanitising. "goto" borrows the shared "workspace"
// shape, so it looks different from the "goto" ring of NodeComponentFactory.
juce::Path NodeComponent::EmbeddedNetworkBar::Factory::createPath (const juce::String& name)
{
    NodeComponentFactory shared;

    for (auto known : { "freeze", "goto", "warning" })
        registeredIds.addIfNotAlreadyThere (known);

    if (name == "freeze")
        return shared.createPath ("freeze");

    if (name == "goto")
        return shared.createPath ("workspace");

    juce::Path p;

    if (name == "warning")
    {
        p.startNewSubPath (10.0f, 0.0f);
        p.lineTo (20.0f, 18.0f);
        p.lineTo (0.0f, 18.0f);
        p.closeSubPath();
        p.addRectangle (9.0f, 5.0f, 2.0f, 7.0f);
        p.addRectangle (9.0f, 14.0f, 2.0f, 2.0f);
        p.setUsingNonZeroWinding (false);
    }

    return p;
}

NodeComponent::EmbeddedNetworkBar::EmbeddedNetworkBar (NodeBase* n)
    : gotoButton ("goto", this, factory), freezeButton ("freeze", this, factory), warningButton ("warning", this, factory), node (n),
      embeddedNetwork (n != nullptr ? n->getEmbeddedNetwork() : nullptr)
{
    warningButton.setTooltip ("The compiled node doesn't match the interpreted network");
    // Added hidden; refreshFrozenNodeState decides when it shows.
    addChildComponent (warningButton);
    addAndMakeVisible (gotoButton);
    addAndMakeVisible (freezeButton);
    freezeButton.enableToggleMode();

    if (n != nullptr)
        frozenListener.setCallback (EditorHelpers::getTreeRelay (n), n->getValueTree(), { Keys::Frozen }, relayed::Mode::Asynchronously,
                                    [this] (const juce::Identifier& id, const juce::var& v) { updateFreezeButtonState (id, v); });

    freezeButton.setToggleState (n != nullptr && (bool) n->getShownProperty (Keys::Frozen), juce::dontSendNotification);
    freezeButton.refreshShape();
    refreshFrozenNodeState();

    // A compiled node can be loaded or dropped at any time: the bar reads it again now and then.
    startTimer (500);
    // Comes after the first refresh, since resized reads whether the warning is visible.
    setSize (100, 24);
}

NodeComponent::EmbeddedNetworkBar::~EmbeddedNetworkBar()
{
    stopTimer();
}

void NodeComponent::EmbeddedNetworkBar::refreshFrozenNodeState()
{
    auto* network = embeddedNetwork.get();
    const auto available = network != nullptr && network->getProjectNodeHolder().isLoaded();

    // The exchange stores the new state on every call. The second test covers the first call, when
    // canBeFrozen may already equal the new state while the button still has its default enabled
    // state.
    if (std::exchange (canBeFrozen, available) != available || freezeButton.isEnabled() != available)
    {
        freezeButton.setEnabled (available);
        freezeButton.setAlpha (available ? 1.0f : 0.1f);
    }

    if (const auto stale = available && ! network->hashMatches(); stale != warningButton.isVisible())
    {
        warningButton.setVisible (stale);
        // Changing the visibility changes no bounds, so JUCE does not lay the bar out by itself.
        resized();
    }
}

void NodeComponent::EmbeddedNetworkBar::updateFreezeButtonState (const juce::Identifier&, const juce::var& newValue)
{
    // Silent, because a notification would count as a click and write the property again through
    // buttonClicked.
    freezeButton.setToggleState ((bool) newValue, juce::dontSendNotification);
    freezeButton.refreshShape();
}

void NodeComponent::EmbeddedNetworkBar::buttonClicked (juce::Button* b)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    if (b == &freezeButton)
    {
        // Toggle mode has already flipped the button, so its state is the wanted value. It is
        // copied into the edit, which then does not depend on the bar.
        EditorHelpers::performUserEdit (n, [frozen = freezeButton.getToggleState()] (NodeBase& edited, juce::UndoManager* um) {
            edited.getValueTree().setProperty (Keys::Frozen, frozen, um);
        });
    }
    else if (b == &gotoButton)
    {
        auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>();

        if (viewport != nullptr && embeddedNetwork != nullptr)
            viewport->setNewContent (new DspNetworkGraph (embeddedNetwork.get()), getParentComponent());
    }
}

// Hands out width from the right: freeze, then the warning if visible, then goto at the left edge
// with what remains. At 100 by 24 freeze starts at x = 78 and the warning at 54. At 40 by 24 with
// the warning shown, the warning gets a slot of 16 and goto a width of 0.
void NodeComponent::EmbeddedNetworkBar::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto s = juce::jmin (w, h);
    auto r = w - s;

    freezeButton.setBounds (w - s + 2, 2, juce::jmax (0, s - 4), juce::jmax (0, h - 4));

    if (warningButton.isVisible())
    {
        const auto m = juce::jmin (w - s, h);
        warningButton.setBounds (w - s - m + 2, 2, juce::jmax (0, m - 4), juce::jmax (0, h - 4));
        r -= m;
    }

    const auto g = juce::jmin (r, h);
    gotoButton.setBounds (4, 4, juce::jmax (0, g - 8), juce::jmax (0, h - 8));
}

void NodeComponent::EmbeddedNetworkBar::paint (juce::Graphics& g)
{
    // The cast selects the 8-bit alpha overload; the float one expects 0 to 1.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1e));
    g.fillRect (1, 0, juce::jmax (0, getWidth() - 2), getHeight());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRect (1, getHeight() - 1, juce::jmax (0, getWidth() - 2), 1);
}
} // namespace patchgraph
