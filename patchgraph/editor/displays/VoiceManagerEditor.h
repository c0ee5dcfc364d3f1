#pragma once

#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/PolyHandler.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"

namespace patchgraph::envelope
{
/** Inside the voice-ending nodes: the number of voices the network's voice resetter holds and a
    panic button that asks it to reset them all; without a resetter a hint to add one, and the
    button sends nothing. Message thread. */
class voice_manager_editor : public juce::Component,
                             public norvo::PooledUIUpdater::SimpleTimer,
                             public norvo::PathFactory
{
public:
    voice_manager_editor (NodeBase* node, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent&) override { repaint(); }

    juce::Path createPath (const juce::String& name) override;

    /** The line the editor shows for its current state. */
    juce::String getText() const;

    /** The network's resetter, null without one or once the node is gone. */
    plexo::Types::VoiceResetter* getResetter() const;

    juce::Button& getPanicButton() noexcept { return panicButton; }

private:
    juce::WeakReference<NodeBase> node;
    norvo::NorvoShapeButton panicButton;
    int numActiveVoices = 0;
    bool connected = false;
};
} // namespace patchgraph::envelope
