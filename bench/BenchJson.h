#pragma once

#include "base/CheckedJson.h"

#include <stdexcept>

namespace brindle::bench
{
/** A JSON text a benchmark spells itself, read as the product reads outside JSON; a text that does
    not parse stops the run, since a figure measured on nothing would mislead. */
inline juce::var parseJson (const juce::String& text)
{
    juce::var result;
    juce::String error;

    if (norvo::parseCheckedJson (text, result, error) != norvo::JsonFailure::none)
        throw std::runtime_error (("bench JSON: " + error).toStdString());

    return result;
}
} // namespace brindle::bench
