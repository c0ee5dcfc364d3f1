#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/IndexesPastTheIntRange.h"

#include <limits>
#include <span>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

class HostileNumberArgumentsTest : public ScriptChainTest
{
};

// The numbers a script's arithmetic can hand an integer argument, in the order of each row's
// expectations below.
const char* const hostileNumbers[] = { "Math.sqrt(-1)", "1e400", "-1e400", "1e308", "-1", "2147483648", "9007199254740992" };
constexpr int numHostileNumbers = (int) std::size (hostileNumbers);

// NaN counts as zero, or as no index where it names one; every other number takes the int nearest
// to it, so a huge value lands at the top of a clamped range and never wraps to a valid index.
TEST_F (HostileNumberArgumentsTest, BecomeTheNearestIntOrNoIndex)
{
    struct Row
    {
        const char* statements; // X stands for the number
        const char* result;
        juce::var expected[numHostileNumbers];
    };

    constexpr int latest = 0x3FFFFFFF;

    const Row rows[] = {
        { "mh.setGain(X);", "mh.getGain()", { 0, 36, -100, 36, -1, 36, 36 } },
        { "mh.setTimestamp(X);", "mh.getTimestamp()", { 0, latest, 0, latest, 0, latest, latest } },
        { "l.clear(); l.setRange(X, 1, 5);", "l.getIndex(5)", { 0, 127, 0, 127, 0, 127, 127 } },
        { "l.fill(3);", "l.getValue(X)", { -1, -1, -1, -1, -1, -1, -1 } },
        { "l.clear(); l.setValue(X, 7);", "l.getNumSetValues()", { 0, 0, 0, 0, 0, 0, 0 } },
        { "", "Engine.getMidiNoteName(X)", { "", "", "", "", "", "", "" } },
        { "", "Engine.getFrequencyForMidiNoteNumber(X) == 1e400", { false, true, false, true, false, true, true } },
        // the delivery mode: only the sanitizer build sees a cast here
        { "th.setOnTransportChange(X, onTransport);", "1", { 1, 1, 1, 1, 1, 1, 1 } },
    };

    // A count past the int range names no count: it is refused as one below 1 is, and never
    // becomes the largest int to allocate.
    const Row counts[] = {
        { "sp.setNumSliders(X);", "sp.getNumSliders()", { 16, 16, 16, 16, 16, 16, 16 } },
        { "sp.setUsePreallocatedLength(X); sp.setNumSliders(24);", "sp.getNumSliders()", { 24, 24, 24, 24, 24, 24, 24 } },
        { "", "rb.getResizedBuffer(X, 0).length", { 0, 0, 0, 0, 0, 0, 0 } },
        // a compare mode that is no mode is refused, and the stack still takes and finds numbers
        { "us.clear(); us.setIsEventStack(false, X); us.insert(3);", "us.contains(3)", { true, true, true, true, true, true, true } },
    };

    auto& p = addScript ({ { CB::onInit, "const l = Engine.createMidiList();\nconst mh = Engine.createMessageHolder();\n"
                                         "const sp = Engine.createAndRegisterSliderPackData(0);\nconst rb = Engine.createAndRegisterRingBuffer(0);\n"
                                         "const th = Engine.createTransportHandler();\nconst us = Engine.createUnorderedStack();\ninline function onTransport(playing) {}" } });

    for (const auto& rowsOfAKind : { std::span<const Row> (rows), std::span<const Row> (counts) })
        for (const auto& row : rowsOfAKind)
        {
            for (int i = 0; i < numHostileNumbers; ++i)
            {
                const auto statements = juce::String (row.statements).replace ("X", hostileNumbers[i]);
                const auto result = juce::String (row.result).replace ("X", hostileNumbers[i]);
                EXPECT_EQ (execute (p, statements, result), row.expected[i]) << statements << result;
            }
        }
}

// An index the interpreter hands a container as it stands is held to the int range, NaN being no
// index; a plain conversion of such a number is undefined.
TEST_F (HostileNumberArgumentsTest, AContainersIndexPastTheIntRangeNamesNoElement)
{
    auto& p = addScript ({ { CB::onInit, "const l = Engine.createMidiList();\nconst us = Engine.createUnorderedStack();\n"
                                         "const sp = Engine.createAndRegisterSliderPackData(0);" } });

    for (const auto* name : { "l", "us", "sp" })
    {
        auto object = execute (p, "", name);
        auto* container = dynamic_cast<AssignableObject*> (object.getObject());
        ASSERT_NE (container, nullptr) << name;

        for (const auto& [index, expected] : indexesPastTheIntRange())
            EXPECT_EQ (container->getCachedIndex (index), expected) << name << "[" << index.toString() << "]";
    }
}

// A number past float's range that a float keeps is the largest float of its sign, as every
// number up to it comes out nearest; a plain conversion gave an infinity.
TEST_F (HostileNumberArgumentsTest, ANumberPastFloatsRangeIsKeptAsTheLargestFloat)
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();

    struct Row
    {
        const char* statements; // X stands for the number
        const char* result;
    };

    const Row rows[] = {
        { "us.clear(); us.insert(X);", "us[0]" },
    };

    auto& p = addScript ({ { CB::onInit, "const us = Engine.createUnorderedStack();" } });

    for (const auto& row : rows)
        for (const auto& [number, expected] : { std::pair ("1e39", largest), std::pair ("-1e39", -largest), std::pair ("1e300", largest), std::pair ("3e38", 3e38) })
        {
            const auto statements = juce::String (row.statements).replace ("X", number);
            EXPECT_EQ ((double) execute (p, statements, row.result), (double) (float) expected) << statements << row.result;
        }
}
} // namespace
} // namespace norvo::test
