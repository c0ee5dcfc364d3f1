#pragma once

#include "patchgraph/core/hosts/HardcodedModule.h"
#include "engine/modules/effects/MasterEffectProcessor.h"

namespace norvo
{
/** The master effect that runs a compiled network on its generator's summed signal. With two
    routed channels the master-effect base selects the pair, fades the bypass and suspends on
    silence; with any other count the network works on the routed bus channels directly. */
class HardcodedMasterFX : public HardcodedModule<MasterEffectProcessor>
{
public:
    HardcodedMasterFX (ProcessorModelHost* mc, const juce::String& id);
    ~HardcodedMasterFX() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "HardcodedMasterFX"; }
    juce::String getDescription() const override { return "A master effect wrapper around a compiled DSP network"; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    // Audio thread.
    void voicesKilled() override { resetNetwork(); }
    bool hasTail() const override { return networkHasTail(); }
    bool isSuspendedOnSilence() const override { return networkSuspendsOnSilence(); }
    void handleNorvoEvent (const NorvoEvent& e) override { sendEventToNetwork (e); }
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) override;

    /** Only the two-channel path fades its bypass. */
    bool isFadingOut() const override { return getNumRoutedChannels() == 2 && MasterEffectProcessor::isFadingOut(); }

    void connectionChanged() override;

private:
    // The silence count of the direct path; the two-channel path uses the base's.
    int silentBlocks = 0;
};
} // namespace norvo
