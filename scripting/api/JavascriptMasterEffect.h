#pragma once

#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/data/VariantBuffer.h"
#include "engine/modules/effects/MasterEffectProcessor.h"
#include "scripting/api/ScriptModuleBase.h"

#include <array>
#include <atomic>

namespace norvo
{
/** The master effect whose audio is processed by its active node network, or, without one, by
    the script's "processBlock" callback. Two connected channels take the stereo path with the
    soft-bypass ramp; any other count is processed directly on the routed bus channels.

    The channel lists the audio thread reads are fixed arrays that a routing change swaps under
    the audio lock, so a change while audio runs never frees what a block reads. A change made on
    the audio thread (a note callback may make one) allocates nothing there: the script's channel
    arrays are made once, and the networks take the new count on the message thread.
*/
class JavascriptMasterEffect : public ScriptModuleBase,
                               public MasterEffectProcessor
{
public:
    enum Callback
    {
        onInit = 0,
        prepareToPlayCallback,
        processBlockCallback,
        onControl,
        numCallbacks
    };

    static constexpr int maxChannels = 16;

    JavascriptMasterEffect (ProcessorModelHost* mc, const juce::String& id);
    ~JavascriptMasterEffect() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Script FX"; }
    juce::String getDescription() const override { return "A scriptable audio effect."; }

    void registerApiClasses() override;
    void postCompileCallback() override;
    int getControlCallbackIndex() const override { return onControl; }

    void connectionChanged() override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    // Audio thread.
    void voicesKilled() override;
    bool hasTail() const override;
    bool isSuspendedOnSilence() const override;
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    void setBypassed (bool shouldBeBypassed, juce::NotificationType n = juce::sendNotification) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The bus channels the effect processes, in routing order. */
    int getNumConnectedChannels() const noexcept { return numChannels.load(); }
    int getConnectedChannel (int index) const noexcept { return channelIndexes[(size_t) index]; }

private:
    void resetActiveNetwork();
    void processNetwork (patchgraph::DspNetwork& n, float* const* channels, int numChannelsToUse, int numSamples);

    // The script's array of the first numBuffers channel buffers.
    juce::var makeChannelArray (int numBuffers) const;

    // Every network of the module takes the connected channel count.
    void giveNetworksTheChannelCount();

    struct NetworkChannelUpdater : public LockfreeAsyncUpdater
    {
        explicit NetworkChannelUpdater (JavascriptMasterEffect& e) : LockfreeAsyncUpdater (e.getMainController()), owner (e) {}
        ~NetworkChannelUpdater() override { cancelAndWait(); }

        void handleAsyncUpdate() override { owner.giveNetworksTheChannelCount(); }

        JavascriptMasterEffect& owner;
    };

    std::array<VariantBuffer::Ptr, maxChannels> buffers;

    // Entry k holds the first k buffers.
    std::array<juce::var, maxChannels + 1> channelArrays;

    std::array<int, maxChannels> channelIndexes {};
    std::atomic<int> numChannels { 0 };
    juce::var channelData;

    // Set where the audio thread's reset met a writer; the next block that runs the network makes it.
    std::atomic<bool> resetKept { false };

    NetworkChannelUpdater networkChannelUpdater { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptMasterEffect)
};
} // namespace norvo
