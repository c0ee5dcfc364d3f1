#pragma once

namespace norvo
{
/** The sample rates the plug-in runs at. Hosts and input files that ask for another rate are
    refused instead of being run at a rate the engine's filters and delays were not built for. */
struct SupportedSampleRates
{
    static constexpr double lowest = 8000.0;
    static constexpr double highest = 768000.0;

    /** False for NaN as well. */
    static constexpr bool contains (double rate) noexcept { return rate >= lowest && rate <= highest; }
};
} // namespace norvo
