/*
 * Pins the exact text that toCppValueString and valueToString give for numbers, events, blocks and
 * pointers, so a change of format shows up here as a failure.
 */
#include "patchgraph/core/ValueTexts.h"

#include <gtest/gtest.h>

using namespace plexo;

TEST (ValueTexts, CppLiteralsOfEveryType)
{
    // The rows fix the rounding as well as the suffixes: 12.0004 loses its fraction and gives
    // "12.", while the smaller 0.0004 keeps its digits. An integer too large for 32 bits stops at
    // the limit, so 1.0e300 gives 2147483647.
    const std::vector<std::tuple<double, int, const char*>> cases {
        { 2.0, DoubleType, "2." },
        { 2.0, FloatType, "2.f" },
        { 0.125, DoubleType, "0.125" },
        { 12.0004, DoubleType, "12." },
        { 0.0004, DoubleType, "0.0004" },
        { -12.5, DoubleType, "-12.5" },
        { 0.25, FloatType, "0.25f" },
        { 7.0, IntegerType, "7" },
        { -3.0, 1, "-3" },
        { 1.0e300, IntegerType, "2147483647" },
        { 1.0e20, DoubleType, "1e+20" },
    };

    for (const auto& [value, type, text] : cases)
        EXPECT_EQ (toCppValueString (value, type), text) << value << " as " << type;
}

TEST (ValueTexts, RecordsOfEveryKind)
{
    const norvo::NorvoEvent noteOn (norvo::NorvoEvent::Type::NoteOn, 60, 100, 1);
    int target = 0;

    EXPECT_EQ (valueToString (VariableStorage (noteOn)), "NorvoEvent(NorvoEvent::TypeNoteOn,60,100,1)");
    EXPECT_EQ (valueToString (VariableStorage::ofFloat (2.0f)), "2.f");
    EXPECT_EQ (valueToString (VariableStorage::ofDouble (0.5)), "0.5");
    EXPECT_EQ (valueToString (VariableStorage::ofInt (-4)), "-4");
    EXPECT_EQ (valueToString (VariableStorage::ofBlock()), "block()");
    // The address differs from run to run, so the expected text is built from it.
    EXPECT_EQ (valueToString (VariableStorage::ofPointer (&target)),
               "p0x" + juce::String::toHexString ((juce::pointer_sized_int) &target));
}
