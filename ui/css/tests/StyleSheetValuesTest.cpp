/*
 * Pins down how stored style text turns into numbers, colours, gradients, shadows, transforms,
 * fonts and boxes, and how the values of several sheets and states are ranked and merged. Many
 * tests build a sheet from name and text pairs, then ask it for a result with an area, a property
 * key and sometimes a fallback, and compare that with a number worked out by hand; others call the
 * parsing functions directly. The tests share no mutable state, just a helper, a flag and a colour
 * table, so they can run in any order. The expected values describe this engine's own rules, which
 * differ in places from a browser's, for example in which side a percentage refers to.
 */
#include "ui/css/Animator.h"
#include "ui/css/ColourValues.h"
#include "ui/css/KeywordTable.h"
#include "ui/css/Length.h"
#include "ui/css/Parser.h"
#include "ui/css/ShadowParser.h"
#include "ui/css/TransformParser.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "tests/support/MalformedPathData.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// States are int flags joined with |, so this constant can stand alone in a property key or be
// combined, as in hover | PseudoClass::Focus.
constexpr int hover = PseudoClass::Hover;

// Stores the pairs under one state, where 0 is the plain state. The texts go straight to
// setPropertyValue without passing through Parser, so a test has to write a value in the form a
// sheet stores, which for shadows differs from what a style author types.
StyleSheet::Ptr sheetWith (std::initializer_list<std::pair<const char*, const char*>> values, int state = 0)
{
    // The Ptr holds the new sheet from here on. A caller that uses the result within one
    // expression relies on the temporary Ptr living until the end of that full expression.
    StyleSheet::Ptr s = new StyleSheet();

    for (const auto& [name, text] : values)
        s->setPropertyValue ({ name, { state } }, text);

    return s;
}

// CSS Color 4's names, their values from X11's rgb.txt (where CSS took them from) and, for the
// basic colours X11 gives differently, from the HTML table.
const std::pair<const char*, juce::uint32> cssNamedColours[] = {
    { "aliceblue", 0xFFF0F8FFu },
    { "antiquewhite", 0xFFFAEBD7u },
    { "aqua", 0xFF00FFFFu },
    { "aquamarine", 0xFF7FFFD4u },
    { "azure", 0xFFF0FFFFu },
    { "beige", 0xFFF5F5DCu },
    { "bisque", 0xFFFFE4C4u },
    { "black", 0xFF000000u },
    { "blanchedalmond", 0xFFFFEBCDu },
    { "blue", 0xFF0000FFu },
    { "blueviolet", 0xFF8A2BE2u },
    { "brown", 0xFFA52A2Au },
    { "burlywood", 0xFFDEB887u },
    { "cadetblue", 0xFF5F9EA0u },
    { "chartreuse", 0xFF7FFF00u },
    { "chocolate", 0xFFD2691Eu },
    { "coral", 0xFFFF7F50u },
    { "cornflowerblue", 0xFF6495EDu },
    { "cornsilk", 0xFFFFF8DCu },
    { "crimson", 0xFFDC143Cu },
    { "cyan", 0xFF00FFFFu },
    { "darkblue", 0xFF00008Bu },
    { "darkcyan", 0xFF008B8Bu },
    { "darkgoldenrod", 0xFFB8860Bu },
    { "darkgray", 0xFFA9A9A9u },
    { "darkgreen", 0xFF006400u },
    { "darkgrey", 0xFFA9A9A9u },
    { "darkkhaki", 0xFFBDB76Bu },
    { "darkmagenta", 0xFF8B008Bu },
    { "darkolivegreen", 0xFF556B2Fu },
    { "darkorange", 0xFFFF8C00u },
    { "darkorchid", 0xFF9932CCu },
    { "darkred", 0xFF8B0000u },
    { "darksalmon", 0xFFE9967Au },
    { "darkseagreen", 0xFF8FBC8Fu },
    { "darkslateblue", 0xFF483D8Bu },
    { "darkslategray", 0xFF2F4F4Fu },
    { "darkslategrey", 0xFF2F4F4Fu },
    { "darkturquoise", 0xFF00CED1u },
    { "darkviolet", 0xFF9400D3u },
    { "deeppink", 0xFFFF1493u },
    { "deepskyblue", 0xFF00BFFFu },
    { "dimgray", 0xFF696969u },
    { "dimgrey", 0xFF696969u },
    { "dodgerblue", 0xFF1E90FFu },
    { "firebrick", 0xFFB22222u },
    { "floralwhite", 0xFFFFFAF0u },
    { "forestgreen", 0xFF228B22u },
    { "fuchsia", 0xFFFF00FFu },
    { "gainsboro", 0xFFDCDCDCu },
    { "ghostwhite", 0xFFF8F8FFu },
    { "gold", 0xFFFFD700u },
    { "goldenrod", 0xFFDAA520u },
    { "gray", 0xFF808080u },
    { "green", 0xFF008000u },
    { "greenyellow", 0xFFADFF2Fu },
    { "grey", 0xFF808080u },
    { "honeydew", 0xFFF0FFF0u },
    { "hotpink", 0xFFFF69B4u },
    { "indianred", 0xFFCD5C5Cu },
    { "indigo", 0xFF4B0082u },
    { "ivory", 0xFFFFFFF0u },
    { "khaki", 0xFFF0E68Cu },
    { "lavender", 0xFFE6E6FAu },
    { "lavenderblush", 0xFFFFF0F5u },
    { "lawngreen", 0xFF7CFC00u },
    { "lemonchiffon", 0xFFFFFACDu },
    { "lightblue", 0xFFADD8E6u },
    { "lightcoral", 0xFFF08080u },
    { "lightcyan", 0xFFE0FFFFu },
    { "lightgoldenrodyellow", 0xFFFAFAD2u },
    { "lightgray", 0xFFD3D3D3u },
    { "lightgreen", 0xFF90EE90u },
    { "lightgrey", 0xFFD3D3D3u },
    { "lightpink", 0xFFFFB6C1u },
    { "lightsalmon", 0xFFFFA07Au },
    { "lightseagreen", 0xFF20B2AAu },
    { "lightskyblue", 0xFF87CEFAu },
    { "lightslategray", 0xFF778899u },
    { "lightslategrey", 0xFF778899u },
    { "lightsteelblue", 0xFFB0C4DEu },
    { "lightyellow", 0xFFFFFFE0u },
    { "lime", 0xFF00FF00u },
    { "limegreen", 0xFF32CD32u },
    { "linen", 0xFFFAF0E6u },
    { "magenta", 0xFFFF00FFu },
    { "maroon", 0xFF800000u },
    { "mediumaquamarine", 0xFF66CDAAu },
    { "mediumblue", 0xFF0000CDu },
    { "mediumorchid", 0xFFBA55D3u },
    { "mediumpurple", 0xFF9370DBu },
    { "mediumseagreen", 0xFF3CB371u },
    { "mediumslateblue", 0xFF7B68EEu },
    { "mediumspringgreen", 0xFF00FA9Au },
    { "mediumturquoise", 0xFF48D1CCu },
    { "mediumvioletred", 0xFFC71585u },
    { "midnightblue", 0xFF191970u },
    { "mintcream", 0xFFF5FFFAu },
    { "mistyrose", 0xFFFFE4E1u },
    { "moccasin", 0xFFFFE4B5u },
    { "navajowhite", 0xFFFFDEADu },
    { "navy", 0xFF000080u },
    { "oldlace", 0xFFFDF5E6u },
    { "olive", 0xFF808000u },
    { "olivedrab", 0xFF6B8E23u },
    { "orange", 0xFFFFA500u },
    { "orangered", 0xFFFF4500u },
    { "orchid", 0xFFDA70D6u },
    { "palegoldenrod", 0xFFEEE8AAu },
    { "palegreen", 0xFF98FB98u },
    { "paleturquoise", 0xFFAFEEEEu },
    { "palevioletred", 0xFFDB7093u },
    { "papayawhip", 0xFFFFEFD5u },
    { "peachpuff", 0xFFFFDAB9u },
    { "peru", 0xFFCD853Fu },
    { "pink", 0xFFFFC0CBu },
    { "plum", 0xFFDDA0DDu },
    { "powderblue", 0xFFB0E0E6u },
    { "purple", 0xFF800080u },
    { "rebeccapurple", 0xFF663399u },
    { "red", 0xFFFF0000u },
    { "rosybrown", 0xFFBC8F8Fu },
    { "royalblue", 0xFF4169E1u },
    { "saddlebrown", 0xFF8B4513u },
    { "salmon", 0xFFFA8072u },
    { "sandybrown", 0xFFF4A460u },
    { "seagreen", 0xFF2E8B57u },
    { "seashell", 0xFFFFF5EEu },
    { "sienna", 0xFFA0522Du },
    { "silver", 0xFFC0C0C0u },
    { "skyblue", 0xFF87CEEBu },
    { "slateblue", 0xFF6A5ACDu },
    { "slategray", 0xFF708090u },
    { "slategrey", 0xFF708090u },
    { "snow", 0xFFFFFAFAu },
    { "springgreen", 0xFF00FF7Fu },
    { "steelblue", 0xFF4682B4u },
    { "tan", 0xFFD2B48Cu },
    { "teal", 0xFF008080u },
    { "thistle", 0xFFD8BFD8u },
    { "tomato", 0xFFFF6347u },
    { "turquoise", 0xFF40E0D0u },
    { "violet", 0xFFEE82EEu },
    { "wheat", 0xFFF5DEB3u },
    { "white", 0xFFFFFFFFu },
    { "whitesmoke", 0xFFF5F5F5u },
    { "yellow", 0xFFFFFF00u },
    { "yellowgreen", 0xFF9ACD32u },
};
} // namespace

TEST (StyleSheetRecordTest, PicksTheValueOfAStateAndKeepsImportantValuesInPlainMerges)
{
    // The bare "0" and "8" are opaque texts here: the test looks at which value is picked, not at
    // what it means as a colour.
    auto s = sheetWith ({ { "color", "0" } });
    s->setPropertyValue ({ "color", { hover } }, "8");

    // Hover with focus finds the hover value, "8", because hover is among the asked flags. Focus
    // alone has no value of its own and hover is not asked for, so it drops back to the plain "0".
    for (const auto& [asked, expected] : { std::pair { 0, "0" }, { hover | PseudoClass::Focus, "8" }, { PseudoClass::Focus, "0" } })
        EXPECT_EQ (s->getPropertyValue ({ "color", { asked } }).value, expected) << asked;

    // The last argument, true, marks the value as important. The mark has to survive in the
    // target, since the copy that follows carries a plain 2px which must lose against it.
    StyleSheet::Ptr target = new StyleSheet();
    target->setPropertyValue ({ "width", {} }, "1px", {}, true);
    target->copyPropertiesFrom (sheetWith ({ { "width", "2px" } }).get());
    EXPECT_EQ (target->getPropertyValue ({ "width" }).value, "1px") << "a plain value never replaces an important one";

    // Between two important values the later copy wins, so 3px replaces 1px. Together with the
    // check above this gives the whole ranking of a merge: important over plain, then later over
    // earlier.
    StyleSheet::Ptr important = new StyleSheet();
    important->setPropertyValue ({ "width", {} }, "3px", {}, true);
    target->copyPropertiesFrom (important.get());
    EXPECT_EQ (target->getPropertyValue ({ "width" }).value, "3px");
}

// A value stored under two flags answers just the request for those two flags. Asking for hover,
// checked and focus therefore skips "both" and finds the single-flag "hover", and asking for state
// 0 gives an empty text because no plain value was set.
TEST (StyleSheetRecordTest, ACombinedStateAppliesOnlyWhenAskedExactly)
{
    constexpr int checked = PseudoClass::Checked;
    auto s = sheetWith ({ { "color", "hover" } }, hover);
    s->setPropertyValue ({ "color", { hover | checked } }, "both");

    for (const auto& [asked, expected] :
         { std::pair { hover | checked, "both" }, { hover | checked | PseudoClass::Focus, "hover" }, { 0, "" } })
        EXPECT_EQ (s->getPropertyValue ({ "color", { asked } }).value, expected) << asked;
}

// A parsed sheet is read directly when it is a component's only match: its states must rank as
// a merged sheet's do, whatever order the rules were written in.
TEST (StyleSheetRecordTest, AParsedSheetRanksItsStatesByFlagWhateverTheRuleOrder)
{
    auto outcome = Parser::parseToCollection ("a:checked { color: red; } a:hover { color: blue; }");
    // The assertion ends the test on a parse failure, before the first sheet is taken out of the
    // collection by index.
    ASSERT_TRUE (outcome.result.wasOk());
    const auto sheet = outcome.collection.getSheets()[0];
    // Checked outranks hover although its rule was written first; if the later rule won, this
    // would be blue. The expected text also shows that the parser stores a named colour as
    // 0xAARRGGBB, so red becomes 0xFFFF0000.
    EXPECT_EQ (sheet->getPropertyValue ({ "color", { hover | PseudoClass::Checked } }).value, "0xFFFF0000");
    EXPECT_EQ (sheet->getPropertyValue ({ "color", { hover } }).value, "0xFF0000FF");
}

TEST (StyleSheetRecordTest, ANameListLimitsThePropertiesButNotTheVariablesAndAllResetsEveryValue)
{
    // The source holds two properties and one variable, so the copy below can show the name list
    // letting width through, holding height back and leaving the variable unaffected.
    auto source = sheetWith ({ { "width", "1px" }, { "height", "2px" } });
    source->setPropertyVariable ("gap", "4px");

    StyleSheet::Ptr target = new StyleSheet();
    target->copyPropertiesFrom (source.get(), true, { "width" });
    EXPECT_EQ (target->getPropertyValue ({ "width" }).value, "1px");
    EXPECT_FALSE (target->hasProperty (PseudoElementType::None, "height"));
    EXPECT_EQ (target->getVariables()->getProperty ("gap").toString(), "4px");

    // Copying "all" overwrites the values the target already has, including one held just under
    // the hover state, and stores no property called "all". So width and the hover colour both
    // read "default" afterwards.
    auto all = sheetWith ({ { "all", "default" } });
    target->setPropertyValue ({ "color", { hover } }, "red");
    target->copyPropertiesFrom (all.get());
    EXPECT_EQ (target->getPropertyValue ({ "width" }).value, "default");
    EXPECT_EQ (target->getPropertyValue ({ "color", { hover } }).value, "default");
    EXPECT_FALSE (target->hasProperty (PseudoElementType::None, "all"));
}

// The merge of many sheets at once copies only the values left standing; what it leaves must
// be what copying one sheet after the other leaves, with important values, states, "all",
// sheets listed twice and names from other collections among them.
TEST (StyleSheetRecordTest, AMergeOfManySheetsEndsAsOneCopyAfterTheOther)
{
    // The texts mix plain and important values, states, "all", variables, a pseudo element and
    // transitions. Taken in written order, the second one moves width from 1px important, past the
    // plain 2px, to 4px important, where the plain 5px can't change it.
    const char* const cases[] = {
        ".a { width: 1px; color: red; } .b { width: 2px; } .a { height: 3px; }",
        ".a { width: 1px !important; } .b { width: 2px; } .c { width: 4px !important; } .d { width: 5px; }",
        ".a { color: red; } .a:hover { color: blue; } .b:focus { color: green; } .c { color: white; }",
        ".a { width: 1px; color: red; } .b { all: initial; } .c { height: 2px; } .d { all: unset; width: 6px; }",
        ".a { width: 1px !important; } .b { all: inherit; } .c { width: 7px; }",
        ".a { --accent: #fff; width: var(--accent); } .b { --accent: #000; } .a::before { width: 2px; }",
        ".a { transition: width 200ms ease-in; width: 1px; } .b:hover { width: 2px; transition: all 100ms; }",
    };

    for (const auto* text : cases)
    {
        auto outcome = Parser::parseToCollection (text);
        ASSERT_TRUE (outcome.result.wasOk()) << text;

        // The parsed sheets go in twice, so the second round meets values the first has already
        // set, and a skipped duplicate would show up if it changed the outcome. The last sheet is
        // built by hand, outside the parsed collection, and its values lie under hover.
        juce::Array<StyleSheet::Ptr> list (outcome.collection.getSheets());
        list.addArray (outcome.collection.getSheets());
        list.add (sheetWith ({ { "width", "9px" }, { "color", "0xFF010203" } }, hover));

        // The target counts as well as the list: a merge that works on an empty sheet could still
        // ignore what the target held before. The base has an important colour, which the plain
        // colours of the list must not replace.
        for (const bool withBase : { false, true })
        {
            // Makes a new sheet on each call, because a merge changes its target. If both merges
            // worked on one sheet, the comparison below would compare that sheet with itself.
            auto base = [&] {
                auto s = sheetWith ({ { "height", "1px" }, { "width", "2px" } });
                s->setPropertyValue ({ "color", {} }, "0xFF111111", {}, true);
                return withBase ? s : StyleSheet::Ptr (new StyleSheet());
            };

            auto oneByOne = base();

            for (auto& s : list)
                oneByOne->copyPropertiesFrom (s.get());

            auto atOnce = base();
            atOnce->copyPropertiesFrom (list);
            // Comparing the written-out sheets covers everything toString writes, so a difference
            // in a property that nobody thought to name here still fails the test.
            EXPECT_EQ (atOnce->toString(), oneByOne->toString()) << text << (withBase ? " on a base" : "");
        }
    }
}

TEST (StyleSheetRecordTest, VariablesThatReferToThemselvesOrStayOpenResolveEmptyAndReadAsTheDefault)
{
    // Four kinds of reference: one to itself, one without its closing bracket, one in a circle of
    // two variables, and a sound one inside calc(). The sound one shows that the broken values
    // don't disturb their neighbours in the same sheet.
    auto s = sheetWith ({ { "width", "var(--loop)" }, { "height", "var(--gap" }, { "left", "var(--a)" }, { "top", "calc(var(--gap) + 2px)" } });
    s->setPropertyVariable ("loop", "var(--loop)");
    // These two don't just circle, they double: var(--a) becomes two references to b, then four to
    // a, then eight to b. A resolver that merely counted a few rounds would still see the text
    // grow very fast.
    s->setPropertyVariable ("a", "var(--b) var(--b)");
    s->setPropertyVariable ("b", "var(--a) var(--a)");
    s->setPropertyVariable ("gap", "4px");

    const juce::Rectangle<float> area (200.0f, 100.0f);

    // A reference that can't be resolved gives an empty text, and getPixelValue then returns the
    // caller's 7 instead of a length of 0. That differs from a variable that is not set, tested
    // further down.
    for (auto name : { "width", "height", "left" })
    {
        EXPECT_TRUE (s->getPropertyValueString ({ name }).isEmpty()) << name;
        EXPECT_EQ (s->getPixelValue (area, { name }, 7.0f), 7.0f) << name;
    }

    // The variable is put in as text first and the sum is worked out afterwards: "calc(4px +
    // 2px)", then 6.
    EXPECT_EQ (s->getPropertyValueString ({ "top" }), "calc(4px + 2px)");
    EXPECT_EQ (s->getPixelValue (area, { "top" }, 0.0f), 6.0f);

    // A variable that is simply not set is an empty length or colour, with or without other
    // variables; one that never resolves is the caller's default.
    s->setPropertyValue ({ "right" }, "var(--unset)");
    // The fallback is 7, so the 0 here can't be the fallback. An unset variable counts as an empty
    // length, and the next line expects the same from a sheet that has no variables at all.
    EXPECT_EQ (s->getPixelValue (area, { "right" }, 7.0f), 0.0f);
    EXPECT_EQ (sheetWith ({ { "right", "var(--gap)" } })->getPixelValue (area, { "right" }, 7.0f), 0.0f);

    // The same split holds for colours: the unset variable gives transparent black, the looping
    // one gives the caller's red. The key "border" is answered from the border-color property, as
    // "background" is from background-color in the tests below.
    s->setPropertyValue ({ "color" }, "var(--unset)");
    s->setPropertyValue ({ "border-color" }, "var(--loop)");
    EXPECT_EQ (s->getColourOrGradient (area, { "color" }, juce::Colours::red).colour, juce::Colours::transparentBlack);
    EXPECT_EQ (s->getColourOrGradient (area, { "border" }, juce::Colours::red).colour, juce::Colours::red);
}

TEST (StyleSheetRecordTest, AVariableThatWouldGrowPastTheLimitResolvesEmptyAndOneThatFitsIsKept)
{
    // Taking the limit from PropertyValue keeps the cases at the edge when it changes. They do
    // need it to be even, since two halves must add up to it exactly, larger than 384, and below
    // the 8,000,000 characters of the fixed-size case.
    constexpr int limit = PropertyValue::maxResolvedLength;
    const auto times = [] (const char* text, int n) { return juce::String::repeatedString (text, n); };

    struct Case
    {
        const char* what;
        // The texts are juce::String because the long ones are built at run time by repetition.
        std::vector<std::pair<const char*, juce::String>> variables;
        juce::String expected; // empty: the text resolves to nothing
    };

    // The cases close in on the limit from both sides. In the first, 2048 references become 2048 x
    // 2048, over four million, after one round. The two that use halves differ by the single "z":
    // with it the text is one byte too long and resolves to nothing, without it the text fits and
    // is kept whole.
    const Case cases[] = {
        { "a variable that holds itself 2048 times", { { "a", times ("var(--a)", 2048) } }, {} },
        { "2048 references to a variable that nearly fills the limit alone",
          { { "a", times ("var(--b)", 2048) }, { "b", times ("y", limit - 384) } },
          {} },
        { "a thousand references to an 8000-character variable",
          { { "a", times ("var(--b)", 1000) }, { "b", times ("x", 8000) } },
          {} },
        { "references that fill the limit to one byte more",
          { { "a", "var(--b)var(--b)z" }, { "b", times ("x", limit / 2) } },
          {} },
        { "references that fill the limit exactly", { { "a", "var(--b)var(--b)" }, { "b", times ("x", limit / 2) } }, times ("x", limit) },
        { "a short chain", { { "a", "calc(var(--b) + 1px)" }, { "b", "var(--c)" }, { "c", "4px" } }, "calc(4px + 1px)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = sheetWith ({ { "width", "var(--a)" } });

        for (const auto& [name, text] : c.variables)
            s->setPropertyVariable (name, text);

        const auto resolved = s->getPropertyValueString ({ "width" });
        // The limit is checked in UTF-8 bytes, which for these ASCII texts equals the number of
        // characters. The cast matches the size_t that getNumBytesAsUTF8 returns.
        EXPECT_LE (resolved.getNumBytesAsUTF8(), (size_t) limit);
        EXPECT_EQ (resolved.length(), c.expected.length());
        // EXPECT_TRUE on the comparison prints no operands when it fails, whereas EXPECT_EQ would
        // write out both texts, here up to the full limit. The length check before it gives the
        // useful detail.
        EXPECT_TRUE (resolved == c.expected);
    }
}

TEST (LengthTest, EvaluatesUnitsAndExpressionsWithPrecedence)
{
    // The sides differ so that a result shows which one a percentage was taken of: 50% gives 100
    // for width and 50 for height. For max-height it gives 100, so that limit refers to the width.
    const juce::Rectangle<float> area (200.0f, 100.0f);

    struct Case
    {
        const char* name;
        const char* text;
        float expected;
    };

    // Multiplication and division bind tighter, and equal ranks run from the left: 20 - 4 / 2 - 1
    // is 17. Division by zero, a clamp with two values and a number too large for a float all give
    // 0. Spaces around the minus matter: "100% - 10px" is 190 but "100%-10px" is 100. In the
    // exponent 00000000000000002 the leading zeros drop out, so the sum is 100 + 5.
    const Case cases[] = {
        { "width", "50%", 100.0f },
        { "height", "50%", 50.0f },
        { "max-height", "50%", 100.0f },
        { "width", "2em", 32.0f },
        { "width", "10vh", 10.0f },
        { "width", "auto", -1.0f },
        { "width", "calc(100% - 10px)", 190.0f },
        { "width", "calc(1px + 2px + 3px)", 6.0f },
        { "width", "calc(2px + 3px * 4px)", 14.0f },
        { "width", "calc(20px - 4px / 2 - 1px)", 17.0f },
        { "width", "calc((2px + 3px) * 2)", 10.0f },
        { "width", "calc(10px / 0)", 0.0f },
        { "width", "clamp(10px, 30px, 20px)", 20.0f },
        { "width", "clamp(10px, 5px, 20px)", 10.0f },
        { "width", "clamp(10px, 15px)", 0.0f },
        { "width", "min(10px, 20px)", 10.0f },
        { "width", "max(-10px, -20px)", -10.0f },
        { "width", "max()", 0.0f },
        { "width", "calc 10px", 16.0f },
        { "width", "calc", 0.0f },
        { "width", "mix(1px)", 16.0f },
        { "width", "calc(", 0.0f },
        { "width", "1e40px", 0.0f },
        // Exponents past what an int holds give no number a screen can use.
        { "width", "1e4040404040px", 0.0f },
        { "width", "4e-4040404040px", 0.0f },
        { "width", "calc(1e00000000000000002px + 5px)", 105.0f },
        { "width", "calc(2e9999999999% + 1px)", 1.0f },
        { "width", "calc(0e99999999999px + 3px)", 3.0f },
        { "width", "calc(1e-99999999px + 3px)", 3.0f },
        { "width", "calc(100%-10px)", 100.0f },
    };

    // The fallback of 99 is not the expected result of a single case, so falling back by mistake
    // can't pass for a computed value such as 0 or -1.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (sheetWith ({ { c.name, c.text } })->getPixelValue (area, { c.name }, 99.0f), c.expected)
            << c.name << ": " << c.text;

    // The word "default" and a missing property both leave the choice to the caller, which is the
    // one way to get the 99 back here.
    EXPECT_EQ (sheetWith ({ { "width", "default" } })->getPixelValue (area, { "width" }, 99.0f), 99.0f);
    EXPECT_EQ (sheetWith ({})->getPixelValue (area, { "width" }, 99.0f), 99.0f);

    // Only a word beginning with c or m names a function; any other word is a plain token.
    for (const auto& [text, horizontal, expected] : { std::tuple { "auto", true, 200.0f }, { "auto", false, 100.0f }, { "calc(auto - 10px)", true, 190.0f }, { "none", true, 0.0f }, { "Calc(10px)", true, 0.0f }, { "0x10px", true, 0.0f }, { "-1.5e1px", true, -15.0f } })
        EXPECT_FLOAT_EQ (evaluateLength (text, { horizontal, area, 16.0f }), expected) << text;

    // For the same text getPixelValue gives -1, a marker and not a width. getBounds has to
    // recognise it, or the box would come out with a negative or empty width.
    EXPECT_EQ (sheetWith ({ { "width", "auto" } })->getBounds (area, {}), area) << "an auto width is the whole width";
}

TEST (LengthTest, GarbageGivesAFiniteNumberWithoutHanging)
{
    // A fixed seed makes the same 3000 texts on each run, so a failure can be repeated. The
    // alphabet holds the letters of the function names and units, which lets random picks come
    // near real expressions.
    juce::Random r (74);
    const juce::String alphabet = "calcminmaxclamp()+-*/ ,%pxemvh0123456789.e";

    for (int i = 0; i < 3000; ++i)
    {
        // Half of the texts start inside an open calc(), which leads the random characters into
        // the expression code; the other half also reach the path for plain values.
        juce::String text = i % 2 == 0 ? "calc(" : "";

        // The count is drawn once, from 0 to 39, so an odd round can produce an empty text.
        for (int n = r.nextInt (40); --n >= 0;)
            text += alphabet[r.nextInt (alphabet.length())];

        // For 31 of the 3000 rounds the random text is swapped for 500 nested calc( without a
        // closing bracket, which tests the depth of nesting. The random draws have been made by
        // then, so the swap doesn't shift the texts of later rounds.
        if (i % 97 == 0)
            text = juce::String::repeatedString ("calc(", 500);

        const auto v = evaluateLength (text, { true, { 0.0f, 0.0f, 200.0f, 100.0f }, 16.0f });
        // isfinite rejects both infinity and NaN. No particular number is expected of garbage,
        // just one that arithmetic can go on with.
        EXPECT_TRUE (std::isfinite (v)) << text;
    }
}

TEST (ColourValueTest, ReadsEveryNamedColourOfTheList)
{
    for (const auto& [name, argb] : cssNamedColours)
    {
        // The name must be read and classified alike: a name that parseColour knows but
        // classifyValue doesn't would fail on the second line.
        EXPECT_EQ (parseColour (name).getARGB(), argb) << name;
        EXPECT_EQ (classifyValue (name), ValueKind::Colour) << name;
    }

    // The loop checks just the rows that are present, so the count catches a row that was dropped.
    // It includes the double spellings such as gray and grey, but not "transparent", which has
    // alpha 0 and is checked on its own. The last line shows that the lookup heeds upper case.
    EXPECT_EQ (std::size (cssNamedColours), 148u);
    EXPECT_EQ (parseColour ("transparent").getARGB(), 0u);
    EXPECT_FALSE (lookupNamedColour ("Red").first);
}

TEST (ColourValueTest, ClassifiesValuesByTheFirstRuleThatHolds)
{
    // Order decides where a text fits more than one kind. The gradient with percentages is classed
    // as a length and the one without them as a gradient, so the length rule comes first. A
    // leading sign or point keeps "-12" and ".5" from being numbers, though "1.5em" is a length.
    for (const auto& [text, kind] : { std::pair { "12px", ValueKind::Length }, { "1.5em", ValueKind::Length }, { "50%", ValueKind::Length }, { "12", ValueKind::Number }, { "-12", ValueKind::Unknown }, { ".5", ValueKind::Unknown }, { "var(--name)", ValueKind::Variable }, { "rgb(1, 2, 3)", ValueKind::Colour }, { "transparent", ValueKind::Colour }, { "Red", ValueKind::Unknown }, { "linear-gradient(red, blue)", ValueKind::Gradient }, { "linear-gradient(red 0%, blue 100%)", ValueKind::Length }, { "none", ValueKind::Unknown } })
        EXPECT_EQ (classifyValue (text), kind) << text;
}

TEST (ColourValueTest, ReadsHexAndComponentFormsHslaAsHslWithAlphaAlsoThroughVariables)
{
    // Alpha is scaled to a byte and rounded: 0.5 x 255 is 127.5, which gives 0x80, and 0.25 gives
    // 0x40. Components outside 0 to 255 are clamped, so 300 and -5 become 255 and 0, and an empty
    // one counts as 0. An eight-digit hex value has its alpha first. Commas, spaces, tabs and a
    // slash all separate components.
    for (const auto& [text, argb] : { std::pair { "#ff8000", 0xFFFF8000u }, { "#fff", 0xFFFFFFFFu }, { "#80ff8000", 0x80FF8000u }, { "rgb(255, 128, 0)", 0xFFFF8000u }, { "rgba(255, 128, 0, 0.5)", 0x80FF8000u }, { "rgb(300, -5, 0)", 0xFFFF0000u }, { "rgba(255, 0, , 0.5)", 0x80FF0000u }, { "rgb()", 0xFF000000u }, { "rgb(255 128 0)", 0xFFFF8000u }, { "rgb(255 128 0 / 0.5)", 0x80FF8000u }, { "rgba( 255\t128  0/0.25 )", 0x40FF8000u }, { "hsl(0 255 128)", 0xFFFF0101u },
                                      // colorsys.hls_to_rgb(0, 128/255, 1) is (255, 1, 1)
                                      { "hsl(0, 255, 128)", 0xFFFF0101u },
                                      { "hsla(0, 255, 128, 0.5)", 0x80FF0101u } })
        EXPECT_EQ (parseColour (text).getARGB(), argb) << text;

    EXPECT_EQ (classifyValue ("hsla(0, 255, 128, 0.5)"), ValueKind::Colour);

    // One colour gets its text through a variable and the other has it directly, and both must end
    // in the same value. This covers the path through the sheet, where the loop above calls
    // parseColour alone.
    auto s = sheetWith ({ { "color", "var(--c)" }, { "background-color", "hsla(0, 255, 128, 0.5)" } });
    s->setPropertyVariable ("c", "hsla(0, 255, 128, 0.5)");
    const juce::Rectangle<float> area (10.0f, 10.0f);
    EXPECT_EQ (s->getColourOrGradient (area, { "color" }, {}).colour.getARGB(), 0x80FF0101u);
    EXPECT_EQ (s->getColourOrGradient (area, { "background" }, {}).colour.getARGB(), 0x80FF0101u);
}

TEST (ColourValueTest, PlacesGradientsInTheAreaAndWritesThemBack)
{
    const juce::Rectangle<float> area (10.0f, 20.0f, 100.0f, 50.0f);
    // The area doesn't start at the origin, so the points show that its position is added in: the
    // line runs along the top edge from x = 10 to 10 + 100. A juce::ColourGradient holds points
    // and not a direction, and the same area is passed again to write "to right" back.
    const auto toRight = parseColourOrGradient ("linear-gradient(to right, #ffff0000, #ff0000ff)", area, {});
    EXPECT_EQ (toRight.gradient.point1, juce::Point<float> (10.0f, 20.0f));
    EXPECT_EQ (toRight.gradient.point2, juce::Point<float> (110.0f, 20.0f));
    EXPECT_EQ (colourOrGradientToString (toRight, area), "linear-gradient(to right, #ffff0000, #ff0000ff)");

    // An angle runs through the centre of the area, at y = 50, while the keyword form above runs
    // along the top edge. The tolerance takes up the rounding of the trigonometry.
    const auto angled = parseColourOrGradient ("linear-gradient(90deg, #ffff0000, #ff0000ff)", { 200.0f, 100.0f }, {});
    EXPECT_NEAR (angled.gradient.point1.x, 0.0f, 1e-3f);
    EXPECT_NEAR (angled.gradient.point1.y, 50.0f, 1e-3f);
    EXPECT_NEAR (angled.gradient.point2.x, 200.0f, 1e-3f);
    EXPECT_NEAR (angled.gradient.point2.y, 50.0f, 1e-3f);

    // A quarter red mixed with three quarters blue: 63.75 and 191.25.
    const auto mix = parseColourOrGradient ("color-mix(in srgb, #ffff0000 25%, #ff0000ff)", area, {}).colour;
    // Just the first colour names its share; the second gets the remaining 75%. A tolerance of 1
    // accepts 63.75 whether it is rounded or cut off.
    EXPECT_NEAR (mix.getRed(), 64, 1);
    EXPECT_NEAR (mix.getBlue(), 191, 1);
    EXPECT_EQ (mix.getGreen(), 0);
}

TEST (ColourValueTest, GradientStopsDirectionsMixesAndTheBackgroundBox)
{
    const juce::Rectangle<float> area (10.0f, 20.0f, 100.0f, 50.0f);

    struct Case
    {
        const char* text;
        juce::Point<float> start, end;
        std::vector<double> positions;
    };

    // Without a direction the line runs from top to bottom. Colours without positions are spread
    // evenly, so the middle one of three sits at 0.5. A first stop at 20% gets an extra one at 0
    // before it, and a single colour still yields two stops. Left and right together cancel the
    // direction, which leaves both points at the origin.
    const Case cases[] = {
        { "linear-gradient(to right top, red, blue)", { 10.0f, 70.0f }, { 110.0f, 20.0f }, { 0.0, 1.0 } },
        { "linear-gradient(red, blue, lime)", { 10.0f, 20.0f }, { 10.0f, 70.0f }, { 0.0, 0.5, 1.0 } },
        { "linear-gradient(red 20%, blue)", { 10.0f, 20.0f }, { 10.0f, 70.0f }, { 0.0, 0.2, 1.0 } },
        { "linear-gradient(red)", { 10.0f, 20.0f }, { 10.0f, 70.0f }, { 0.0, 1.0 } },
        { "linear-gradient(to left right, red, blue)", {}, {}, { 0.0, 1.0 } },
    };

    for (const auto& c : cases)
    {
        const auto g = parseColourOrGradient (c.text, area, {}).gradient;
        EXPECT_EQ (g.point1, c.start) << c.text;
        EXPECT_EQ (g.point2, c.end) << c.text;
        // An assertion and not an expectation, because the loop below uses the gradient's count to
        // index the expected positions and would run past their end if the counts differed.
        ASSERT_EQ ((size_t) g.getNumColours(), c.positions.size()) << c.text;

        for (int i = 0; i < g.getNumColours(); ++i)
            EXPECT_NEAR (g.getColourPosition (i), c.positions[(size_t) i], 1.0e-3) << c.text << " stop " << i;
    }

    EXPECT_EQ (parseColourOrGradient ("color-mix(in srgb, red, blue)", area, {}).colour, juce::Colours::blue);
    EXPECT_EQ (parseColourOrGradient ("0x12345678", area, {}).colour.getARGB(), 0x12345678u);
    EXPECT_EQ (parseColourOrGradient ("rgba(0, 0, 255, 0.5)", area, {}).colour.getARGB(), 0x800000FFu);

    // A plain colour mixes with a gradient as if it were a gradient of that one colour with the
    // same points and stops. The first stop goes from red to red and stays red; the second is
    // halfway between red and blue.
    const ColourOrGradient red { juce::Colours::red, {} };
    const auto toRight = parseColourOrGradient ("linear-gradient(to right, red, blue)", area, {});
    const auto mixed = interpolateColourOrGradient (red, toRight, 0.5f);
    EXPECT_EQ (mixed.gradient.point2, toRight.gradient.point2);
    EXPECT_EQ (mixed.gradient.getColour (0), juce::Colours::red);
    EXPECT_EQ (mixed.gradient.getColour (1), juce::Colours::red.interpolatedWith (juce::Colours::blue, 0.5f));

    // A size of 50% makes a 100 x 50 box inside 200 x 100, so the gradient ends at x = 100 and not
    // at 200.
    auto sheet = sheetWith ({ { "background-size", "50%" }, { "background-color", "linear-gradient(to right, red, blue)" } });
    const juce::Rectangle<float> box (200.0f, 100.0f);
    EXPECT_EQ (sheet->getColourOrGradient (box, { "background" }, {}).gradient.point2, juce::Point<float> (100.0f, 0.0f));
    // A position is a share of the space left free: (200 - 100) x 0.25 is 25 across and (100 - 50)
    // x 0.25 is 12.5 down. The single value serves both axes, and the end point moves along to 25
    // + 100.
    sheet->setPropertyValue ({ "background-position" }, "25%");
    const auto moved = sheet->getColourOrGradient (box, { "background" }, {}).gradient;
    EXPECT_EQ (moved.point1, juce::Point<float> (25.0f, 12.5f));
    EXPECT_EQ (moved.point2, juce::Point<float> (125.0f, 12.5f));

    // With no background-color set, the sheet's own default colour is used ahead of the caller's
    // fallback, which is an empty one here.
    auto unset = sheetWith ({});
    unset->defaultColours["background-color"] = juce::Colours::green;
    EXPECT_EQ (unset->getColourOrGradient (box, { "background" }, {}).colour, juce::Colours::green);
}

TEST (GeometryTest, ShadowsTransformsPseudoBoxesAndAreas)
{
    const juce::Rectangle<float> area (200.0f, 100.0f);
    // This is the stored form of a shadow: its kind, its colour as hex with alpha first, then x,
    // y, blur and spread, closed by a bar. The last argument of getShadow selects inner or outer
    // shadows, so the same text gives one outer and no inner.
    auto shadows = sheetWith ({ { "box-shadow", "t:outer;c:ff000000;p:[ 0px 2px 4px 0px ]|" } });
    const auto outer = shadows->getShadow (area, { "box-shadow" }, false);
    ASSERT_EQ (outer.size(), 1u);
    EXPECT_EQ (outer[0].offset, juce::Point<int> (0, 2));
    EXPECT_EQ (outer[0].radius, 4);
    EXPECT_EQ (outer[0].colour.getARGB(), 0xFF000000u);
    EXPECT_TRUE (shadows->getShadow (area, { "box-shadow" }, true).empty());

    // Goes from typed words to the stored form used above. The spread was left out and is written
    // as 0px.
    const auto parsed = ShadowParser::parseTokens (juce::StringArray::fromTokens ("0px 2px 4px black", " ", ""));
    EXPECT_EQ (ShadowParser::toText (parsed), "t:outer;c:ff000000;p:[ 0px 2px 4px 0px ]|");

    // The rotation is about the centre, (50, 25). The point lies 25 above it and a clockwise
    // quarter turn puts it 25 to the right, at (75, 25).
    const auto rotated = sheetWith ({ { "transform", "rotate(90deg)" } })->getTransform ({ 100.0f, 50.0f }, {});
    auto p = juce::Point<float> (50.0f, 0.0f).transformedBy (rotated);
    EXPECT_NEAR (p.x, 75.0f, 1e-3f);
    EXPECT_NEAR (p.y, 25.0f, 1e-3f);

    auto after = sheetWith ({});
    after->setPropertyValue ({ "content", { 0, PseudoElementType::After } }, "x");
    // Half of 200 is 100, and the box after the content sits at the right end, so x is 200 - 100.
    // The height was not set and stays that of the area.
    after->setPropertyValue ({ "width", { 0, PseudoElementType::After } }, "50%");
    EXPECT_EQ (after->getPseudoArea (area, 0, PseudoElementType::After), juce::Rectangle<float> (100.0f, 0.0f, 100.0f, 100.0f));

    const auto padding = sheetWith ({ { "padding-left", "10px" }, { "padding-top", "10px" }, { "padding-right", "10px" }, { "padding-bottom", "10px" } });
    EXPECT_EQ (padding->getArea ({ 100.0f, 50.0f }, { "padding" }), juce::Rectangle<float> (10.0f, 10.0f, 80.0f, 30.0f));

    // An auto length reads as -1 elsewhere. Taken as a real margin it would move x from 5 to 4.
    const auto autoMargin = sheetWith ({ { "margin-left", "auto" }, { "margin-top", "0px" } });
    EXPECT_EQ (autoMargin->getArea ({ 5.0f, 5.0f, 100.0f, 50.0f }, { "margin" }), juce::Rectangle<float> (5.0f, 5.0f, 100.0f, 50.0f))
        << "an auto left margin leaves x where it is";
}

TEST (GeometryTest, BoxSidesAreClampedInTheirOrderAndHiddenPseudoBoxesAreEmpty)
{
    const juce::Rectangle<float> area (100.0f, 50.0f);

    struct Case
    {
        // An initializer_list doesn't own its elements. They live as long as the array of cases
        // they are written in, so a Case must not be copied out of this scope.
        std::initializer_list<std::pair<const char*, const char*>> values;
        const char* key;
        juce::Rectangle<float> expected;
    };

    // The first side takes what it asks for, up to the whole length, and the opposite one gets at
    // most the rest: a left margin of 150 is cut to 100, which leaves width 0 and nothing for the
    // right. Negative margins grow the box, 100 + 10 by 50 + 5. With the key "padding-left" the
    // top comes from padding-left-top, 5px, ahead of padding-top.
    const Case cases[] = {
        { { { "margin-left", "150px" }, { "margin-right", "20px" } }, "margin", { 100.0f, 0.0f, 0.0f, 50.0f } },
        { { { "padding-top", "80px" }, { "padding-bottom", "10px" } }, "padding", { 0.0f, 50.0f, 100.0f, 0.0f } },
        { { { "margin-left", "-10px" }, { "margin-top", "-5px" } }, "margin", { -10.0f, -5.0f, 110.0f, 55.0f } },
        { { { "padding-left", "10px" }, { "padding-left-top", "5px" }, { "padding-top", "7px" } }, "padding-left", { 10.0f, 5.0f, 90.0f, 45.0f } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sheetWith (c.values)->getArea (area, { c.key }), c.expected) << c.key;

    auto before = sheetWith ({});
    // A pseudo box needs content and must not be hidden. The first one has content but display is
    // none; the second has a width but no content. Both come out empty.
    before->setPropertyValue ({ "content", { 0, PseudoElementType::Before } }, "x");
    before->setPropertyValue ({ "display", { 0, PseudoElementType::Before } }, "none");
    EXPECT_TRUE (before->getPseudoArea (area, 0, PseudoElementType::Before).isEmpty());
    before->setPropertyValue ({ "width", { 0, PseudoElementType::After } }, "10px");
    EXPECT_TRUE (before->getPseudoArea (area, 0, PseudoElementType::After).isEmpty()) << "no content";

    // The type is the keyword's index, and a word that isn't known gives 0.
    EXPECT_EQ (sheetWith ({ { "position", "absolute" } })->getPositionType ({}), 2);
    EXPECT_EQ (sheetWith ({ { "position", "sticky" } })->getPositionType ({}), 0);
}

TEST (GeometryTest, ShadowListsSplitByKindFillMissingPartsAndMixOnlyEqualLengths)
{
    auto parse = [] (const char* text) {
        return ShadowParser::toText (ShadowParser::parseTokens (juce::StringArray::fromTokens (text, " ", "")));
    };

    // Stores the text as ShadowParser writes it, since getShadow reads that form. The tokens are
    // split at spaces, so a comma arrives attached to the word before it, as in "red,".
    auto shadowSheet = [&] (const char* text) {
        StyleSheet::Ptr sheet = new StyleSheet();
        sheet->setPropertyValue ({ "box-shadow" }, parse (text));
        return sheet;
    };

    auto both = shadowSheet ("2px 2px red, inset 0 0 5px blue");
    const juce::Rectangle<float> area (200.0f, 50.0f);
    const auto outer = both->getShadow (area, { "box-shadow" }, false);
    const auto inner = both->getShadow (area, { "box-shadow" }, true);
    ASSERT_EQ (outer.size(), 1u);
    ASSERT_EQ (inner.size(), 1u);
    EXPECT_EQ (outer[0].colour.getARGB(), 0xFFFF0000u);
    EXPECT_EQ (inner[0].radius, 5);
    EXPECT_TRUE (inner[0].inner);

    EXPECT_EQ (parse ("3px"), "t:outer;c:0;p:[ 3px 0px 0px ]|") << "no colour is transparent; one position becomes three";

    // The height is 50, so 10% is 5; measured by the width of 200 it would be 20.
    const auto percent = shadowSheet ("10% 0px")->getShadow (area, { "box-shadow" }, false);
    ASSERT_EQ (percent.size(), 1u);
    EXPECT_EQ (percent[0].offset.x, 5) << "percentages refer to the height";

    // Halves go to the even neighbour: 4.5 becomes 4 and 5.5 becomes 6. Rounding halves up would
    // turn the first into 5. Lists of different lengths have no partners to pair up, so mixing
    // them gives an empty list.
    const ShadowParameters blur4 { {}, 4, {}, 0, false }, blur5 { {}, 5, {}, 0, false }, blur6 { {}, 6, {}, 0, false };
    EXPECT_EQ (ShadowParser::interpolate ({ blur4 }, { blur5 }, 0.5f)[0].radius, 4);
    EXPECT_EQ (ShadowParser::interpolate ({ blur5 }, { blur6 }, 0.5f)[0].radius, 6);
    EXPECT_TRUE (ShadowParser::interpolate ({ blur4, blur5 }, { blur6 }, 0.5f).empty());

    // The initialiser puts the radius before the offset, while the text has x and y first, then
    // radius and spread. Here the numbers are written without a unit.
    const ShadowParameters inset { juce::Colour (0xFF0000FFu), 3, { -1, 2 }, 0, true };
    EXPECT_EQ (ShadowParser::shadowsToText ({ inset }), "t:inset;c:ff0000ff;p:[ -1 2 3 0 ]|");
}

TEST (GeometryTest, ShadowLengthsPastAnyScreenKeepTheirSignAndDraw)
{
    struct Case
    {
        const char* text;
        // Names the member to check; null stands for the x offset, which lies inside a Point and
        // can't be reached by a pointer to an int member of ShadowParameters.
        int ShadowParameters::*field;
        bool positive;
    };

    // Offsets are read through the point, the rest straight from the parameters.
    const Case cases[] = { { "1e30px 0px black", nullptr, true },
                           { "-1e30px 0px black", nullptr, false },
                           { "0px 0px 1e30px black", &ShadowParameters::radius, true },
                           { "0px 0px 0px 1e30px black", &ShadowParameters::spread, true },
                           { "0px 0px 0px -1e30px black", &ShadowParameters::spread, false } };

    const juce::Rectangle<float> area (20.0f, 20.0f);

    for (const auto& c : cases)
    {
        StyleSheet::Ptr sheet = new StyleSheet();
        sheet->setPropertyValue ({ "box-shadow" },
                                 ShadowParser::toText (ShadowParser::parseTokens (juce::StringArray::fromTokens (c.text, " ", ""))));
        // Converting a float of 1e30 to int is undefined in C++, so the length has to be limited
        // before it becomes one. The test fixes the sign of the result, not the limit itself.
        const auto shadows = sheet->getShadow (area, { "box-shadow" }, false);
        ASSERT_EQ (shadows.size(), 1u) << c.text;

        const auto value = c.field != nullptr ? shadows[0].*(c.field) : shadows[0].offset.x;
        // The two checks together also rule out 0: it fails the first where a positive value is
        // expected and the second where a negative one is.
        EXPECT_EQ (value > 0, c.positive) << c.text << " read as " << value;
        EXPECT_EQ (value < 0, ! c.positive) << c.text << " read as " << value;

        // The drawing has no expected pixels; it must simply finish with these extreme values. The
        // software image keeps it off the platform's own graphics, and the shape is a 10 x 10
        // square in the middle.
        CachedShadow cache;
        cache.setShadow (0, shadows[0]);
        juce::Image image (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        juce::Path shape;
        shape.addRectangle (area.reduced (5.0f));
        cache.render (g, shape);
    }
}

TEST (GeometryTest, TransformStepsApplyInWrittenOrderAboutTheCentre)
{
    using TD = TransformParser::TransformData;

    struct Case
    {
        const char* text;
        juce::Rectangle<float> area;
        juce::Point<float> from, to;
    };

    const juce::Rectangle<float> wide (100.0f, 50.0f);
    // Steps apply from left to right. Moved first, (50, 0) becomes (60, 0), which is 10 right of
    // and 25 above the centre (50, 25), and the quarter turn takes it to (75, 35). Turned first it
    // becomes (75, 25) and then moves to (85, 25). Scaling by half brings the corner halfway to
    // the centre. A line break separates steps as well as a space, and unknown functions leave the
    // point alone.
    const Case cases[] = {
        { "translate(10px)", wide, { 0.0f, 0.0f }, { 10.0f, 10.0f } },
        { "translate(10px, 0px)", wide, { 0.0f, 0.0f }, { 10.0f, 0.0f } },
        { "translateX(10px)", wide, { 0.0f, 0.0f }, { 10.0f, 10.0f } },
        { "scale(50%)", wide, { 0.0f, 0.0f }, { 25.0f, 12.5f } },
        { "translate(50%, 50%)", { 200.0f, 100.0f }, { 0.0f, 0.0f }, { 100.0f, 50.0f } },
        { "translate(10px, 0px) rotate(90deg)", wide, { 50.0f, 0.0f }, { 75.0f, 35.0f } },
        { "translate(10px, 0px)\nrotate(90deg)", wide, { 50.0f, 0.0f }, { 75.0f, 35.0f } },
        { "rotate(90deg) translate(10px, 0px)", wide, { 50.0f, 0.0f }, { 85.0f, 25.0f } },
        { "matrix(1, 2, 3, 4, 5, 6) unknown(3px)", wide, { 7.0f, 9.0f }, { 7.0f, 9.0f } },
        { "default", wide, { 7.0f, 9.0f }, { 7.0f, 9.0f } },
    };

    for (const auto& c : cases)
    {
        const auto p = c.from.transformedBy (sheetWith ({ { "transform", c.text } })->getTransform (c.area, {}));
        EXPECT_NEAR (p.x, c.to.x, 1e-3f) << c.text;
        EXPECT_NEAR (p.y, c.to.y, 1e-3f) << c.text;
    }

    // The written form has one step to a line, in pixels and radians: 90 degrees is 1.5708.
    const auto steps = TD::parse ("translateX(5px) rotate(90deg)", wide);
    const auto text = TD::toString (steps);
    EXPECT_EQ (text, "translate(5)\nrotate(1.5708)\n");

    // Reading the written form back must give the same transform. The angle was cut to four
    // decimals, an error of about 0.000004 radians, which stays well inside the tolerance at this
    // distance from the centre.
    const auto again = TD::toTransform (TD::parse (text, wide), wide.getCentre());
    const auto original = TD::toTransform (steps, wide.getCentre());
    const auto a = juce::Point<float> (3.0f, 4.0f).transformedBy (again), b = juce::Point<float> (3.0f, 4.0f).transformedBy (original);
    EXPECT_NEAR (a.x, b.x, 1e-3f);
    EXPECT_NEAR (a.y, b.y, 1e-3f);
}

TEST (GeometryTest, BorderSidesDifferOnlyWhereTheirOwnPropertiesSaySo)
{
    const juce::Rectangle<float> box (100.0f, 50.0f);

    struct Case
    {
        std::initializer_list<std::pair<const char*, const char*>> values;
        bool active;
    };

    // A side counts as different when its value differs, not when its property merely exists: a
    // bottom colour equal to the shared one leaves the border uniform, a transparent top colour
    // doesn't. A rounded corner or a shared gradient is no difference between sides.
    const Case cases[] = {
        { { { "border-width", "1px" }, { "border-color", "0xFFFF0000" }, { "border-top-left-radius", "4px" } }, false },
        { { { "border-width", "1px" }, { "border-color", "linear-gradient(to right, red, blue)" }, { "border-top-left-radius", "4px" } }, false },
        { { { "border-width", "1px" }, { "border-color", "0xFFFF0000" }, { "border-bottom-color", "0xFFFF0000" } }, false },
        { { { "border-width", "1px" }, { "border-color", "0xFFFF0000" }, { "border-top-color", "0x00000000" } }, true },
        { { { "border-width", "1px" }, { "border-left-width", "4px" } }, true },
    };

    // The second pair's text labels a failure, so a case here needs at least two pairs.
    for (const auto& c : cases)
        EXPECT_EQ (sheetWith (c.values)->getNonUniformBorder (box, {}).active, c.active) << c.values.begin()[1].second;

    const auto wide = sheetWith ({ { "border-width", "1px" }, { "border-left-width", "4px" } })->getNonUniformBorder (box, {});
    // Index 1 is the left side and index 0 the top. The left strip has its own 4px, the top keeps
    // the shared 1px.
    EXPECT_EQ (wide.sides[1].area, juce::Rectangle<float> (0.0f, 0.0f, 4.0f, 50.0f));
    EXPECT_EQ (wide.sides[0].area, juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 1.0f));

    // Quotes are stripped when they directly follow the bracket; after a space, both the space and
    // the quotes stay in the result. A text without url( gives an empty one.
    for (const auto& [text, url] : { std::pair { "url(\"a.png\")", "a.png" }, { "url('a.png')", "a.png" }, { "url(a.png)", "a.png" }, { "url( 'a.png')", " 'a.png'" }, { "a.png", "" } })
        EXPECT_EQ (sheetWith ({ { "background-image", text } })->getURLFromProperty ({ "background-image" }), url) << text;

    // The bottom left corner has no radius, so a point close to it is inside. The top left has
    // radius 4 about (4, 4); the point (1, 1) is about 4.24 away from there and falls outside.
    const auto mixed = sheetWith ({ { "border-top-left-radius", "4px" }, { "border-bottom-right-radius", "8px" } })->getBorderPath (box, {});
    EXPECT_TRUE (mixed.contains (1.0f, 49.5f)) << "a square corner";
    EXPECT_FALSE (mixed.contains (1.0f, 1.0f)) << "a rounded corner";
}

// A background image that is stored path data is the border's shape, scaled into the box;
// malformed data draws nothing.
TEST (GeometryTest, ABackgroundPathOfMalformedDataIsNoShape)
{
    const juce::Rectangle<float> box (0.0f, 0.0f, 100.0f, 50.0f);
    // The raw pointer belongs to text, which the caller keeps alive while the sheet is built and
    // read.
    const auto borderOf = [&box] (const juce::String& text) {
        return sheetWith ({ { "background-image", text.toRawUTF8() } })->getBorderPath (box, {});
    };

    EXPECT_TRUE (box.contains (borderOf (norvo::test::storedTriangle()).getBounds()));
    // Needed beside the bounds check, because an empty path has empty bounds at the origin, which
    // the box also contains.
    EXPECT_FALSE (borderOf (norvo::test::storedTriangle()).isEmpty());

    for (const auto& c : norvo::test::malformedPathTexts())
        EXPECT_TRUE (borderOf (c.text).isEmpty()) << c.what;
}

TEST (GeometryTest, ATransitionBetweenVariableShadowListsResolvesTheVariablesFirst)
{
    // Both shadow texts still hold variables, so neither y offset is a length until the sheet has
    // looked it up.
    auto s = sheetWith ({ { "box-shadow", "|0px|var(--y)|4px|black" } });
    s->setPropertyValue ({ "box-shadow", { hover } }, "|0px|var(--y2)|4px|black");
    s->setPropertyVariable ("y", "2px");
    s->setPropertyVariable ("y2", "10px");

    // The function gives a constant 0 and the timer is stopped, so nothing but the test moves the
    // animation on.
    Animator animator ([] { return 0.0; });
    animator.stopTimer();
    s->animator = &animator;
    juce::Component c;
    // The current component and index are set to the ones the item is made with, which ties the
    // running transition to the request below.
    animator.currentComponent = &c;
    animator.currentIndex = -1;
    auto* item = animator.items.add (new Animator::Item (&c, -1, s, { true, 1.0, 0.0, {} }, { "box-shadow", { 0 } },
                                                         { "box-shadow", { hover } }));
    item->progress = 0.5;

    // The plain state is asked for, but the running item sets the result: halfway between 2 and 10
    // is 6. The blur is 4 at both ends and stays 4.
    const auto mid = s->getShadow ({ 100.0f, 100.0f }, { "box-shadow" }, false);
    ASSERT_EQ (mid.size(), 1u);
    EXPECT_EQ (mid[0].offset.y, 6);
    EXPECT_EQ (mid[0].radius, 4);
}
TEST (KeywordAndFontTest, ReadsKeywordsAsIndicesAndBuildsFontsFromTheSheet)
{
    auto s = sheetWith ({ { "position", "fixed" }, { "flex-direction", "var(--dir)" }, { "cursor", "hand" } });
    s->setPropertyVariable ("dir", "column");
    // Indices start at 1, which leaves 0 free for "not found". The direction is read through its
    // variable first. "hand" isn't a known cursor keyword, so the caller's 5 comes back.
    EXPECT_EQ (s->getAsEnum ({ "position" }, 0), 3);
    EXPECT_EQ (s->getAsEnum ({ "flex-direction" }, 0), 2);
    EXPECT_EQ (s->getAsEnum ({ "cursor" }, 5), 5);
    // The counts tie this test to the keyword table: adding or removing a transform or font-style
    // keyword means changing the number here too.
    EXPECT_EQ (s->getKeywords().getKeywords ("transform").size(), 17);
    EXPECT_TRUE (s->getKeywords().getKeywords ("width").isEmpty());
    EXPECT_EQ (s->getKeywords().getKeywords ("font-style").size(), 2);

    const juce::Rectangle<float> area (100.0f, 40.0f);

    // Numeric weights are split in two, with 400 still regular and 500 already bold.
    for (const auto& [weight, bold] : { std::pair { "500", true }, { "400", false }, { "bold", true }, { "normal", false } })
        EXPECT_EQ (sheetWith ({ { "font-weight", weight } })->getFont ({}, area).isBold(), bold) << weight;

    EXPECT_TRUE (sheetWith ({ { "font-style", "italic" } })->getFont ({}, area).isItalic());
    // "<Monospaced>" is JUCE's placeholder name for the platform's default fixed-width font, so
    // the test doesn't depend on an installed typeface.
    EXPECT_EQ (sheetWith ({ { "font-family", "monospace" } })->getFont ({}, area).getTypefaceName(), "<Monospaced>");
    EXPECT_EQ (sheetWith ({})->getFont ({}, area).getTypefaceName(), ToolkitFonts::latoRegular (10.0f).getTypefaceName());

    // JUCE states extra kerning as a share of the font height, so 1px at a height of 20 is 0.05.
    const auto spaced = sheetWith ({ { "font-size", "20px" }, { "letter-spacing", "1px" } })->getFont ({}, area);
    EXPECT_FLOAT_EQ (spaced.getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (spaced.getExtraKerningFactor(), 0.05f);

    // The family is looked up by name among the sheet's own fonts. The font was registered at
    // height 10 and must come back at the sheet's 20.
    auto custom = sheetWith ({ { "font-family", "Brand" }, { "font-size", "20px" } });
    custom->customFonts.add ({ "Brand", ToolkitFonts::latoBold (10.0f) });
    const auto brand = custom->getFont ({}, area);
    EXPECT_EQ (brand.getTypefaceName(), ToolkitFonts::latoBold (10.0f).getTypefaceName());
    EXPECT_FLOAT_EQ (brand.getHeight(), 20.0f);
}

TEST (TextTest, TheSheetChoosesTheTextAndItsJustification)
{
    using J = juce::Justification;
    const int centred = J::horizontallyCentred | J::verticallyCentred;

    struct Case
    {
        std::initializer_list<std::pair<const char*, const char*>> values;
        int justification;
        const char* text;
    };

    // "justify" and "baseline" have no counterpart here and end up centred, like a sheet without
    // values. A content value replaces the caller's text, while "default" keeps it and still lets
    // the upper-casing apply; "capitalize" leaves the text as it is.
    const Case cases[] = {
        { {}, centred, "abc" },
        { { { "text-align", "left" }, { "vertical-align", "text-top" } }, J::left | J::top, "abc" },
        { { { "text-align", "end" }, { "vertical-align", "bottom" } }, J::right | J::bottom, "abc" },
        { { { "text-align", "justify" }, { "vertical-align", "baseline" } }, centred, "abc" },
        { { { "content", "X" } }, centred, "X" },
        { { { "content", "default" }, { "text-transform", "uppercase" } }, centred, "ABC" },
        { { { "text-transform", "capitalize" } }, centred, "abc" },
    };

    for (const auto& c : cases)
    {
        auto s = sheetWith (c.values);
        // The caller's fallback covers just the horizontal part; the vertical centring in the
        // expected value is added by the sheet.
        EXPECT_EQ (s->getJustification ({}, J::horizontallyCentred), c.justification);
        EXPECT_EQ (s->getText ("abc", {}), c.text);
    }
}

TEST (BoundsAndTransitionTextTest, PlacesBoxesAndWritesTransitions)
{
    const juce::Rectangle<float> area (200.0f, 100.0f);

    struct Case
    {
        std::initializer_list<std::pair<const char*, const char*>> values;
        juce::Rectangle<float> expected;
    };

    // A width is limited by the area first, 300 to 200, then by max-width, and min-width has the
    // last word: 180 beats 150. A bottom distance places the box from below: 100 - 50 - 10 is 40.
    // With top, bottom and height all given, bottom wins and y is 100 - 20 - 10.
    const Case cases[] = {
        { {}, area },
        { { { "width", "300px" } }, { 0.0f, 0.0f, 200.0f, 100.0f } },
        { { { "width", "300px" }, { "max-width", "150px" } }, { 0.0f, 0.0f, 150.0f, 100.0f } },
        { { { "width", "300px" }, { "max-width", "150px" }, { "min-width", "180px" } }, { 0.0f, 0.0f, 180.0f, 100.0f } },
        { { { "height", "50%" }, { "bottom", "10px" } }, { 0.0f, 40.0f, 200.0f, 50.0f } },
        { { { "top", "10px" }, { "bottom", "10px" }, { "height", "20px" } }, { 0.0f, 70.0f, 200.0f, 20.0f } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sheetWith (c.values)->getBounds (area, {}), c.expected);

    EXPECT_EQ (sheetWith ({ { "max-height", "50%" } })->getBounds ({ 100.0f, 200.0f }, {}).getHeight(), 50.0f)
        << "a height limit's percentage refers to the width";

    // The opacity is not limited to 1 here, so code that needs a value from 0 to 1 has to clamp it
    // itself.
    EXPECT_FLOAT_EQ (sheetWith ({ { "opacity", "150%" } })->getOpacity (0), 1.5f);
    EXPECT_FLOAT_EQ (sheetWith ({ { "opacity", "default" } })->getOpacity (0), 1.0f);

    // The outer brackets keep the commas in the braces from being read as separators of macro
    // arguments. The duration comes before the delay, both are written with two decimals, the
    // easing function is mentioned when one is set, and a default transition writes nothing.
    EXPECT_EQ ((Transition { true, 1.0, 0.25, {} }.toString()), " trans(dur:1.00s, del:0.25s)");
    EXPECT_EQ ((Transition { true, 0.5, 0.1, [] (double x) { return x; } }.toString()), " trans(dur:0.50s, del:0.10s, f: true)");
    EXPECT_TRUE (Transition().toString().isEmpty());
}
} // namespace norvo::simple_css::test
