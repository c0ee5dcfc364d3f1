#pragma once

#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ProcessData.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/core/PerVoiceState.h"

#include <atomic>
#include <cmath>

namespace patchgraph::fx
{
/** Takes a frame and repeats it for Counter frames (1 to 44100), all channels together; the
    hold carries over from block to block. Blocks of more than eight channels pass unchanged.
    The count is an atomic, so a setter on any thread hands it over without a lock. */
template <int NV>
struct sampleandhold : public polyphonic_base
{
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr int maxChannels = 8;

    static juce::String getDescription() { return "A sample and hold effect node"; }

    struct VoiceState
    {
        std::atomic<int> factor { 1 };
        int countdown = 0;
        std::array<float, 16> held {};
    };

    sampleandhold() : polyphonic_base (FxNodeIds::sampleandhold, false) {}

    void prepare (const ProcessSpecs& specs) { states.prepare (specs); }

    void reset() noexcept
    {
        states.forEachSelected ([] (VoiceState& s) {
            s.countdown = 0;
            s.held.fill (0.0f);
        });
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        // Only the channels the held frame has are ever read or filled.
        if (d.numChannels < 1 || d.numChannels > maxChannels || d.numSamples <= 0)
            return;

        auto& s = states.getForAudio();

        if (s.countdown > d.numSamples)
        {
            for (int c = 0; c < d.numChannels; ++c)
                juce::FloatVectorOperations::fill (d.getChannel (c), s.held[(size_t) c], d.numSamples);

            s.countdown -= d.numSamples;
            return;
        }

        for (int i = 0; i < d.numSamples; ++i)
        {
            auto& r = states.getForAudio();

            if (r.countdown != 0)
            {
                --r.countdown;

                for (int c = 0; c < d.numChannels; ++c)
                    d.getChannel (c)[i] = r.held[(size_t) c];
            }
            else
            {
                for (int c = 0; c < d.numChannels; ++c)
                    r.held[(size_t) c] = d.getChannel (c)[i];

                r.countdown = r.factor.load (std::memory_order_relaxed);
            }
        }
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& s = states.getForAudio();
        const auto n = juce::jmin (f.size(), maxChannels);

        if (s.countdown != 0)
        {
            --s.countdown;

            for (int c = 0; c < n; ++c)
                f[c] = s.held[(size_t) c];
        }
        else
        {
            for (int c = 0; c < n; ++c)
                s.held[(size_t) c] = f[c];

            s.countdown = s.factor.load (std::memory_order_relaxed);
        }
    }

    /** The factor a Counter value gives: rounded (halves to even), 1 to 44100. The editor's
        preview shows the same. */
    static int factorFor (double counter) noexcept
    {
        const auto factor = (int) std::nearbyint (juce::jlimit (1.0, 44100.0, std::isnan (counter) ? 1.0 : counter));
        return factor < 2 ? 1 : factor;
    }

    void setCounter (double v)
    {
        const auto factor = factorFor (v);
        states.forEachSelected ([factor] (VoiceState& s) { s.factor.store (factor, std::memory_order_relaxed); });
    }

    void createParameters (ParameterSpecList& list)
    {
        ParameterSpec p ("Counter", ParameterRange (1.0, 64.0, 1.0));
        p.index = 0;
        p.defaultValue = 1.0f;
        p.template setCallback<sampleandhold, &sampleandhold::setCounter> (*this);
        list.add (p);
    }

    PerVoiceState<VoiceState, NV> states;
};
} // namespace patchgraph::fx
