#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/data/SliderPackData.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <utility>

namespace norvo::test
{
namespace
{
// Every call of the step's function, in order: whether it undid, the value of "this" and the
// thread it ran on (Threads constants); onInit notes its own thread too.
const char* const recordingStep = "Globals.log = [];\nGlobals.initThread = Threads.getCurrentThread();\n"
                                  "const var step = function(isUndo) { Globals.log.push([isUndo, this.v, Threads.getCurrentThread()]); };\n";

class ScriptUndoTest : public ScriptChainTest
{
protected:
    ScriptUndoTest() { mc.prepareToPlay (44100.0, 512); }

    JavascriptMidiProcessor& interfaceWith (const juce::String& onInit)
    {
        auto& p = addCompiledInterface (mc.chain->getMidiProcessorChain(), juce::String (recordingStep) + onInit);

        // The audio runs, so the message thread queues its script work as a host's would.
        renderHostBlock();
        EXPECT_TRUE (mc.getKillStateHandler().isAudioRunning());
        return p;
    }

    juce::String log() { return juce::JSON::toString (global ("log"), true); }

    // An expected log, with "init" standing for the thread that ran onInit.
    juce::String expected (const char* text) { return juce::String (text).replace ("init", global ("initThread").toString()); }

    bool logReaches (int numCalls)
    {
        return brindle::test::runMessageLoopUntil ([&] { return global ("log").size() >= numCalls; }, 5000);
    }

    juce::UndoManager& history() { return *mc.getControlUndoManager(); }
};

TEST_F (ScriptUndoTest, AStepPerformedInOnInitRunsAtOnceWithFalseAndIsRecorded)
{
    interfaceWith ("Globals.result = Engine.performUndoAction({ v: 7 }, step);");

    EXPECT_TRUE ((bool) global ("result"));
    EXPECT_EQ (log(), expected ("[[false, 7, init]]")) << "on the thread that runs onInit, before it goes on";
    EXPECT_TRUE (history().canUndo());
}

TEST_F (ScriptUndoTest, UndoOnTheMessageThreadReturnsFirstThenRunsWithTrueOnTheScriptingThread)
{
    interfaceWith ("Engine.performUndoAction({ v: 7 }, step);");

    {
        // The scripting thread runs script work under the script lock: held here, the queued
        // function cannot run before the undo has returned, however soon that thread wakes.
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        ASSERT_TRUE (ScopedControlUndo (mc)->undo());
        EXPECT_EQ (global ("log").size(), 1) << "the function waits for the scripting thread";
    }

    ASSERT_TRUE (logReaches (2));
    EXPECT_EQ (log(), expected ("[[false, 7, init], [true, 7, 1]]"));
    EXPECT_TRUE (history().canRedo());

    ASSERT_TRUE (ScopedControlUndo (mc)->redo());
    ASSERT_TRUE (logReaches (3));
    EXPECT_EQ (global ("log")[2][0], juce::var (false));
}

TEST_F (ScriptUndoTest, AnUndoOnAnAudioThreadIsQueuedAndRunsOnTheScriptingThread)
{
    interfaceWith ("Engine.performUndoAction({ v: 3 }, step);");

    bool undone = false;
    audio.run ([&] { undone = history().undo(); });

    EXPECT_TRUE (undone);
    ASSERT_TRUE (logReaches (2)) << "the step the history counts as undone also runs";
    EXPECT_EQ (log(), expected ("[[false, 3, init], [true, 3, 1]]"));
}

TEST_F (ScriptUndoTest, AStepPerformedOnAnAudioThreadIsRecordedAndRunLater)
{
    auto& p = interfaceWith ("");

    audio.run ([&] { EXPECT_TRUE (p.getScriptEngine()->execute ("Globals.result = Engine.performUndoAction({ v: 5 }, step);").wasOk()); });

    EXPECT_TRUE ((bool) global ("result"));
    ASSERT_TRUE (logReaches (1));
    EXPECT_EQ (log(), expected ("[[false, 5, 1]]"));
    EXPECT_TRUE (history().canUndo());
}

// A note callback asks for undoable writes on the audio thread. The history is the message
// thread's and the scripts': the audio thread allocates nothing and records nothing there, while
// the write itself lands at once, as the script reads it back in the same callback.
TEST_F (ScriptUndoTest, UndoableWritesFromANoteCallbackLandAtOnceAndLeaveTheHistoryAlone)
{
    const NoteCallbackWrite cases[] = {
        { "a data reference's value", "pack.setValueWithUndo(0, n);", "pack.getValue(0)" },
        { "a data reference's values", "pack.setAllValuesWithUndo(n);", "pack.getValue(3)" },
        { "an undoable assign", "pack.setAssignIsUndoable(true); pack[2] = n;", "pack.getValue(2)" },
    };

    auto& p = interfaceWith ("const var pack = Engine.createAndRegisterSliderPackData(0);\n"
                             "pack.setRange(0, 127, 1);\n"
                             "Globals.seen = -1;\n");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setNoteCallbackWriting (p, c);
        ASSERT_EQ (dynamic_cast<SliderPackData*> (p.getExternalData().getDataObject (ComplexDataType::SliderPack, 0))->getUndoManager(), mc.getUndoManager());

        // A first note sets up what the audio thread keeps from then on.
        renderNoteCountingAllocations (60);
        ScopedUndo (mc.getUndoManager())->clearUndoHistory();
        ScopedControlUndo (mc)->clearUndoHistory();

        EXPECT_EQ (renderNoteCountingAllocations (64), 0);
        EXPECT_EQ ((int) global ("seen"), 64) << "the callback read its own write";
        EXPECT_EQ ((int) eval (p, c.read), 64);
        EXPECT_FALSE (ScopedUndo (mc.getUndoManager())->canUndo());
        EXPECT_FALSE (ScopedControlUndo (mc)->canUndo());
    }
}

// A note callback's own step: the audio thread only hands it over, in room made up front, and
// the message thread puts it into the history, whose step then runs on the scripting thread.
TEST_F (ScriptUndoTest, AStepAskedForInANoteCallbackAllocatesNothingThereAndIsRecordedLater)
{
    auto& p = interfaceWith ("const var stepThis = { v: 4 };\n");
    setCallbacks (p, { { JavascriptMidiProcessor::Callback::onNoteOn, "function onNoteOn()\n{\n    Engine.performUndoAction(stepThis, step);\n}\n" } });
    ASSERT_TRUE (compile (p).r.wasOk());

    // A first note sets up what the audio thread keeps from then on.
    renderNoteCountingAllocations (60);
    ASSERT_TRUE (logReaches (1));

    EXPECT_EQ (renderNoteCountingAllocations (62), 0);

    ASSERT_TRUE (logReaches (2));
    EXPECT_EQ (log(), expected ("[[false, 4, 1], [false, 4, 1]]"));
    EXPECT_TRUE (history().canUndo());
    ASSERT_TRUE (ScopedControlUndo (mc)->undo());
    ASSERT_TRUE (logReaches (3));
    EXPECT_EQ (global ("log")[2][0], juce::var (true));
}

TEST_F (ScriptUndoTest, EngineUndoAndRedoArePostedToTheMessageThread)
{
    auto& p = interfaceWith ("Engine.performUndoAction({ v: 1 }, step);\n"
                             "Engine.performUndoAction({ v: 2 }, step);");

    // Both steps are in one transaction: one undo takes them back, the latest first.
    execute (p, "Engine.undo();", "0");
    EXPECT_EQ (global ("log").size(), 2) << "the history has not changed when undo returns";
    EXPECT_FALSE (history().canRedo());

    ASSERT_TRUE (logReaches (4));
    EXPECT_EQ (log(), expected ("[[false, 1, init], [false, 2, init], [true, 2, 1], [true, 1, 1]]"));

    execute (p, "Engine.redo();", "0");
    ASSERT_TRUE (logReaches (6));
    EXPECT_EQ (juce::JSON::toString (eval (p, "[Globals.log[4][1], Globals.log[5][1], Globals.log[5][0]]"), true), "[1, 2, false]");
}

TEST_F (ScriptUndoTest, ADeferredUndoOfADeletedModuleDoesNothing)
{
    auto& p = interfaceWith ("Engine.performUndoAction({ v: 1 }, step);");

    execute (p, "Engine.undo();", "0");
    mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
    brindle::test::runMessageLoopFor (300);

    EXPECT_TRUE (history().canUndo()) << "the posted job found no module and left the history";
}

// A control change of the interface: it counts how many of its kind stand performed.
struct CountingStep : public juce::UndoableAction
{
    explicit CountingStep (std::atomic<int>& c) : count (c) {}
    bool perform() override { return ++count, true; }
    bool undo() override { return --count, true; }

    std::atomic<int>& count;
};

// The scripting thread puts steps into the history while the message thread adds control
// changes and begins transactions: every step of either kind is kept and undone.
TEST_F (ScriptUndoTest, ScriptStepsAndControlChangesFromTwoThreadsAllLandInTheHistory)
{
    constexpr int numSteps = 200;
    auto& p = interfaceWith ("Globals.undone = 0;\n"
                             "const var countUndo = function(isUndo) { if (isUndo) Globals.undone++; };\n");

    JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [] (JavascriptProcessor* jp) {
        return jp->getScriptEngine()->execute ("for (i = 0; i < " + juce::String (numSteps) + "; i++) Engine.performUndoAction({}, countUndo);\nGlobals.performed = true;");
    });

    // Control changes go on until the script has done all its steps.
    std::atomic<int> controls { 0 };
    int numControls = 0;

    for (; numControls < 10 * numSteps && (numControls < numSteps || ! (bool) global ("performed")); ++numControls)
    {
        mc.beginUndoTransaction();
        ScopedControlUndo (mc)->perform (new CountingStep (controls));
    }

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("performed"); }, 10000));
    EXPECT_EQ (controls.load(), numControls);

    while (ScopedControlUndo (mc)->canUndo())
        ASSERT_TRUE (ScopedControlUndo (mc)->undo());

    EXPECT_EQ (controls.load(), 0);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("undone") == numSteps; }, 10000)) << (int) global ("undone");
}

// A script writes one pack with undo on the scripting thread while the message thread edits
// another, a transaction to each edit as a pack's gesture begins one; both go into the
// instance's history, which the pack's editor and the test step through under its lock. Every write lands once, and stepping through the history afterwards
// takes the values back and puts them again in the order they came.
TEST_F (ScriptUndoTest, PackWritesOfAScriptAndPackEditsFromTwoThreadsLandOnceAndStepInOrder)
{
    constexpr int numWrites = 200;
    auto& p = interfaceWith ("const var edited = Engine.createAndRegisterSliderPackData(0);\n"
                             "const var written = Engine.createAndRegisterSliderPackData(1);\n"
                             "edited.setRange(0, 10000, 1);\nwritten.setRange(0, 10000, 1);\n");

    auto* edited = dynamic_cast<SliderPackData*> (p.getExternalData().getDataObject (ComplexDataType::SliderPack, 0));
    auto* written = dynamic_cast<SliderPackData*> (p.getExternalData().getDataObject (ComplexDataType::SliderPack, 1));
    ASSERT_TRUE (edited != nullptr && written != nullptr);
    ASSERT_EQ (edited->getUndoManager(), mc.getUndoManager());
    ScopedUndo (mc.getUndoManager())->clearUndoHistory();
    const auto initial = std::make_pair (edited->getValue (0), written->getValue (0));

    JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [] (JavascriptProcessor* jp) {
        return jp->getScriptEngine()->execute ("for (i = 1; i <= " + juce::String (numWrites) + "; i++) written.setValueWithUndo(0, i);\nGlobals.written = true;");
    });

    // Edits go on until the script has written all its values.
    int lastEdit = 0;

    while (lastEdit < 10 * numWrites && (lastEdit < numWrites || ! (bool) global ("written")))
    {
        ++lastEdit;
        ScopedUndo (mc.getUndoManager())->beginNewTransaction();
        edited->setValue (0, (float) lastEdit, juce::dontSendNotification, true);
    }

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("written"); }, 10000));
    EXPECT_EQ (edited->getValue (0), (float) lastEdit);
    EXPECT_EQ (written->getValue (0), (float) numWrites);

    // A step only takes values back (or, redone, puts them again): the history kept their order.
    const auto stepAll = [&] (bool isUndo) {
        const ScopedUndo um (mc.getUndoManager());

        while (isUndo ? um->canUndo() : um->canRedo())
        {
            const auto before = std::make_pair (edited->getValue (0), written->getValue (0));
            ASSERT_TRUE (isUndo ? um->undo() : um->redo());
            const auto after = std::make_pair (edited->getValue (0), written->getValue (0));
            EXPECT_TRUE (isUndo ? (after.first <= before.first && after.second <= before.second)
                                : (after.first >= before.first && after.second >= before.second));
        }
    };

    stepAll (true);
    EXPECT_EQ (std::make_pair (edited->getValue (0), written->getValue (0)), initial);

    stepAll (false);
    EXPECT_EQ (std::make_pair (edited->getValue (0), written->getValue (0)), std::make_pair ((float) lastEdit, (float) numWrites));
}

TEST_F (ScriptUndoTest, ClearUndoHistoryEmptiesTheHistory)
{
    auto& p = interfaceWith ("Engine.performUndoAction({ v: 1 }, step);");
    ASSERT_TRUE (history().canUndo());

    execute (p, "Engine.clearUndoHistory();", "0");
    EXPECT_FALSE (history().canUndo());
    EXPECT_FALSE ((bool) eval (p, "Engine.performUndoAction({ v: 1 }, 5)")) << "a number is no step";
}

// An undo that runs the step on the scripting thread runs its function inside the history: the
// function can neither clear the history nor add a step to it there.
TEST_F (ScriptUndoTest, AStepUndoneInsideTheHistoryCanNeitherClearItNorAddToIt)
{
    auto& p = interfaceWith ("const var inner = function(isUndo) {\n"
                             "  if (!isUndo) return;\n"
                             "  Engine.clearUndoHistory();\n"
                             "  Globals.nested = Engine.performUndoAction({ v: 9 }, step);\n"
                             "};\n"
                             "Engine.performUndoAction({}, inner);");

    std::atomic<bool> undone { false };

    JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [this, &undone] (JavascriptProcessor* jp) {
        undone = ScopedControlUndo (mc)->undo();
        return jp->getScriptEngine()->execute ("Globals.done = true;");
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("done"); }, 5000));
    EXPECT_TRUE (undone.load());
    EXPECT_EQ (global ("nested"), juce::var (false)) << "a step performed during an undo is refused";
    EXPECT_EQ (log(), "[]") << "the refused step's function never ran";
    EXPECT_TRUE (history().canRedo()) << "the history was not cleared";
    EXPECT_FALSE (history().canUndo());
}

// A step whose function steps the history again while it is undone: the running step runs once
// and keeps its place in the history; a redo asked for from inside comes after it.
TEST_F (ScriptUndoTest, AStepThatStepsTheHistoryFromItsOwnUndoRunsOnceAndKeepsItsPlace)
{
    struct Case
    {
        const char* call;
        bool canUndo;
        bool canRedo;
    };

    for (const auto& c : std::vector<Case> { { "", false, true }, { "Engine.undo();", false, true }, { "Engine.redo();", true, false } })
    {
        SCOPED_TRACE (c.call);
        auto& p = interfaceWith (juce::String ("Globals.calls = 0;\n"
                                               "const var inner = function(isUndo) {\n"
                                               "  if (!isUndo) return;\n"
                                               "  Globals.calls += 1;\n  ")
                                 + c.call + "\n};");

        // Only this row's step is in the history: the interfaces of earlier rows recompile too.
        history().clearUndoHistory();
        ASSERT_TRUE ((bool) eval (p, "Engine.performUndoAction({}, inner)"));

        std::atomic<bool> undone { false };

        JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [this, &undone] (JavascriptProcessor* jp) {
            undone = ScopedControlUndo (mc)->undo();
            return jp->getScriptEngine()->execute ("Globals.done = true;");
        });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("done"); }, 5000));
        brindle::test::runMessageLoopFor (200);
        EXPECT_TRUE (undone.load());
        EXPECT_EQ ((int) global ("calls"), 1);
        EXPECT_EQ (history().canUndo(), c.canUndo);
        EXPECT_EQ (history().canRedo(), c.canRedo) << "the step lost its place in the history";

        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        mc.getGlobalVariableObject()->removeProperty ("done");
    }
}

} // namespace
} // namespace norvo::test
