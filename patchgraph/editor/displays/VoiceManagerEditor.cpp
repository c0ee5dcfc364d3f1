/*
 * Shows how many voices are active and lets the user reset them. The timer polls the resetter and
 * caches its count and presence; painting and the text use just these cached values. The resetter
 * is looked up again for each poll and click, so it may appear or vanish while the editor is open.
 */
#include "patchgraph/editor/displays/VoiceManagerEditor.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph::envelope
{
// The button receives this object as its path factory while the editor is still being constructed.
// createPath therefore must not depend on members.
voice_manager_editor::voice_manager_editor (NodeBase* n, norvo::PooledUIUpdater* uiUpdater)
    : SimpleTimer (uiUpdater, true),
      node (n),
      panicButton ("panic", nullptr, *this)
{
    addAndMakeVisible (panicButton);
    panicButton.setTooltip ("Send a reset message for all active voices");
    // The voice lists are the audio thread's: it resets them at its next block.
    panicButton.onClick = [this] {
        if (auto* r = getResetter())
            r->requestResetOfAllVoices();
    };
    setSize (256, 42);
}

plexo::Types::VoiceResetter* voice_manager_editor::getResetter() const
{
    // Each link is tested because the weak reference becomes null when the node is deleted.
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    return network != nullptr ? network->getPolyHandler()->getVoiceResetter() : nullptr;
}

void voice_manager_editor::timerCallback()
{
    auto* r = getResetter();
    const auto count = r != nullptr ? r->getNumActiveVoices() : 0;
    const auto isConnected = r != nullptr;

    // The connection is compared as well as the count: a resetter with no voices and a missing
    // resetter both give 0 but need different texts.
    if (count != numActiveVoices || isConnected != connected)
    {
        numActiveVoices = count;
        connected = isConnected;
        repaint();
    }
}

juce::String voice_manager_editor::getText() const
{
    if (! connected)
        return "    Add a PatchgraphVoiceKillerEnvelope.";

    return juce::String (numActiveVoices) + " active voice" + (numActiveVoices == 1 ? "" : "s");
}

void voice_manager_editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At 256 x 42 this gives a 24 x 24 button with a margin of 4 inside the 32 high pill.
    panicButton.setBounds (4, 4, w < 32 ? w - 8 : 24, juce::jmax (0, h - juce::jmin (h, 10) - 8));
}

void voice_manager_editor::paint (juce::Graphics& g)
{
    const auto h = (float) (getHeight() - juce::jmin (getHeight(), 10));
    const auto w = (float) getWidth();

    g.setColour (juce::Colour (0xff262626));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);
    g.setColour (juce::Colour (0xff060609));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, h / 2.0f, 1.0f);

    // Text opacity runs from 0.4 at rest to 0.8 when hovered, pressed and with voices active.
    // Passing true counts the mouse over the button as over the editor.
    auto alpha = isMouseOver (true) ? 0.5f : 0.4f;

    if (isMouseButtonDown (true))
        alpha += 0.1f;

    if (numActiveVoices > 0)
        alpha += 0.2f;

    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.setFont (juce::Font (14.0f));
    g.drawText (getText(), juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred);
}

juce::Path voice_manager_editor::createPath (const juce::String&)
{
    // A power symbol: an open ring with a bar through its gap.
    juce::Path p;
    // JUCE measures arc angles clockwise from the top, so 30 to 330 degrees leaves a 60 degree gap
    // there. The bar added below is centred on x = 50 and reaches down to the ring's centre.
    p.addCentredArc (50.0f, 55.0f, 40.0f, 40.0f, 0.0f, juce::degreesToRadians (30.0f), juce::degreesToRadians (330.0f), true);
    juce::Path stroked;
    juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroked, p);
    stroked.addRoundedRectangle (45.0f, 0.0f, 10.0f, 55.0f, 5.0f);
    return stroked;
}
} // namespace patchgraph::envelope
