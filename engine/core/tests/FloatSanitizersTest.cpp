/*
 * Checks the float sanitizer bit by bit against one table of special and ordinary values, through
 * both the single and the buffer form, then its double form with a shorter list. Infinities, NaNs,
 * denormals and negative zero have to become positive zero, while normal values pass unchanged.
 * The last test finds the sanitizer's own JUCE unit test in the global list and runs it, reading
 * the outcome from the runner.
 */
#include "engine/core/util/FloatSanitizers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using norvo::FloatSanitizers;

namespace
{
// Copying the bytes gives the exact bit pattern, which a numeric conversion would not: 0x00800000
// has to become 2^-126, not 8388608.
float fromBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

std::uint32_t toBits (float f)
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    return bits;
}

struct Case
{
    const char* name;
    float value;
    float expected;
};

// The table holds both sides of the denormal limit: 0x007FFFFF is cleared, while the next pattern,
// 0x00800000, is the smallest normal float and stays.
const Case cases[] = {
    { "+inf", std::numeric_limits<float>::infinity(), 0.0f },
    { "-inf", -std::numeric_limits<float>::infinity(), 0.0f },
    { "quiet NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f },
    { "signalling NaN", std::numeric_limits<float>::signaling_NaN(), 0.0f },
    { "denormal 0x00066666", fromBits (0x00066666u), 0.0f },
    { "negative denormal 0x80092492", fromBits (0x80092492u), 0.0f },
    { "largest denormal 0x007FFFFF", fromBits (0x007FFFFFu), 0.0f },
    { "-0.0", -0.0f, 0.0f },
    { "24", 24.0f, 24.0f },
    { "0.0052", 0.0052f, 0.0052f },
    { "2^-126", fromBits (0x00800000u), fromBits (0x00800000u) },
    { "3.4028235e38", 3.4028235e38f, 3.4028235e38f },
};
} // namespace

TEST (FloatSanitizers, SingleAndBufferFormsCleanEveryCaseToPositiveZeroOrLeaveIt)
{
    float buffer[std::size (cases)];

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto v = cases[i].value;
        FloatSanitizers::sanitizeSingle (v);
        // Bit comparison: -0.0 must come out as +0.0.
        EXPECT_EQ (toBits (v), toBits (cases[i].expected)) << cases[i].name;
        // Takes the raw table value, not the cleaned v, so the buffer form has its own work to do.
        buffer[i] = cases[i].value;
    }

    FloatSanitizers::sanitizeBuffer (buffer, (int) std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (toBits (buffer[i]), toBits (cases[i].expected)) << cases[i].name;

    // An empty buffer may be null; the call only has to return.
    FloatSanitizers::sanitizeBuffer (nullptr, 0);
}

TEST (FloatSanitizers, DoubleFormKeepsNormalsAndCleansSinglePrecisionDenormals)
{
    // Widened to double, a float denormal is a normal number: 0x00066666 is about 5.9e-40, far
    // above the double limit near 2.2e-308. The expected zeros therefore show that the double form
    // judges by the single precision range.
    const double values[] = { std::numeric_limits<double>::infinity(), (double) fromBits (0x00066666u),
                              (double) fromBits (0x80092492u), std::numeric_limits<double>::quiet_NaN(), 24.0,
                              0.0052 };
    const double expected[] = { 0.0, 0.0, 0.0, 0.0, 24.0, 0.0052 };

    for (size_t i = 0; i < std::size (values); ++i)
    {
        auto v = values[i];
        FloatSanitizers::sanitizeSingle (v);
        EXPECT_EQ (v, expected[i]);
        // Needed beside the comparison above, since -0.0 == 0.0 holds.
        EXPECT_FALSE (std::signbit (v));
    }
}

TEST (FloatSanitizers, SelfCheckIsRegisteredUnderItsNameAndPasses)
{
    norvo::FloatSanitizers::Test* check = nullptr;

    // JUCE unit tests add themselves to this list when constructed. The cast leaves check null if
    // the test under that name has another type.
    for (auto* t : juce::UnitTest::getAllTests())
        if (t->getName() == "Testing float sanitizer")
            check = dynamic_cast<norvo::FloatSanitizers::Test*> (t);

    ASSERT_NE (check, nullptr);

    juce::UnitTestRunner runner;
    // Failures are then only counted in the results, where the loop below reads them, and do not
    // trigger an assertion.
    runner.setAssertOnFailure (false);
    runner.setPassesAreLogged (false);
    juce::Array<juce::UnitTest*> tests;
    tests.add (check);
    runner.runTests (tests);

    // The single form in single and then in double precision, each a section of its own, then the array form.
    const juce::StringArray sections { "Testing single method", "Testing single method", "Testing array method" };
    // Each section yields one result, so three are expected. Stopping here on another count keeps
    // the loop from indexing past the section names.
    ASSERT_EQ (runner.getNumResults(), sections.size());

    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        EXPECT_EQ (runner.getResult (i)->subcategoryName, sections[i]);
        EXPECT_EQ (runner.getResult (i)->failures, 0);
        EXPECT_EQ (runner.getResult (i)->passes, 6);
    }
}
