#pragma once

#include "engine/core/processors/Processor.h"
#include "engine/data/Table.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <utility>

namespace norvo::fx
{
// A modulation chain's text for its value as the parameter it moves; once the effect is gone, the
// percent of the value.
template <typename Effect, typename Text>
std::function<juce::String (float)> chainText (Effect& effect, Text text)
{
    juce::WeakReference<Processor> self (&effect);

    return [self, text] (float v) {
        if (auto* p = self.get())
            return juce::String (text (static_cast<const Effect&> (*p), v));

        return floatToPercentText (v);
    };
}

// Linear gain as stored dB: at least -100, and -100 for silence.
inline float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
}

// -100 dB or less is silence.
inline float decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// A pan position in percent as text: "C" for the centre, else its magnitude with " L" or " R".
inline juce::String panToString (float percent)
{
    const auto v = juce::roundToInt (percent);
    return v == 0 ? juce::String ("C") : juce::String (std::abs (v)) + (v > 0 ? " R" : " L");
}

// A frequency as text: one decimal below 30 Hz, whole hertz below 1 kHz, else kHz with one decimal.
inline juce::String frequencyToString (double hz)
{
    if (hz < 30.0)
        return juce::String (hz, 1) + " Hz";

    if (hz < 1000.0)
        return juce::String (juce::roundToInt (hz)) + " Hz";

    return juce::String (hz / 1000.0, 1) + " kHz";
}

// A NaN or infinite sample leaves a recursive filter's state so, and every later output with
// it; such a state shows in the last sample of a block, and the filter then starts from rest.
// Audio thread.
template <class Filter>
void resetIfNotFinite (Filter& filter, const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples > 0 && ! (std::isfinite (left[numSamples - 1]) && std::isfinite (right[numSamples - 1])))
        filter.reset();
}

// Equal-power gains of a pan position in -1 .. 1, unity on both sides in the centre; beyond the
// range one side is silent and the other gains the square root of two.
inline std::pair<float, float> panGains (float x) noexcept
{
    const auto a = x < -1.0f ? 0.0f : (x > 1.0f ? juce::MathConstants<float>::halfPi : (x + 1.0f) * juce::MathConstants<float>::pi * 0.25f);
    return { std::cos (a) * juce::MathConstants<float>::sqrt2, std::sin (a) * juce::MathConstants<float>::sqrt2 };
}
} // namespace norvo::fx
