/*
 * Feeds small sheets through Parser and compares what the resulting StyleSheet objects hold with
 * literal text. Built parses a string and keeps the parser next to its collection, describe()
 * flattens one sheet into a single line, and the tests compare that line, so a changed storage
 * form or a changed order shows as a plain string difference. Further tests cover very long values
 * under a time limit, the warning for a declaration that stores nothing, and which rules end up
 * sharing one sheet object.
 */
#include "ui/css/Parser.h"

#include "tests/support/BoundedCall.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// What a sheet stores: "name@state=value" (with "!" when important and the transition text),
// pseudo elements prefixed "before:" or "after:", variables as "$name=value", the active
// default transitions as "default[e]" and the transition text; joined by "; ".
juce::String describe (const StyleSheet& sheet)
{
    juce::StringArray items;
    // Indexed by the PseudoElementType value, so the order must follow that enum and there must be
    // an entry for each of the numPseudoElements values.
    const char* prefixes[] = { "", "before:", "after:" };

    for (int e = 0; e < numPseudoElements; ++e)
        for (const auto& p : sheet.getProperties ((PseudoElementType) e))
            for (const auto& [state, v] : p.values)
                items.add (prefixes[e] + p.name + "@" + juce::String (state) + "=" + v.value + (v.important ? "!" : "")
                           + v.transition.toString());

    // The cast is there only to reach getProperties() through a const pointer. The loop must go on
    // just reading, or describing a sheet would change it.
    if (auto* vars = sheet.getVariables())
        for (const auto& nv : const_cast<juce::DynamicObject*> (vars)->getProperties())
            items.add ("$" + nv.name.toString() + "=" + nv.value.toString());

    // An inactive default leaves no trace in the text, which is why "div:hover { transition:
    // 300ms; }" is expected to give an empty string.
    for (int e = 0; e < numPseudoElements; ++e)
        if (sheet.defaultTransitions[e].active)
            items.add ("default[" + juce::String (e) + "]" + sheet.defaultTransitions[e].toString());

    // A sheet that holds nothing gives an empty string, which stays distinct from the "(none)"
    // that Built::first() returns when there is no sheet at all.
    return items.joinIntoString ("; ");
}

struct Built
{
    explicit Built (const juce::String& text) : parser (text)
    {
        // A non-fatal check, because googletest's ASSERT macros return from the function and
        // cannot be used in a constructor. After a failed parse the collection is still built, and
        // the sheet text is printed with the failure.
        EXPECT_TRUE (parser.parse().wasOk()) << text;
        collection = parser.createCollection();
    }

    juce::String first() const
    {
        // Only the first sheet is described. A text with several rules shows its full result here
        // only when those rules share a sheet, as "a { color: red; } a { color: blue; }" does.
        return collection.getSheets().isEmpty() ? juce::String ("(none)") : describe (*collection.getSheets()[0]);
    }

    // Declared before the collection, so it is destroyed after it, and it stays reachable for
    // tests that read its warnings.
    Parser parser;
    StyleSheet::Collection collection;
};
} // namespace

// The number after "@" is the pseudo class state, 0 for none and 8 for hover;
// "button.primary:hover" stores the colour under both. Three padding values, 1px 2px 3px, give top
// 1, bottom 3 and 2 for both sides. An alpha of 0.5 becomes 0x80, since 0.5 * 255 = 127.5 is
// rounded up to 128.
TEST (RuleExpansionTest, ExpandsShorthandsAndStoresColoursTimesAndVariablesInTheirForm)
{
    struct Case
    {
        const char* text;
        // A transition named in the hover rule stays on the hover value when the plain value is
        // "red", but is stored on both when the plain value is "inherit"; the last two rows differ
        // only in that.
        const char* stored;
    };

    // Four values run top, bottom, left, right (corners TL, TR, BL, BR): the sheets are written
    // for that order, not CSS's clockwise one.
    const Case cases[] = {
        { "div { margin: 10px; }", "margin-top@0=10px; margin-bottom@0=10px; margin-left@0=10px; margin-right@0=10px" },
        { "div { padding: 1px 2px; }", "padding-top@0=1px; padding-bottom@0=1px; padding-left@0=2px; padding-right@0=2px" },
        { "div { padding: 1px 2px 3px; }", "padding-top@0=1px; padding-bottom@0=3px; padding-left@0=2px; padding-right@0=2px" },
        { "div { padding: 1px 2px 3px 4px; }",
          "padding-top@0=1px; padding-bottom@0=2px; padding-left@0=3px; padding-right@0=4px" },
        { "div { border-radius: 5px 10px; }", "border-top-left-radius@0=5px; border-top-right-radius@0=10px; "
                                              "border-bottom-left-radius@0=10px; border-bottom-right-radius@0=5px" },
        { "div { border-radius: 1px 2px 3px 4px; }", "border-top-left-radius@0=1px; border-top-right-radius@0=2px; "
                                                     "border-bottom-left-radius@0=3px; border-bottom-right-radius@0=4px" },
        { "div { border: 1px solid #f00; }", "border-width@0=1px; border-style@0=solid; border-color@0=0xFFFF0000" },
        { "div { background: #333; }", "background-color@0=0xFF333333" },
        { "div { color: red; border-top-width: 2px; }", "color@0=0xFFFF0000; border-top-width@0=2px" },
        { "div { color: rgba(255, 0, 0, 0.5); }", "color@0=0x80FF0000" },
        { "div { margin-top: 5px !important; }", "margin-top@0=5px!" },
        { "div { margin-top: 5px 7px; border-top-left-radius: 4px 8px; }",
          "margin-top@0=5px; border-top-left-radius@0=4px" },
        { "div { font-family: Lato, sans-serif; }", "font-family@0=Lato" },
        { "div { font-family: \"Source Code Pro\", monospace; }", "font-family@0=Source Code Pro" },
        { "div { transform: rotate(45deg) scale(2); }", "transform@0=rotate(45deg)scale(2)" },
        { "div { box-shadow: 0px 2px 4px black; }", "box-shadow@0=t:outer;c:ff000000;p:[ 0px 2px 4px 0px ]|" },
        { "div { box-shadow: var(--s) var(--t); }", "box-shadow@0=|var(--s)|var(--t)" },
        { "div { box-shadow: var(--a); box-shadow: var(--b); }", "box-shadow@0=var(--a)var(--b)" },
        { "div { background-image: linear-gradient(to right, red, blue); }",
          "background-color@0=linear-gradient(to right, red, blue)" },
        { "div { color: var(--c); }", "color@0=var(--c)" },
        { "div { color: rgb(255 128 0); }", "color@0=0xFFFF8000" },
        { "div { border: 2px solid rgb(255 128 0 / 0.5); }", "border-width@0=2px; border-style@0=solid; border-color@0=0x80FF8000" },
        { "div { color: inherit; width: unset; }", "color@0=inherit; width@0=default" },
        { "div { color: red !important; color: blue; }", "color@0=0xFFFF0000!" },
        { "div { color: red; color: blue; }", "color@0=0xFF0000FF" },
        { "a { color: red; } a { color: blue; }", "color@0=0xFF0000FF" },
        { "div:hover { color: red; }", "color@8=0xFFFF0000" },
        { "button.primary:hover { color: red; }", "color@0=0xFFFF0000; color@8=0xFFFF0000" },
        { "div::before { width: 1px; }", "before:width@0=1px" },
        { "div { --accent: #fff; --fill: linear-gradient(red, blue); }",
          "$accent=0xFFFFFFFF; $fill-color=linear-gradient(red, blue)" },
        { "div { transition: 0.3s; }", "default[0] trans(dur:0.30s, del:0.00s)" },
        { "div:hover { transition: 300ms; }", "" },
        { "div { opacity: 0.5; transition: opacity 200ms ease-in 0.1s; }",
          "opacity@0=0.5 trans(dur:0.20s, del:0.10s, f: true)" },
        { "div { transition: all 0.5s; width: 1px; }",
          "width@0=1px trans(dur:0.50s, del:0.00s); default[0] trans(dur:0.50s, del:0.00s)" },
        { "div { color: red; } div:hover { color: blue; transition: color 1s; }",
          "color@0=0xFFFF0000; color@8=0xFF0000FF trans(dur:1.00s, del:0.00s)" },
        { "div { color: inherit; } div:hover { color: blue; transition: color 1s; }",
          "color@0=inherit trans(dur:1.00s, del:0.00s); color@8=0xFF0000FF trans(dur:1.00s, del:0.00s)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Built (c.text).first(), juce::String (c.stored)) << c.text;
}

// A value of many shadows, a shadow of many lengths (with a variable or without) or many
// transforms is stored in one pass: appending each part to the text of those before it would
// copy that text again for each part and not end for hours.
TEST (RuleExpansionTest, LongShadowAndTransformValuesAreStoredWhole)
{
    // Joins once at the end, so that building inputs and expected texts of millions of characters
    // takes linear time as well.
    const auto repeated = [] (const char* piece, const char* separator, int times) {
        juce::StringArray pieces;

        for (int i = 0; i < times; ++i)
            pieces.add (piece);

        return pieces.joinIntoString (separator);
    };

    // Built ahead of the timed call, so their cost does not count against the limit. Missing
    // lengths of a shadow are filled with 0px, a missing colour is stored as c:0, and a value
    // containing a variable is only split into parts set off by "|".
    const std::pair<juce::String, juce::String> cases[] = {
        { "box-shadow: " + repeated ("1px 2px red", ", ", 200000),
          "box-shadow@0=" + repeated ("t:outer;c:ffff0000;p:[ 1px 2px 0px 0px ]|", "", 200000) },
        { "box-shadow: " + repeated ("3px", " ", 2000000), "box-shadow@0=t:outer;c:0;p:[ " + repeated ("3px", " ", 2000000) + " ]|" },
        { "box-shadow: var(--s) " + repeated ("3px", " ", 2000000), "box-shadow@0=|var(--s)|" + repeated ("3px", "|", 2000000) },
        { "transform: " + repeated ("scale(2)", " ", 1000000), "transform@0=" + repeated ("scale(2)", "", 1000000) },
    };

    for (const auto& [declaration, stored] : cases)
    {
        const auto text = "div { " + declaration + "; }";
        const auto first = brindle::test::callWithin (std::chrono::seconds (60), [&] { return Built (text).first(); });

        // Compared as a bool and cut to 200 characters on failure: EXPECT_EQ would print both
        // strings, each of them up to about 8 million characters long.
        EXPECT_TRUE (first == stored) << first.substring (0, 200);
    }
}

TEST (RuleExpansionTest, ADeclarationThatStoresNothingIsNamedInAWarning)
{
    struct Case
    {
        const char* text;
        const char* warning;
        const char* stored;
    };

    // The first declaration of a block is placed just behind the brace: "div {" has five
    // characters, hence column 6, even when a line break follows. A later one is placed at its own
    // first letter, as font-size at character 15.
    const Case cases[] = {
        { "div { border-radius: 1px 2px 3px; }", "Line 1, column 6: nothing stored for border-radius: 1px 2px 3px", "" },
        { "div { width: 10px 20px; }", "Line 1, column 6: nothing stored for width: 10px 20px", "" },
        { "div {\n  margin: 1px 2px 3px 4px 5px; }", "Line 1, column 6: nothing stored for margin: 1px 2px 3px 4px 5px",
          "" },
        { "div { top: 0; font-size: 12px 14px; }", "Line 1, column 15: nothing stored for font-size: 12px 14px", "top@0=0" },
        { "div { color: !important; }", "Line 1, column 6: nothing stored for color: ", "" },
    };

    for (const auto& c : cases)
    {
        Built b (c.text);
        // All warnings are joined, so a second, unexpected one fails the comparison too.
        EXPECT_EQ (b.parser.getWarnings().joinIntoString ("\n"), juce::String (c.warning)) << c.text;
        // The rule still gets its sheet when its only declaration stored nothing: the result is
        // empty text, not "(none)".
        EXPECT_EQ (b.first(), juce::String (c.stored)) << c.text;
    }
}

TEST (RuleExpansionTest, RulesDifferingOnlyInPseudoClassesShareASheetThatStandsOncePerRule)
{
    Built b ("a { color: red; } a:hover { color: blue; } a::before { color: green; } .x, a { top: 0; } a, .x { top: 1px; }");
    const auto& sheets = b.collection.getSheets();

    // One entry for each of the five rules, in source order. Fatal, because the lines below index
    // up to 4.
    ASSERT_EQ (sheets.size(), 5);
    // The entries are pointers, so equality means one shared object and not merely equal contents.
    EXPECT_EQ (sheets[0], sheets[1]);
    EXPECT_NE (sheets[0], sheets[2]) << "a pseudo element has its own sheet";
    EXPECT_EQ (sheets[3], sheets[4]) << "the selector lists hold the same selectors in another order";
    EXPECT_EQ (describe (*sheets[0]), "color@0=0xFFFF0000; color@8=0xFF0000FF");
    // Both lists write top into the one sheet, 0 first and then 1px, and the later value stands.
    EXPECT_EQ (describe (*sheets[3]), "top@0=1px");
    EXPECT_EQ (sheets[0]->getPropertyValue ({ "color", { PseudoClass::Hover } }).value, "0xFF0000FF")
        << "a shared sheet read directly finds the later rule's state";

    Built twoFonts ("@font-face { font-family: A; } @font-face { font-family: B; } @import \"a.css\"; @import \"b.css\";");
    const auto& atRules = twoFonts.collection.getSheets();
    // At-rules of the same kind are not merged; if they shared a sheet, family B would overwrite
    // family A.
    ASSERT_EQ (atRules.size(), 4);
    EXPECT_EQ (describe (*atRules[0]), "font-family@0=A");
    EXPECT_EQ (describe (*atRules[1]), "font-family@0=B");
    EXPECT_EQ (describe (*atRules[3]), "src@0=b.css");
    EXPECT_EQ (atRules[2]->getPropertyValue ({ "src" }).value, "a.css") << "each at-rule keeps its own sheet";
}
} // namespace norvo::simple_css::test
