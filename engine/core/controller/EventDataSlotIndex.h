#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace norvo
{
/** The slot index that event-data writers and readers (nodes, modulators) store for a value
    that is set: the integer part taken modulo 256, limited to 16; not finite counts as 0. The
    table addresses entries by the index & 15, so 16 is slot 0 for every writer and reader.
    Any thread, the audio thread too. */
inline int toEventDataSlotIndex (double value) noexcept
{
    if (! std::isfinite (value))
        return 0;

    auto wrapped = std::fmod (std::trunc (value), 256.0);

    if (wrapped < 0.0)
        wrapped += 256.0;

    return juce::jmin (16, (int) wrapped);
}
} // namespace norvo
