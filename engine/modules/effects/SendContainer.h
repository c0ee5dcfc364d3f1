#pragma once

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/synths/ModulatorSynth.h"

namespace norvo
{

/** A sound generator without voices: it collects what its send effects add, runs the sum
    through its effect chain, mixes the result into its parent's bus through its routing matrix
    and empties its buffer for the next block.
*/
class SendContainer : public ModulatorSynth
{
public:
    SendContainer (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override { return EffectTypeIds::SendContainer; }
    juce::String getName() const override { return "Send Container"; }
    juce::String getDescription() const override { return "A signal chain tool that allows to receive the signal from a Send FX"; }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    void numSourceChannelsChanged() override;
    void addDefaultEnvelope() override {}

    /** Audio thread. */
    void renderNextBlock (juce::AudioSampleBuffer& output, NorvoEventBuffer& inputEvents) override;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SendContainer)
};

} // namespace norvo
