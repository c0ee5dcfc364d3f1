/*
 * Pins down what the parser makes of a sheet: its rules, its error or warnings with line and
 * column, and the limits at which it stops. Most checks build a parser on a text, run parse() and
 * then read the rules, message or warnings from that same parser. The describe functions turn
 * rules into short text, so an expected result can stand as a string beside its input. An empty
 * message stands for success, and rules finished before an error stay readable, save in a sheet
 * refused for its size.
 */
#include "ui/css/Parser.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// One entry as "T:div", "C:x", "I:ok", "E:div", "@:import", "*:*" or "D" (a descendant mark),
// with "+bits" for pseudo-classes and "::n" for a pseudo element.
juce::String describe (const SelectorEntry& e)
{
    // Indexed by the numeric value of the type, so the order here has to follow SelectorType and
    // the value has to stay within 0 to 7.
    static const char* const codes[] = { "N", "T", "C", "I", "E", "@", "*", "D" };
    juce::String s = codes[(int) e.selector.type];

    if (e.selector.type != SelectorType::Descendant)
        s << ":" << e.selector.name;
    // The flags are bits written as one decimal sum: div:hover gives 8 and button:hover:focus
    // gives 40, so focus adds 32.
    if (e.state.stateFlag != 0)
        s << "+" << e.state.stateFlag;
    if (e.state.element != PseudoElementType::None)
        s << "::" << (int) e.state.element;

    return s;
}

// The rules as "groups {declarations}", groups by " | ", each declaration "name=[v][v]".
juce::String describe (const std::vector<Parser::ParsedRule>& rules)
{
    juce::StringArray list;

    for (const auto& r : rules)
    {
        juce::StringArray groups;

        for (const auto& g : r.selectorGroups)
        {
            juce::StringArray entries;

            for (const auto& e : g)
                entries.add (describe (e));

            groups.add (entries.joinIntoString (" "));
        }

        juce::StringArray declarations;

        for (const auto& d : r.declarations)
        {
            // The brackets show where the parser split the value: "margin: 10px 5px" gives
            // [10px][5px], and an empty string still counts as one value, so content: "" gives [].
            juce::String s = d.property + "=";

            for (const auto& v : d.values)
                s << "[" << v << "]";

            declarations.add (s);
        }

        // A rule without selectors has an empty group text and so starts with a space, as in "
        // {color=[red]}".
        list.add (groups.joinIntoString (" | ") + " {" + declarations.joinIntoString (" ") + "}");
    }

    return list.joinIntoString ("\n");
}

struct ParseCase
{
    const char* text;
    const char* rules;
};
} // namespace

TEST (StyleSheetParserTest, ReadsSelectorsAndValueTokensAsWritten)
{
    // A space before { or a comma leaves a D mark after a plain name, but one after a comma or a
    // pseudo-class does not: "a , b {}" gives T:a D | T:b D. In values, a newline is dropped
    // without splitting, spaces inside quotes or parentheses do not split, and a closing outer
    // parenthesis ends a value, so a(b)c gives [a(b)][c]. An @import becomes a rule of its own
    // with the file name under src.
    const ParseCase cases[] = {
        { "", "" },
        { "  /* one */\n\t/* two */ /*/ ", "" },
        { "/* a */ .x/**/{ width: 10px; /* b */ }", "C:x {width=[10px]}" },
        { "div .x {}", "T:div D C:x D {}" },
        { "div.x{}", "T:div C:x {}" },
        { "div:hover .x {}", "T:div+8 C:x D {}" },
        { "a, b {}", "T:a | T:b D {}" },
        { "a , b {}", "T:a D | T:b D {}" },
        { "button:hover:focus::before { }", "T:button+40::1 {}" },
        { "p:first-child:checked::after{}", "T:p+257::2 {}" },
        { "::selection { }", "C:::selection D {}" },
        { "element(div){ }", "E:div {}" },
        { "* #ok{}", "*:* D I:ok {}" },
        { "{ color: red; }", " {color=[red]}" },
        { "@font-face { font-family: \"Lato\"; src: url(\"Lato.ttf\"); }",
          "@:font-face {font-family=[Lato] src=[url(\"Lato.ttf\")]}" },
        { "@import \"base.css\";\n.x { top: 0; }", "@:import {src=[base.css]}\nC:x D {top=[0]}" },
        { "a { margin: 10px 5px; color: red !important; }", "T:a D {margin=[10px][5px] color=[red][!important]}" },
        { "a { font-family: \"Source Code Pro\", monospace; }", "T:a D {font-family=[Source Code Pro,][monospace]}" },
        { "a { content: \"\"; }", "T:a D {content=[]}" },
        { "a { margin: 1px\n2px; }", "T:a D {margin=[1px2px]}" },
        { "a { background: rgba(0, 0, 0, 0.5) calc(100% - 10px) a(b)c; }",
          "T:a D {background=[rgba(0, 0, 0, 0.5)][calc(100% - 10px)][a(b)][c]}" },
        { "a { --accent: #fff; }", "T:a D {--accent=[#fff]}" },
    };

    for (const auto& c : cases)
    {
        Parser p (c.text);
        const auto result = p.parse();
        EXPECT_TRUE (result.wasOk()) << c.text << ": " << result.getErrorMessage();
        EXPECT_EQ (describe (p.getRules()), juce::String (c.rules)) << c.text;
    }
}

TEST (StyleSheetParserTest, StopsAtTheFirstErrorWithItsLineAndColumnAndKeepsTheRulesBefore)
{
    struct ErrorCase
    {
        const char* text;
        const char* message;
        // Counts finished rules: the one in which the error falls is left out.
        size_t rulesKept;
    };

    const ErrorCase cases[] = {
        { "button { color: red }", "Line 1, column 22: Expected ;", 0 },
        { ":root { }", "Line 1, column 2: Expected token: :", 0 },
        { "a { color: red\n}", "Line 2, column 2: Expected ;", 0 },
        { "a { color: ; }", "Line 1, column 12: Expected token: value", 0 },
        { "a > b {}", "Line 1, column 3: Expected token: css keyword", 0 },
        { "@media screen { }", "Line 1, column 8: Expected token: {", 0 },
        { "@import \"a.css\"", "Line 1, column 16: Expected token: ;", 0 },
        { "element div {}", "Line 1, column 9: Expected token: (", 0 },
        { "a { color: red; } b { x", "Line 1, column 24: Expected token: :", 1 },
        { "a { color: red; } b { color: blue;", "Line 1, column 35: Expected token: }", 1 },
        { "div {}\r\n\r>", "Line 2, column 2: Expected token: css keyword", 1 },
        { "a { b: c; } /* open", "", 1 },
    };

    for (const auto& c : cases)
    {
        Parser p (c.text);
        const auto result = p.parse();
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.message)) << c.text;
        EXPECT_EQ (p.getRules().size(), c.rulesKept) << c.text;
    }
}

// Parentheses nest in a value as deep as the readers of its functions go, and no deeper: a sheet
// that nests further stops where the level past the limit opens, however deep it would go.
TEST (StyleSheetParserTest, ValuesNestParenthesesUpToTheLimit)
{
    // Two levels give "a { width: calc((1px)); }": the parentheses balance, so depth is the one
    // thing that varies.
    const auto nested = [] (int levels) {
        return "a { width: calc" + juce::String::repeatedString ("(", levels) + "1px" + juce::String::repeatedString (")", levels) + "; }";
    };

    // The word calc ends at column 15, so the first ( stands at 16 and the 65th at 80. The sheet
    // with 200000 levels expects the same place, as the parse stops there without reading on.
    const juce::String tooDeep ("Line 1, column 80: the value nests parentheses deeper than 64 levels");

    const struct
    {
        int levels;
        juce::String message;
        size_t rulesKept;
    } cases[] = {
        { Parser::maxValueNesting, {}, 1 },
        { Parser::maxValueNesting + 1, tooDeep, 0 },
        { 200000, tooDeep, 0 },
    };

    for (const auto& c : cases)
    {
        Parser p (nested (c.levels));
        EXPECT_EQ (p.parse().getErrorMessage(), c.message) << c.levels;
        EXPECT_EQ (p.getRules().size(), c.rulesKept) << c.levels;
    }
}

// A sheet is read up to its size in UTF-8 bytes, and one byte more is refused whole, whatever
// the characters that make up the bytes.
TEST (StyleSheetParserTest, ASheetIsReadUpToItsSizeAndRefusedWholePastIt)
{
    // Pads one short rule to an exact byte count inside a trailing comment, so the sheet holds a
    // single rule at either size. The fixed parts take 21 and 2 bytes, so numBytes must be at
    // least 23 or the unsigned subtraction wraps round.
    const auto sheetOfBytes = [] (size_t numBytes, const char* filler) {
        const juce::String rule (".a { color: red; } /*"), end ("*/");
        // A plain const char* is meant for ASCII in juce::String, so the two-byte filler has to be
        // marked as UTF-8 to count as one character.
        const juce::String fill (juce::CharPointer_UTF8 { filler });
        const auto room = numBytes - rule.getNumBytesAsUTF8() - end.getNumBytesAsUTF8();
        const auto fillBytes = fill.getNumBytesAsUTF8();
        // Whole fillers go in first and spaces make up the remainder: with a two-byte filler, an
        // odd room leaves one byte, which one space fills.
        return rule + juce::String::repeatedString (fill, (int) (room / fillBytes)) + juce::String::repeatedString (" ", (int) (room % fillBytes)) + end;
    };

    // Carries no line or column, and goes with 0 rules kept even though .a stands complete at the
    // front of the text.
    const juce::String tooLarge ("The style sheet is larger than 16 MB");

    const struct
    {
        const char* what;
        size_t numBytes;
        const char* filler;
        juce::String message;
        size_t rulesKept;
    } cases[] = {
        { "at the size", Parser::maxTextBytes, " ", {}, 1 },
        { "a byte past it", Parser::maxTextBytes + 1, " ", tooLarge, 0 },
        { "at the size in two-byte characters", Parser::maxTextBytes, "\xc3\xa9", {}, 1 },
        { "past it in two-byte characters, though fewer characters than bytes", Parser::maxTextBytes + 2, "\xc3\xa9", tooLarge, 0 },
    };

    for (const auto& c : cases)
    {
        const auto text = sheetOfBytes (c.numBytes, c.filler);
        // Stops the test if the padding misses its size, since the results below would then say
        // nothing about the limit.
        ASSERT_EQ (text.getNumBytesAsUTF8(), c.numBytes) << c.what;

        auto outcome = Parser::parseToCollection (text);
        EXPECT_EQ (outcome.result.getErrorMessage(), c.message) << c.what;

        Parser p (text);
        p.parse();
        EXPECT_EQ (p.getRules().size(), c.rulesKept) << c.what;
    }
}

// Every name a sheet declares is looked up among those its selector holds, so the names it does
// not know and its variables are counted over the whole text, in one rule or spread over many,
// and one past either count stops the parse where that name stands.
TEST (StyleSheetParserTest, UnknownNamesAndVariablesAreReadUpToTheirCountsAndStopTheParsePastThem)
{
    // For x and 2 this gives ".a { color: red; x0: 1px; x1: 1px; }", that is n distinct unknown
    // names beside one known name.
    const auto inOneRule = [] (const char* prefix, int n) {
        juce::String css (".a { color: red; ");

        for (int i = 0; i < n; ++i)
            css << prefix << i << ": 1px; ";

        return css + "}";
    };

    // Writes one rule a line, so name i stands on line i + 1 and n names make n rules. The shared
    // selector shows that the counts run on from rule to rule.
    const auto inRulesOfOneSelector = [] (const char* prefix, int n) {
        juce::String css;

        for (int i = 0; i < n; ++i)
            css << ".a { " << prefix << i << ": 1px; }\n";

        return css;
    };

    // Known names and names met before do not count.
    const auto withKnownAndRepeated = [&] (int n) { return inOneRule ("x", n) + " .b { color: blue; x0: 2px; margin: 1px; }"; };

    // In the sheet with one name more, that name starts where this one has its closing }, the last
    // character, so the length is the column as it stands.
    const auto unknownPast = "Line 1, column " + juce::String (inOneRule ("x", Parser::maxUnknownProperties).length())
                             + ": the sheet declares more than 256 property names it does not know";
    // Column 5 is the space after the {: the first declaration of a block is located there, later
    // ones at their first character.
    const auto variablesPast = "Line " + juce::String (Parser::maxVariables + 1) + ", column 5: the sheet declares more than 1024 variables";

    // The rule with the name past the count is not kept, which leaves 0 when all names share one
    // rule and maxVariables when each has its own. Variables do not use up the smaller count of
    // unknown names, or their sheets would stop sooner.
    const struct
    {
        const char* what;
        juce::String css;
        juce::String message;
        size_t rulesKept;
    } cases[] = {
        { "unknown names at their count", inOneRule ("x", Parser::maxUnknownProperties), {}, 1 },
        { "one more unknown name", inOneRule ("x", Parser::maxUnknownProperties + 1), unknownPast, 0 },
        { "known and repeated names beside them", withKnownAndRepeated (Parser::maxUnknownProperties), {}, 2 },
        { "unknown names spread over rules of one selector", inRulesOfOneSelector ("x", Parser::maxUnknownProperties), {}, (size_t) Parser::maxUnknownProperties },
        { "variables at their count", inRulesOfOneSelector ("--v", Parser::maxVariables), {}, (size_t) Parser::maxVariables },
        { "one more variable", inRulesOfOneSelector ("--v", Parser::maxVariables + 1), variablesPast, (size_t) Parser::maxVariables },
    };

    for (const auto& c : cases)
    {
        Parser p (c.css);
        EXPECT_EQ (p.parse().getErrorMessage(), c.message) << c.what;
        EXPECT_EQ (p.getRules().size(), c.rulesKept) << c.what;
    }
}

TEST (StyleSheetParserTest, WarnsOfUnknownNamesWhereTheyStandAndKeepsThem)
{
    Parser p ("foo:hovr { colr: red; --accent: #fff; }\r\n\rbar, element(x) {} div,  baz {}");
    ASSERT_TRUE (p.parse().wasOk());

    const juce::StringArray expected { "Line 1, column 1: unsupported type: foo",
                                       "Line 1, column 5: unsupported pseudo-class: hovr",
                                       "Line 1, column 11: unsupported property: colr",
                                       "Line 1, column 23: unsupported property: --accent",
                                       "Line 2, column 2: unsupported type: bar",
                                       "Line 2, column 27: unsupported type: baz" };
    EXPECT_EQ (p.getWarnings(), expected);
    // The unknown pseudo-class leaves no flag behind, so foo:hovr reads as plain T:foo, while the
    // unknown types and properties keep their names.
    EXPECT_EQ (describe (p.getRules()), "T:foo {colr=[red] --accent=[#fff]}\nT:bar | E:x D {}\nT:div | T:baz D {}");
}

TEST (StyleSheetParserTest, TheOneCallGivesTheCollectionOrTheLocatedErrorWithTheRulesBefore)
{
    auto good = Parser::parseToCollection ("div { width: 1px; } .x { width: 2px; }");
    EXPECT_TRUE (good.result.wasOk());
    EXPECT_EQ (good.collection.getSheets().size(), 2);

    auto bad = Parser::parseToCollection ("div { width: 1px; }\n.x { width 2px; }");
    // Column 12 is the 2 of 2px, the place where the colon after width was expected.
    EXPECT_EQ (bad.result.getErrorMessage(), "Line 2, column 12: Expected token: :");
    // Has to stop the test on failure, as the next line indexes the first sheet.
    ASSERT_EQ (bad.collection.getSheets().size(), 1);
    EXPECT_EQ (bad.collection.getSheets()[0]->getPropertyValue ({ "width" }).value, "1px");
}
} // namespace norvo::simple_css::test
