#pragma once

#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ProcessData.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/core/PerVoiceState.h"

#include <atomic>
#include <cmath>

namespace patchgraph::fx
{
/** A first-order all-pass per channel, for comb filtering against the dry signal. Every
    channel up to 16 keeps its own memory; the coefficient is shared by a voice's channels and
    handed over from the setter's thread as an atomic, read once per block. */
template <int NV>
struct phase_delay : public polyphonic_base
{
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr int maxChannels = 16;

    static juce::String getDescription() { return "A phase delay for comb filtering"; }

    struct VoiceState
    {
        std::atomic<float> coefficient { 0.0f };
        std::array<float, maxChannels> memory {};
    };

    phase_delay() : polyphonic_base (FxNodeIds::phase_delay, false) {}

    void prepare (const ProcessSpecs& specs)
    {
        states.prepare (specs);
        halfSampleRate = specs.sampleRate * 0.5;
    }

    void reset() noexcept
    {
        states.forEachSelected ([] (VoiceState& s) { s.memory.fill (0.0f); });
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        auto& s = states.getForAudio();
        const auto a = s.coefficient.load (std::memory_order_relaxed);

        for (int c = 0; c < juce::jmin (d.numChannels, maxChannels); ++c)
        {
            auto* x = d.getChannel (c);
            auto& z = s.memory[(size_t) c];

            for (int i = 0; i < d.numSamples; ++i)
                x[i] = tick (a, z, x[i]);

            forgetNonFinite (z);
        }
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& s = states.getForAudio();
        const auto a = s.coefficient.load (std::memory_order_relaxed);

        for (int c = 0; c < juce::jmin (f.size(), maxChannels); ++c)
        {
            f[c] = tick (a, s.memory[(size_t) c], f[c]);
            forgetNonFinite (s.memory[(size_t) c]);
        }
    }

    void setFrequency (double hz)
    {
        // Beyond Nyquist, or below 0 Hz, the all-pass would have no finite or no stable coefficient.
        const auto w = halfSampleRate > 0.0 ? (float) juce::jlimit (0.0, 1.0, hz / halfSampleRate) : 0.0f;
        const auto a = (1.0f - w) / (1.0f + w);
        states.forEachSelected ([a] (VoiceState& s) { s.coefficient.store (a, std::memory_order_relaxed); });
    }

    void createParameters (ParameterSpecList& list)
    {
        auto p = nodes::makeParameter (0, "Frequency", 20.0, 20000.0, 0.1, 400.0f, 1000.0);
        p.template setCallback<phase_delay, &phase_delay::setFrequency> (*this);
        list.add (p);
    }

    PerVoiceState<VoiceState, NV> states;
    double halfSampleRate = 44100.0;

private:
    // H(z) = (-a + z^-1) / (1 - a z^-1)
    static float tick (float a, float& z, float x) noexcept
    {
        const auto y = z - a * x;
        z = a * y + x;
        return y;
    }

    // A non-finite input would stay in the memory for good; the next block starts from silence.
    static void forgetNonFinite (float& z) noexcept
    {
        if (! std::isfinite (z))
            z = 0.0f;
    }
};
} // namespace patchgraph::fx
