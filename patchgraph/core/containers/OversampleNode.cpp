/*
 * Runs the children of a container at a multiple of the sample rate. A factor or bypass change
 * only records the wish and asks for a rebuild; prepare then sets up the children and builds an
 * oversampler to match, and process keeps to what was last prepared. The wrap class owns the
 * filters and the lock around them, the node template the parameter, the bypass state and the
 * children.
 */
#include "patchgraph/core/containers/OversampleNode.h"

#include "base/SaturatingCast.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
namespace wrap
{
oversample_base::~oversample_base() = default;

void oversample_base::prepare (const ProcessSpecs& specs, int newFactor)
{
    std::unique_ptr<juce::dsp::Oversampling<float>> next;
    const auto polyphonic = specs.voiceIndex != nullptr && specs.voiceIndex->isEnabled();

    if (! polyphonic && specs.blockSize > 0 && specs.numChannels > 0)
    {
        // The highest set bit is the log2 of a power of two: 8 gives 3 stages of 2x each, and 1
        // gives 0.
        const auto numStages = (size_t) juce::findHighestSetBit ((juce::uint32) newFactor);
        next = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) specs.numChannels, numStages,
                                                                 juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false);
        next->initProcessing ((size_t) specs.blockSize);
    }

    {
        // Oversampler, factor and specs change together because process uses all three under the
        // read side. A factor of 4 beside a 2x oversampler would give the children a length twice
        // that of the raised buffer.
        const norvo::SpinReadWriteLock::WriteScope sl (lock);
        std::swap (oversampler, next);
        factor.store (newFactor);
        lastSpecs = specs;
    }

    // The old oversampler goes here, outside the lock.
    next.reset();

    // Raised last, when the empty pointer is already swapped in, so that no earlier oversampler
    // goes on running.
    if (polyphonic)
        Error::raise (Error::IllegalPolyphony, 0, 0);
}

void oversample_base::reset()
{
    const norvo::SpinReadWriteLock::TryReadScope sl (lock);

    if (sl.hasReadAccess() && oversampler != nullptr)
        oversampler->reset();
}
} // namespace wrap

template <int F>
OversampleNode<F>::OversampleNode (DspNetwork* network, juce::ValueTree data)
    : SerialNode (network, data), oversampling (hasFactorParameter ? 1 : F), requestedFactor (hasFactorParameter ? 1 : F)
{
    attachTreeListeners (false);

    if constexpr (hasFactorParameter)
        createFixedParameters();
}

template <int F>
ParameterSpecList OversampleNode<F>::getParameterSpecs() const
{
    if constexpr (! hasFactorParameter)
        return {};

    juce::StringArray names { "None" };

    // A name's index is the parameter value: 3 shows "8x", and the callback turns 3 into 1 << 3 =
    // 8.
    for (int k = 1; k <= 4; ++k)
        names.add (juce::String (1 << k) + "x");

    ParameterSpec p ("Oversampling", ParameterRange (0.0, 4.0, 1.0));
    p.setValueNames (names);
    p.defaultValue = 1.0f;
    // The callback casts this pointer straight back to OversampleNode, so it must be stored as
    // that type and not as one of its bases, whose address may differ.
    p.callbackObject = const_cast<OversampleNode*> (this);
    p.callbackFunction = setOversamplingFactor;
    return { p };
}

template <int F>
void OversampleNode<F>::setOversamplingFactor (void* obj, double value)
{
    auto& self = *static_cast<OversampleNode*> (obj);
    const auto newFactor = 1 << juce::jlimit (0, 4, norvo::saturatingCast<int> (value));

    // The exchange lets a repeated value pass without a rebuild.
    if (self.requestedFactor.exchange (newFactor) != newFactor)
        self.requestRebuild();
}

template <int F>
void OversampleNode<F>::setBypassed (bool shouldBeBypassed)
{
    // Compared before the base call, which may already change what isBypassed returns.
    const auto changed = shouldBeBypassed != isBypassed();
    SerialNode::setBypassed (shouldBeBypassed);

    if (changed)
        requestRebuild();
}

template <int F>
void OversampleNode<F>::requestRebuild()
{
    // A prepare under way reads the new state itself; an unprepared node waits for its first.
    if (preparingThread.load() == std::this_thread::get_id() || ! hasBeenPrepared.load())
        return;

    // Building an oversampler allocates, and the audio thread (a modulated factor) must not.
    rebuilder.request();
}

template <int F>
void OversampleNode<F>::prepare (ProcessSpecs specs)
{
    if (specs.blockSize == 1)
        Error::raise (Error::IllegalFrameCall, 0, 0);

    if (auto* network = getRootNetwork(); network != nullptr && specs.sampleRate != network->getCurrentSpecs().sampleRate)
        Error::raise (Error::SampleRateMismatch, (int) specs.sampleRate, (int) network->getCurrentSpecs().sampleRate);

    refuseTooManyChannels (specs);

    // Marks this thread as preparing, so that a factor or bypass change it makes meanwhile
    // requests no further rebuild. The destructor puts the previous id back however prepare is
    // left.
    struct PreparingScope
    {
        explicit PreparingScope (std::atomic<std::thread::id>& t) : thread (t), previous (t.exchange (std::this_thread::get_id())) {}
        ~PreparingScope() { thread.store (previous); }
        std::atomic<std::thread::id>& thread;
        std::thread::id previous;
    } preparing (preparingThread);

    NodeBase::prepare (specs);
    prepareContainer (specs);

    const auto runsAtOuterRate = isBypassed();
    // process follows this copy and not isBypassed: children prepared for 512 samples must not get
    // 2048 at 4x just because bypass was switched off before the next prepare.
    preparedBypassed.store (runsAtOuterRate);
    hasBeenPrepared.store (true);

    if (! runsAtOuterRate)
        oversampling.prepare (specs, requestedFactor.load());
}

template <int F>
void OversampleNode<F>::process (BlockData& data)
{
    if (preparedBypassed.load (std::memory_order_relaxed))
    {
        const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
        processChildren (data);
        return;
    }

    const DspNetwork::ProfilingScope profiling (*this, data.numSamples * oversampling.getFactor());
    // The result is ignored: on false the children miss this block and the audio passes through
    // unchanged.
    oversampling.process (data, [this] (BlockData& inner) { processChildren (inner); });
}

template <int F>
void OversampleNode<F>::reset()
{
    oversampling.reset();
    resetChildren();
}

// The member definitions are in this file, so each factor in use has to be instantiated here and
// declared extern in the header.
template class OversampleNode<-1>;
template class OversampleNode<2>;
template class OversampleNode<4>;
template class OversampleNode<8>;
template class OversampleNode<16>;
} // namespace patchgraph
