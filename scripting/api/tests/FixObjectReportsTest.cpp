#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
// Fixed-layout factories made through Engine by a script effect, whose reports reach the
// console of its instance.
class FixObjectReportsTest : public ScriptChainTest
{
protected:
    FixObjectReportsTest()
    {
        mc.prepareToPlay (44100.0, 512);
        EXPECT_TRUE (compile (*script).r.wasOk());
        clearConsole();
    }

    void clearConsole()
    {
        brindle::test::runMessageLoopFor (100);
        mc.getConsoleHandler().clearHistory();
    }

    // Runs the statements after a factory F of { x, y, z, w, v } and an array A of three with
    // x = 3, 1, 2, and evaluates the expression.
    juce::var run (const juce::String& statements, const juce::String& expression)
    {
        return execute (*script,
                        "var F = Engine.createFixObjectFactory({ x: 0, y: 0.0, z: 1 > 0, w: 0, v: 0 });\n"
                        "var A = F.createArray(3); A[0].x = 3; A[1].x = 1; A[2].x = 2;\n"
                            + statements,
                        expression);
    }

    // The console's lines since it was last cleared, in order, joined by " | ".
    juce::String consoleLines()
    {
        brindle::test::runMessageLoopFor (100);
        juce::StringArray lines;

        for (const auto& m : mc.getConsoleHandler().getHistory())
            lines.add (m.text);

        return lines.joinIntoString (" | ");
    }

    JavascriptMasterEffect* script = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
};

// The values of x in the order of A.
const char* const sortedX = "[A[0].x, A[1].x, A[2].x]";

TEST_F (FixObjectReportsTest, CompareTextsReportWhatTheyCannotUseAndKeepTheComparator)
{
    const struct
    {
        const char* text;
        const char* reports;
    } cases[] = {
        { "x, y", "unknown properties: x, y | Redundant comma | At this point you might want to use a custom function" },
        { "x,y,z,w,v", "At this point you might want to use a custom function" },
        { "x,", "unknown properties: x, | Redundant comma | At this point you might want to use a custom function" },
        { "nothing", "Can't find property nothing" },
    };

    for (const auto& c : cases)
    {
        clearConsole();

        // The comparator first orders by x descending (a stored function), so a text that is
        // refused leaves that order.
        const auto order = run ("F.setCompareFunction(function(a, b) { return b.x - a.x; });\n"
                                "F.setCompareFunction(\""
                                    + juce::String (c.text) + "\");\nA.sort();",
                                sortedX);

        EXPECT_EQ (juce::JSON::toString (order, true), "[3, 2, 1]") << c.text;
        EXPECT_EQ (consoleLines(), juce::String (c.reports)) << c.text;
    }

    clearConsole();
    EXPECT_EQ (juce::JSON::toString (run ("F.setCompareFunction(\"x,y\"); A.sort();", sortedX), true), "[1, 2, 3]");
    EXPECT_TRUE (consoleLines().isEmpty()) << "two names are a comparator of two keys";
}

TEST_F (FixObjectReportsTest, AScriptCompareFunctionOrdersByTheSignOfItsResult)
{
    // Fractions below one in size order as much as whole numbers do.
    const struct
    {
        const char* function;
        const char* expected;
    } cases[] = {
        { "function(a, b) { return (a.x - b.x) * 0.3; }", "[1, 2, 3]" },
        { "function(a, b) { return (b.x - a.x) * 0.3; }", "[3, 2, 1]" },
        { "function(a, b) { return a.x < b.x ? -0.5 : 0.5; }", "[1, 2, 3]" },
        { "function(a, b) { return a.x > b.x ? \"-1\" : \"1\"; }", "[3, 2, 1]" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (run (juce::String ("F.setCompareFunction(") + c.function + "); A.sort();", sortedX), true), c.expected) << c.function;
}

// An inline function is a compare function like any other: the sort and the look-up call it, and
// one that sets the factory's comparator anew from inside a sort leaves that sort whole.
TEST_F (FixObjectReportsTest, AnInlineCompareFunctionSortsAndSearchesAsAFunctionDoes)
{
    const struct
    {
        const char* declaration;
        const char* expected;
    } cases[] = {
        { "function cmp(a, b) { return a.x - b.x; }", "[[1, 2, 3], 2]" },
        { "inline function cmp(a, b) { return a.x - b.x; }", "[[1, 2, 3], 2]" },
        { "inline function cmp(a, b) { F.setCompareFunction(\"y\"); return a.x - b.x; }", "[[1, 2, 3], 0]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.declaration);
        const auto result = run (juce::String (c.declaration) + "\nF.setCompareFunction(cmp); A.sort();\n"
                                                                "var probe = F.create(); probe.x = 3;",
                                 "[" + juce::String (sortedX) + ", A.indexOf(probe)]");
        EXPECT_EQ (juce::JSON::toString (result, true), juce::String (c.expected));
    }
}

TEST_F (FixObjectReportsTest, CopyReportsAnUnknownMemberAndAShortBufferAndWritesWhatFits)
{
    clearConsole();
    EXPECT_EQ (juce::JSON::toString (run ("var t = [9, 9, 9, 9]; A.copy(\"q\", t);", "[isDefined(t[0]), isDefined(t[2]), t[3]]"), true), "[false, false, 9]");
    EXPECT_EQ (consoleLines(), "Can't find property q");

    clearConsole();
    const auto error = errorOf (*script, "var G = Engine.createFixObjectFactory({ x: 0 });\n"
                                         "var B = G.createArray(3); B[0].x = 3; B[1].x = 1; B[2].x = 2;\n"
                                         "var short = Buffer.create(2);\n"
                                         "Globals.b = short;\n"
                                         "B.copy(\"x\", short);");
    EXPECT_TRUE (error.isNotEmpty()) << "the buffer's own index error ends the statement";
    EXPECT_EQ (juce::JSON::toString (eval (*script, "[Globals.b[0], Globals.b[1]]"), true), "[3.0, 1.0]");
    EXPECT_EQ (consoleLines(), "buffer size mismatch");

    clearConsole();
    EXPECT_EQ (juce::JSON::toString (run ("var fits = Buffer.create(3); A.copy(\"x\", fits);", "[fits[0], fits[1], fits[2]]"), true), "[3.0, 1.0, 2.0]");
    EXPECT_TRUE (consoleLines().isEmpty()) << "a buffer of the array's length fits";
}

TEST_F (FixObjectReportsTest, AOneElementArrayDefaultIsTheMembersStartAndResetValue)
{
    const struct
    {
        const char* prototype;
        const char* expected;
    } cases[] = {
        { "{ a: [5] }", "[5, 5, 5]" },
        { "{ a: [2.5] }", "[2.5, 2.5, 2.5]" },
        { "{ a: [[7]] }", "[7, 7, 7]" },
        { "{ a: 5 }", "[5, 5, 5]" },
    };

    // Read fresh, after a reset of the object and after clearing an array.
    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (execute (*script,
                                                  juce::String ("var G = Engine.createFixObjectFactory(") + c.prototype + ");\n"
                                                                                                                          "var o = G.create(); var first = o.a;\n"
                                                                                                                          "var S = G.createArray(1); S[0].a = 0; S.clear();\n",
                                                  "[first, S[0].a, G.create().a]"),
                                         true),
                   c.expected)
            << c.prototype;
}
} // namespace
} // namespace norvo::test
