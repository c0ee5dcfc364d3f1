#pragma once

#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ProcessData.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/core/PerVoiceState.h"

#include <atomic>
#include <cmath>

namespace patchgraph::fx
{
/** Quantises the signal to a bit depth of 1 to 16. "DC" keeps stored networks' sound: its
    levels sit half a step below the grid, so silence becomes -0.5 / 2^bits. "Bipolar"
    truncates toward zero. The depth of each voice is an atomic, so a setter on any thread
    hands it over without a lock. */
template <int NV>
struct bitcrush : public polyphonic_base
{
    static constexpr bool isPolyphonic = NV > 1;

    static juce::String getDescription() { return "A bitcrusher effect node"; }

    bitcrush() : polyphonic_base (FxNodeIds::bitcrush, false)
    {
        for (int v = 0; v < NV; ++v)
            bitDepth[v].store (16.0f, std::memory_order_relaxed);
    }

    void prepare (const ProcessSpecs& specs) { bitDepth.prepare (specs); }

    static float quantise (float x, float g, float r, bool bipolar) noexcept
    {
        if (bipolar)
            return (x > 0.0f ? std::floor (x * g) : std::ceil (x * g)) * r;

        return (float) ((double) (std::ceil (x * g) * r) + (-0.5 * (double) r));
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        const auto bipolar = isBipolar.load (std::memory_order_relaxed);
        const auto g = std::exp2 (bitDepth.getForAudio().load (std::memory_order_relaxed));
        const auto r = 1.0f / g;

        for (int c = 0; c < d.numChannels; ++c)
        {
            auto* x = d.getChannel (c);

            for (int i = 0; i < d.numSamples; ++i)
                x[i] = quantise (x[i], g, r, bipolar);
        }
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        const auto bipolar = isBipolar.load (std::memory_order_relaxed);
        const auto g = std::exp2 (bitDepth.getForAudio().load (std::memory_order_relaxed));
        const auto r = 1.0f / g;

        for (auto& v : f)
            v = quantise (v, g, r, bipolar);
    }

    /** The depth a BitDepth value gives, 1 to 16; limited before it narrows, as a double past
        float's range has no float. The editor's preview shows the same. */
    static float depthFor (double v) noexcept { return (float) (v < 1.0 ? 1.0 : juce::jmin (v, 16.0)); }

    void setBitDepth (double v)
    {
        const auto b = depthFor (v);
        bitDepth.forEachSelected ([b] (std::atomic<float>& slot) { slot.store (b, std::memory_order_relaxed); });
    }

    void setMode (double v) { isBipolar.store (v > 0.5, std::memory_order_relaxed); }

    void createParameters (ParameterSpecList& list)
    {
        ParameterSpec depth ("BitDepth", ParameterRange (4.0, 16.0, 0.1));
        depth.index = 0;
        depth.defaultValue = 16.0f;
        depth.template setCallback<bitcrush, &bitcrush::setBitDepth> (*this);
        list.add (depth);

        ParameterSpec mode ("Mode", ParameterRange (0.0, 1.0, 1.0));
        mode.index = 1;
        mode.setValueNames ({ "DC", "Bipolar" });
        mode.template setCallback<bitcrush, &bitcrush::setMode> (*this);
        list.add (mode);
    }

    PerVoiceState<std::atomic<float>, NV> bitDepth;
    std::atomic<bool> isBipolar { false };
};
} // namespace patchgraph::fx
