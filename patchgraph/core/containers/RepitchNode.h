#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace patchgraph
{
/** "container.repitch": each mono or stereo block is resampled to round(length / factor)
    samples, the children process that, and the result is resampled back to the block's length,
    so their time-dependent effects act as at the sample rate divided by the factor ("RepitchFactor",
    0.5 to 2). "Interpolation" picks Catmull-Rom, linear or zero-order hold; the interpolators
    keep their history from block to block. The children are prepared for twice the block, the
    longest they get. Other channel counts, and bypassed blocks, pass untouched; events reach
    the children only through processEvent.

    Setters may run on any thread: the values are atomic and the audio thread takes them at its
    next block, resetting the interpolators a new kind starts with. Audio thread: no
    allocation, no lock; a block longer than prepared goes in prepared-size pieces. */
class RepitchNode : public SerialNode
{
public:
    enum Interpolation
    {
        Cubic = 0,
        Linear,
        None,
        numInterpolations
    };

    RepitchNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new RepitchNode (network, data); }

    juce::String getDescriptionText() const override { return "Resamples the audio signal and processes its child nodes with a different sample rate"; }
    ParameterSpecList getParameterSpecs() const override;
    bool usesFixedParameters() const override { return true; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData&) override {}
    void processEvent (norvo::NorvoEvent& e) override { sendEventToChildren (e); }
    void reset() override;

    int getChildBlockSize() const override;

    /** "RepitchFactor": clamped to 0.5 .. 2; not a number changes nothing. */
    static void setRepitchFactor (void* obj, double value);

    /** "Interpolation": truncated; a kind outside 0 .. 2 changes nothing. */
    static void setInterpolation (void* obj, double value);

    double getFactor() const noexcept { return factor.load(); }
    int getInterpolation() const noexcept { return requestedKind.load(); }

private:
    struct Resampler
    {
        // Audio thread: produces numOut samples from numIn with the kind's interpolator.
        void process (int kind, double speedRatio, const float* in, float* out, int numOut, int numIn) noexcept;
        void reset (int kind) noexcept;

        juce::CatmullRomInterpolator cubic;
        juce::LinearInterpolator linear;
        juce::ZeroOrderHoldInterpolator hold;
    };

    void processPiece (BlockData& data);

    std::atomic<double> factor { 1.0 };
    std::atomic<int> requestedKind { Cubic };

    // Audio-thread state.
    int kind = Cubic;
    Resampler down[2], up[2];
    juce::HeapBlock<float> buffer;
    size_t capacity = 0;
    int preparedBlockSize = 0;
};
} // namespace patchgraph
