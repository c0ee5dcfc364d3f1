#include "scripting/content/tests/ContentTestSupport.h"
#include "ui/toolkit/ScreenLimits.h"

#include <functional>
#include <limits>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

constexpr int lowest = std::numeric_limits<int>::min();
constexpr int highest = std::numeric_limits<int>::max();

// A number a script passes where the interface wants a whole number, and the one it must get.
struct HostileNumber
{
    const char* script;
    int expected;
};

const HostileNumber hostileNumbers[] = {
    { "Math.sqrt(-1)", 0 },
    { "1 / 0", highest },
    { "Math.log(0)", lowest },
    { "1e308", highest },
    { "-1", -1 },
    { "2147483648", highest },
    { "-2147483649", lowest },
    { "12.75", 12 },
};

class ScriptNumberArgumentsTest : public ContentTest
{
};
} // namespace

// Every call gives the whole number nearest its argument within the integer's range, NaN 0;
// none wraps a huge number round to the other end of the range. The interface's own size stays
// within what a screen shows.
TEST_F (ScriptNumberArgumentsTest, HostileNumbersBecomeTheNearestWholeNumber)
{
    struct Case
    {
        const char* what;
        const char* statements; // $ stands for the number
        std::function<juce::var (JavascriptMidiProcessor&)> read;
        bool isScreenSize = false;
    };

    const Case cases[] = {
        { "interface width", "Content.setWidth($);", [] (JavascriptMidiProcessor& p) { return juce::var (content (p).getContentWidth()); }, true },
        { "interface height", "Content.setHeight($);", [] (JavascriptMidiProcessor& p) { return juce::var (content (p).getContentHeight()); }, true },
        { "front interface", "Content.makeFrontInterface($, 100);",
          [] (JavascriptMidiProcessor& p) { return juce::var (content (p).getContentWidth()); }, true },
        { "position of an added knob", "Content.addKnob(\"K\", $, 0);", [] (JavascriptMidiProcessor& p) { return eval (p, "Content.getComponent(\"K\").get(\"x\")"); } },
        { "set position", "const k = Content.addKnob(\"K\", 0, 0); k.setPosition($, 0, 10, 10);",
          [] (JavascriptMidiProcessor& p) { return eval (p, "k.get(\"x\")"); } },
        { "local bounds", "const k = Content.addKnob(\"K\", 0, 0); Globals.b = k.getLocalBounds($);",
          [] (JavascriptMidiProcessor& p) { return eval (p, "Globals.b[0]"); } },
    };

    for (const auto& c : cases)
    {
        for (const auto& n : hostileNumbers)
        {
            SCOPED_TRACE (juce::String (c.what) + " of " + n.script);
            auto& p = addScript ({ { CB::onInit, juce::String (c.statements).replace ("$", n.script) } });
            const auto expected = c.isScreenSize ? juce::jlimit (0, (int) maxScreenPixels, n.expected) : n.expected;
            EXPECT_EQ (c.read (p), juce::var (expected));
        }
    }
}

// The margin of the local bounds is taken off both sides without passing the integer's range.
TEST_F (ScriptNumberArgumentsTest, LocalBoundsOfAHugeMarginAreEmptyOrTheWholeRange)
{
    struct Case
    {
        const char* margin;
        const char* bounds;
    };

    const Case cases[] = {
        { "Math.sqrt(-1)", "[0, 0, 100, 50]" },
        { "10", "[10, 10, 80, 30]" },
        { "1e308", "[2147483647, 2147483647, 0, 0]" },
        { "-1e308", "[-2147483648, -2147483648, 2147483647, 2147483647]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.margin);
        auto& p = addScript ({ { CB::onInit, juce::String ("const k = Content.addKnob(\"K\", 0, 0); k.setPosition(0, 0, 100, 50);"
                                                           "Globals.b = k.getLocalBounds(")
                                                 + c.margin + ");" } });
        EXPECT_EQ (juce::JSON::toString (eval (p, "Globals.b"), true), juce::String (c.bounds));
    }
}

// A value past float's range that a control keeps as a float is the largest float of its sign, as
// every number up to it comes out nearest. A plain conversion gave an infinity, which the control
// stored as 0 or the module handed on.
TEST_F (ScriptNumberArgumentsTest, AValuePastFloatsRangeArrivesAsTheNearestFloat)
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    const auto value = [] (JavascriptMidiProcessor& p) { return (double) eval (p, "pn.getValue()"); };

    struct Case
    {
        const char* statements; // $ stands for the number
        std::function<double (JavascriptMidiProcessor&)> read;
    };

    const Case cases[] = {
        { "pn.setValueWithUndo($);", value },
        { "pn.setPanelValueWithUndo(0, $);", value },
        { "pn.set(\"defaultValue\", $);", [] (JavascriptMidiProcessor& p) { return (double) p.getDefaultValue (0); } },
        { "pn.setValue($);", [] (JavascriptMidiProcessor& p) { return (double) p.getAttribute (0); } },
    };

    for (const auto& c : cases)
        for (const auto& [number, expected] : { std::pair ("1e39", largest), std::pair ("-1e300", -largest), std::pair ("3e38", (double) 3e38f) })
        {
            const auto statements = "const pn = Content.addPanel(\"P\", 0, 0);\n" + juce::String (c.statements).replace ("$", number);
            auto& p = addScript ({ { CB::onInit, statements } });
            EXPECT_EQ (c.read (p), expected) << statements;
        }
}
} // namespace norvo::test
