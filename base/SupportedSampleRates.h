#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The sample rates the plug-in runs at. Hosts and audio files that ask for another rate are
    refused instead of being run at a rate the engine's filters and delays were not built for. */
struct SupportedSampleRates
{
    static constexpr double lowest = 8000.0;
    static constexpr double highest = 768000.0;

    /** False for NaN as well. */
    static constexpr bool contains (double rate) noexcept { return rate >= lowest && rate <= highest; }

    /** "from 8000 to 768000 Hz", for messages about a rate. */
    static juce::String describe()
    {
        return "from " + juce::String ((int) lowest) + " to " + juce::String ((int) highest) + " Hz";
    }
};
} // namespace norvo
