#pragma once

#include "base/CheckedJson.h"

namespace norvo
{
/** Limits of a value a script hands over to be copied: juce::var::clone recurses once per
    level, and copies an object once for every path that leads to it. */
struct CloneLimits
{
    // As deep as a JSON text may nest, so that what is copied can be written and read again.
    int maxDepth = JsonLimits {}.maxDepth;
    size_t maxValues = (size_t) 4 * 1024 * 1024;
};

/** Makes the deep copy juce::var::clone makes, of a value that holds no array or object inside
    itself, nests no deeper than the limit and holds no more values than it (counted as the copy
    would hold them). Otherwise the copy is void and the result names the reason, beginning with
    the given name of the value ("the layout refers to itself"). Any thread, while nothing
    changes the value; allocates as the copy needs. */
juce::Result cloneChecked (const juce::var& value, juce::var& copy, const juce::String& name = "the value", const CloneLimits& limits = {});

/** The check cloneChecked makes before it copies, for a value to be written whole (as JSON):
    the writer follows the value as the copy does. Any thread, while nothing changes the value. */
juce::Result checkCloneable (const juce::var& value, const juce::String& name = "the value", const CloneLimits& limits = {});

/** checkCloneable for a value a script function was handed to copy or write whole: the reason
    is thrown as a text, which the interpreter turns into the calling script's error. */
void throwIfNotCloneable (const juce::var& value, const juce::String& name);
} // namespace norvo
