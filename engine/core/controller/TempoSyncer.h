#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace norvo
{
/** The tempo-sync note values from "1/1" to "1/64T" with their lengths in quarter notes. An
    index outside the table reads "1/4". */
struct TempoSyncer
{
    static constexpr int numTempos = 19;
    static constexpr int quarterIndex = 5;

    static float getTempoFactor (int index) noexcept
    {
        return factors()[(size_t) sanitise (index)];
    }

    static juce::String getTempoName (int index)
    {
        static const char* const names[numTempos] = { "1/1", "1/2D", "1/2", "1/2T", "1/4D", "1/4", "1/4T",
                                                      "1/8D", "1/8", "1/8T", "1/16D", "1/16", "1/16T", "1/32D",
                                                      "1/32", "1/32T", "1/64D", "1/64", "1/64T" };
        return names[sanitise (index)];
    }

    static int getTempoIndex (const juce::String& name)
    {
        for (int i = 0; i < numTempos; ++i)
            if (getTempoName (i) == name)
                return i;

        return -1;
    }

    // A tempo a clock can run at: none, NaN or one below zero counts as 120 BPM, the rest is held,
    // so that nothing divides by it or casts what it gives.
    static double getUsableTempo (double bpm) noexcept { return bpm > 0.0 ? juce::jlimit (1.0, 1000.0, bpm) : 120.0; }

    static double getSecondsPerQuarter (double bpm) noexcept { return 60.0 / getUsableTempo (bpm); }

    // Samples of one note value at the given tempo, as getUsableTempo() holds it.
    static int getTempoInSamples (double bpm, double sampleRate, int index) noexcept
    {
        return (int) (sampleRate * (double) getTempoFactor (index) * getSecondsPerQuarter (bpm));
    }

private:
    static int sanitise (int index) noexcept { return juce::isPositiveAndBelow (index, numTempos) ? index : quarterIndex; }

    static const std::array<float, numTempos>& factors() noexcept
    {
        static const std::array<float, numTempos> f { 4.0f, 3.0f, 2.0f, 4.0f / 3.0f, 1.5f,
                                                      1.0f, 2.0f / 3.0f, 0.75f, 0.5f, 1.0f / 3.0f,
                                                      0.375f, 0.25f, 1.0f / 6.0f, 0.1875f, 0.125f,
                                                      1.0f / 12.0f, 0.09375f, 0.0625f, 1.0f / 24.0f };
        return f;
    }
};
} // namespace norvo
