#pragma once

#include <limits>

namespace norvo::ModulatorRanges
{
// The bound of a side that a modulator's setter leaves open: a restore clamps nothing there and
// only turns non-finite values into the default.
inline constexpr float unbounded = std::numeric_limits<float>::max();
} // namespace norvo::ModulatorRanges
