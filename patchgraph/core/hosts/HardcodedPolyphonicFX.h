#pragma once

#include "patchgraph/core/ActiveVoiceList.h"
#include "patchgraph/core/hosts/HardcodedModule.h"
#include "engine/modules/effects/VoiceEffectProcessor.h"

namespace norvo
{
/** The voice effect that runs a compiled network once per voice of its generator. It keeps the
    started voices with their note-ons, so that later events reach the right voices, tracks
    per-voice silence and answers the network's voice resets. */
class HardcodedPolyphonicFX : public HardcodedModule<VoiceEffectProcessor>,
                              public RoutableProcessor,
                              public plexo::Types::VoiceResetter
{
public:
    static constexpr int maxBlockSize = 1024;

    HardcodedPolyphonicFX (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~HardcodedPolyphonicFX() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Hardcoded Polyphonic FX"; }
    juce::String getDescription() const override { return "A polyphonic hardcoded FX."; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    // Audio thread.
    bool hasTail() const override { return networkHasTail(); }
    bool isSuspendedOnSilence() const override { return networkSuspendsOnSilence(); }
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}
    void handleNorvoEvent (const NorvoEvent& e) override;
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void startVoice (int voiceIndex, const NorvoEvent& e) override;
    void resetVoice (int voiceIndex) override;
    void processData (patchgraph::BlockData& data) override;

    void connectionChanged() override;
    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}

    // The network's questions about the voices.
    void onVoiceReset (bool allVoices, int voiceIndex) override;
    int getNumActiveVoices() const override { return voices.size(); }
    bool needsTail() const override { return networkHasTail(); }

protected:
    void addModuleState (juce::ValueTree& v) const override;
    void restoreModuleState (const juce::ValueTree& v) override;

private:
    void setVoiceIndex (int v) noexcept;
    void passToNode (const NorvoEvent& e, int voice);

    patchgraph::ActiveVoiceList voices;
};
} // namespace norvo
