#include "engine/core/processors/ProcessorHelpers.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SlowBuilds.h"
#include "tests/support/ThreadAsleep.h"

#include <atomic>
#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// A stored script and the value of its knob; the onInit loop keeps the script's compilation busy.
struct StoredScript
{
    const char* name;
    double knobValue;
};

juce::String busyOnInit (const char* name)
{
    return juce::String ("const var K = Content.addKnob(\"K\", 0, 0);\nGlobals.restored = \"") + name
           + "\";\nvar busy = 0;\nfor (i = 0; i < 30000; i++)\n\tbusy = busy + i;\n";
}

class RestoredWhileCompilingTest : public ContentTest
{
protected:
    // A module's state with that script, compiled, and its knob at that value.
    juce::ValueTree stateOf (const StoredScript& s)
    {
        auto& made = addScript ({ { CB::onInit, busyOnInit (s.name) } });
        eval (made, "K.setValue(" + juce::String (s.knobValue) + ")");
        return made.exportAsValueTree();
    }

    static void restoreInto (JavascriptMidiProcessor& module, const juce::ValueTree& state)
    {
        auto copy = state.createCopy();
        copy.setProperty ("ID", module.getId(), nullptr);
        module.restoreFromValueTree (copy);
    }

    // Host blocks run until every queued compilation ran and the last one's script said its name.
    bool compilationsLandedWith (const char* name)
    {
        return brindle::test::runMessageLoopUntil ([&] {
            renderHostBlock();
            return mc.getKillStateHandler().getNumOpenTickets() == 0 && global ("restored").toString() == name;
        },
                                                   20000);
    }

    void expectHolds (JavascriptMidiProcessor& module, const StoredScript& s)
    {
        EXPECT_EQ (module.getSnippet (CB::onInit)->getAllContent(), busyOnInit (s.name));
        EXPECT_EQ ((double) eval (module, "K.getValue()"), s.knobValue);
    }
};

// Two restores of one script module while the audio runs, so the first one's compilation is
// queued on the scripting thread, or runs there, while the second writes its script and values:
// the module ends with the second state's script and knob value, and so does a fresh module
// restored from what it saves. The second restore comes from the loading thread again or from
// another thread.
TEST_F (RestoredWhileCompilingTest, ASecondRestoreBesideTheFirstOnesCompilationLeavesTheSecondStateWhole)
{
    const StoredScript first { "A", 0.25 }, second { "B", 0.75 };
    const auto stateA = stateOf (first);
    const auto stateB = stateOf (second);

    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    for (const bool secondFromAnotherThread : { false, true })
    {
        SCOPED_TRACE (secondFromAnotherThread ? "the second restore on another thread" : "both on the loading thread");

        auto& module = addScript ({ { CB::onInit, "Globals.restored = \"none\";" } });
        ASSERT_TRUE (compilationsLandedWith ("none"));

        WorkerThread loading, other;
        loading.run ([&] { restoreInto (module, stateA); });
        (secondFromAnotherThread ? other : loading).run ([&] { restoreInto (module, stateB); });

        ASSERT_TRUE (compilationsLandedWith (second.name));
        expectHolds (module, second);

        auto& fresh = addScript ({ { CB::onInit, "Globals.restored = \"fresh\";" } });
        restoreInto (fresh, module.exportAsValueTree());
        ASSERT_TRUE (compilationsLandedWith (second.name));
        expectHolds (fresh, second);
    }
}

// An onInit with a knob K that names its state in the global of that name.
juce::String namedOnInit (const char* global, const char* name)
{
    return juce::String ("const var K = Content.addKnob(\"K\", 0, 0);\nGlobals.") + global + " = \"" + name + "\";\n";
}

// A script callback (a knob's, run on a host's thread, inside the script lock) restores one
// script module while another thread takes the locks a restore or a compilation takes for a
// second one: a compilation queued on the scripting thread, or a restore on a loading thread.
// The callback goes on to its restore only once that thread waits at the script lock. Both
// restores and the compilation end, the restored module holds its state, and so does a fresh
// module restored from what it saves.
TEST_F (RestoredWhileCompilingTest, ARestoreFromAScriptCallbackBesideACompilationOrARestoreOnAnotherThreadEnds)
{
    struct Case
    {
        const char* name;
        bool otherThreadCompiles; // else it restores, and then the module compiles
    };

    const Case cases[] = {
        { "beside a compilation on the scripting thread", true },
        { "beside a restore on another thread", false },
    };

    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        auto& target = addScript ({ { CB::onInit, namedOnInit ("target", "none") } });
        auto& other = addScript ({ { CB::onInit, namedOnInit ("other", "none") } });

        // The callback finds its module by id, which the earlier cases' modules share.
        target.setId (juce::String ("Restored ") + c.name);

        // The state the callback restores: another onInit text and the knob at 0.75.
        setCallbacks (target, { { CB::onInit, namedOnInit ("target", "restored") } });
        eval (target, "K.setValue(0.75)");
        const auto restoredState = target.exportAsValueTree();
        setCallbacks (target, { { CB::onInit, namedOnInit ("target", "none") } });
        eval (target, "K.setValue(0)");

        // What the other thread compiles, or restores and then compiles.
        setCallbacks (other, { { CB::onInit, namedOnInit ("other", "again") } });
        const auto otherState = other.exportAsValueTree();

        auto& caller = addScript ({ { CB::onInit, "const var Go = Content.addKnob(\"Go\", 0, 0);\nconst var target = Synth.getMidiProcessor(\""
                                                      + target.getId() + "\");\ninline function onGo(component, value)\n{\n"
                                                      + "\tTest.letTheOtherThreadIn();\n\ttarget.restoreState(\"" + valueTreeToStateText (restoredState)
                                                      + "\");\n}\nGo.setControlCallback(onGo);\n" } });

        std::thread besideThread;
        std::atomic<bool> otherThreadWaited { false }, besideDone { c.otherThreadCompiles }, callbackDone { false };

        auto* hook = new juce::DynamicObject();
        hook->setMethod ("letTheOtherThreadIn", [&] (const juce::var::NativeFunctionArgs&) {
            if (c.otherThreadCompiles)
                other.compileScript();
            else
                besideThread = std::thread ([&] {
                    restoreInto (other, otherState);
                    besideDone = true;
                });

            otherThreadWaited = brindle::test::waitUntilAThreadWaitsAt (&mc.getScriptLock());
            return juce::var();
        });

        caller.getScriptEngine()->registerNativeObject ("Test", juce::var (hook));

        {
            // Past the loop's cap: a hang shows as the watchdog's report once the joins wait.
            const brindle::test::DeadlockWatchdog watchdog ("a restore from a script callback beside another thread's restore or compilation",
                                                            std::chrono::seconds (90 * brindle::test::slowBuildScale));

            std::thread host ([&] {
                content (caller).controlCallback (component (caller, "Go"), 1.0, ValueSource::Interface);
                callbackDone = true;
            });

            const bool ended = brindle::test::runMessageLoopUntil ([&] {
                renderHostBlock();
                return callbackDone.load() && besideDone.load() && mc.getKillStateHandler().getNumOpenTickets() == 0
                       && global ("target").toString() == "restored" && global ("other").toString() == "again";
            },
                                                                   20000);
            host.join();

            if (besideThread.joinable())
                besideThread.join();

            ASSERT_TRUE (ended);
        }

        EXPECT_TRUE (otherThreadWaited.load());
        EXPECT_EQ (target.getSnippet (CB::onInit)->getAllContent(), namedOnInit ("target", "restored"));
        EXPECT_EQ ((double) eval (target, "K.getValue()"), 0.75);
        EXPECT_EQ (other.getSnippet (CB::onInit)->getAllContent(), namedOnInit ("other", "again"));

        auto& fresh = addScript ({ { CB::onInit, namedOnInit ("target", "fresh") } });
        restoreInto (fresh, target.exportAsValueTree());
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            renderHostBlock();
            return mc.getKillStateHandler().getNumOpenTickets() == 0 && global ("target").toString() == "restored";
        },
                                                         20000));
        EXPECT_EQ (fresh.getSnippet (CB::onInit)->getAllContent(), namedOnInit ("target", "restored"));
        EXPECT_EQ ((double) eval (fresh, "K.getValue()"), 0.75);
    }
}
} // namespace
} // namespace norvo::test
