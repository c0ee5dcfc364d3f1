#pragma once

#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/modules/modulators/GlobalModulator.h"

#include <bitset>

namespace norvo
{
/** The per-voice block of an envelope of a global container. Inside a synth group the voice
    index is divided by the group's unison voice count, so all unison voices of a note read the
    container's voice of that note. While not connected it is neutral (1, or 0 in offset mode)
    and tracks its voices itself.

    startVoice, stopVoice and calculateBlock run on the audio thread.
*/
class GlobalEnvelopeModulator : public GlobalModulatorModule<EnvelopeModulator, false>
{
public:
    GlobalEnvelopeModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);
    // The retry calls this class's overrides: it ends before they go.
    ~GlobalEnvelopeModulator() override { stopRetries(); }

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Global Envelope Modulator"; }
    juce::String getDescription() const override
    {
        return "A modulator that connects to a global EnvelopeModulator (eg. AHDSR).";
    }

    ModulatorType getModulatorType() const override { return Envelope; }

    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    bool isPlaying (int voiceIndex) const override;

    void calculateBlock (int startSample, int numSamples) override;

    // The container voice that a voice of this module reads.
    int getSourceVoiceIndex (int voiceIndex) const noexcept;

protected:
    bool acceptsSource (const Modulator& m) const override;

private:
    float getNeutralValue() const noexcept { return getMode() == OffsetMode ? 0.0f : 1.0f; }

    std::bitset<256> playingVoices;
};
} // namespace norvo
