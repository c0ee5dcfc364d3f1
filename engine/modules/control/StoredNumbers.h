#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo::StoredNumbers
{
// Whether a stored property holds a finite number: a number, a bool, or a text that is one
// (trees read from XML hold texts). Objects, arrays and other texts do not.
bool isNumber (const juce::var& value);

inline bool isNumberOrMissing (const juce::ValueTree& v, const juce::Identifier& key)
{
    return ! v.hasProperty (key) || isNumber (v.getProperty (key));
}

// The stored number, or the fallback when the key is missing or holds no number.
double read (const juce::ValueTree& v, const juce::Identifier& key, double fallback);
} // namespace norvo::StoredNumbers
