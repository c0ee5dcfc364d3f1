#pragma once

#include "engine/modules/effects/convolution/ConvolutionEffectBase.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/Error.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodePartUpdater.h"
#include "patchgraph/core/ParameterSpec.h"

#include <atomic>

namespace patchgraph::filters
{
namespace NodeIds
{
inline const juce::Identifier convolution { "convolution" };
} // namespace NodeIds

/** A convolution reverb over the impulse of its audio-file slot, wet signal only. Changes that
    rebuild the impulse are recorded on any thread and applied on the message thread at the
    instance's next tick, inside the network's message-thread target (see NodePartUpdater);
    moving the convolvers to another thread is applied at once on the message thread, else
    recorded the same way. Gate and predelay changes are recorded and taken by the thread that
    runs the engine, before its next block.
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

    /** Any thread: a recorded change waits for the message thread. */
    bool isUpdatePending() const noexcept { return changes.isUpdatePending(); }
    /** Message thread: applies the recorded changes now, if any wait. */
    void handleUpdateNowIfNeeded() { changes.handleUpdateNowIfNeeded(); }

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
    static bool isMessageThread();
    void applyPendingMultithread();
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

    // Recording a change is one atomic store, from the audio thread too.
    NodePartUpdater changes { [this] { applyPendingChanges(); } };

    // Last: binding its embedded buffer calls back into this node.
    data::dynamic::audiofile slot { *this, 0 };
};
} // namespace patchgraph::filters
