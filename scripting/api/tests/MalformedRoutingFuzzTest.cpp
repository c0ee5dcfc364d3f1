#include "scripting/api/tests/ScriptTestSupport.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"

#include <cmath>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

const char* const hostileNumbers[] = { "0", "-1", "0.5", "1", "127", "1e9", "-1e9", "2147483647", "-2147483648", "1e38", "1e300", "(0 / 0)", "(1 / 0)" };
const char* const cableIds[] = { "\"a\"", "\"b\"", "\"\"", "\"a b \\u00e4\"", "\"c\"" };

// Each statement with "#" for a number and "$" for a cable id; "a" and "b" are cables.
const char* const statements[] = {
    "a = rm.getCable($);",
    "b = rm.getCable($);",
    "a.setValue(#);",
    "b.setValueNormalised(#);",
    "a.setRange(#, #);",
    "b.setRangeWithSkew(#, #, #);",
    "a.setRangeWithStep(#, #, #);",
    "a.registerCallback(syncLog, true);",
    "b.registerCallback(asyncLog, false);",
    "a.registerCallback(forward, true);",
    "b.registerCallback(back, true);",
    "a.deregisterCallback(syncLog);",
    "a.connectToMacroControl(#, #, #);",
    "b.connectToGlobalModulator($, #);",
    "a.connectToModuleParameter($, #, {MinValue: #, MaxValue: #});",
    "rm.setEventData(#, #, #);",
    "Globals.read = rm.getEventData(#, #);",
    "Globals.read = a.getValue() + b.getValueNormalised();",
};

juce::String fill (const juce::String& statement, juce::Random& random)
{
    juce::String result;

    for (auto c : statement)
    {
        if (c == '#')
            result << hostileNumbers[random.nextInt ((int) std::size (hostileNumbers))];
        else if (c == '$')
            result << cableIds[random.nextInt ((int) std::size (cableIds))];
        else
            result << juce::String::charToString (c);
    }

    return result;
}

// Callbacks that send on to the other cable make a ring whenever both cables are one.
const char* const prelude = "const rm = Engine.getGlobalRoutingManager();\n"
                            "var a = rm.getCable(\"a\");\nvar b = rm.getCable(\"b\");\n"
                            "Globals.log = [];\n"
                            "inline function syncLog(v) { Globals.log.push(v); }\n"
                            "function asyncLog(v) { Globals.log.push(v); }\n"
                            "inline function forward(v) { b.setValue(v); }\n"
                            "inline function back(v) { a.setValue(v + 1); }\n";

class MalformedRoutingFuzzTest : public ScriptChainTest
{
};
} // namespace

// Scripts that take cables, connect them in rings, send hostile numbers and compile again and
// again (each input is a recompile of the same module) end, report what they cannot do, and
// leave every cable a finite value.
TEST_F (MalformedRoutingFuzzTest, CablesAndRoutingStatementsCompileAgainAndEnd)
{
    auto& p = addScript ({ { CB::onInit, prelude } });
    brindle::test::Mutator mutator (2213);
    auto& random = mutator.getRandom();
    int compiled = 0;

    const auto iterations = brindle::test::fuzzIterations (1500);

    for (int i = iterations; --i >= 0;)
    {
        juce::String text (prelude);

        for (int n = 1 + random.nextInt (6); --n >= 0;)
            text << fill (statements[random.nextInt ((int) std::size (statements))], random) << "\n";

        setCallbacks (p, { { CB::onInit, text } });
        const auto r = compile (p);

        if (r.r.wasOk())
            ++compiled;
        else
            EXPECT_TRUE (r.r.getErrorMessage().isNotEmpty()) << text;

        // Sending into what the script connected runs every callback it registered.
        const auto sent = p.getScriptEngine()->execute ("a.setValue(0.25); b.setValue(0.75);");
        juce::ignoreUnused (sent);

        for (const auto* cable : { "a", "b" })
        {
            const auto v = eval (p, juce::String (cable) + ".getValue()");
            EXPECT_TRUE (std::isfinite ((double) v)) << text;
        }

        if (i % 100 == 0)
            brindle::test::runMessageLoopFor (5);
    }

    EXPECT_GT (compiled, iterations / 15) << "the pass met scripts that compiled, not only refusals";
}
} // namespace norvo::test

namespace norvo::test
{
// A range without two finite, different ends mapped every value of the handle to NaN: it is
// refused with the script's error and the range before it stays.
TEST_F (MalformedRoutingFuzzTest, CableRangesWithoutTwoFiniteEndsAreRefused)
{
    const char* const refused[] = { "c.setRange(0 / 0, 1)", "c.setRange(0, 1 / 0)", "c.setRange(5, 5)", "c.setRange(-1e308, 1e308)",
                                    "c.setRangeWithStep(0, 100, -1)", "c.setRangeWithStep(0, 100, 1 / 0)" };

    auto& p = addScript ({ { CB::onInit, "const c = Engine.getGlobalRoutingManager().getCable(\"r\");\nc.setRange(0, 100);\n" } });

    for (const auto* statement : refused)
    {
        EXPECT_TRUE (errorOf (p, statement).contains ("the cable range needs two different finite ends")) << statement;
        execute (p, "c.setValue(50);", "0");
        EXPECT_EQ ((double) eval (p, "c.getValue()"), 50.0) << statement << ": the range before it stays";
        EXPECT_EQ ((double) eval (p, "c.getValueNormalised()"), 0.5) << statement;
    }
}
} // namespace norvo::test
