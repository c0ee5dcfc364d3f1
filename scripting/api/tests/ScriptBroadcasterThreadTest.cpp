#include "scripting/api/tests/ScriptBroadcasterTestSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptBroadcaster.h"
#include "scripting/api/ScriptBroadcaster_Items.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ThreadAsleep.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// A realtime-safe callable that keeps the number it was called with last.
struct KeepsLastNumber : public juce::ReferenceCountedObject,
                         public WeakCallbackHolder::CallableObject
{
    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs& args, juce::var*) override
    {
        last.store ((int) args.arguments[0]);
        calls.fetch_add (1);
        return juce::Result::ok();
    }

    bool isRealtimeSafe() const override { return true; }
    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    std::atomic<int> calls { 0 }, last { 0 };
};

// A target "t" of the broadcaster that keeps the number it heard last, once it heard the first
// one sent to it synchronously; null where it was not added or did not hear that.
juce::ReferenceCountedObjectPtr<KeepsLastNumber> addNumberKeeper (ScriptBroadcaster& b, int first)
{
    juce::ReferenceCountedObjectPtr<KeepsLastNumber> target (new KeepsLastNumber());

    if (! b.addListener ({}, "t", juce::var (target.get())))
        return nullptr;

    b.sendMessageInternal (first, true);
    return target->last.load() == first ? target : nullptr;
}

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

// Keeps the scripting thread inside a task until it goes, so what is queued for that thread
// meanwhile waits.
class HeldScriptingThread
{
public:
    HeldScriptingThread (MainController& mc, JavascriptProcessor& p)
    {
        JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [state = state] (JavascriptProcessor*) {
            std::unique_lock<std::mutex> lock (state->mutex);
            state->inside = true;
            state->changed.wait (lock, [&state] { return state->letGo; });

            return juce::Result::ok();
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil (
            [this] {
                const std::scoped_lock lock (state->mutex);
                return state->inside;
            },
            5000));
    }

    ~HeldScriptingThread()
    {
        {
            const std::scoped_lock lock (state->mutex);
            state->letGo = true;
        }

        state->changed.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false, letGo = false;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

// A send's tuple of one value, as a script's call hands it over.
juce::var tupleOf (juce::var v)
{
    return juce::var (juce::Array<juce::var> { std::move (v) });
}

// Sends arrays nobody else holds from this thread, off the audio thread, so the broadcaster keeps
// each it replaces for the scripting thread: more than its room for the audio thread.
void keepManyReplacedArrays (ScriptBroadcaster& b)
{
    for (int i = 0; i < 40; ++i)
        b.sendMessageInternal (tupleOf (juce::var (juce::Array<juce::var> { i })), false);
}

// Values whose last hold frees memory, which the audio thread keeps for the scripting thread
// when a send replaces them.
struct KeptKind
{
    const char* name;
    juce::var (*make) (int);
};

const KeptKind keptKinds[] = {
    { "arrays", [] (int i) { return juce::var (juce::Array<juce::var> { i }); } },
    { "texts", [] (int i) { return juce::var ("text " + juce::String (i)); } },
};

// The tuples of the values made for from .. to - 1, each its value's only holder but the tuple.
std::vector<juce::var> tuplesOf (const KeptKind& kind, int from, int to)
{
    std::vector<juce::var> tuples;

    for (int i = from; i < to; ++i)
        tuples.push_back (tupleOf (kind.make (i)));

    return tuples;
}

// The allocations of one asynchronous send of the tuple on the audio thread.
int allocationsOfAudioSend (WorkerThread& audio, MainController& mc, ScriptBroadcaster& b, const juce::var& tuple)
{
    int allocations = -1;

    audio.run ([&] {
        mc.getKillStateHandler().registerAudioThread();
        allocations = countAllocations ([&] { b.sendMessageInternal (tuple, false); });
    });

    return allocations;
}

class ScriptBroadcasterThreadTest : public ScriptChainTest
{
protected:
    JavascriptMasterEffect* script = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
};

// With a module its sources can follow.
class ScriptBroadcasterSourceThreadTest : public ScriptBroadcasterTest
{
protected:
    // Compiles an onInit that keeps a container and a large array, with the lines given, and a
    // function "ring" that runs the resend, then lets go of the broadcaster "b" and the large
    // array and makes a ring, so that each run's end may make a ring pass over both.
    ScriptBroadcaster* compileRingScript (const juce::String& attach, const juce::String& resend)
    {
        script->getSnippet (JavascriptMasterEffect::onInit)
            ->replaceAllContent ("Globals.kept = { data: [1, 2, 3] };\n"
                                 "Globals.big = [];\n"
                                 "for (var i = 0; i < 100000; ++i) Globals.big.push(i);\n"
                                 + attach + "\nfunction ring() { " + resend
                                 + " var h = Globals.b; h = 0; var k = Globals.big; k = 0; var o = {}; o.self = o; }");
        EXPECT_TRUE (compile (*script).r.wasOk());
        return dynamic_cast<ScriptBroadcaster*> (global ("b").getObject());
    }

    // Runs the ring function on another thread numRuns times and calls send once per run, so the
    // script's value is there when some of the passes walk.
    void sendOncePerRun (const juce::var& ring, int numRuns, const std::function<void (int)>& send)
    {
        RunsOnAnotherThread rings (*script->getScriptEngine(), ring);

        for (int i = 1, seen = 0; (seen = rings.getNumRuns()) < numRuns; ++i)
        {
            send (i);

            while (rings.getNumRuns() == seen)
                std::this_thread::yield();
        }

        rings.stop();
    }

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
        auto* b = compileRingScript (c.attach, c.resend);
        ASSERT_NE (b, nullptr);
        sendOncePerRun (eval (*script, "ring"), numRuns, [&] (int i) { c.sendOffARun (*b, i); });
        drainScriptingThread();

        EXPECT_EQ (juce::JSON::toString (global ("kept"), true), R"({"data": [1, 2, 3]})");
    }
}

// The audio thread's sends while the scripting thread is busy, after other threads kept more of
// what their sends replaced than the audio thread has room for: what the audio thread replaces,
// which only the broadcaster holds, is kept for the scripting thread and not freed there, and
// once that thread is free the script and the listener end at the last value sent.
TEST_F (ScriptBroadcasterTest, AudioThreadSendsFreeNothingThereThoughOtherThreadsKeptMuchBeforeTheScriptingThreadRan)
{
    for (const auto& c : keptKinds)
    {
        SCOPED_TRACE (c.name);
        auto* b = broadcasterThatLogs();
        ASSERT_NE (b, nullptr);
        renderHostBlock();

        auto audioTuples = tuplesOf (c, 100, 110);

        int frees = 0;

        {
            const HeldScriptingThread held (mc, *script);
            keepManyReplacedArrays (*b);

            // of the audio thread's kind: a text compared with an array is compared as texts made for it
            b->sendMessageInternal (tupleOf (c.make (99)), false);

            audio.run ([&] {
                mc.getKillStateHandler().registerAudioThread();

                for (auto& t : audioTuples)
                {
                    frees += countFrees ([&] { b->sendMessageInternal (t, false); });
                    t = juce::var();
                }
            });
        }

        drainScriptingThread();
        EXPECT_EQ (frees, 0);
        const auto last = juce::JSON::toString (c.make (109), true);
        EXPECT_EQ (juce::JSON::toString (eval (*script, "Globals.b.v"), true), last);
        EXPECT_EQ (juce::JSON::toString (eval (*script, "Globals.log[Globals.log.length - 1]"), true), last);
    }
}

// More sends on the audio thread than its room holds for what they replace, while the scripting
// thread is busy and lets go of none of it: the sends past the room are dropped whole and
// counted, nothing is freed or allocated there, the value that stands is the last send that fit
// and arrives, and the console says how many were dropped.
TEST_F (ScriptBroadcasterTest, AudioThreadSendsPastItsRoomAreDroppedWholeAndCounted)
{
    constexpr int numSends = 100;

    for (const auto& c : keptKinds)
    {
        SCOPED_TRACE (c.name);
        auto* b = broadcasterThatLogs();
        ASSERT_NE (b, nullptr);
        renderHostBlock();

        auto audioTuples = tuplesOf (c, 0, numSends);

        int frees = 0, allocations = 0;

        {
            const HeldScriptingThread held (mc, *script);

            audio.run ([&] {
                mc.getKillStateHandler().registerAudioThread();

                for (auto& t : audioTuples)
                {
                    allocations += countAllocations ([&] { frees += countFrees ([&] { b->sendMessageInternal (t, false); }); });
                    t = juce::var();
                }
            });
        }

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return logSize() > 0; }, 5000));
        drainScriptingThread();
        EXPECT_EQ (frees, 0);
        EXPECT_EQ (allocations, 0);

        const auto standingText = juce::JSON::toString (eval (*script, "Globals.b.v"), true);
        int standing = -1;

        for (int i = 0; i < numSends; ++i)
            if (standingText == juce::JSON::toString (c.make (i), true))
                standing = i;

        ASSERT_GT (standing, 0) << "a value the audio thread sent stands";
        ASSERT_LT (standing, numSends - 1) << "the sends outran the room";
        EXPECT_EQ (juce::JSON::toString (eval (*script, "Globals.log[Globals.log.length - 1]"), true), juce::JSON::toString (c.make (standing), true));

        const auto dropped = juce::String (numSends - 1 - standing) + " sends on the audio thread were dropped";
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains (dropped); }, 5000)) << dropped;
    }
}

// The audio thread's send of a value of another kind than the one that stands: kinds are told
// apart without making texts of them, so the send allocates nothing, and each value arrives, a
// zero where an array stood too (which read as a number equal to it).
TEST_F (ScriptBroadcasterTest, AudioThreadSendsOfAnotherKindAllocateNothingAndArrive)
{
    struct Case
    {
        const char* name;
        juce::var standing, sent;
        const char* arrived;
    };

    const Case cases[] = {
        { "a number where a text stood", "text", 5, "5" },
        { "a text where a number stood", 5, "text", "\"text\"" },
        { "a text where an object stood", juce::var (new juce::DynamicObject()), "text", "\"text\"" },
        { "zero where an array stood", juce::var (juce::Array<juce::var> { 1 }), 0, "0" },
        { "an array of a number where one of a text stood", juce::var (juce::Array<juce::var> { "text" }), juce::var (juce::Array<juce::var> { 5 }), "[5]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* b = broadcasterThatLogs();
        ASSERT_NE (b, nullptr);
        b->sendMessageInternal (tupleOf (c.standing), false);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return logSize() == 1; }, 5000));

        EXPECT_EQ (allocationsOfAudioSend (audio, mc, *b, tupleOf (c.sent)), 0);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return logSize() == 2; }, 5000));
        EXPECT_EQ (juce::JSON::toString (eval (*script, "Globals.log[1]"), true), c.arrived);
        EXPECT_EQ (juce::JSON::toString (eval (*script, "Globals.b.v"), true), c.arrived);
    }
}

// What the audio thread could not copy without allocating (binary data, a native function), and
// a send of the wrong number of values, are refused there: nothing is allocated, the value that
// stood stays, and the broadcaster's error reaches the console from the message thread.
TEST_F (ScriptBroadcasterTest, AudioThreadRefusesWhatItCannotCopyWithoutAllocatingAndSaysWhy)
{
    struct Case
    {
        const char* name;
        juce::var sent;
        const char* error;
    };

    const char* uncopyable = "b: binary data or a native function is not sent on the audio thread, as copying it allocates";
    const juce::var::NativeFunction function = [] (const juce::var::NativeFunctionArgs&) { return juce::var(); };

    const Case cases[] = {
        { "binary data", tupleOf (juce::var (juce::MemoryBlock (64, true))), uncopyable },
        { "a native function", tupleOf (juce::var (function)), uncopyable },
        { "two values for one", juce::var (juce::Array<juce::var> { 1, 2 }), "b: argument amount mismatch. Expected: 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* b = broadcasterThatLogs();
        ASSERT_NE (b, nullptr);
        b->sendMessageInternal (tupleOf (7), false);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return logSize() == 1; }, 5000));

        EXPECT_EQ (allocationsOfAudioSend (audio, mc, *b, c.sent), 0);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains (c.error); }, 5000));
        drainScriptingThread();
        EXPECT_EQ (logSize(), 1);
        EXPECT_EQ (juce::JSON::toString (eval (*script, "Globals.b.v"), true), "7");
    }
}

// A member written on the audio thread in realtime mode is delivered at once from a copy on the
// stack, as a realtime send is: the write allocates nothing and its value arrives. Binary data,
// which would be copied whole, is refused there as in a send.
TEST_F (ScriptBroadcasterTest, AudioThreadMemberWritesInRealtimeModeAllocateNothing)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\nGlobals.b.setRealtimeMode(true);").wasOk());
    auto* b = broadcaster();
    ASSERT_NE (b, nullptr);
    const juce::ReferenceCountedObjectPtr<KeepsLastNumber> target (new KeepsLastNumber());
    ASSERT_TRUE (b->addListener ({}, "t", juce::var (target.get())));

    const juce::Identifier v ("v");
    const std::pair<const char*, juce::var> writes[] = { { "a number", 5 }, { "binary data", juce::MemoryBlock (64, true) } };

    for (const auto& [name, value] : writes)
    {
        int allocations = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { b->assignMember (v, value); });
        });

        EXPECT_EQ (allocations, 0) << name;
    }

    EXPECT_EQ (target->calls.load(), 1);
    EXPECT_EQ (target->last.load(), 5);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains ("b: binary data or a native function is not sent on the audio thread"); }, 5000));
    EXPECT_EQ (juce::JSON::toString (eval (*script, "Globals.b.v"), true), "5");
}

// A realtime send on the audio thread meets each kind of target there. A delayed target hands
// its call to the message thread, where it comes with the value sent; a target that would run a
// plain script function or send on to another broadcaster there (as a component's would write the
// component) is not called and the console names it. Either way the send allocates nothing.
TEST_F (ScriptBroadcasterTest, RealtimeSendsOnTheAudioThreadAllocateNothingWhicheverTargetTheyMeet)
{
    struct Case
    {
        const char* target;
        const char* code;
        const char* heard;
    };

    const Case cases[] = {
        { "a delayed function", "b.addDelayedListener(10, 0, \"t\", function(v) { Globals.log.push(v); });", "[5]" },
        { "a plain function", "b.addListener(0, \"t\", function(v) { Globals.log.push(v); });", "[]" },
        { "another broadcaster", "o.attachToOtherBroadcaster(b, false, true, \"t\");", "[]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        ASSERT_TRUE (run (juce::String ("const b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
                                        "const o = Engine.createBroadcaster({id: \"o\", args: [\"v\"]});\n"
                                        "o.addListener(0, \"heard\", function(v) { Globals.log.push(v); });\n")
                          + c.code + "\nb.setRealtimeMode(true);\nGlobals.b = b;\nGlobals.log = [];")
                         .wasOk());

        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        ASSERT_EQ (log(), "[]");

        int allocations = -1;
        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { b->sendMessageInternal (5, true); });
        });

        EXPECT_EQ (allocations, 0);

        if (juce::String (c.heard) == "[]")
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains ("b: the target \"t\" is not realtime safe, so the audio thread does not call it"); }, 5000));
        else
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return logSize() > 0; }, 5000));

        drainScriptingThread();
        EXPECT_EQ (log(), c.heard);
    }
}

// Out of realtime mode a synchronous send on the audio thread, or a member written there, would
// copy the tuple and call plain script functions there: it goes through the hand-over as an
// asynchronous send does, allocating nothing, and its value arrives.
TEST_F (ScriptBroadcasterTest, ASynchronousSendOnTheAudioThreadOutOfRealtimeModeIsHandedOverAndArrives)
{
    const juce::Identifier v ("v");
    const juce::var five (5);
    const std::pair<const char*, std::function<void (ScriptBroadcaster&)>> sends[] = {
        { "a synchronous send", [] (ScriptBroadcaster& b) { b.sendMessageInternal (5, true); } },
        { "a member write", [&] (ScriptBroadcaster& b) { b.assignMember (v, five); } },
    };

    for (const auto& [name, send] : sends)
    {
        SCOPED_TRACE (name);
        auto* b = broadcasterThatLogs();
        ASSERT_NE (b, nullptr);
        ASSERT_EQ (log(), "[]");

        int allocations = -1;
        int heardThere = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { send (*b); });
            heardThere = logSize();
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (heardThere, 0);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return logSize() == 1; }, 5000));
        drainScriptingThread();
        EXPECT_EQ (log(), "[5]");
    }
}

// A realtime broadcaster handed where a function is expected (a cable's synchronous callback, or
// called as any other callable) is called with the caller's arguments on the audio thread: it
// sends them on without making an array of them, and the value reaches its target.
TEST_F (ScriptBroadcasterTest, ABroadcasterCalledAsACallbackOnTheAudioThreadAllocatesNothingAndItsValueArrives)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
                      "Globals.b.setRealtimeMode(true);\n"
                      "const c = Engine.getGlobalRoutingManager().getCable(\"c\");\n"
                      "c.setRange(0, 10);\n"
                      "c.registerCallback(Globals.b, SyncNotification);")
                     .wasOk());

    auto* b = broadcaster();
    ASSERT_NE (b, nullptr);
    const juce::ReferenceCountedObjectPtr<KeepsLastNumber> target (new KeepsLastNumber());
    ASSERT_TRUE (b->addListener ({}, "t", juce::var (target.get())));

    auto cable = patchgraph::routing::GlobalRoutingManager::obtain (&mc)->getCable ("c");
    auto& engine = *script->getScriptEngine();

    struct Case
    {
        const char* caller;
        std::function<void (int)> call;
    };

    const Case cases[] = {
        { "a cable's synchronous callback", [&] (int v) { cable->sendValueFrom (nullptr, (double) v / 10.0); } },
        { "any caller of a callable",
          [&] (int v) {
              const juce::var a (v);
              (void) b->callWithArguments (engine, juce::var::NativeFunctionArgs ({}, &a, 1), nullptr);
          } },
    };

    int sent = 2;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caller);
        ++sent;
        int allocations = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { c.call (sent); });
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (target->last.load(), sent);
    }
}

// A resend on the audio thread (a script's resendLastMessage, or the resend of a bypass switched
// off) sends the values that stand without copying them into an array: in realtime mode the
// target hears them there, out of it through the hand-over, and nothing is allocated there.
TEST_F (ScriptBroadcasterTest, ResendsOnTheAudioThreadAllocateNothingAndTheLastValueArrives)
{
    struct Case
    {
        const char* resend;
        bool realtime;
        bool bypassedFirst;
        bool synchronous;
    };

    const Case cases[] = {
        { "a synchronous resend in realtime mode", true, false, true },
        { "an asynchronous resend in realtime mode", true, false, false },
        { "a synchronous resend out of realtime mode", false, false, true },
        { "an asynchronous resend out of realtime mode", false, false, false },
        { "a bypass switched off with a resend in realtime mode", true, true, true },
        { "a bypass switched off with a resend out of realtime mode", false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resend);
        ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});").wasOk());

        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        const auto target = addNumberKeeper (*b, 7);
        ASSERT_NE (target, nullptr);
        target->last.store (0);
        b->setRealtimeMode (c.realtime);

        if (c.bypassedFirst)
            b->setBypassed (true);

        const juce::var mode (c.synchronous ? juce::var (911) : juce::var (false));

        int allocations = -1;
        int lastThere = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] {
                if (c.bypassedFirst)
                    b->setBypassed (false, true, c.synchronous);
                else
                    b->resendLastMessage (mode);
            });
            lastThere = target->last.load();
        });

        EXPECT_EQ (allocations, 0);
        // only a synchronous resend in realtime mode is heard there
        EXPECT_EQ (lastThere, c.realtime && c.synchronous ? 7 : 0);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return target->last.load() == 7; }, 5000));
    }
}

// A reset on the audio thread hands the default values to the targets as a send would: in
// realtime mode an inline target hears them there and a plain function is passed over; out of it
// both hear them through the hand-over, never on the audio thread, which allocates nothing.
TEST_F (ScriptBroadcasterTest, AResetOnTheAudioThreadAllocatesNothingAndItsDefaultsArrive)
{
    struct Case
    {
        bool realtime;
        int numberThere;
        const char* logged;
    };

    const Case cases[] = {
        { true, 1, "[]" },
        { false, 0, "[1]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.realtime ? "in realtime mode" : "out of realtime mode");
        ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: {v: 1}});\n"
                          "Globals.b.addListener(0, \"logs\", function(v) { Globals.log.push(v); });")
                         .wasOk());

        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        const auto target = addNumberKeeper (*b, 5);
        ASSERT_NE (target, nullptr);
        eval (*script, "Globals.log = []");
        b->setRealtimeMode (c.realtime);

        int allocations = -1;
        int numberThere = -1;
        int loggedThere = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { b->reset(); });
            numberThere = target->last.load();
            loggedThere = logSize();
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (loggedThere, 0);

        if (c.realtime)
        {
            EXPECT_EQ (numberThere, 1);
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains ("b: the target \"logs\" is not realtime safe, so the audio thread does not call it"); }, 5000));
        }
        else
        {
            EXPECT_EQ (numberThere, 5);
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return target->last.load() == 1 && logSize() > 0; }, 5000));
        }

        drainScriptingThread();
        EXPECT_EQ (log(), c.logged);
    }
}

// A delayed listener's call that a realtime send on the audio thread hands over is made on the
// message thread at its next tick, later than the send: its delay still runs from the send, as a
// call made at once would. The clock is let move past the send before the hand-over may run, so
// a delay run from the hand-over is due later than the send's reading and its delay.
TEST_F (ScriptBroadcasterTest, ADelayedCallHandedOverFromTheAudioThreadIsDueItsDelayAfterTheSend)
{
    constexpr int delay = 400;
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
                      "Globals.b.addDelayedListener("
                      + juce::String (delay)
                      + ", 0, \"t\", function(v) { Globals.log.push(v); });\n"
                        "Globals.b.setRealtimeMode(true);")
                     .wasOk());

    auto* b = broadcaster();
    ASSERT_NE (b, nullptr);
    ScriptBroadcaster::DelayedItem* item = nullptr;
    b->forEachTarget ([&item] (ScriptBroadcaster::TargetBase& t) { item = dynamic_cast<ScriptBroadcaster::DelayedItem*> (&t); });
    ASSERT_NE (item, nullptr);

    juce::uint32 before = 0, after = 0;

    audio.run ([&] {
        mc.getKillStateHandler().registerAudioThread();
        before = juce::Time::getMillisecondCounter();
        b->sendMessageInternal (5, true);
        after = juce::Time::getMillisecondCounter();
    });

    while (juce::Time::getMillisecondCounter() - after < 3)
        std::this_thread::yield();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return item->getPendingDueTime().has_value(); }, 5000));
    const auto due = *item->getPendingDueTime();
    EXPECT_LE ((int) (due - after), delay);
    EXPECT_GE ((int) (due - before), delay);

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return logSize() > 0; }, 5000));
    drainScriptingThread();
    EXPECT_EQ (log(), "[5]");
}

// The test above with ring passes of another thread's runs: after other threads kept much, the
// audio thread replaces the container the script keeps again and again while the scripting
// thread is busy, by the offline switch after each run resent it or by its own sends of it and a
// number in turn. The container must stay whole.
TEST_F (ScriptBroadcasterSourceThreadTest, AContainerTheAudioThreadReplacesAgainAndAgainWhileTheScriptingThreadIsBusyStaysWhole)
{
    struct Case
    {
        const char* name;
        const char* attach;
        const char* resend;
        bool switches;
    };

    const Case cases[] = {
        { "the offline switch", "Globals.b.attachToNonRealtimeChange(\"src\");", "Globals.b.sendMessage(Globals.kept, true);", true },
        { "sends on the audio thread", "", "", false },
    };

    constexpr int numRuns = 20000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* b = compileRingScript (juce::String ("Globals.b = Engine.createBroadcaster({id: \"offline\", args: [\"isNonRealtime\"]});\n") + c.attach, c.resend);
        ASSERT_NE (b, nullptr);
        // no hold of the test's own, which would keep the container looking held
        auto* kept = global ("kept").getDynamicObject();
        ASSERT_NE (kept, nullptr);
        const auto ring = eval (*script, "ring");
        renderHostBlock();

        {
            // the script lock is the scripting thread's meanwhile: nothing here takes it
            const HeldScriptingThread held (mc, *script);
            keepManyReplacedArrays (*b);

            sendOncePerRun (ring, numRuns, [&] (int i) {
                if (c.switches)
                {
                    mc.requestNonRealtimeMode (i % 2 == 0);
                    renderHostBlock();
                    return;
                }

                audio.run ([&] {
                    mc.getKillStateHandler().registerAudioThread();
                    b->sendMessageInternal (i % 2 == 0 ? juce::var (kept) : juce::var (i), true);
                });
            });
        }

        drainScriptingThread();
        EXPECT_EQ (juce::JSON::toString (global ("kept"), true), R"({"data": [1, 2, 3]})");
    }
}
// Pollers made and deleted on a script's thread (as a broadcaster's hand-over is) while the
// message thread runs the engine updater's ticks: each one kept and triggered is polled, none is
// polled once its deletion returned.
TEST_F (ScriptBroadcasterTest, PollersMadeAndDeletedOnAScriptsThreadWhileTheUpdaterTicksArePolledOnlyWhileTheyLive)
{
    constexpr int numPollers = 300;

    struct Record
    {
        std::atomic<int> calls { 0 }, callsAfterDeletion { 0 };
        std::atomic<bool> deleted { false };
    };

    struct Poller : public LockfreeAsyncUpdater
    {
        Poller (MainController& m, Record& r) : LockfreeAsyncUpdater (&m), record (r) {}
        ~Poller() override { cancelAndWait(); }

        void handleAsyncUpdate() override
        {
            if (record.deleted.load())
                record.callsAfterDeletion.fetch_add (1);

            record.calls.fetch_add (1);
        }

        Record& record;
    };

    std::vector<Record> records (numPollers);
    std::vector<std::unique_ptr<Poller>> kept (numPollers);
    std::atomic<bool> done { false };

    std::thread scriptsThread ([&] {
        for (int i = 0; i < numPollers; ++i)
        {
            kept[(size_t) i] = std::make_unique<Poller> (mc, records[(size_t) i]);
            kept[(size_t) i]->triggerAsyncUpdate();

            // every third one goes again, some before a tick reached them
            if (i % 3 == 2)
            {
                kept[(size_t) i - 1].reset();
                records[(size_t) i - 1].deleted.store (true);
            }
        }

        done.store (true);
    });

    const auto allPolled = [&] {
        if (! done.load())
            return false;

        for (int i = 0; i < numPollers; ++i)
            if (! records[(size_t) i].deleted.load() && records[(size_t) i].calls.load() == 0)
                return false;

        return true;
    };

    const bool polled = brindle::test::runMessageLoopUntil (allPolled, 20000);
    scriptsThread.join();
    EXPECT_TRUE (polled);

    for (int i = 0; i < numPollers; ++i)
    {
        SCOPED_TRACE (i);
        const auto& r = records[(size_t) i];

        if (r.deleted.load())
            EXPECT_EQ (r.callsAfterDeletion.load(), 0);
        else
            EXPECT_EQ (r.calls.load(), 1);
    }

    kept.clear();
}

// A member the broadcaster has not, written or read on the audio thread (a realtime callback's
// `b.nope = 5` or `b.nope`), and a call as a callback with the wrong number of values, are
// refused there without making the error's text: nothing is allocated there, the values stay,
// and the console names what was wrong from the message thread.
TEST_F (ScriptBroadcasterTest, WhatTheBroadcasterHasNotIsReportedFromTheAudioThreadWithoutAllocatingThere)
{
    struct Case
    {
        const char* name;
        bool realtime;
        std::function<void (ScriptBroadcaster&)> act;
        const char* error;
    };

    const juce::Identifier writtenRealtime ("writtenInRealtimeMode"), written ("writtenOutOfRealtimeMode"), readRealtime ("readInRealtimeMode"),
        read ("readOutOfRealtimeMode");
    const juce::var five (5);
    const juce::var twoValues[] = { 5, 6 };

    const Case cases[] = {
        { "a member written in realtime mode", true, [&] (ScriptBroadcaster& b) { b.assignMember (writtenRealtime, five); }, "b: This broadcaster doesn't have a writtenInRealtimeMode property" },
        { "a member written out of realtime mode", false, [&] (ScriptBroadcaster& b) { b.assignMember (written, five); }, "b: This broadcaster doesn't have a writtenOutOfRealtimeMode property" },
        { "a member read in realtime mode", true, [&] (ScriptBroadcaster& b) { b.readMember (readRealtime); }, "b: This broadcaster doesn't have a readInRealtimeMode property" },
        { "a member read out of realtime mode", false, [&] (ScriptBroadcaster& b) { b.readMember (read); }, "b: This broadcaster doesn't have a readOutOfRealtimeMode property" },
        { "a call with two values for one", true, [&] (ScriptBroadcaster& b) { (void) b.handleCall (twoValues, 2); }, "b: argument amount mismatch for connected callback. Expected: 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: {v: 3}});").wasOk());
        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        b->setRealtimeMode (c.realtime);
        int allocations = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { c.act (*b); });
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains (c.error); }, 5000));
        EXPECT_EQ (juce::JSON::toString (eval (*script, "Globals.b.v"), true), "3");
    }
}

// A realtime-safe callable that keeps how many values it was called with and the last of them.
struct KeepsTheLastOfMany : public juce::ReferenceCountedObject,
                            public WeakCallbackHolder::CallableObject
{
    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs& args, juce::var*) override
    {
        numValues.store (args.numArguments);
        last.store (args.numArguments > 0 ? (int) args.arguments[args.numArguments - 1] : 0);
        return juce::Result::ok();
    }

    bool isRealtimeSafe() const override { return true; }
    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    std::atomic<int> numValues { 0 }, last { 0 };
};

// A broadcaster of more values than a tuple on the stack holds sends them in realtime mode on
// the audio thread as one of a few values does: a send, a member write and a resend each reach
// the target there with every value, and nothing is allocated there.
TEST_F (ScriptBroadcasterTest, RealtimeSendsOfManyValuesOnTheAudioThreadAllocateNothingAndArrive)
{
    constexpr int numValues = 20;
    juce::StringArray names;

    for (int i = 0; i < numValues; ++i)
        names.add ("\"a" + juce::String (i) + "\"");

    // each tuple's last value is its case's number
    auto tupleEndingIn = [] (int last) {
        juce::Array<juce::var> values;

        for (int i = 1; i < numValues; ++i)
            values.add (i);

        values.add (last);
        return juce::var (values);
    };

    struct Case
    {
        const char* send;
        int arrives;
    };

    const Case cases[] = { { "a synchronous send", 41 }, { "a member write", 42 }, { "a synchronous resend", 40 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.send);
        ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [" + names.joinIntoString (", ") + "]});\n"
                                                                                                                     "Globals.b.setRealtimeMode(true);")
                         .wasOk());
        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        const juce::ReferenceCountedObjectPtr<KeepsTheLastOfMany> target (new KeepsTheLastOfMany());
        ASSERT_TRUE (b->addListener ({}, "t", juce::var (target.get())));
        b->sendMessageInternal (tupleEndingIn (40), true);
        ASSERT_EQ (target->last.load(), 40);

        const auto tuple = tupleEndingIn (41);
        const juce::Identifier lastMember ("a" + juce::String (numValues - 1));
        const juce::var fortyTwo (42), synchronous (911);
        const juce::String send (c.send);
        target->last.store (0);
        int allocations = -1, heardThere = -1, numHeard = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] {
                if (send == "a synchronous send")
                    b->sendMessageInternal (tuple, true);
                else if (send == "a member write")
                    b->assignMember (lastMember, fortyTwo);
                else
                    b->resendLastMessage (synchronous);
            });
            heardThere = target->last.load();
            numHeard = target->numValues.load();
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (heardThere, c.arrives);
        EXPECT_EQ (numHeard, numValues);
    }
}

// A realtime-safe callable that sends its broadcaster's tuple again from inside each call, one
// deeper each time, until it reaches its depth; it keeps the deepest call it heard.
struct SendsAgainFromInside : public juce::ReferenceCountedObject,
                              public WeakCallbackHolder::CallableObject
{
    SendsAgainFromInside (ScriptBroadcaster& b, std::vector<juce::var> t) : broadcaster (b), tuples (std::move (t)) {}

    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs& args, juce::var*) override
    {
        const int depth = (int) args.arguments[args.numArguments - 1];
        deepest.store (juce::jmax (deepest.load(), depth));

        if (depth < (int) tuples.size())
            broadcaster.sendMessageInternal (tuples[(size_t) depth], true);

        return juce::Result::ok();
    }

    bool isRealtimeSafe() const override { return true; }
    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    ScriptBroadcaster& broadcaster;
    const std::vector<juce::var> tuples;
    std::atomic<int> deepest { 0 };
};

// Realtime sends nested inside each other on the audio thread by a target that sends again from
// inside each delivery: sends of many values deeper than the broadcaster's room for their tuples,
// and sends of one value round a ring. The send past the room, and the ring past its stop, end
// there, allocating nothing, the console tells of it from the message thread, and once they
// ended a send nests as deep again.
TEST_F (ScriptBroadcasterTest, NestedRealtimeSendsOnTheAudioThreadStopWithTheirErrorAndAllocateNothing)
{
    struct Case
    {
        const char* name;
        int numValues, depth, deepest;
        const char* error;
    };

    const Case cases[] = {
        // each send takes one slot of eight while the ones around it deliver
        { "many values past the room", 20, 12, 8, "b: a send of more than 16 values on the audio thread was dropped, as every room for its values was taken by sends under way" },
        { "one value round a ring", 1, 400, 256, "b: the message was passed on 256 times in a row and stops here" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray names;

        for (int i = 0; i < c.numValues; ++i)
            names.add ("\"a" + juce::String (i) + "\"");

        ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [" + names.joinIntoString (", ") + "]});\n"
                                                                                                                     "Globals.b.setRealtimeMode(true);")
                         .wasOk());
        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);

        // the tuple of each depth ends in its depth
        std::vector<juce::var> tuples;

        for (int d = 1; d <= c.depth; ++d)
        {
            juce::Array<juce::var> values;

            for (int i = 1; i < c.numValues; ++i)
                values.add (i);

            values.add (d);
            tuples.push_back (values);
        }

        const juce::ReferenceCountedObjectPtr<SendsAgainFromInside> target (new SendsAgainFromInside (*b, tuples));
        ASSERT_TRUE (b->addListener ({}, "t", juce::var (target.get())));
        int allocations = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { b->sendMessageInternal (tuples[0], true); });
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (target->deepest.load(), c.deepest);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleContains (c.error); }, 5000));

        target->deepest.store (0);
        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            b->sendMessageInternal (tuples[(size_t) c.depth - 2], true);
        });
        EXPECT_EQ (target->deepest.load(), c.depth);
    }
}

// A send and a reset made on the audio thread out of realtime mode are handed over together at
// the next tick: the targets hear them in the order the script made them, so they end on the
// last one's values whichever came first.
TEST_F (ScriptBroadcasterTest, ASendAndAResetHandedOverTogetherArriveInTheOrderTheyWereMade)
{
    struct Case
    {
        const char* order;
        std::vector<int> sends; // 0 stands for a reset
        const char* endsOn;
    };

    const Case cases[] = {
        { "a send, then a reset", { 5, 0 }, "1" },
        { "a reset, then a send", { 0, 5 }, "5" },
        { "a send, a reset, then a send", { 5, 0, 6 }, "6" },
        { "a reset, a send, then a reset", { 0, 5, 0 }, "1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);
        ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: {v: 1}});\n"
                          "Globals.b.addListener(0, \"logs\", function(v) { Globals.log.push(v); });")
                         .wasOk());
        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        eval (*script, "Globals.log = []");

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();

            for (auto v : c.sends)
            {
                if (v == 0)
                    b->reset();
                else
                    b->sendMessageInternal (v, false);
            }
        });

        // the tick that queued the first job queued the others with it, so the drain comes after all
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return logSize() > 0; }, 5000));
        drainScriptingThread();
        EXPECT_EQ (juce::JSON::toString (eval (*script, "Globals.log[Globals.log.length - 1]"), true), juce::String (c.endsOn)) << log();
    }
}

// A delayed send ticks on the message thread while the script's thread, under the script lock,
// lets go of its broadcaster: the release does not wait for the tick, which waits for that lock,
// and a broadcaster gone by then hears nothing of it; one still there hears the value sent.
TEST_F (ScriptBroadcasterTest, ABroadcasterLetGoOfWhileItsDelayedSendTicksHearsNothingOfItAfter)
{
    struct Case
    {
        bool letGo;
        const char* heard;
    };

    for (const auto& c : { Case { true, "[{\"x\": 1}]" }, Case { false, "[{\"x\": 1}, {\"x\": 2}]" } })
    {
        SCOPED_TRACE (c.letGo ? "let go of" : "kept");

        // the delayed value replaces an object, whose release the tick hands over too
        ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
                          "Globals.b.addListener(0, \"cb\", function(v) { Globals.log.push(v); });\n"
                          "Globals.b.sendMessage({x: 1}, true);")
                         .wasOk());
        ASSERT_FALSE (mc.getKillStateHandler().isAudioRunning());
        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        const juce::WeakReference<ScriptBroadcaster> weak (b);

        std::atomic<bool> locked { false }, done { false }, tickWaited { false }, goneAtOnce { false };

        std::thread scripting ([&] {
            {
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                locked = true;
                tickWaited = brindle::test::waitUntilAThreadWaitsAt (&mc.getScriptLock());

                if (c.letGo)
                {
                    evaluateWith (*script, {}, "Globals.b = undefined");
                    goneAtOnce = weak.get() == nullptr;
                }
            }

            done = true;
        });

        // sent once the script's thread holds the lock, so the tick comes to wait for it
        while (! locked.load())
            std::this_thread::yield();

        auto* x = new juce::DynamicObject();
        x->setProperty ("x", 2);
        b->sendMessageWithDelay (juce::var (x), 1);

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 60000));
        scripting.join();
        drainScriptingThread();

        EXPECT_TRUE (tickWaited.load()) << "the tick waited for the script lock";
        EXPECT_EQ (goneAtOnce.load(), c.letGo);
        EXPECT_EQ (log(), juce::String (c.heard));
    }
}

// A module source of a broadcaster that delivers synchronously sends on the message thread as the
// module's attribute changes, while the scripting thread runs callbacks that write what the target
// writes: each run of script code must be whole beside the other's, and every change arrives, the
// last one last.
TEST_F (ScriptBroadcasterSourceThreadTest, SynchronousModuleSendsOnTheMessageThreadRunBesideTheScriptingThreadsCallbacksWhole)
{
    script->getSnippet (JavascriptMasterEffect::onInit)
        ->replaceAllContent ("Globals.w = [0, 0]; Globals.torn = 0; Globals.last = 0; Globals.calls = 0;\n"
                             "function pair(v) { var w = Globals.w; if (w[0] != -w[1]) Globals.torn++; Globals.w = [v, -v]; }\n"
                             "function poke() { for (var i = 0; i < 20; ++i) pair(i); }\n"
                             "Globals.b = Engine.createBroadcaster({id: \"m\", args: [\"p\", \"id\", \"v\"]});\n"
                             "Globals.b.setForceSynchronousExecution(true);\n"
                             "Globals.b.attachToModuleParameter(\"gain1\", \"Gain\", \"src\");\n"
                             "Globals.b.addListener(0, \"t\", function(p, id, v) { pair(v); Globals.last = v; Globals.calls++; });");
    ASSERT_TRUE (compile (*script).r.wasOk());
    auto* b = broadcaster();
    ASSERT_NE (b, nullptr);

    std::atomic<bool> done { false };
    std::atomic<int> pokes { 0 };
    auto& pool = JavascriptThreadPool::getOrCreate (mc);

    // one callback at a time, each queued once the one before ran
    std::thread scripting ([&] {
        for (int queued = 0; ! done.load(); ++queued)
        {
            pool.addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, script, [&pokes] (JavascriptProcessor* jp) {
                auto r = juce::Result::ok();
                jp->getScriptEngine()->evaluate ("poke()", &r);
                pokes.fetch_add (1);
                return r;
            });

            while (pokes.load() <= queued && ! done.load())
                std::this_thread::yield();
        }
    });

    constexpr int numChanges = 200;
    const int counted = b->getMessageCounter();

    for (int i = 1; i <= numChanges; ++i)
    {
        gain->setAttribute (norvo::GainEffect::Gain, -0.25f * (float) i, juce::sendNotificationAsync);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return b->getMessageCounter() >= counted + i; }, 5000));
    }

    done.store (true);
    scripting.join();
    drainScriptingThread();

    EXPECT_EQ ((int) global ("torn"), 0);
    EXPECT_EQ ((int) global ("calls"), numChanges + 1);
    EXPECT_EQ ((double) global ("last"), -0.25 * numChanges);
}
} // namespace
} // namespace norvo::test
