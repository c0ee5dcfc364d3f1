#include "scripting/api/tests/ScriptBroadcasterTestSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptBroadcaster.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
using ScriptingObjects::ScriptBroadcaster;

// A realtime-safe callable that keeps what it was called with in atomics, so that it may be
// called from the audio and the scripting thread at once.
struct Recorder : public juce::ReferenceCountedObject,
                  public WeakCallbackHolder::CallableObject
{
    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs& args, juce::var*) override
    {
        const int value = (int) args.arguments[0];

        // a torn tuple would pair one send's first value with another's second
        if (args.numArguments != 2 || (int) args.arguments[1] != -value)
            torn.fetch_add (1);

        calls.fetch_add (1);

        for (int seen = largest.load(); value > seen && ! largest.compare_exchange_weak (seen, value);)
        {
        }

        return juce::Result::ok();
    }

    bool isRealtimeSafe() const override { return true; }
    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    std::atomic<int> calls { 0 }, torn { 0 }, largest { 0 };
};

// The name of the thread a test runs deliveries on.
thread_local const char* senderName = "";

// A realtime-safe callable that fails with the name of the thread that calls it.
struct FailsWithTheSendersName : public juce::ReferenceCountedObject,
                                 public WeakCallbackHolder::CallableObject
{
    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs&, juce::var*) override
    {
        return juce::Result::fail (senderName);
    }

    bool isRealtimeSafe() const override { return true; }
    juce::ReferenceCountedObject* getCountedObject() override { return this; }
};

// A callable that takes the target "t" off its broadcaster while a delivery calls it.
struct RemovesItsTarget : public juce::ReferenceCountedObject,
                          public WeakCallbackHolder::CallableObject
{
    explicit RemovesItsTarget (ScriptBroadcaster& b) : broadcaster (b) {}

    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs&, juce::var*) override
    {
        broadcaster.removeListener ("t");
        return juce::Result::ok();
    }

    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    ScriptBroadcaster& broadcaster;
};

class ScriptBroadcasterThreadTest : public ScriptChainTest
{
protected:
    JavascriptMasterEffect* script = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
};

// With a module its sources can follow.
class ScriptBroadcasterSourceThreadTest : public ScriptBroadcasterTest
{
protected:
    norvo::GainEffect* gain = addTo<norvo::GainEffect> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "gain1");
};

TEST_F (ScriptBroadcasterThreadTest, TargetsChangeWhileTheAudioThreadSendsInRealtimeAndOthersSendAsync)
{
    script->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent ("Globals.b = Engine.createBroadcaster([\"v\", \"w\"]);\nGlobals.b.setRealtimeMode(true);");
    ASSERT_TRUE (compile (*script).r.wasOk());

    auto* b = dynamic_cast<ScriptBroadcaster*> (global ("b").getObject());
    ASSERT_NE (b, nullptr);

    const juce::ReferenceCountedObjectPtr<Recorder> permanent (new Recorder());
    const juce::ReferenceCountedObjectPtr<Recorder> passing (new Recorder());
    ASSERT_TRUE (b->addListener ({}, "permanent", juce::var (permanent.get())));

    renderHostBlock();

    constexpr int numSends = 20000;
    std::atomic<bool> audioDone { false };
    std::atomic<int> rounds { 0 };
    std::atomic<int> audioAllocations { 0 };

    std::thread audioThread ([&] {
        mc.getKillStateHandler().registerAudioThread();

        while (rounds.load() == 0)
            std::this_thread::yield();

        for (int i = 1; i <= numSends; ++i)
        {
            const juce::var tuple (juce::Array<juce::var> { i, -i });
            audioAllocations += countAllocations ([&] { b->sendMessageInternal (tuple, true); });
        }

        audioDone = true;
    });

    // the message thread sends asynchronously and adds and removes a target meanwhile
    for (int round = 1; ! audioDone.load() || round < 100; ++round)
    {
        b->sendMessageInternal (juce::var (juce::Array<juce::var> { -round, round }), false);
        b->addListener ({}, "passing", juce::var (passing.get()));
        b->removeListener ("passing");
        rounds = round;
    }

    audioThread.join();

    // what the scripting thread still has queued has run once the marker task runs
    std::atomic<bool> drained { false };
    JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, script, [&drained] (JavascriptProcessor*) {
        drained = true;
        return juce::Result::ok();
    });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return drained.load(); }, 5000));

    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_GE (permanent->calls.load(), numSends);
    EXPECT_EQ (permanent->largest.load(), numSends);
    EXPECT_EQ (permanent->torn.load(), 0);
    EXPECT_EQ (passing->torn.load(), 0);
    EXPECT_GT (passing->calls.load(), 0);
    EXPECT_EQ (b->getTargets().size(), 1);
}
// Two threads deliver at once through broadcasters that forward to one receiver whose listener
// fails: each delivery ends with its own failure, never with the other thread's.
TEST_F (ScriptBroadcasterThreadTest, ForwardingsOnTwoThreadsEachReportTheirOwnFailure)
{
    script->getSnippet (JavascriptMasterEffect::onInit)
        ->replaceAllContent ("Globals.r = Engine.createBroadcaster({id: \"r\", args: [\"v\"]});\n"
                             "Globals.one = Engine.createBroadcaster({id: \"one\", args: [\"v\"]});\n"
                             "Globals.two = Engine.createBroadcaster({id: \"two\", args: [\"v\"]});\n"
                             "Globals.r.setEnableQueue(true);\n"
                             "Globals.r.attachToOtherBroadcaster([Globals.one, Globals.two], false, true, \"link\");");
    ASSERT_TRUE (compile (*script).r.wasOk());

    auto* r = dynamic_cast<ScriptBroadcaster*> (global ("r").getObject());
    ASSERT_NE (r, nullptr);
    const juce::ReferenceCountedObjectPtr<FailsWithTheSendersName> listener (new FailsWithTheSendersName());
    ASSERT_TRUE (r->addListener ({}, "fails", juce::var (listener.get())));

    constexpr int numSends = 5000;
    std::atomic<int> started { 0 };

    auto senderOf = [this] (const char* name) { return dynamic_cast<ScriptBroadcaster*> (global (name).getObject()); };

    auto send = [&] (ScriptBroadcaster* sender, const char* name, std::atomic<int>& foreign) {
        senderName = name;
        ++started;

        while (started.load() < 2)
            std::this_thread::yield();

        for (int i = 1; i <= numSends; ++i)
        {
            const juce::var value (i);

            if (sender->deliverToTargets (&value, 1).getErrorMessage() != name)
                ++foreign;
        }
    };

    std::atomic<int> foreignOne { 0 }, foreignTwo { 0 };
    std::thread one ([&, sender = senderOf ("one")] { send (sender, "one", foreignOne); });
    std::thread two ([&, sender = senderOf ("two")] { send (sender, "two", foreignTwo); });
    one.join();
    two.join();

    EXPECT_EQ (foreignOne.load(), 0);
    EXPECT_EQ (foreignTwo.load(), 0);
}

// A source's send off a run (a module's on the message thread, the offline switch's on the audio
// thread) replaces the value a script sent last, a container the script keeps, or a delivery on
// the message thread takes off the target that has it as its object, while another thread's runs
// let go of the broadcaster and of a large array, so their ring passes walk both: the container
// must stay whole, though the pass may count its hold from the broadcaster just before the
// broadcaster lets go of it.
TEST_F (ScriptBroadcasterSourceThreadTest, AContainerTheBroadcasterLetsGoOfOffARunStaysWholeThroughRingPasses)
{
    struct Case
    {
        const char* name;
        const char* attach;
        const char* resend;
        std::function<void (ScriptBroadcaster&, int)> sendOffARun;
    };

    const Case cases[] = {
        { "a module source on the message thread", "Globals.b = Engine.createBroadcaster({id: \"m\", args: [\"p\", \"id\", \"v\"]});\n"
                                                   "Globals.b.attachToModuleParameter(\"gain1\", \"Gain\", \"src\");",
          "Globals.b.sendMessage([Globals.kept, \"Gain\", 0], true);",
          [] (ScriptBroadcaster& b, int i) { b.sendFromSource (juce::Array<juce::var> { "gain1", "Gain", (double) i }); } },
        { "the offline switch on the audio thread", "Globals.b = Engine.createBroadcaster({id: \"offline\", args: [\"isNonRealtime\"]});\n"
                                                    "Globals.b.attachToNonRealtimeChange(\"src\");",
          "Globals.b.sendMessage(Globals.kept, true);",
          [this] (ScriptBroadcaster&, int i) {
              mc.requestNonRealtimeMode (i % 2 == 0);
              renderHostBlock();
          } },
        { "a target with the container as its object, removed inside a delivery on the message thread", "Globals.b = Engine.createBroadcaster({id: \"r\", args: [\"v\"]});", "",
          [this] (ScriptBroadcaster& b, int i) {
              // added for one run, taken off by the delivery of the next
              if (i % 2 == 1)
                  b.addListener (global ("kept"), "t", juce::var (new RemovesItsTarget (b)));
              else
                  b.sendMessageInternal (i, true);
          } },
    };

    constexpr int numRuns = 40000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        script->getSnippet (JavascriptMasterEffect::onInit)
            ->replaceAllContent (juce::String ("Globals.kept = { data: [1, 2, 3] };\n"
                                               "Globals.big = [];\n"
                                               "for (var i = 0; i < 100000; ++i) Globals.big.push(i);\n")
                                 + c.attach
                                 + "\nfunction ring() { " + c.resend
                                 + " var h = Globals.b; h = 0; var k = Globals.big; k = 0; var o = {}; o.self = o; }");
        ASSERT_TRUE (compile (*script).r.wasOk());

        auto* b = dynamic_cast<ScriptBroadcaster*> (global ("b").getObject());
        ASSERT_NE (b, nullptr);
        RunsOnAnotherThread rings (*script->getScriptEngine(), eval (*script, "ring"));

        // one send per run, so the script's value is there when some of the passes walk
        for (int i = 1, seen = 0; (seen = rings.getNumRuns()) < numRuns; ++i)
        {
            c.sendOffARun (*b, i);

            while (rings.getNumRuns() == seen)
                std::this_thread::yield();
        }

        rings.stop();
        drainScriptingThread();

        EXPECT_EQ (juce::JSON::toString (global ("kept"), true), R"({"data": [1, 2, 3]})");
    }
}
} // namespace
} // namespace norvo::test
