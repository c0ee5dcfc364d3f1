/*
 * Checks the sanitizers against six reference floats, which go through the float, the double and
 * the buffer function and are compared with their expected results. The three passes share one
 * table, so a new row is tested by each of them once the row count is raised.
 */
#include "engine/core/util/FloatSanitizers.h"

#include <limits>

namespace norvo
{
namespace
{
// +inf, 2^-126 / 20, 2^-126 / -14, NaN, 24 and 0.0052, and what each must become.
struct ReferenceValue
{
    const char* singleName;
    const char* arrayName;
    float value;
    float expected;
};

float fromBits (std::uint32_t bits)
{
    // A byte copy keeps the exact bit pattern without breaking the aliasing rules.
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

const ReferenceValue* getReferenceValues()
{
    static const ReferenceValue values[] = {
        { "Single Infinity", "Infinity", std::numeric_limits<float>::infinity(), 0.0f },
        { "Single Denormal", "Denormal", fromBits (0x00066666u), 0.0f },
        { "Single Negative Denormal", "Negative Denormal", fromBits (0x80092492u), 0.0f },
        { "Single NaN", "NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "Single Normal Number", "Normal Number", 24.0f, 24.0f },
        { "Single Small Number", "Small Number", 0.0052f, 0.0052f },
    };
    return values;
}

// Must match the rows above, because the returned pointer carries no length.
constexpr int numReferenceValues = 6;
} // namespace

FloatSanitizers::Test::Test() : juce::UnitTest ("Testing float sanitizer") {}

void FloatSanitizers::Test::runTest()
{
    const auto* refs = getReferenceValues();

    beginTest ("Testing single method");

    for (int i = 0; i < numReferenceValues; ++i)
    {
        auto v = refs[i].value;
        sanitizeSingle (v);
        // A NaN left in place fails here too, as it equals nothing.
        expectEquals (v, refs[i].expected, refs[i].singleName);
    }

    beginTest ("Testing single method");

    for (int i = 0; i < numReferenceValues; ++i)
    {
        // The denormal floats become normal doubles here, so they exercise the magnitude bound
        // rather than the exponent test.
        auto v = (double) refs[i].value;
        sanitizeSingle (v);
        expectEquals (v, (double) refs[i].expected, refs[i].singleName);
    }

    beginTest ("Testing array method");

    float buffer[numReferenceValues];

    for (int i = 0; i < numReferenceValues; ++i)
        buffer[i] = refs[i].value;

    sanitizeBuffer (buffer, numReferenceValues);

    for (int i = 0; i < numReferenceValues; ++i)
        expectEquals (buffer[i], refs[i].expected, refs[i].arrayName);
}
} // namespace norvo
