#pragma once

#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/PolyHandler.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"

#include <cmath>

namespace patchgraph::core
{
/** Passes the audio and reports the peak of every block or frame as its modulation value and
    its display: the magnitude ("peak", normalised) or, Unscaled, the larger excursion with its
    sign (a tie goes to the positive side). In a polyphonic network only voice 0 draws. Audio
    thread only: no setters. */
template <bool Unscaled>
class peak_base : public data::display_buffer_base<true>
{
public:
    static constexpr bool isNormalisedModulation = ! Unscaled;
    static constexpr int numDisplayBuffers = 1;

    void prepare (ProcessSpecs specs) override { handler = specs.voiceIndex != nullptr && specs.voiceIndex->isEnabled() ? specs.voiceIndex : nullptr; }

    void reset() noexcept { max = 0.0; }

    void setExternalData (const plexo::ExternalData& d, int index)
    {
        bindExternalData (d, index);

        if (rb != nullptr)
            rb->refreshPropertyObject();
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        float lower = 0.0f, upper = 0.0f;

        for (int c = 0; c < d.numChannels; ++c)
        {
            const auto r = juce::FloatVectorOperations::findMinAndMax (d.getChannel (c), d.numSamples);
            lower = juce::jmin (lower, r.getStart());
            upper = juce::jmax (upper, r.getEnd());
        }

        report (lower, upper, d.numSamples);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        float lower = 0.0f, upper = 0.0f;

        for (auto s : f)
        {
            lower = juce::jmin (lower, s);
            upper = juce::jmax (upper, s);
        }

        report (lower, upper, 1);
    }

    bool handleModulation (double& value) noexcept
    {
        value = max;
        return true;
    }

    double getPeak() const noexcept { return max; }

private:
    void report (float lower, float upper, int numSamples) noexcept
    {
        if constexpr (Unscaled)
            max = (double) (std::abs (upper) >= std::abs (lower) ? upper : lower);
        else
            max = (double) juce::jmax (upper, -lower);

        if (handler == nullptr || handler->getVoiceIndex() == 0)
            updateBuffer (max, numSamples);
    }

    double max = 0.0;
    plexo::Types::PolyHandler* handler = nullptr;
};

using peak = peak_base<false>;
using peak_unscaled = peak_base<true>;
} // namespace patchgraph::core
