#pragma once

#include "patchgraph/core/containers/BlockChunks.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "engine/core/threading/SpinReadWriteLock.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <thread>

namespace patchgraph
{
namespace wrap
{
/** The up- and down-sampling around the children of an oversampling container: the half-band
    equiripple FIR stages of juce::dsp::Oversampling at normal quality, log2(factor) of them.

    A new oversampler is built off the audio thread and swapped in under the write side of the
    lock. The audio thread only tries the read side and leaves the block untouched while a swap
    is under way. The filters' latency is neither reported nor compensated.
*/
class oversample_base
{
public:
    explicit oversample_base (int initialFactor) noexcept : factor (initialFactor) {}
    virtual ~oversample_base();

    /** Builds the oversampler for the specs at this factor. A polyphonic context is error 15
        and leaves no oversampler. */
    void prepare (const ProcessSpecs& specs, int newFactor);

    /** Audio thread: up-samples the block, hands the raised block to f with its events at the
        raised positions and down-samples the result into the block. A block longer than the
        prepared one goes in prepared-size pieces. False, with the block untouched, while there
        is no oversampler or one is being swapped in. */
    template <typename F>
    bool process (BlockData& data, F&& f);

    /** Clears the filter state, unless a swap is under way (the new one starts clean). */
    void reset();

    /** The factor the current oversampler runs at. */
    int getFactor() const noexcept { return factor.load (std::memory_order_relaxed); }

private:
    norvo::SpinReadWriteLock lock;
    ProcessSpecs lastSpecs;
    std::atomic<int> factor;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
};

template <typename F>
bool oversample_base::process (BlockData& data, F&& f)
{
    const norvo::SpinReadWriteLock::TryReadScope sl (lock);

    if (! sl.hasReadAccess() || oversampler == nullptr || data.numChannels > lastSpecs.numChannels)
        return false;

    const auto raise = getFactor();

    forEachChunk (data, lastSpecs.blockSize, [this, raise, &f] (BlockData& piece) {
        juce::dsp::AudioBlock<float> outer (piece.channels, (size_t) piece.numChannels, (size_t) piece.numSamples);
        auto raised = oversampler->processSamplesUp (juce::dsp::AudioBlock<const float> (outer));

        float* channels[maxContainerChannels];

        for (int c = 0; c < piece.numChannels; ++c)
            channels[c] = raised.getChannelPointer ((size_t) c);

        // The piece's events all lie inside it, so scaling back is exact.
        for (int i = 0; i < piece.numEvents; ++i)
            piece.events[i].setTimeStamp (piece.events[i].getTimeStamp() * raise);

        BlockData inner { channels, piece.events, piece.numSamples * raise, piece.numEvents, piece.numChannels };
        f (inner);

        for (int i = 0; i < piece.numEvents; ++i)
            piece.events[i].setTimeStamp (piece.events[i].getTimeStamp() / raise);

        oversampler->processSamplesDown (outer);
    });

    return true;
}
} // namespace wrap

/** "container.oversample<N>x" (N = 2, 4, 8, 16) and "container.oversample" (F = -1, the
    factor set by its "Oversampling" parameter, 1 to 16): the children run at N times the
    sample rate on N times the block, with the block's events at the raised positions.
    Bypassed, they run on the block at the outer rate.

    Factor and bypass changes take effect when the container is prepared again: at once when
    made on the message thread, otherwise from the message thread shortly after, under the
    network lock. Until then the audio keeps running as prepared.

    Refuses frame processing (error 5), a sample rate other than the network's (error 7, so it
    cannot sit inside another one), more than 16 channels (error 3) and polyphonic networks
    (error 15).
*/
template <int F>
class OversampleNode : public SerialNode
{
public:
    static constexpr bool hasFactorParameter = F < 0;

    OversampleNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new OversampleNode (network, data); }

    juce::String getDescriptionText() const override { return "Processes the child nodes with a higher samplerate"; }
    ParameterSpecList getParameterSpecs() const override;

    // The fixed forms have no parameter at all, and make none by name either.
    bool usesFixedParameters() const override { return true; }

    // No macros to add or drag, so no toolbar.
    juce::Component* createToolbarComponent() override { return nullptr; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData&) override {}
    void processEvent (norvo::NorvoEvent& e) override { sendEventToChildren (e); }
    void reset() override;
    void setBypassed (bool shouldBeBypassed) override;

    double getChildSampleRate() const override { return NodeContainer::lastSpecs.sampleRate * getChildFactor(); }
    int getChildBlockSize() const override { return NodeContainer::scaledBlockSize (NodeContainer::lastSpecs.blockSize, getChildFactor()); }

    /** "Oversampling" callback, from any thread: 2 to the power of the value, 0 to 4. */
    static void setOversamplingFactor (void* obj, double value);

    int getRequestedFactor() const noexcept { return requestedFactor.load(); }

private:
    int getChildFactor() const noexcept { return isBypassed() ? 1 : requestedFactor.load(); }
    void requestRebuild();

    wrap::oversample_base oversampling;
    std::atomic<int> requestedFactor;
    std::atomic<bool> preparedBypassed { false }, hasBeenPrepared { false };
    std::atomic<std::thread::id> preparingThread {};
    DeferredPrepare rebuilder { *this };
};

extern template class OversampleNode<-1>;
extern template class OversampleNode<2>;
extern template class OversampleNode<4>;
extern template class OversampleNode<8>;
extern template class OversampleNode<16>;
} // namespace patchgraph
