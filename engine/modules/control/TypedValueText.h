#pragma once

#include "engine/modules/control/ValueToTextConverter.h"

#include <optional>

namespace norvo
{
/** The value a typed text names under a converter: an item's name in any case, a note value,
    or a number with an optional sign, a decimal point or comma, "k" for thousands and the mode's
    unit ("3k", "3 kHz", "1,5 kHz", "+6", "-6 dB", "250ms", "2s", "40%", "50L"). Nothing when the
    text names no value, so the caller can keep what it has. Every typed value, from a value box
    or a host, reads through it.
*/
std::optional<double> readTypedValue (const ValueToTextConverter& converter, const juce::String& text);
} // namespace norvo
