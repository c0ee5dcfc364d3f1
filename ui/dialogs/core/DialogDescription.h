#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo::multipage
{
/** "Properties" of a description that has none: the project defaults, in their order. */
juce::var createDefaultProperties();

/** Every key name a description uses, mapped to its own text, in the published order. */
juce::var createIdsObject();

/** Calls f on v, then on the elements of an array or the values of an object, depth first,
    until f answers true; whether one did. */
bool visitVarTree (const juce::var& v, const std::function<bool (const juce::var&)>& f);
} // namespace norvo::multipage
