#include "norvoscript/interpreter/RootObject.h"

#include <gtest/gtest.h>

using Check = norvo::NorvoJavascriptEngine::CyclicReferenceCheckBase;

namespace
{
struct RecordingReporter : public Check::Reporter
{
    void showStatusMessage (const juce::String& message) override { messages.add (message); }
    void setProgress (double p) override { progress.add (p); }
    bool threadShouldExit() const override { return false; }

    juce::StringArray messages;
    juce::Array<double> progress;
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
