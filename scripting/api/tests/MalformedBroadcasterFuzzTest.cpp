#include "base/TextValidation.h"
#include "scripting/api/tests/ScriptBroadcasterTestSupport.h"

#include "tests/support/Mutator.h"

namespace norvo::test
{
namespace
{
using MalformedBroadcasterFuzzTest = ScriptBroadcasterTest;
} // namespace

// Mutated scripts that make broadcasters, connect them to each other in a ring, queue, delay,
// bypass and resend messages end in their script error or run; what they queued is delivered or
// dropped, and the engine goes on compiling the next script.
TEST_F (MalformedBroadcasterFuzzTest, MutatedBroadcasterScriptsEndInTheirErrorOrRun)
{
    const juce::String seed = "Globals.a = Engine.createBroadcaster({id: \"a\", args: [\"x\", \"y\"]});\n"
                              "Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"x\", \"y\"]});\n"
                              "Globals.a.addListener(\"t\", {id: \"one\", priority: 2}, function(x, y) { Globals.log.push(x); });\n"
                              "Globals.b.attachToOtherBroadcaster(Globals.a, function(x, y) { return [y, x]; }, false, \"ring\");\n"
                              "Globals.a.attachToOtherBroadcaster(Globals.b, false, false, \"back\");\n"
                              "Globals.a.addDelayedListener(5, {n: 1}, {id: \"late\"}, function(x, y) { Globals.log.push(this.n); });\n"
                              "Globals.a.setEnableQueue(true);\n"
                              "Globals.a.sendMessage([1, 2], true);\n"
                              "Globals.b.sendMessageWithDelay([3, 4], 10);\n"
                              "Globals.a.setBypassed(true, true, SyncNotification);\n"
                              "Globals.a.setBypassed(false, true, false);\n"
                              "Globals.a.resendLastMessage(true);\n"
                              "Globals.a.callWithDelay(3, [5, 6], function(x, y) { Globals.log.push(y); });\n"
                              "Globals.b.removeListener(\"t\");\n"
                              "Globals.a.sendAsyncMessage([7, 8]);\n";
    ASSERT_TRUE (run (seed).wasOk());
    brindle::test::runMessageLoopFor (30);
    drainScriptingThread();
    EXPECT_GT (logSize(), 0) << "the seed's messages arrive";

    brindle::test::Mutator mutator (5303);
    auto* snippet = script->getSnippet (JavascriptMasterEffect::onInit);
    int numRan = 0;

    for (int i = brindle::test::fuzzIterations (300); --i >= 0;)
    {
        const auto bytes = mutator.mutate (seed);

        // Script files reach the editor only as valid UTF-8: every reader of outside text checks it.
        if (! isValidUtf8 (bytes.getData(), bytes.getSize()))
            continue;

        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
        snippet->replaceAllContent ("Globals.log = [];\n" + text);
        const auto r = compile (*script).r;

        if (r.failed())
        {
            EXPECT_TRUE (r.getErrorMessage().isNotEmpty()) << text;
        }
        else
        {
            ++numRan;
        }

        brindle::test::runMessageLoopFor (2);
    }

    drainScriptingThread();
    EXPECT_GT (numRan, 0) << "some mutated scripts still run";

    // Still a working engine: a plain script compiles and its broadcaster delivers.
    ASSERT_TRUE (run ("Globals.c = Engine.createBroadcaster(0);\n"
                      "Globals.c.addListener(0, \"cb\", function(v) { Globals.log.push(v); });\n"
                      "Globals.log = [];\n"
                      "Globals.c.sendMessage(9, true);")
                     .wasOk());
    EXPECT_EQ (log(), "[9]");
}
} // namespace norvo::test
