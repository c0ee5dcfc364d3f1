#include "scripting/content/ScriptPanel.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "scripting/api/JavascriptThreadPool.h"
#include "norvoscript/interpreter/RootObject.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SlowBuilds.h"

#include <atomic>
#include <functional>
#include <map>
#include <cmath>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Panel = ScriptingApi::Content::ScriptPanel;

class PanelTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& init (const juce::String& script) { return addScript ({ { CB::onInit, script } }); }

    static Panel* panel (JavascriptMidiProcessor& p, const char* name) { return dynamic_cast<Panel*> (component (p, name)); }

    // Whether a task queued now ran on the scripting thread, after every task queued before it.
    bool reachScriptingThread (JavascriptMidiProcessor& p)
    {
        std::atomic<bool> reached { false };
        JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, &p, [&reached] (JavascriptProcessor*) {
            reached = true;
            return juce::Result::ok();
        });
        return brindle::test::runMessageLoopUntil ([&] { return reached.load(); }, 10000);
    }

    // Keeps the scripting thread inside a callback of its own until release is set (10 s at
    // most); whether the callback started.
    bool holdScriptingThread (JavascriptMidiProcessor& p, const std::atomic<bool>& release)
    {
        auto held = std::make_shared<std::atomic<bool>> (false);
        JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [held, &release] (JavascriptProcessor*) {
            held->store (true);
            const auto deadline = juce::Time::getMillisecondCounter() + 10000;

            while (! release.load() && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();

            return juce::Result::ok();
        });
        return brindle::test::runMessageLoopUntil ([held] { return held->load(); }, 10000);
    }
};

struct ChildLog : public ScriptingApi::Content::ScriptComponent::SubComponentListener
{
    void subComponentAdded (ScriptingApi::Content::ScriptComponent* c) override { log << "+" << c->getScriptObjectProperty (ContentKeys::text).toString() << " "; }
    void subComponentRemoved (ScriptingApi::Content::ScriptComponent*) override { log << "- "; }
    juce::String log;
};
} // namespace

// Defaults, popup data and popups, child panels and their notices.
TEST_F (PanelTest, PropertiesPopupsAndChildren)
{
    auto& p = init ("const a = Content.addPanel(\"A\", 4, 5);\nconst b = Content.addPanel(\"B\", 0, 0);\n"
                    "a.showAsPopup(false);\nb.showAsPopup(true);\nGlobals.aShown = a.isVisibleAsPopup();\n"
                    "Globals.bShown = b.isVisibleAsPopup();\n"
                    "a.setPopupData({\"x\": 1}, [1, 2, 3, 4]);\n");
    auto* a = panel (p, "A");
    ASSERT_NE (a, nullptr);
    EXPECT_EQ ((int) a->getScriptObjectProperty (ContentKeys::x), 4);
    EXPECT_EQ ((int) a->getScriptObjectProperty (ContentKeys::y), 5);
    EXPECT_EQ ((int) a->getScriptObjectProperty (ContentKeys::width), 100);
    EXPECT_EQ ((int) a->getScriptObjectProperty (ContentKeys::height), 50);
    EXPECT_FALSE ((bool) a->getScriptObjectProperty (ContentKeys::saveInPreset));
    EXPECT_EQ (a->getOptionsFor (ContentKeys::allowCallbacks).joinIntoString ("|"),
               "No Callbacks|Context Menu|Clicks Only|Clicks & Hover|Clicks, Hover & Dragging|All Callbacks");
    EXPECT_TRUE (a->isPropertyDeactivated (ContentKeys::linkedTo));

    EXPECT_FALSE ((bool) global ("aShown")) << "B's popup closed A's";
    EXPECT_TRUE ((bool) global ("bShown"));
    ASSERT_EQ (content (p).popupPanels.size(), 1);
    EXPECT_EQ (content (p).popupPanels[0].get(), component (p, "B"));
    EXPECT_EQ (a->getPopupArea(), juce::Rectangle<int> (1, 2, 3, 4));

    for (const auto& stored : { juce::var ("12"), juce::var ("hello") })
    {
        a->setValue (stored);
        const auto tree = a->exportAsValueTree();
        a->setValue (0);
        a->restoreFromValueTree (tree);
        EXPECT_TRUE (a->getValue().isString()) << stored.toString();
        EXPECT_EQ (a->getValue().toString(), stored.toString());
    }

    auto& bad = addScript ({});
    setCallbacks (bad, { { CB::onInit, "const c = Content.addPanel(\"C\", 0, 0);\nc.setPopupData({\"y\": 2}, [0, 0, 10]);\n" } });
    EXPECT_TRUE (compile (bad).r.getErrorMessage().contains ("Rectangle array needs 4 elements"));
    EXPECT_EQ (panel (bad, "C")->getPopupData().getProperty ("y", 0).toString(), "2") << "the data is stored before the area fails";

    ChildLog log;
    a->addSubComponentListener (&log);
    Panel::Ptr first = a->addChildPanel();
    Panel::Ptr second = a->addChildPanel();
    first->setScriptObjectProperty (ContentKeys::text, "one");
    second->setScriptObjectProperty (ContentKeys::text, "two");
    ASSERT_EQ (a->getChildPanels().size(), 2);
    EXPECT_EQ (a->getChildPanels()[0], first.get());
    EXPECT_TRUE (first->isChildPanel());
    EXPECT_EQ (first->getParentPanel(), a);
    EXPECT_EQ ((int) first->getScriptObjectProperty (ContentKeys::x), 4);

    // A child taken off before its addition was told is told neither; one told is told its removal.
    EXPECT_TRUE (first->removeFromParent());
    EXPECT_FALSE (first->removeFromParent()) << "a second removal";
    EXPECT_EQ (a->getChildPanels().size(), 1);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log.log.contains ("+"); }));
    EXPECT_EQ (log.log, "+two ");
    EXPECT_TRUE (second->removeFromParent());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log.log.contains ("-"); }));
    EXPECT_EQ (log.log, "+two - ");
    a->removeSubComponentListener (&log);
}

// The timer keeps its interval across a suspension; the loading callback follows the preload
// state; a recompile clears every callback but the file drop.
TEST_F (PanelTest, TimerLoadingAndClearedCallbacks)
{
    auto& p = init ("Globals.ticks = 0;\nGlobals.loading = [];\nconst t = Content.addPanel(\"T\", 0, 0);\n"
                    "t.setTimerCallback(function() { Globals.ticks++; });\n"
                    "t.setLoadingCallback(function(isLoading) { Globals.loading.push(isLoading); });\n"
                    "t.setMouseCallback(function(event) {});\n"
                    "t.setFileDropCallback(\"Drop Only\", \"*.wav;*.aif\", function(f) {});\n");
    auto* t = panel (p, "T");
    ASSERT_NE (t, nullptr);

    t->suspendPanelTimers (true);
    t->startTimer (50);
    EXPECT_FALSE (t->isTimerRunning());
    t->suspendPanelTimers (false);
    EXPECT_TRUE (t->isTimerRunning());
    EXPECT_EQ (t->getTimerInterval(), 50);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("ticks") >= 2; }, 3000));

    mc.getSampleManager().setPreloadFlag();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("loading").size() >= 1; }));
    mc.getSampleManager().clearPreloadFlag();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("loading").size() >= 2; }));
    EXPECT_TRUE ((bool) global ("loading")[0]);
    EXPECT_FALSE ((bool) global ("loading")[1]);

    EXPECT_EQ (t->getFileDropLevel(), "Drop Only");
    EXPECT_EQ (t->getFileDropExtensions(), "*.wav;*.aif");

    t->preRecompileCallback();
    content (p).clearComponentCallbacks();
    EXPECT_EQ (t->getTimerCallback(), nullptr);
    EXPECT_EQ (t->getLoadingCallback(), nullptr);
    EXPECT_EQ (t->getMouseCallback(), nullptr);
    EXPECT_NE (t->getFileDropCallback(), nullptr) << "the file drop survives a recompile";
    EXPECT_FALSE (t->isTimerRunning());
}

// The debugger lists only what a panel has, in a fixed order, and what it lists follows the panel.
TEST_F (PanelTest, DebuggerEntriesFollowWhatThePanelHas)
{
    auto& p = init ("const e = Content.addPanel(\"E\", 0, 0);\nconst f = Content.addPanel(\"F\", 0, 0);\n"
                    "f.data.gain = 0.5;\nconst child = f.addChildPanel();\n"
                    "f.setPaintRoutine(function(g) {});\n"
                    "f.setLoadingCallback(function(isLoading) {});\n"
                    "f.setTimerCallback(function() {});\n");
    auto* e = panel (p, "E");
    auto* f = panel (p, "F");
    ASSERT_NE (e, nullptr);
    ASSERT_NE (f, nullptr);

    EXPECT_EQ (e->getNumChildElements(), 0) << "nothing set, nothing listed";
    EXPECT_EQ (e->getChildElement (0), nullptr);

    ASSERT_EQ (f->getNumChildElements(), 5);
    EXPECT_EQ (f->getChildElement (0)->getNameText(), "%PARENT%.data");
    EXPECT_EQ (f->getChildElement (1)->getNameText(), "%PARENT%.childPanels");
    EXPECT_EQ (f->getChildElement (2)->getNameText(), "%PARENT%.paintRoutine");
    EXPECT_EQ (f->getChildElement (3)->getTypeNumber(), 5) << "the timer callback comes before the loading one";
    EXPECT_EQ (f->getChildElement (4)->getTypeNumber(), 5);

    auto data = f->getChildElement (0);
    ASSERT_EQ (data->getNumChildElements(), 1);
    EXPECT_EQ (data->getChildElement (0)->getValueText(), "0.5");
    auto children = f->getChildElement (1);
    EXPECT_EQ (children->getNumChildElements(), 1);

    ASSERT_TRUE (f->getChildPanels()[0]->removeFromParent());
    ASSERT_EQ (f->getNumChildElements(), 4) << "asked again, the list is made again";
    EXPECT_EQ (f->getChildElement (1)->getNameText(), "%PARENT%.paintRoutine");
}

// The debugger lists and reads a panel's entries on the message thread while the script's thread
// swaps its paint routine and adds and takes off children, and lists the panel's entries too.
// Every read finds the routine set or gone and the children a whole list; once the script ends,
// the last routine it set is the one listed.
TEST_F (PanelTest, DebuggerEntriesAreReadWhileTheScriptChangesThePanel)
{
    auto& p = init ("const f = Content.addPanel(\"F\", 0, 0);\n"
                    "f.data.gain = 0.5;\n"
                    "const kids = [];\n"
                    "const last = function(g) { g.fillAll(0xFF112233); };\n"
                    "f.setPaintRoutine(function(g) {});\n");
    auto* f = panel (p, "F");
    ASSERT_NE (f, nullptr);

    std::atomic<bool> done { false };
    std::atomic<int> scriptListed { 0 };
    std::thread script ([&] {
        for (int i = 0; i < 200; ++i)
        {
            {
                const juce::ScopedLock sl (mc.getScriptLock());
                eval (p, i % 2 == 0 ? "f.setPaintRoutine(function(g) {})" : "f.setImage(\"\", 0, 0)");
                eval (p, i % 2 == 0 ? "kids.push(f.addChildPanel())" : "kids.pop().removeFromParent()");
            }

            scriptListed += f->getNumChildElements() > 0 ? 1 : 0;
        }

        const juce::ScopedLock sl (mc.getScriptLock());
        eval (p, "f.setPaintRoutine(last)");
        done = true;
    });

    int badReads = 0;
    const bool ended = brindle::test::runMessageLoopUntil (
        [&] {
            const int n = f->getNumChildElements();

            for (int i = 0; i < n + 1; ++i)
                if (auto entry = f->getChildElement (i))
                {
                    const auto name = entry->getNameText();
                    const auto v = dynamic_cast<DebugInformation&> (*entry).getValue();

                    if (name == "%PARENT%.paintRoutine" && ! (v.isVoid() || v.isObject()))
                        ++badReads;

                    if (name == "%PARENT%.childPanels" && ! v.isArray())
                        ++badReads;
                }

            return done.load();
        },
        20000);
    script.join();
    ASSERT_TRUE (ended);
    EXPECT_EQ (badReads, 0);
    EXPECT_EQ (scriptListed.load(), 200) << "the data entry is listed on the script's thread too";

    ASSERT_EQ (f->getNumChildElements(), 2) << "the data and the last paint routine";
    EXPECT_EQ (f->getChildElement (1)->getNameText(), "%PARENT%.paintRoutine");
    EXPECT_TRUE (dynamic_cast<DebugInformation&> (*f->getChildElement (1)).getValue() == eval (p, "last"));
}

// The message thread hears of each child panel the script adds on its own thread and reads
// there, as a panel's view does, that it is a child panel.
TEST_F (PanelTest, AChildPanelAddedOnTheScriptsThreadIsAChildWhereItsAdditionArrives)
{
    struct ChildReads : public ScriptingApi::Content::ScriptComponent::SubComponentListener
    {
        void subComponentAdded (ScriptingApi::Content::ScriptComponent* c) override
        {
            auto* child = dynamic_cast<Panel*> (c);
            (child != nullptr && child->isChildPanel() ? children : others)++;
        }

        void subComponentRemoved (ScriptingApi::Content::ScriptComponent*) override {}
        int children = 0, others = 0;
    };

    auto& p = init ("const f = Content.addPanel(\"F\", 0, 0);\nconst kids = [];\n");
    auto* f = panel (p, "F");
    ASSERT_NE (f, nullptr);
    ChildReads reads;
    f->addSubComponentListener (&reads);
    constexpr int added = 100;

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < added; ++i)
        {
            const juce::ScopedLock sl (mc.getScriptLock());
            eval (p, "kids.push(f.addChildPanel())");
        }

        done = true;
    });

    const bool arrived = brindle::test::runMessageLoopUntil ([&] { return done.load() && reads.children + reads.others == added; }, 20000);
    script.join();
    f->removeSubComponentListener (&reads);
    ASSERT_TRUE (arrived) << reads.children << " children and " << reads.others << " others arrived";
    EXPECT_EQ (reads.others, 0) << "an addition arrived before its panel was a child";
}

// An audio-thread repaint only queues, allocating nothing once the thread has sent its first
// message; the message thread repaints at once.
TEST_F (PanelTest, RepaintFollowsTheCallingThread)
{
    auto& p = init ("const r = Content.addPanel(\"R\", 0, 0);\n");
    auto* r = panel (p, "R");
    ASSERT_NE (r, nullptr);

    const int before = r->getNumRepaints();
    r->repaint();
    EXPECT_EQ (r->getNumRepaints(), before + 1) << "at once on the message thread";

    renderHostBlock();
    audio.run ([&] { r->repaint(); });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r->getNumRepaints() == before + 2; }));

    int allocations = -1;
    audio.run ([&] { allocations = countAllocations ([&] { r->repaint(); }); });
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (r->getNumRepaints(), before + 2) << "queued, not painted";
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r->getNumRepaints() == before + 3; }));
}

// A panel asked to repaint on the message thread while a script's thread keeps the script lock
// does not wait there for the lock: its paint runs on the scripting thread once the lock is free.
// The message loop stalled for as long as the script kept the lock, before.
TEST_F (PanelTest, ARepaintWhileAScriptKeepsTheLockPaintsOnceItIsFree)
{
    auto& p = init ("Globals.paints = 0;\nconst r = Content.addPanel(\"R\", 0, 0);\n"
                    "r.setPaintRoutine(function(g) { Globals.paints++; });\n");
    auto* r = panel (p, "R");
    ASSERT_NE (r, nullptr);
    r->repaint();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("paints") > 0; }));
    const int before = (int) global ("paints");

    std::atomic<bool> held { false }, release { false }, gaveUp { false };
    std::thread script ([&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        held = true;
        const auto deadline = juce::Time::getMillisecondCounter() + 5000u * (juce::uint32) brindle::test::waitCeilingScale;

        while (! release.load() && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();

        gaveUp = ! release.load();
    });

    while (! held.load())
        std::this_thread::yield();

    r->repaint();
    const bool returnedWhileKept = ! gaveUp.load();
    release = true;
    script.join();

    EXPECT_TRUE (returnedWhileKept) << "the repaint waited for the script's lock";
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("paints") == before + 1; }, 10000)) << (int) global ("paints");
}
} // namespace norvo::test

namespace norvo::test
{
// Numbers undo through the module's attribute, objects through the panel with its callback;
// cursors are looked up by name; a default that is no normal float resets to 0.
TEST_F (PanelTest, UndoableValuesAndCursor)
{
    auto& p = init ("Globals.calls = 0;\nconst u = Content.addPanel(\"U\", 0, 0);\n"
                    "u.setControlCallback(function(c, v) { Globals.calls++; });\n"
                    "u.setMouseCursor(\"WaitCursor\", 0, [0, 0]);\n");
    auto* u = panel (p, "U");
    ASSERT_NE (u, nullptr);
    EXPECT_EQ (u->getMouseCursor().defaultCursorType, 3);
    u->setMouseCursor ("NoSuchCursor");
    EXPECT_EQ (u->getMouseCursor().defaultCursorType, 2);

    for (const auto& [stored, expected] : { std::pair<double, double> { 0.5, 0.5 }, { 1.0e-40, 0.0 }, { std::nan (""), 0.0 }, { 1.0e300, 0.0 } })
    {
        u->setScriptObjectProperty (ContentKeys::defaultValue, stored);
        u->resetValueToDefault();
        EXPECT_EQ ((double) u->getValue(), expected) << stored;
    }

    auto* undo = mc.getControlUndoManager();
    undo->beginNewTransaction();
    u->setPanelValueWithUndo (0, 1);
    EXPECT_EQ ((double) u->getValue(), 1.0);
    undo->undo();
    EXPECT_EQ ((double) u->getValue(), 0.0);
    brindle::test::runMessageLoopFor (100);
    const int callsBefore = (int) global ("calls");

    juce::DynamicObject::Ptr next = new juce::DynamicObject();
    next->setProperty ("k", 2);
    undo->beginNewTransaction();
    u->setPanelValueWithUndo (juce::var (new juce::DynamicObject()), juce::var (next.get()));
    EXPECT_EQ ((int) u->getValue().getProperty ("k", 0), 2);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("calls") == callsBefore + 1; }));
    undo->undo();
    EXPECT_FALSE (u->getValue().hasProperty ("k"));
}
} // namespace norvo::test

namespace norvo::test
{
// Repaints asked for while a paint waits in the scripting pool join it: ten give one paint, and
// once it ran the next repaint paints again.
TEST_F (PanelTest, RepaintsWhileAPaintWaitsGiveOnePaint)
{
    auto& p = init ("Globals.paints = 0;\nconst r = Content.addPanel(\"R\", 0, 0);\n"
                    "r.setPaintRoutine(function(g) { Globals.paints++; });\n");
    auto* r = panel (p, "R");
    ASSERT_NE (r, nullptr);
    const auto paints = [this] { return (int) global ("paints"); };
    brindle::test::runMessageLoopFor (100);
    const int before = paints();

    // Asked for on the scripting thread, the paints queue behind the job that asks.
    renderHostBlock();
    JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [r] (JavascriptProcessor*) {
        for (int i = 0; i < 10; ++i)
            r->repaint();

        return juce::Result::ok();
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return paints() > before; }));
    brindle::test::runMessageLoopFor (150);
    EXPECT_EQ (paints(), before + 1);

    r->repaint();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return paints() == before + 2; })) << "the mark went with the paint";
}
} // namespace norvo::test

namespace norvo::test
{
// A view that held the last reference of a panel lets go of it on its own thread while the
// panel's paint waits on the scripting thread: the paint keeps its panel and runs whole, as the
// panel is never looked up there while it may go elsewhere. The panel is a child taken off its
// parent, so the paint finds it on its way out and runs no routine.
TEST_F (PanelTest, AQueuedPaintKeepsItsPanelWhenItsLastViewLetsGoMeanwhile)
{
    auto& p = init ("Globals.paints = 0;\nconst r = Content.addPanel(\"R\", 0, 0);\n"
                    "var child = r.addChildPanel();\n"
                    "child.setPaintRoutine(function(g) { Globals.paints++; });\n");
    auto* r = panel (p, "R");
    ASSERT_NE (r, nullptr);
    ASSERT_EQ (r->getChildPanels().size(), 1);
    Panel::Ptr view (r->getChildPanels().getFirst());
    execute (p, "child.removeFromParent();\nchild = undefined;", "0");

    // With audio running, the message thread's tasks wait for the scripting thread.
    renderHostBlock();
    const auto scriptingThreadReached = [&] { return reachScriptingThread (p); };
    ASSERT_TRUE (scriptingThreadReached());
    const int before = (int) global ("paints");

    std::atomic<bool> release { false };
    ASSERT_TRUE (holdScriptingThread (p, release));

    view->repaint();
    std::thread ([&view] { view = nullptr; }).join();
    release = true;

    ASSERT_TRUE (scriptingThreadReached());
    EXPECT_EQ ((int) global ("paints"), before) << "a child taken off its parent paints nothing";
}

// An external drag ends on the message thread: its finish function runs on the script's thread,
// never beside the script's other callbacks, with the panel as "this"; a panel the script let go
// of meanwhile, on another thread, hears nothing.
TEST_F (PanelTest, AnExternalDragsFinishRunsOnTheScriptsThreadAndOnlyForAPanelStillThere)
{
    auto& p = init ("const r = Content.addPanel(\"R\", 0, 0);\nr.set(\"text\", \"\");\n"
                    "var child = r.addChildPanel();\n"
                    "const var finished = function() { r.set(\"text\", r.get(\"text\") + (this == r ? \"R\" : \"child\")); };\n");
    auto* r = panel (p, "R");
    ASSERT_NE (r, nullptr);
    ASSERT_EQ (r->getChildPanels().size(), 1);
    Panel::Ptr child (r->getChildPanels().getFirst());
    const auto finishOfR = r->createExternalDragFinish (eval (p, "finished"));
    const auto finishOfChild = child->createExternalDragFinish (eval (p, "finished"));
    ASSERT_TRUE (finishOfR != nullptr && finishOfChild != nullptr);
    EXPECT_EQ (r->createExternalDragFinish (5), nullptr) << "no function, no finish";

    // Read without the script lock, which the held callback below keeps.
    const auto heard = [r] { return r->getScriptObjectProperty (ContentKeys::text).toString(); };

    // With audio running, the message thread's tasks wait for the scripting thread.
    renderHostBlock();
    const auto scriptingThreadReached = [&] { return reachScriptingThread (p); };
    ASSERT_TRUE (scriptingThreadReached());

    std::atomic<bool> release { false };
    ASSERT_TRUE (holdScriptingThread (p, release));

    finishOfR();
    EXPECT_EQ (heard(), "") << "the function ran beside the script's own callback";
    release = true;
    ASSERT_TRUE (scriptingThreadReached());
    EXPECT_EQ (heard(), "R");

    execute (p, "child.removeFromParent();\nchild = undefined;", "0");
    std::thread ([&child] { child = nullptr; }).join();
    finishOfChild();
    ASSERT_TRUE (scriptingThreadReached());
    EXPECT_EQ (heard(), "R") << "the panel that went heard its finish";
}

// A panel the script took off and let go of, whose last count a view lets go of on the message
// thread while the drag's finish reaches it on the script's thread: the finish finds it whole or
// gone, and hears nothing either way.
TEST_F (PanelTest, AnExternalDragsFinishFindsAPanelAViewLetsGoOfWholeOrGone)
{
    auto& p = init ("const r = Content.addPanel(\"R\", 0, 0);\nr.set(\"text\", \"\");\nvar child;\n"
                    "const var finished = function() { r.set(\"text\", r.get(\"text\") + \"x\"); };\n");
    auto* r = panel (p, "R");
    ASSERT_NE (r, nullptr);
    renderHostBlock();

    for (int round = 0; round < 200; ++round)
    {
        execute (p, "child = r.addChildPanel();", "0");
        ASSERT_EQ (r->getChildPanels().size(), 1);
        Panel::Ptr view (r->getChildPanels().getFirst());
        const auto finish = view->createExternalDragFinish (eval (p, "finished"));
        ASSERT_TRUE (finish != nullptr);
        execute (p, "child.removeFromParent();\nchild = undefined;", "0");

        finish();
        view = nullptr;
        ASSERT_TRUE (reachScriptingThread (p)) << "round " << round;
    }

    EXPECT_EQ (r->getScriptObjectProperty (ContentKeys::text).toString(), "") << "a panel taken off heard its finish";
}

// A grandchild whose parent the script took off and let go of, while a view holds that parent last
// and lets go of it on the message thread as the grandchild's drag finish or paint reaches the
// script's thread: neither reads the parent going there, and the grandchild, which the script no
// longer reaches, hears and paints nothing.
TEST_F (PanelTest, AGrandchildWhoseParentAViewLetsGoOfIsNotReachedAndReadsNothingOfIt)
{
    auto& p = init ("Globals.paints = 0;\nconst r = Content.addPanel(\"R\", 0, 0);\nr.set(\"text\", \"\");\n"
                    "var child;\nvar grandchild;\n"
                    "const var finished = function() { r.set(\"text\", r.get(\"text\") + \"x\"); };\n");
    auto* r = panel (p, "R");
    ASSERT_NE (r, nullptr);
    renderHostBlock();

    const std::pair<const char*, std::function<void (Panel&)>> reaches[] = {
        { "drag finish", [&] (Panel& g) { g.createExternalDragFinish (eval (p, "finished"))(); } },
        { "paint", [] (Panel& g) { g.repaint(); } },
    };

    for (const auto& [what, reach] : reaches)
    {
        for (int round = 0; round < 200; ++round)
        {
            execute (p, "child = r.addChildPanel();\ngrandchild = child.addChildPanel();\n"
                        "grandchild.setPaintRoutine(function(g) { Globals.paints++; });",
                     "0");
            ASSERT_EQ (r->getChildPanels().size(), 1);
            Panel::Ptr view (r->getChildPanels().getFirst());
            ASSERT_EQ (view->getChildPanels().size(), 1);
            Panel::Ptr grandchild (view->getChildPanels().getFirst());
            ASSERT_TRUE (reachScriptingThread (p)) << what << ", round " << round;
            const int paintsBefore = (int) global ("paints");
            execute (p, "child.removeFromParent();\nchild = undefined;\ngrandchild = undefined;", "0");

            // The script's thread takes the reach up as the view lets go.
            std::atomic<bool> release { false };
            ASSERT_TRUE (holdScriptingThread (p, release)) << what << ", round " << round;
            reach (*grandchild);
            grandchild = nullptr;
            release = true;
            view = nullptr;
            ASSERT_TRUE (reachScriptingThread (p)) << what << ", round " << round;
            ASSERT_EQ ((int) global ("paints"), paintsBefore) << what << ": a grandchild the script let go of painted, round " << round;
        }
    }

    EXPECT_EQ (r->getScriptObjectProperty (ContentKeys::text).toString(), "") << "a grandchild the script let go of heard its finish";
}

// The script sets the cursor on its thread while a view reads it on another: every record read
// is one the script set, never one half written, and the last one set is the one that stays.
TEST_F (PanelTest, ACursorSetOnOneThreadIsReadWholeOnAnother)
{
    auto& p = init ("const u = Content.addPanel(\"U\", 0, 0);\nu.setMouseCursor(\"WaitCursor\", 0, [0, 0]);\n");
    auto* u = panel (p, "U");
    ASSERT_NE (u, nullptr);
    constexpr int wait = 3, iBeam = 4;

    std::atomic<bool> done { false };
    std::thread setter ([&] {
        for (int i = 0; i < 4000; ++i)
            u->setMouseCursor (i % 2 == 0 ? "IBeamCursor" : "WaitCursor");

        u->setMouseCursor ("IBeamCursor");
        done.store (true);
    });

    int others = 0;

    while (! done.load())
        if (const auto type = u->getMouseCursor().defaultCursorType; type != wait && type != iBeam)
            ++others;

    setter.join();
    EXPECT_EQ (others, 0);
    EXPECT_EQ (u->getMouseCursor().defaultCursorType, iBeam);
}

// The engine's self-reference check walks what a panel holds for the script: its data object
// and its popup data.
TEST_F (PanelTest, TheSelfReferenceCheckFindsACycleThroughThePanelsData)
{
    using Check = NorvoJavascriptEngine::CyclicReferenceCheckBase;

    struct Quiet : public Check::Reporter
    {
        void showStatusMessage (const juce::String&) override {}
        void setProgress (double) override {}
        bool threadShouldExit() const override { return false; }
    };

    struct Case
    {
        const char* makeCycle;
        const char* breakCycle;
        const char* expected;
    };

    for (const auto& c : { Case { "a.data.self = a;", "a.data.self = 0;", "Reference: root.a -> root.a.data.self" },
                           Case { "a.setPopupData({ owner: a }, [0, 0, 10, 10]);", "a.setPopupData({}, [0, 0, 10, 10]);", "Reference: root.a -> root.a.popupData.owner" },
                           Case { "a.data.x = 1;", "", "" } })
    {
        auto& p = init (juce::String ("const a = Content.addPanel(\"A\", 0, 0);\n") + c.makeCycle + "\n");
        Quiet reporter;
        Check::CheckState state (reporter);
        auto* root = p.getScriptEngine()->getRootObject();
        root->prepareCycleCheck();
        root->checkOwnReferences (state, "root");
        EXPECT_EQ (state.cycleDescription, c.expected) << c.makeCycle;
        if (*c.breakCycle != 0)
            eval (p, c.breakCycle);
    }
}

// sendRepaintMessage runs the paint routine again, not only the views' repaint, at once; so does
// a panel's control callback once it ran, since a paint routine usually draws the value.
TEST_F (PanelTest, SendRepaintMessageAndTheControlCallbackRepaintThePanel)
{
    auto& p = init ("const a = Content.addPanel(\"A\", 0, 0);\na.setControlCallback(function(c, v) { Globals.seen = v; });\n");
    auto* a = panel (p, "A");
    ASSERT_NE (a, nullptr);

    const std::pair<const char*, bool> calls[] = { { "a.sendRepaintMessage()", true }, { "a.changed()", false } };

    for (const auto& [call, atOnce] : calls)
    {
        const int before = a->getNumRepaints();
        eval (p, call);

        if (atOnce)
            EXPECT_EQ (a->getNumRepaints(), before + 1) << call;
        else
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return a->getNumRepaints() > before && ! global ("seen").isVoid(); }, 1000)) << call;
    }
}

// A panel skips its paint while a parent hides it, so showing or hiding a component repaints
// the panels inside it, and only those, and only when the visibility changes.
TEST_F (PanelTest, AVisibilityChangeRepaintsThePanelsInside)
{
    auto& p = init ("const outer = Content.addPanel(\"Outer\", 0, 0);\nconst inner = Content.addPanel(\"Inner\", 0, 0);\n"
                    "inner.set(\"parentComponent\", \"Outer\");\nconst deep = Content.addPanel(\"Deep\", 0, 0);\n"
                    "deep.set(\"parentComponent\", \"Inner\");\nconst other = Content.addPanel(\"Other\", 0, 0);\n");
    const char* names[] = { "Outer", "Inner", "Deep", "Other" };
    std::map<juce::String, int> before;

    for (auto* n : names)
    {
        ASSERT_NE (panel (p, n), nullptr) << n;
        before[n] = panel (p, n)->getNumRepaints();
    }

    eval (p, "outer.set(\"visible\", false)");
    eval (p, "outer.set(\"visible\", true)");
    eval (p, "outer.set(\"visible\", 1)");

    const std::pair<const char*, int> expected[] = { { "Outer", 2 }, { "Inner", 2 }, { "Deep", 2 }, { "Other", 0 } };

    for (const auto& [n, count] : expected)
        EXPECT_EQ (panel (p, n)->getNumRepaints() - before[n], count) << n;
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
struct PaintRoutineLog : public Panel::AnimationListener
{
    void animationChanged() override {}
    void paintRoutineChanged() override { ++changes; }
    int changes = 0;
};
} // namespace

// A paint routine set while onInit runs is only kept; set later it paints once and the views
// hear of it. A value that is no function paints nothing, and the views hear that it is gone.
TEST_F (PanelTest, ANewPaintRoutinePaintsOnlyAfterOnInit)
{
    auto& p = init ("const a = Content.addPanel(\"A\", 0, 0);\n");
    auto* a = panel (p, "A");
    ASSERT_NE (a, nullptr);
    PaintRoutineLog log;
    a->addAnimationListener (&log);

    const struct
    {
        bool inOnInit;
        const char* routine;
        int repaints, changes;
    } cases[] = {
        { true, "function(g) {}", 0, 0 },
        { false, "function(g) {}", 1, 1 },
        { false, "5", 0, 1 },
    };

    for (const auto& c : cases)
    {
        const int repaintsBefore = a->getNumRepaints();
        const int changesBefore = log.changes;
        content (p).allowComponentCreation = c.inOnInit;
        eval (p, juce::String ("a.setPaintRoutine(") + c.routine + ")");
        EXPECT_EQ (a->getNumRepaints() - repaintsBefore, c.repaints) << c.routine << (c.inOnInit ? " in onInit" : "");
        EXPECT_EQ (log.changes - changesBefore, c.changes) << c.routine << (c.inOnInit ? " in onInit" : "");
    }

    content (p).allowComponentCreation = false;
    a->removeAnimationListener (&log);
}

// Only a function registers the panel for the loading state; anything else lets it go.
TEST_F (PanelTest, ALoadingCallbackThatIsNoFunctionStopsListeningToTheLoadingState)
{
    auto& p = init ("const a = Content.addPanel(\"A\", 0, 0);\n");
    auto* a = panel (p, "A");
    ASSERT_NE (a, nullptr);

    eval (p, "a.setLoadingCallback(function(isLoading) {})");
    EXPECT_TRUE (a->isListeningToPreload());
    eval (p, "a.setLoadingCallback(5)");
    EXPECT_FALSE (a->isListeningToPreload());
    EXPECT_TRUE (a->getLoadingCallback() == nullptr || a->getLoadingCallback()->isEmpty());
}

// The host starts its blocks on their own thread, without pause, each with a note whose callback
// reads a panel's data, while the message thread compiles the script again and again; the first
// compilation runs at once, as the audio runs not yet when it starts. A compilation clears the
// panel's data and replaces the engine the callback runs in: the host's blocks pass silent
// meanwhile, the first ones too. Once the compilations stopped a note reads the panel's value.
TEST_F (PanelTest, NotesReadingAPanelsDataWhileTheHostStartsAndTheScriptIsCompiledAgainReadItsValue)
{
    auto& p = addScript ({ { CB::onInit, "const var pnl = Content.addPanel(\"pnl\", 0, 0);\npnl.data.level = 0.25;\nreg seen = 0.0;\n" },
                           { CB::onNoteOn, onNoteOn ("seen = pnl.data.level;") } });

    std::atomic<bool> playing { true };
    std::thread host ([&] {
        juce::AudioSampleBuffer block (2, blockSize);
        juce::MidiBuffer midi;

        while (playing)
        {
            mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOn, 60, 90, 1, 10));
            block.clear();
            mc.processBlockInChunks (block, midi);
        }
    });

    for (int i = 0; i < 30; ++i)
    {
        const auto r = compile (p);
        EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    playing = false;
    host.join();

    eval (p, "seen = 0.0");
    mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOn, 60, 90, 1, 10));
    renderHostBlock();
    EXPECT_EQ ((double) eval (p, "seen"), 0.25);
}
} // namespace norvo::test
