#include "norvoscript/interpreter/RootObject.h"

#include <gtest/gtest.h>

using Check = norvo::NorvoJavascriptEngine::CyclicReferenceCheckBase;

namespace
{
struct RecordingReporter : public Check::Reporter
{
    void showStatusMessage (const juce::String& message) override { messages.add (message); }
    void setProgress (double p) override { progress.add (p); }
    bool threadShouldExit() const override { return stopAfterPolls >= 0 && ++polls > stopAfterPolls; }

    juce::StringArray messages;
    juce::Array<double> progress;
    int stopAfterPolls = -1;
    mutable int polls = 0;
};

struct Outcome
{
    juce::String description;
    bool overflow;
    juce::StringArray messages;
};

Outcome checkScript (const juce::String& code, const juce::String& cleanUp = {})
{
    norvo::NorvoJavascriptEngine engine;
    auto r = engine.execute (code);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    RecordingReporter reporter;
    Check::CheckState state (reporter);
    auto* root = engine.getRootObject();
    root->prepareCycleCheck();
    root->checkOwnReferences (state, "root");

    // break what the script built so that the test leaves nothing behind
    EXPECT_TRUE (engine.execute (cleanUp).wasOk());
    return { state.cycleDescription, state.overflow, reporter.messages };
}
} // namespace

TEST (CycleCheck, FindsTheFirstCycleWithItsPath)
{
    EXPECT_EQ (checkScript ("var a = {}; a.self = a;", "a.self = 0;").description, "Reference: a -> a.self.self");
    EXPECT_EQ (checkScript ("var arr = [1, 2, 0]; arr[2] = arr;", "arr[2] = 0;").description, "Reference: arr -> arr[2][2]");
}

TEST (CycleCheck, PlainValuesAndDeepChains)
{
    auto plain = checkScript ("var a = { x: 1, y: 'text' }; var arr = [1, 2];");
    EXPECT_TRUE (plain.description.isEmpty());
    EXPECT_FALSE (plain.overflow);
    EXPECT_TRUE (plain.messages.contains ("Checking root variables"));
    EXPECT_TRUE (plain.messages.contains ("Checking root namespace"));

    auto deep = checkScript ("var a = {}; var n = a; for (i = 0; i < 250; i++) { n.next = {}; n = n.next; }");
    EXPECT_TRUE (deep.overflow);
    EXPECT_TRUE (deep.description.isEmpty());
}

TEST (CycleCheck, NamespaceValuesAreReportedUnderTheirNamespace)
{
    auto outcome = checkScript ("namespace A { const var x = {}; }\nA.x.back = A.x;", "A.x.back = 0;");
    EXPECT_EQ (outcome.description, "Reference: A.x -> A.x.back.back");
    EXPECT_TRUE (outcome.messages.contains ("Checking namespace A"));
}

// A dialog's cancel is heard inside the walk of one root variable, not only between variables:
// a large value is otherwise walked to its end first.
TEST (CycleCheck, AStopRequestEndsTheWalkInsideOneLargeValue)
{
    for (const bool stop : { false, true })
    {
        norvo::NorvoJavascriptEngine engine;
        ASSERT_TRUE (engine.execute ("var big = []; for (var i = 0; i < 1000; i++) big.push({ x: { y: {} } });").wasOk());

        RecordingReporter reporter;
        reporter.stopAfterPolls = stop ? 10 : -1;
        Check::CheckState state (reporter);
        const auto wentOn = Check::checkValue (state, engine.getRootObject()->getProperty ("big"), "big");

        EXPECT_EQ (wentOn, ! stop);
        EXPECT_EQ (state.numVisited > 2000, ! stop) << state.numVisited;
    }
}

// Links are looked up by the value they lead to: many values sharing children, or a wide array,
// give the same findings as before, the first cycle with its path.
TEST (CycleCheck, WideValuesGiveTheSameFindings)
{
    const juce::String wide = "var shared = { s: {} }; var many = []; for (var i = 0; i < 300; i++) many.push({ x: shared, y: [shared, { z: {} }] });";

    EXPECT_TRUE (checkScript (wide).description.isEmpty());
    EXPECT_EQ (checkScript (wide + "shared.s.back = many;", "shared.s.back = 0;").description, "Reference: shared -> shared.s.back[0].x");
    EXPECT_EQ (checkScript (wide + "var c = { d: {} }; c.d.e = c;", "c.d.e = 0;").description, "Reference: c -> c.d.e");
    EXPECT_EQ (checkScript (wide + "many[299].y[1].z.up = many[299];", "many[299].y[1].z.up = 0;").description,
               "Reference: many[299] -> many[299].y[1].z.up");
}

// A check that outlives its engine (the script compiled again while it ran) may hold the last
// references to a deep chain; they go level by level, not by recursion that overflows the stack.
TEST (CycleCheck, AStateThatOutlivesItsEngineLetsGoOfADeepChain)
{
    for (const int depth : { 10, 1000000 })
    {
        RecordingReporter reporter;
        auto state = std::make_unique<Check::CheckState> (reporter);

        {
            norvo::NorvoJavascriptEngine engine;
            engine.maximumExecutionTime = juce::RelativeTime::seconds (600);
            ASSERT_TRUE (engine.execute ("var a = []; for (var i = 0; i < " + juce::String (depth) + "; i++) a = [a];").wasOk());
            engine.getRootObject()->checkOwnReferences (*state, "root");
        }

        EXPECT_EQ (state->overflow, depth > Check::maxDepth);
        EXPECT_FALSE (state->links.isEmpty());
        state.reset();
    }
}
