#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/ReleasedWhileATickRuns.h"

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/modules/midi/MidiKeys.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/LinkedModule.h"
#include "scripting/api/ScriptComplexDataReferences.h"
#include "norvoscript/WeakCallbackHolder.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

class ModuleGoingElsewhereTest : public ScriptChainTest
{
};

// Waits for the condition, yielding; the ceiling is only for a thread that hangs.
bool eventually (const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000000 && ! condition(); ++i)
        std::this_thread::yield();

    return condition();
}

// A callback kept for a module is called on another thread (a click, a download's thread) while
// a builder deletes that module on its own: each call finds the module there or gone, never
// going, and a call once it is gone hands nothing over.
TEST_F (ModuleGoingElsewhereTest, ACallbackCalledElsewhereWhileItsModuleGoesFindsItThereOrGone)
{
    struct Case
    {
        const char* name;
        std::function<void (WeakCallbackHolder&)> call;
    };

    const Case cases[] = {
        { "queued", [] (WeakCallbackHolder& h) { EXPECT_TRUE (h.call (nullptr, 0).wasOk()); } },
        { "queued and waited for", [] (WeakCallbackHolder& h) { EXPECT_TRUE (h.callOnScriptThreadAndWait (nullptr, 0, [] { return true; }).wasOk()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& script = addScript ({ { CB::onInit, "function tick() {}" } });
        auto& doomed = addByType (MidiTypeIds::Transposer);
        const juce::WeakReference<Processor> weak (&doomed);

        // The hand-overs are counted and dropped: the test sees how many reached the handler.
        std::atomic<int> handedOver { 0 };
        script.getScriptEngine()->callbackTaskHandler = [&handedOver] (std::function<juce::Result()>, bool) { ++handedOver; };
        WeakCallbackHolder holder (&doomed, script.getScriptEngine(), eval (script, "tick"), 0);

        std::atomic<bool> calling { true };
        std::thread caller ([&] {
            while (calling.load())
                c.call (holder);
        });

        ASSERT_TRUE (eventually ([&] { return handedOver.load() > 0; })) << "the module is there: the calls reach the handler";
        std::thread builder ([&] { midiChain().getHandler()->remove (&doomed, true); });
        builder.join();
        calling = false;
        caller.join();

        ASSERT_TRUE (isDeleted (weak));
        const auto before = handedOver.load();
        c.call (holder);
        EXPECT_EQ (handedOver.load(), before) << "the module is gone: the call hands nothing over";
    }
}

// The engine's hand-over of a callback to the script's thread is called on another thread (a
// background task's end, a download's thread) while a builder deletes the script's own module:
// each hand-over finds the module there or gone, and one made once it is gone never runs.
TEST_F (ModuleGoingElsewhereTest, AHandOverToTheScriptsThreadMadeWhileItsModuleGoesElsewhereFindsItThereOrGone)
{
    auto& marker = addScript ({});
    auto& script = addScript ({});
    const juce::WeakReference<Processor> weak (&script);
    const auto handOver = script.getScriptEngine()->callbackTaskHandler;
    ASSERT_NE (handOver, nullptr);

    std::atomic<bool> ranWhileThere { false }, calling { true };
    std::thread caller ([&] {
        while (calling.load())
            handOver (
                [&] {
                    ranWhileThere = true;
                    return juce::Result::ok();
                },
                false);
    });

    ASSERT_TRUE (eventually ([&] { return ranWhileThere.load(); })) << "the module is there: its hand-overs run";
    std::thread builder ([&] { midiChain().getHandler()->remove (&script, true); });
    builder.join();
    calling = false;
    caller.join();
    // A task running on it when it was removed ends first: the module goes after it, on the pool's thread.
    ASSERT_TRUE (eventually ([&] { return isDeleted (weak); }));

    // The marker's task is queued behind it on the same level: once it ran, the one before had its turn.
    std::atomic<bool> ranWhenGone { false }, markerRan { false };
    std::thread late ([&] {
        handOver (
            [&] {
                ranWhenGone = true;
                return juce::Result::ok();
            },
            false);
        JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, &marker, [&] (JavascriptProcessor*) {
            markerRan = true;
            return juce::Result::ok();
        });
    });
    late.join();

    ASSERT_TRUE (eventually ([&] { return markerRan.load(); }));
    EXPECT_FALSE (ranWhenGone.load()) << "a hand-over for a module that is gone ran";
}

// A builder deletes a script module while the message thread's tick of its deferred timer runs
// the script's onTimer (held inside it): the tick ends whole, reading its module to the end, and
// the module goes after it.
TEST_F (ModuleGoingElsewhereTest, AScriptModuleDeletedElsewhereWhileItsDeferredTimerTicksLetsTheTickEndWhole)
{
    auto& script = addScript ({ { CB::onInit, "Globals.interval = 0;" },
                                { CB::onTimer, "function onTimer()\n{\nhold();\nGlobals.interval = Synth.getTimerInterval();\n}\n" } });
    const juce::WeakReference<Processor> weak (&script);
    ReleasedWhileATickRuns release;
    script.getScriptEngine()->registerNativeObject ("hold", juce::var::NativeFunction ([&release] (const juce::var::NativeFunctionArgs&) {
                                                        release.holdOnce();
                                                        return juce::var();
                                                    }));

    eval (script, "Synth.deferCallbacks(true)");
    eval (script, "Synth.startTimer(0.02)");
    release.startReleasing ([&] { midiChain().getHandler()->remove (&script, true); });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return release.hasReturned() && isDeleted (weak); }, 20000));
    EXPECT_TRUE (release.wasHeld()) << "the timer ticked";
    EXPECT_DOUBLE_EQ ((double) global ("interval"), 0.02) << "the tick read its module to the end";
}

// A data reference that goes on the script's thread while a builder deletes its module on its
// own leaves the module's table alone: the table goes with the module, which no longer holds
// the reference's listener.
TEST_F (ModuleGoingElsewhereTest, AReferenceGoingWhileItsModuleGoesElsewhereLeavesTheModulesDataAlone)
{
    auto& script = addScript ({});
    auto* slow = new TableHolderGoingSlowly (&mc);
    ASSERT_TRUE (midiChain().getHandler()->add (slow, nullptr));
    const juce::WeakReference<Processor> weak (slow);
    juce::var reference (new ScriptingObjects::ScriptTableData (&script, 0, slow));
    ASSERT_TRUE (dynamic_cast<ScriptingObjects::ScriptTableData*> (reference.getObject())->objectExists());

    ASSERT_TRUE (TableHolderGoingSlowly::whileDeletedElsewhere (
        slow, [&] { midiChain().getHandler()->remove (slow, true); }, [&] { reference = juce::var(); }));
    EXPECT_TRUE (isDeleted (weak));
}

// Whether a data reference's data is there is asked on another thread (the audio thread's
// callback, the debugger) while a builder deletes the reference's module on its own: each answer
// finds the module there or gone, and once it is gone the data is gone too.
TEST_F (ModuleGoingElsewhereTest, AReferenceAskedForItsDataWhileItsModuleGoesElsewhereFindsItThereOrGone)
{
    using Reference = ScriptingObjects::ScriptTableData;

    struct Case
    {
        const char* name;
        std::function<bool (const Reference&)> isThere;
    };

    const Case cases[] = {
        { "objectExists", [] (const Reference& r) { return r.objectExists(); } },
        { "objectDeleted", [] (const Reference& r) { return ! r.objectDeleted(); } },
        { "getData", [] (const Reference& r) { return r.getData<ComplexDataUIBase>() != nullptr; } },
    };

    auto& script = addScript ({});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* slow = new TableHolderGoingSlowly (&mc);
        ASSERT_TRUE (midiChain().getHandler()->add (slow, nullptr));
        const juce::WeakReference<Processor> weak (slow);
        const juce::var reference (new Reference (&script, 0, slow));
        const auto& r = *dynamic_cast<Reference*> (reference.getObject());
        ASSERT_TRUE (c.isThere (r));

        const auto remove = [&] { midiChain().getHandler()->remove (slow, true); };
        const auto askWhileItGoes = [&] {
            while (! isDeleted (weak))
                c.isThere (r);
        };

        ASSERT_TRUE (TableHolderGoingSlowly::whileDeletedElsewhere (slow, remove, askWhileItGoes));

        EXPECT_FALSE (c.isThere (r)) << "the data went with its module";
    }
}

// A script object whose last reference a realtime callback lets go of goes on the audio thread:
// its link leaves the gate's list there without the gate's lock, so it goes while another thread
// holds the gate, and a retire afterwards still reaches the module's other links.
TEST_F (ModuleGoingElsewhereTest, ALinkGoingOnAnAudioThreadWaitsNotForTheGate)
{
    auto* factory = mc.chain->getMidiProcessorChain().getFactoryType();
    std::unique_ptr<Processor> owned (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::ScriptProcessor), "Linked"));
    auto going = std::make_unique<ScriptingObjects::LinkedModule>();
    going->set (owned.get());
    ScriptingObjects::LinkedModule staying;
    staying.set (owned.get());

    std::atomic<bool> held { false }, gone { false };
    std::thread audioThread ([&] {
        mc.getKillStateHandler().registerAudioThread();
        eventually ([&] { return held.load(); });
        going.reset();
        gone = true;
    });

    bool goneWhileHeld = false;
    ModuleJobGate::whileNoJobLooksUp ([&] {
        held = true;
        goneWhileHeld = eventually ([&] { return gone.load(); });
    });
    audioThread.join();
    EXPECT_TRUE (goneWhileHeld) << "the link's end waited on the audio thread for the gate";

    {
        const ScriptingObjects::LinkedModule::Use use (staying, true);
        EXPECT_EQ (use.get(), owned.get());
    }

    ModuleJobGate::retire (std::move (owned));
    const ScriptingObjects::LinkedModule::Use use (staying, true);
    EXPECT_EQ (use.get(), nullptr) << "the retire missed the link that stayed";
}
} // namespace
} // namespace norvo::test
