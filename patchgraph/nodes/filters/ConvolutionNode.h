#pragma once

#include "engine/modules/effects/convolution/ConvolutionEffectBase.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/Error.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/ParameterSpec.h"

#include <atomic>

namespace patchgraph::filters
{
namespace NodeIds
{
inline const juce::Identifier convolution { "convolution" };
} // namespace NodeIds

/** A convolution reverb over the impulse of its audio-file slot, wet signal only. Changes that
    rebuild the impulse or move the convolvers to another thread are made on the message thread:
    from any other thread they are only recorded and applied there later. Gate and predelay
    changes are recorded the same way and taken by the thread that runs the engine, before its
    next block.
*/
class convolution : public data::base,
                    public norvo::ConvolutionEffectBase
{
public:
    static juce::String getDescription() { return "A convolution reverb node"; }

    convolution();
    ~convolution() override;

    void initialise (NodeBase* node);
    void prepare (const ProcessSpecs& specs);

    void reset()
    {
        applyPendingSettings();
        clearConvolutionState();
    }

    // Audio thread: a block that meets a convolver swap keeps the engine's dry path.
    void process (BlockData& d) noexcept
    {
        applyPendingSettings();
        renderConvolution (d.channels, d.numChannels, d.numSamples);
    }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void prepareToBind (const plexo::ExternalData& d, int index) override;
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    /** Any thread: the length of the impulse the convolvers were last built from, 0 before. */
    int getBuiltImpulseLength() const noexcept { return builtLength.load(); }

    void createParameters (ParameterSpecList& list);

    void setGate (double v);
    void setPredelayTime (double ms);
    void setDampingLevel (double dB);
    void setHiCut (double hz);
    void setMultithread (double v);

    norvo::MultiChannelAudioBuffer* getImpulseBuffer() override;
    const norvo::MultiChannelAudioBuffer* getImpulseBuffer() const override;

    data::dynamic::audiofile& getSlot() noexcept { return slot; }

private:
    /** Polls the recorded changes on the message thread, so that recording them from the audio
        thread posts nothing and allocates nothing. */
    struct Deferred : public juce::Timer
    {
        explicit Deferred (convolution& o) : owner (o) {}
        void timerCallback() override { owner.applyPendingChanges(); }
        convolution& owner;
    };

    static constexpr int pollIntervalMs = 30;

    static bool isMessageThread();
    void startPolling();
    void applyPendingChanges();
    void requestRebuild();

    // The thread that runs the engine; allocation-free.
    void applyPendingSettings() noexcept;

    static bool hasImpulse (const plexo::ExternalData& d) noexcept;

    // The view the convolvers were built from before the locks, until the binding takes it.
    const void* builtFrom = nullptr;
    int builtFromSamples = 0;
    std::atomic<int> builtLength { 0 };

    std::atomic<bool> rebuildPending { false };
    std::atomic<int> pendingMultithread { -1 };
    std::atomic<int> pendingGate { -1 };
    std::atomic<float> pendingPredelay { -1.0f };
    Deferred deferred { *this };

    // Last: binding its embedded buffer calls back into this node.
    data::dynamic::audiofile slot { *this, 0 };
};
} // namespace patchgraph::filters
