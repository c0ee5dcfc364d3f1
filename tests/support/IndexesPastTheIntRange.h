#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace norvo::test
{
/** Indexes a script can hand an indexed object, each with the int it must become: NaN names no
    index (-1), a number past the int range is held to it, a text is read as its number. */
inline std::vector<std::pair<juce::var, int>> indexesPastTheIntRange()
{
    constexpr auto highest = std::numeric_limits<int>::max(), lowest = std::numeric_limits<int>::min();

    return { { 2, 2 }, { 2.9, 2 }, { "1", 1 }, { std::sqrt (-1.0), -1 }, { 1e308, highest }, { -1e39, lowest }, { 2147483648.0, highest }, { "-2147483648", lowest }, { "99999999999", highest } };
}
} // namespace norvo::test
