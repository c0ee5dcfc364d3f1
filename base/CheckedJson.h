#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** Limits of a JSON text from outside (a stored value, a script's text): reading recurses once
    per level, so the depth is bounded before the stack is. */
struct JsonLimits
{
    size_t maxBytes = (size_t) 64 * 1024 * 1024;
    int maxDepth = 512;
    /** Each property read is looked up among those before it, so an object's count is bounded
        as an XML element's attributes are. */
    int maxPropertiesPerObject = 4096;

    /** For data a script reads for its own use, or the product writes and reads back (the marks
        of every preset a library holds): its objects may name many more entries, each looked up
        in them as linearly when it is used. */
    static constexpr int maxDataPropertiesPerObject = 1 << 16;

    static JsonLimits forData() noexcept
    {
        JsonLimits l;
        l.maxPropertiesPerObject = maxDataPropertiesPerObject;
        return l;
    }
};

/** Why a JSON text gave no value. */
enum class JsonFailure
{
    none,
    malformed,
    pastLimits
};

/** Reads a JSON object or array (an empty text is void), as juce::JSON::parse would, but within
    the limits and without its overflows: an integer is an int, else an int64, and one past 64
    bits a double. Strings may be in double or single quotes; text after the value must be
    white space. On failure the result is void and the error names the reason. Any thread;
    allocates as the value needs. */
JsonFailure parseCheckedJson (const juce::String& text, juce::var& result, juce::String& error, const JsonLimits& limits = {});
} // namespace norvo
