#pragma once

#include "patchgraph/core/ProcessData.h"

#include <juce_core/juce_core.h>

namespace patchgraph::routing
{
/** Runs the coder's conversion on every frame of a two-channel block or frame; any other
    channel count passes unchanged. */
template <typename Coder>
struct ms_base
{
    // Audio thread.
    void process (BlockData& d) noexcept
    {
        if (d.numChannels == 2)
            for (int i = 0; i < d.numSamples; ++i)
                Coder::convert (d.channels[0][i], d.channels[1][i]);
    }

    void processFrame (FrameData& f) noexcept
    {
        if (f.size() == 2)
            Coder::convert (f[0], f[1]);
    }
};

/** Left/right to mid/side, scaled by one half so that the decoder restores the input. */
struct ms_encode : public ms_base<ms_encode>
{
    static juce::String getDescription() { return "A MS encoder (`L-R -> M-S`)"; }

    static void convert (float& a, float& b) noexcept
    {
        const auto l = a, r = b;
        a = (l + r) * 0.5f;
        b = (l - r) * 0.5f;
    }
};

/** Mid/side back to left/right. */
struct ms_decode : public ms_base<ms_decode>
{
    static juce::String getDescription() { return "A MS decoder (`M-S -> L-R`)"; }

    static void convert (float& a, float& b) noexcept
    {
        const auto m = a, s = b;
        a = m + s;
        b = m - s;
    }
};
} // namespace patchgraph::routing
