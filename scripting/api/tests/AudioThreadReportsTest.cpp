#include "scripting/api/tests/ScriptBroadcasterTestSupport.h"

#include "scripting/api/JavascriptMidiProcessor.h"
#include "tests/support/AllocationCounter.h"

namespace norvo::test
{
namespace
{
class AudioThreadReportsTest : public ScriptChainTest
{
protected:
    AudioThreadReportsTest() { mc.prepareToPlay (44100.0, 512); }
};

// A call that fails inside a note callback reports from the audio thread: the report is copied
// there without allocating, and its text reaches the console from the message thread.
TEST_F (AudioThreadReportsTest, AFailingCallInANoteCallbackAllocatesNothingThereAndItsTextReachesTheConsole)
{
    const struct
    {
        const char* onInit;
        const char* call;
        const char* report;
    } cases[] = {
        { "const var F = Engine.createFixObjectFactory({ x: 0 });\nconst var A = F.createArray(3);\nconst var t = Buffer.create(3);",
          "A.copy(\"nothing\", t);", "Can't find property nothing" },
        { "const var s = Engine.createUnorderedStack();", "s[0] = 1;", "Can't assign via index" },
        { "const var th = Engine.createTransportHandler();", "th.setSyncMode(9);", "Illegal sync mode. Use 0-5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        expectReportFromANoteCallback (c.onInit, c.call, c.report);
    }
}

// A realtime target that fails.
struct FailsWithAKeptText : public juce::ReferenceCountedObject,
                            public WeakCallbackHolder::CallableObject
{
    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs&, juce::var*) override { return failure; }
    bool isRealtimeSafe() const override { return true; }
    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    const juce::Result failure = juce::Result::fail ("the target gave up");
};

// The failure of a realtime target on the audio thread goes to the console and to the error
// broadcaster through the same hand-over, allocating nothing there.
TEST_F (ScriptBroadcasterTest, ARealtimeTargetFailingOnTheAudioThreadReachesTheConsoleAndTheErrorListeners)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\nGlobals.b.setRealtimeMode(true);").wasOk());
    auto* b = broadcaster();
    ASSERT_NE (b, nullptr);
    const juce::ReferenceCountedObjectPtr<FailsWithAKeptText> target (new FailsWithAKeptText());
    ASSERT_TRUE (b->addListener ({}, "fails", juce::var (target.get())));
    mc.getConsoleHandler().clearHistory();

    int allocations = -1;
    audio.run ([&] {
        mc.getKillStateHandler().registerAudioThread();
        b->sendMessageInternal (1, true);
        allocations = countAllocations ([&] { b->sendMessageInternal (2, true); });
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains ("b: the target gave up"); }, 5000));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::get<1> (b->errorBroadcaster.getLastValue()) == "the target gave up"; }, 5000));
}
// A realtime target fails on the audio thread, and its item goes before the hand-over reaches
// the message thread: the listener removed, or the broadcaster let go of. The text still reaches
// the console, and the error listeners are told of no item that went.
TEST_F (ScriptBroadcasterTest, ARealtimeFailureWhoseItemWentBeforeTheHandOverNamesNoGoneItem)
{
    const juce::ReferenceCountedObjectPtr<FailsWithAKeptText> target (new FailsWithAKeptText());

    for (const bool letGoOfTheBroadcaster : { false, true })
    {
        SCOPED_TRACE (letGoOfTheBroadcaster ? "broadcaster let go of" : "listener removed");
        ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\nGlobals.b.setRealtimeMode(true);").wasOk());
        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        ASSERT_TRUE (b->addListener ({}, "fails", juce::var (target.get())));
        mc.getConsoleHandler().clearHistory();

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            b->sendMessageInternal (1, true);
        });

        if (letGoOfTheBroadcaster)
        {
            ASSERT_TRUE (run ("Globals.b = 0;").wasOk());
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains ("b: the target gave up"); }, 5000));
        }
        else
        {
            ASSERT_TRUE (b->removeListener ("fails"));
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains ("b: the target gave up"); }, 5000));
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::get<1> (b->errorBroadcaster.getLastValue()) == "the target gave up"; }, 5000));
            EXPECT_EQ (std::get<0> (b->errorBroadcaster.getLastValue()), nullptr);
        }
    }
}
} // namespace
} // namespace norvo::test
