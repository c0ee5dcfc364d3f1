#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/WorkerMessageLock.h"
#include "scripting/content/ScriptComponentEditState.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/ScriptTableListModel.h"
#include "scripting/content/ScriptedViewport.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/api/tests/CompilationWait.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace norvo::test
{
namespace
{
using Component = ScriptingApi::Content::ScriptComponent;

// What the message thread keeps of the component "C" of a script: a read it runs again and
// again while the script's thread recompiles and lets the component go, which answers whether
// it found what it must.
struct KeptReader
{
    const char* name;
    std::function<std::function<bool()> (MainController& mc, Component& c)> keep;
};

class ComponentsLetGoElsewhereTest : public PooledContentTest
{
protected:
    // A click on a table cell, as the view's table reports it.
    static void clickCell (ScriptTableListModel& model, int row, int columnId)
    {
        juce::Component on;
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on, now, {}, now, 1, false);
        model.cellClicked (row, columnId, e);
    }

    // On a thread of its own, runs the statement under the script lock, then compiles the
    // script again with the new onInit text, which lets go of what the old engine held; the
    // message thread polls meanwhile. Whether the compilation ended.
    bool letGoOnTheScriptsThread (JavascriptMidiProcessor& p, const char* statement, const char* newOnInit, const std::function<void()>& poll)
    {
        p.getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent (newOnInit);
        const auto outcome = std::make_shared<CompilationOutcome>();
        std::thread script ([&] {
            {
                const juce::ScopedLock sl (mc.getScriptLock());
                eval (p, statement);
            }

            compileInto (p, outcome);
        });
        const bool ended = waitForCompilation (*outcome, poll);
        script.join();
        return ended;
    }

    // Runs the statements in the script's engine under the script lock; a failure fails the test.
    void runUnderTheScriptLock (JavascriptMidiProcessor& p, const juce::String& statements)
    {
        const juce::ScopedLock sl (mc.getScriptLock());
        const auto r = p.getScriptEngine()->execute (statements);
        EXPECT_TRUE (r.wasOk()) << statements << ": " << r.getErrorMessage();
    }

    // The only child panel of the component, counted, or none.
    static ScriptingApi::Content::ScriptPanel::Ptr onlyChildOf (Component* c)
    {
        auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (c);
        return panel != nullptr && panel->getChildPanels().size() == 1 ? panel->getChildPanels().getFirst() : nullptr;
    }

    // On a thread of its own, standing for the script's, runs the call under the script lock
    // again and again while this thread lets go of the view, which holds a panel last; the call
    // made after that, the last, is told so.
    void callWhileTheViewLetsGo (ScriptingApi::Content::ScriptPanel::Ptr& view, const std::function<void (bool last)>& call)
    {
        std::atomic<bool> called { false }, stop { false };
        std::thread script ([&] {
            for (bool last = false; ! last;)
            {
                last = stop.load();
                {
                    const juce::ScopedLock sl (mc.getScriptLock());
                    call (last);
                }

                called = true;
            }
        });

        while (! called.load())
            std::this_thread::yield();

        view = nullptr;
        stop = true;
        script.join();
    }

    // The script's thread runs the statement under the script lock while this thread lets go of
    // the view, which holds a component last: the two start together.
    void runWhileTheViewLetsGo (JavascriptMidiProcessor& p, const char* statement, Component::Ptr& view)
    {
        std::atomic<int> ready { 0 };
        const auto startTogether = [&ready] {
            ++ready;

            while (ready.load() < 2)
                std::this_thread::yield();
        };

        juce::Result ran = juce::Result::ok();
        std::thread script ([&] {
            const juce::ScopedLock sl (mc.getScriptLock());
            startTogether();
            ran = p.getScriptEngine()->execute (statement);
        });

        startTogether();
        view = nullptr;
        script.join();
        EXPECT_TRUE (ran.wasOk()) << statement << ": " << ran.getErrorMessage();
    }

    // Runs f on the message thread while another thread holds the script lock: what f starts
    // there is kept for the lock.
    void whileAnotherThreadHoldsTheScriptLock (const std::function<void()>& f)
    {
        brindle::test::HeldElsewhere lockHolder ([this] (const auto& hold) {
            const juce::ScopedLock sl (mc.getScriptLock());
            hold();
        });

        f();
        lockHolder.release();
    }

    static constexpr const char* table = "Globals.events = 0;\n"
                                         "const v = Content.addViewport(\"V\", 0, 0);\n"
                                         "v.setTableMode({ MultiColumnMode: true });\n"
                                         "v.setTableColumns([{ ID: \"a\" }, { ID: \"b\" }]);\n"
                                         "v.setTableRowData([{ a: 1, b: 2 }, { a: 3, b: 4 }]);\n"
                                         "v.setTableCallback(function(e) { Globals.events++; });\n";

    // The same table in a viewport that only the content's list holds.
    static constexpr const char* tableNoValueHolds = "Globals.events = 0;\n"
                                                     "Content.addViewport(\"V\", 0, 0);\n"
                                                     "Content.getComponent(\"V\").setTableMode({ MultiColumnMode: true });\n"
                                                     "Content.getComponent(\"V\").setTableColumns([{ ID: \"a\" }, { ID: \"b\" }]);\n"
                                                     "Content.getComponent(\"V\").setTableRowData([{ a: 1, b: 2 }, { a: 3, b: 4 }]);\n"
                                                     "Content.getComponent(\"V\").setTableCallback(function(e) { Globals.events++; });\n";
};

// A delivery of the table that holds on the message thread where it hands its event to the
// script's thread, until the content's clear let its viewport go.
struct HeldDelivery
{
    const char* name;
    // Which hand-over of the callback's events holds (from 1).
    int heldHandOver;
    // Starts the delivery on the message thread while another thread holds the script lock.
    std::function<void (ScriptTableListModel& model)> start;
    // The delivery runs inside the model's target (a call kept for the script lock, a posted
    // click), which the model's going waits for: the viewport stays half gone while it holds, so it holds until the
    // viewport's count is gone; else until the clear ended.
    bool modelWaitsForIt;
};

// A paint routine that does nothing but, at its end, hold the thread it goes on until the other
// thread's call was made (or a generous cap ran out): the end of the panel that holds it last.
struct HeldAtItsEnd : public juce::ReferenceCountedObject,
                      public WeakCallbackHolder::CallableObject
{
    ~HeldAtItsEnd() override
    {
        inEnd = true;
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! called.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
    }

    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs&, juce::var*) override { return juce::Result::ok(); }
    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    std::atomic<bool>& inEnd;
    std::atomic<bool>& called;

    HeldAtItsEnd (std::atomic<bool>& i, std::atomic<bool>& c) : inEnd (i), called (c) {}
};
} // namespace

// The undo steps and the debugger's entries of a component are read on the message thread; a
// recompile lets the component go on the script's thread meanwhile. A step finds its component
// whole and so undoes and redoes before, during and after; an entry reads the panel's data or,
// once the panel went, nothing.
// The undo steps and the debugger's entries of a component are read on the message thread while
// the script lets the component go on its own thread (a child panel taken off its parent). A
// step finds its component whole and so undoes and redoes before, during and after; an entry
// reads the panel's data or, once the panel went, nothing.
TEST_F (ComponentsLetGoElsewhereTest, WhatTheMessageThreadKeepsOfAComponentFindsItWholeOrGone)
{
    const KeptReader readers[] = {
        { "an edit of the component's property",
          [] (MainController& host, Component& c) {
              auto& state = ScriptComponentEditState::getOrCreate (host);
              state.setProperty (c, "text", "edited");
              return std::function<bool()> ([&state] { return state.undo() && state.redo(); });
          } },
        { "a panel's object value set with undo",
          [] (MainController& host, Component& c) {
              auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (&c);
              juce::DynamicObject::Ptr next = new juce::DynamicObject();
              next->setProperty ("k", 2);
              ScopedControlUndo (host)->beginNewTransaction();
              panel->setPanelValueWithUndo (juce::var (new juce::DynamicObject()), juce::var (next.get()));
              return std::function<bool()> ([&host] {
                  ScopedControlUndo history (host);
                  return history->undo() && history->redo();
              });
          } },
        { "a panel's debugger entry",
          [] (MainController&, Component& c) {
              auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (&c);
              EXPECT_EQ (panel->getNumChildElements(), 1);
              const DebugInformationBase::Ptr entry = panel->getChildElement (0);
              return std::function<bool()> ([entry] {
                  const auto v = dynamic_cast<DebugInformation&> (*entry).getValue();
                  return v.isVoid() || (double) v.getProperty ("gain", 0.0) == 0.5;
              });
          } },
    };

    for (const auto& r : readers)
    {
        SCOPED_TRACE (r.name);
        auto& p = addInterface ("const parent = Content.addPanel(\"P\", 0, 0);\n"
                                "var child = parent.addChildPanel();\n"
                                "child.data.gain = 0.5;\n");
        auto* parent = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (component (p, "P"));
        ASSERT_NE (parent, nullptr);
        auto* child = parent->getChildPanels().getFirst().get();
        ASSERT_NE (child, nullptr);
        auto read = r.keep (mc, *child);
        ASSERT_TRUE (read()) << "before the script lets it go";

        // Taken off its parent, then the recompile's new engine holds nothing of it: it goes on
        // the script's thread.
        int misses = 0;
        ASSERT_TRUE (letGoOnTheScriptsThread (p, "child.removeFromParent()", "const parent = Content.addPanel(\"P\", 0, 0);\n", [&] { misses += read() ? 0 : 1; }));

        EXPECT_TRUE (parent->getChildPanels().isEmpty()) << "the script took the child off";
        EXPECT_EQ (misses, 0) << "a read missed while the script's thread let the component go";
        EXPECT_TRUE (read()) << "after the script let it go";
    }
}

// A click on a table cell reaches the script and the viewport's value on a later message. The
// script lets the viewport go on its own thread (cleared, then compiled again) while the view's
// table reports clicks: each finds it whole or gone.
TEST_F (ComponentsLetGoElsewhereTest, AClickedCellFindsItsTableWholeOrGone)
{
    {
        auto& p = addInterface (table);
        auto model = dynamic_cast<ScriptingApi::Content::ScriptedViewport&> (*component (p, "V")).getTableModel();
        ASSERT_NE (model, nullptr);
        clickCell (*model, 1, 2);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return component (p, "V")->getValue() == juce::var (juce::Array<juce::var> { 1, 1 }); }));
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (p, "Globals.events") == 1; }));
    }

    // The view's table keeps the model and reports clicks while the script lets the viewport go.
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        auto& p = addInterface (table);
        auto model = dynamic_cast<ScriptingApi::Content::ScriptedViewport&> (*component (p, "V")).getTableModel();

        // Cleared, then compiled again without the table, the script holds nothing of it.
        ASSERT_TRUE (letGoOnTheScriptsThread (p, "Content.clear()", "Globals.events = 0;\n", [&] { clickCell (*model, 0, 1); }));

        // Whatever was posted before this marker has run once it has.
        ASSERT_TRUE (brindle::test::deliverPostedMessages (10000));
        EXPECT_EQ (component (p, "V"), nullptr);
    }
}

// A script's builder deletes the table's module on its own thread, as it announces first, while
// the view's table, which keeps its model, reports clicks: each finds the module whole or gone.
TEST_F (ComponentsLetGoElsewhereTest, AClickedCellFindsItsModuleWholeOrGone)
{
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        auto& p = addInterface (table);
        auto model = dynamic_cast<ScriptingApi::Content::ScriptedViewport&> (*component (p, "V")).getTableModel();

        std::atomic<bool> gone { false };
        std::thread builder ([&] {
            {
                const WorkerMessageLock mm;
                p.setMarkedForDeletion();
                p.sendDeleteMessage();
            }

            mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
            gone = true;
        });
        ASSERT_TRUE (brindle::test::runMessageLoopUntil (
            [&] {
                clickCell (*model, 0, 1);
                return gone.load();
            },
            20000));
        builder.join();
        clickCell (*model, 1, 2);

        ASSERT_TRUE (brindle::test::deliverPostedMessages (10000));
    }
}

// The view's table reports clicks and return keys on the message thread while the script's
// thread clears the content and compiles the script again: the old script goes without hearing
// them, and a click on the new script's table reaches its callback.
TEST_F (ComponentsLetGoElsewhereTest, EventsWhileTheScriptIsCompiledAgainReachOnlyALiveScript)
{
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        auto& p = addInterface (table);
        auto model = dynamic_cast<ScriptingApi::Content::ScriptedViewport&> (*component (p, "V")).getTableModel();
        ASSERT_NE (model, nullptr);
        p.getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent (table);

        std::atomic<bool> pressing { false }, cleared { false };
        const auto outcome = std::make_shared<CompilationOutcome>();
        std::thread script ([&] {
            while (! pressing.load())
                std::this_thread::yield();

            {
                const juce::ScopedLock sl (mc.getScriptLock());
                eval (p, "Content.clear()");
            }

            cleared = true;
            compileInto (p, outcome);
        });

        int n = 0;
        const bool ended = waitForCompilation (*outcome, [&] {
            clickCell (*model, n % 2, 1);
            pressing = true;

            do
                model->returnKeyPressed (++n % 2);
            while (! cleared.load());
        });
        script.join();
        ASSERT_TRUE (ended);

        ASSERT_TRUE (brindle::test::deliverPostedMessages (10000));
        EXPECT_EQ ((int) eval (p, "Globals.events"), 0) << "the old script heard an event after it went";

        auto* v = dynamic_cast<ScriptingApi::Content::ScriptedViewport*> (component (p, "V"));
        ASSERT_NE (v, nullptr);
        auto newModel = v->getTableModel();
        ASSERT_NE (newModel, model);
        clickCell (*newModel, 1, 2);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (p, "Globals.events") == 1; }, 10000));
    }
}

// The script's thread clears the content, whose list alone holds the viewport, while one of the
// table's deliveries runs on the message thread: the viewport goes with the clear itself, while
// its engine lives. The delivery finds the viewport and its model whole or gone and sets no value
// of a viewport going, and the script's later calls see the cleared content.
TEST_F (ComponentsLetGoElsewhereTest, ADeliveryFindsAViewportTheClearLetsGoWholeOrGone)
{
    const HeldDelivery deliveries[] = {
        { "a return key kept behind a cell edit", 2,
          [] (ScriptTableListModel& model) {
              model.cellValueEdited (0, 1, 7, ScriptTableListModel::EventType::Slider);
              model.returnKeyPressed (1);
          },
          true },
        { "a click posted for the next message", 1, [] (ScriptTableListModel& model) { clickCell (model, 1, 2); }, true },
    };

    for (const auto& d : deliveries)
    {
        SCOPED_TRACE (d.name);
        auto& p = addInterface (tableNoValueHolds);
        auto* viewport = dynamic_cast<ScriptingApi::Content::ScriptedViewport*> (component (p, "V"));
        ASSERT_NE (viewport, nullptr);
        // What the creation posted lets go of it on the message thread.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([viewport] { return viewport->getReferenceCount() == 1; }))
            << "only the content's list holds the viewport";

        // The seam in the hand-over of the callback's events, set before any thread reads it. It
        // stays with the engine after this round, so what it reads is its own.
        struct Seam
        {
            ScriptingApi::Content::ScriptedViewport* viewport;
            HeldDelivery delivery;
            std::atomic<int> handOvers { 0 };
            std::atomic<bool> held { false }, cleared { false }, viewportLetGo { false };

            bool letGo() const { return delivery.modelWaitsForIt ? viewport->getReferenceCount() == 0 : cleared.load(); }
        };

        const auto seam = std::make_shared<Seam>();
        seam->viewport = viewport;
        seam->delivery = d;
        auto* engine = ScriptingObjects::getScriptEngineOf (&p);
        ASSERT_NE (engine, nullptr);
        engine->callbackTaskHandler = [seam, forward = engine->callbackTaskHandler] (std::function<juce::Result()> task, bool highPriority) {
            if (juce::MessageManager::existsAndIsCurrentThread() && ++seam->handOvers == seam->delivery.heldHandOver)
            {
                seam->held = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);

                // The viewport's memory stays while its model's going waits for this call.
                while (! seam->letGo() && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();

                seam->viewportLetGo = seam->letGo();
            }

            forward (std::move (task), highPriority);
        };

        {
            auto model = viewport->getTableModel();
            ASSERT_NE (model, nullptr);
            ASSERT_EQ (model->getReferenceCount(), 2) << "only the viewport and this hold the model";

            whileAnotherThreadHoldsTheScriptLock ([&] { d.start (*model); });
        }

        const brindle::test::DeadlockWatchdog watchdog ("the clear beside the table's delivery", std::chrono::seconds (60));
        std::atomic<bool> gaveUp { false };
        std::thread script ([&] {
            while (! seam->held.load() && ! gaveUp.load())
                std::this_thread::yield();

            {
                const juce::ScopedLock sl (mc.getScriptLock());
                eval (p, "Content.clear()");
            }

            seam->cleared = true;
        });

        const bool ended = brindle::test::runMessageLoopUntil ([&] { return seam->cleared.load(); }, 20000);
        gaveUp = true;
        script.join();
        ASSERT_TRUE (ended) << "the clear ended";
        EXPECT_TRUE (seam->viewportLetGo.load()) << "the delivery held until the clear let the viewport go";

        ASSERT_TRUE (brindle::test::deliverPostedMessages (10000));

        EXPECT_EQ (component (p, "V"), nullptr);
        EXPECT_EQ ((int) eval (p, "Content.getAllComponents(\".*\").length"), 0) << "the script sees the cleared content";
    }
}

// A header click sorts by the script's comparison, which clears the content; the sort was kept
// while another thread held the script lock, and its view let go of the table meanwhile, so the
// kept sort runs on a model that only its viewport holds and that goes inside the comparison.
// The sort ends without it, and the script's later calls see the cleared content.
TEST_F (ComponentsLetGoElsewhereTest, AKeptSortWhoseComparisonClearsTheContentEndsWithoutItsTable)
{
    auto& p = addInterface ("Globals.compared = 0;\n"
                            "Content.addViewport(\"V\", 0, 0);\n"
                            "Content.getComponent(\"V\").setTableMode({ MultiColumnMode: true });\n"
                            "Content.getComponent(\"V\").setTableColumns([{ ID: \"a\" }]);\n"
                            "Content.getComponent(\"V\").setTableRowData([{ a: 3 }, { a: 1 }, { a: 2 }]);\n"
                            "Content.getComponent(\"V\").setTableSortFunction(function(x, y) { Globals.compared++; Content.clear(); return x - y; });\n");
    auto* viewport = dynamic_cast<ScriptingApi::Content::ScriptedViewport*> (component (p, "V"));
    ASSERT_NE (viewport, nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([viewport] { return viewport->getReferenceCount() == 1; }));

    {
        auto model = viewport->getTableModel();
        ASSERT_NE (model, nullptr);

        whileAnotherThreadHoldsTheScriptLock ([&] { model->sortOrderChanged (1, true); });
    }

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (p, "Globals.compared") > 0; }, 10000)) << "the kept sort ran";

    ASSERT_TRUE (brindle::test::deliverPostedMessages (10000));
    EXPECT_EQ (component (p, "V"), nullptr);
    EXPECT_EQ ((int) eval (p, "Content.getAllComponents(\".*\").length"), 0) << "the script sees the cleared content";
}

// A child panel's link to its parent is read by the script's calls (getParentPanel,
// removeFromParent) on one thread while the parent's last count goes on another: a view lets go
// of a parent the script took off, or the script's compilation lets go of its content's panel
// while a view of the child asks for its parent. Each read finds the parent whole or none, and
// once the parent went the child has none.
TEST_F (ComponentsLetGoElsewhereTest, AChildsParentLetGoOfElsewhereIsFoundWholeOrNone)
{
    using Panel = ScriptingApi::Content::ScriptPanel;

    {
        SCOPED_TRACE ("a view lets go of a parent taken off while the script's thread asks its child");
        auto& p = addInterface ("const r = Content.addPanel(\"R\", 0, 0);\nvar parent;\nvar child;\n");
        const auto run = [&] (const char* statements) { runUnderTheScriptLock (p, statements); };

        for (int round = 0; round < 50; ++round)
        {
            SCOPED_TRACE (round);
            run ("parent = r.addChildPanel();\nchild = parent.addChildPanel();");

            auto view = onlyChildOf (component (p, "R"));
            ASSERT_NE (view, nullptr);
            const void* parentAddress = view.get();
            run ("parent.removeFromParent();\nparent = undefined;");

            // What the addition posted lets go of it on the message thread.
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&view] { return view->getReferenceCount() == 1; })) << "only the view holds the parent";

            int strayReads = 0;
            juce::var lastRead, lastRemoval;
            callWhileTheViewLetsGo (view, [&] (bool last) {
                const auto read = eval (p, "child.getParentPanel()");

                if (read.isObject() ? (const void*) read.getObject() != parentAddress : ! (read.isVoid() || read.isUndefined()))
                    ++strayReads;

                if (last)
                {
                    lastRead = read;
                    lastRemoval = eval (p, "child.removeFromParent()");
                }
            });

            EXPECT_EQ (strayReads, 0) << "a read found something other than the parent or none";
            EXPECT_FALSE (lastRead.isObject()) << "the child still had a parent once it went";
            EXPECT_FALSE ((bool) lastRemoval) << "the child was taken off a parent that went";
        }
    }

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("the script's compilation lets go of the parent while a view of the child asks for it");
        SCOPED_TRACE (round);
        auto& p = addInterface ("const parent = Content.addPanel(\"P\", 0, 0);\nparent.addChildPanel();\n");
        const auto child = onlyChildOf (component (p, "P"));
        ASSERT_NE (child, nullptr);

        int strayReads = 0;
        ASSERT_TRUE (letGoOnTheScriptsThread (p, "Content.clear()", "Content.addPanel(\"Q\", 0, 0);\n", [&] {
            const Panel::Ptr parent (child->getParentPanel());
            strayReads += parent == nullptr || parent->getName() == juce::Identifier ("P") ? 0 : 1;
        }));

        EXPECT_EQ (strayReads, 0) << "a read found something other than the parent or none";
        EXPECT_EQ (Panel::Ptr (child->getParentPanel()), nullptr) << "the child still had a parent once it went";
        EXPECT_FALSE (child->removeFromParent()) << "the child was taken off a parent that went";
    }
}

// A view lets go of a child panel it holds last on the message thread while the script's thread
// runs the panel's mouse function (a call handed over before): the function sees nothing as
// "this", never a panel whose end is under way; a panel its script reaches it sees whole.
TEST_F (ComponentsLetGoElsewhereTest, APanelsFunctionCalledWhileItsViewLetsGoOfItSeesNoPanelInItsEnd)
{
    auto& p = addInterface ("const r = Content.addPanel(\"R\", 0, 0);\nvar child;\nGlobals.seen = [];\n");
    std::atomic<bool> inEnd { false }, called { false };

    runUnderTheScriptLock (p, "child = r.addChildPanel();\n"
                              "child.data.mark = 7;\n"
                              "child.setMouseCallback(function(e) { Globals.seen.push(isDefined(this) ? this.data.mark : -1); });");
    auto view = onlyChildOf (component (p, "R"));
    ASSERT_NE (view, nullptr);
    const auto routine = view->getMouseCallback();
    ASSERT_NE (routine, nullptr);

    {
        const juce::ScopedLock sl (mc.getScriptLock());
        p.getScriptEngine()->registerNativeObject ("heldAtItsEnd", juce::var (new HeldAtItsEnd (inEnd, called)));
    }

    runUnderTheScriptLock (p, "child.setPaintRoutine(heldAtItsEnd);\nchild.removeFromParent();\nchild = undefined;");

    {
        const juce::ScopedLock sl (mc.getScriptLock());
        p.getScriptEngine()->registerNativeObject ("heldAtItsEnd", juce::var());
    }

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&view] { return view->getReferenceCount() == 1; })) << "only the view holds the panel";

    std::thread script ([&] {
        while (! inEnd.load())
            std::this_thread::yield();

        {
            const juce::ScopedLock sl (mc.getScriptLock());
            const juce::var event (1);
            routine->callSync (&event, 1);
        }

        called = true;
    });

    view = nullptr;
    script.join();

    // A panel its script still reaches is the call's "this", whole.
    runUnderTheScriptLock (p, "child = r.addChildPanel();\n"
                              "child.data.mark = 8;\n"
                              "child.setMouseCallback(function(e) { Globals.seen.push(isDefined(this) ? this.data.mark : -1); });");
    const auto reached = onlyChildOf (component (p, "R"));
    ASSERT_NE (reached, nullptr);

    {
        const juce::ScopedLock sl (mc.getScriptLock());
        const juce::var event (1);
        reached->getMouseCallback()->callSync (&event, 1);
    }

    EXPECT_EQ (juce::JSON::toString (eval (p, "Globals.seen"), true), "[-1, 8]");
}

// The script keeps the Graphics object a paint routine of a child panel got, takes the panel off
// and lets go of it, while a view holds the panel last and lets go of it on the message thread
// as the script's thread draws with the kept object: each call finds the panel whole or none
// (an image the panel has not loaded, or no panel), and once it went the object says that it
// draws only in a panel's paint routine.
TEST_F (ComponentsLetGoElsewhereTest, AGraphicsObjectTheScriptKeepsFindsItsPanelWholeOrNone)
{
    auto& p = addInterface ("const r = Content.addPanel(\"R\", 0, 0);\nvar child;\nvar kept;\n");

    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE (round);
        runUnderTheScriptLock (p, "child = r.addChildPanel();");
        auto view = onlyChildOf (component (p, "R"));
        ASSERT_NE (view, nullptr);
        const ScriptingObjects::GraphicsObject::Ptr graphics (&view->getGraphics());
        {
            const juce::ScopedLock sl (mc.getScriptLock());
            p.getScriptEngine()->registerNativeObject ("routinesGraphics", juce::var (graphics.get()));
        }
        runUnderTheScriptLock (p, "kept = routinesGraphics;\nchild.removeFromParent();\nchild = undefined;");
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&view] { return view->getReferenceCount() == 1; })) << "only the view holds the panel";

        callWhileTheViewLetsGo (view, [&] (bool) {
            juce::Result r = juce::Result::ok();
            p.getScriptEngine()->evaluate ("kept.drawImage(\"none\", [0, 0, 10, 10], 0, 0)", &r);
        });

        // The child panel has no name of its own; without a panel the call reports both texts.
        const auto& reported = graphics->getReportedErrors();
        const juce::StringArray known { ": g.drawImage(): Image none not found", "g.drawImage(): drawImage is only allowed in a panel's paint routine",
                                        "g.drawImage(): Image none not found" };
        EXPECT_EQ (reported[0], known[0]) << "what the first call, with the panel there, reported";
        EXPECT_TRUE (reported.contains (known[1])) << "the last call, with the panel gone, found one";

        for (const auto& text : reported)
            EXPECT_TRUE (known.contains (text)) << text;
    }
}

// A knob "B" follows the knob "A". The script's thread writes B's link (takes it off A) or lets B
// go, which takes it off A too, while a view lets go of A, which it holds last, on this thread:
// the two start together. B finds A whole or none and is left with no link.
TEST_F (ComponentsLetGoElsewhereTest, AFollowerWhoseTargetGoesElsewhereFindsItWholeOrNone)
{
    struct Case
    {
        const char* name;
        const char* statement;
        bool followerStays;
    };

    const Case cases[] = {
        { "the script takes the follower off its target", "follower.set(\"linkedTo\", \"\");", true },
        { "the script lets go of the follower", "follower = undefined;", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (int round = 0; round < 10; ++round)
        {
            SCOPED_TRACE (round);
            auto& p = addInterface ("var target = Content.addKnob(\"A\", 0, 0);\nvar follower = Content.addKnob(\"B\", 0, 0);\n"
                                    "follower.set(\"linkedTo\", \"A\");\n");
            Component::Ptr view (component (p, "A"));
            Component::Ptr follower (component (p, "B"));
            ASSERT_NE (view, nullptr);
            ASSERT_NE (follower, nullptr);
            ASSERT_EQ (follower->getLinkedComponent(), view.get()) << "B follows A";
            runUnderTheScriptLock (p, "Content.clear();\ntarget = undefined;");

            if (! c.followerStays)
                follower = nullptr;

            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&view] { return view->getReferenceCount() == 1; })) << "only the view holds A";

            runWhileTheViewLetsGo (p, c.statement, view);

            if (c.followerStays)
                EXPECT_EQ (follower->getLinkedComponent(), nullptr) << "B still follows a knob that went";
            else
                EXPECT_TRUE (eval (p, "typeof follower").toString() == "undefined") << "the script let go of B";
        }
    }
}
// The table "B" shows the data of the table "A". The content lets both go and a view holds A
// last; the script's thread reads through B while the view lets go of A on this thread. The
// read finds the data B showed, whole, and a table referring to B finds it too.
TEST_F (ComponentsLetGoElsewhereTest, ATableShowingAnothersDataReadsItWholeThoughTheOtherGoesElsewhere)
{
    struct Case
    {
        const char* name;
        const char* statement;
    };

    const Case cases[] = {
        { "B reads what it shows", "read = B.getTableValue(0.25);" },
        { "B chooses its source again", "B.set(\"tableIndex\", 0);\nread = B.getTableValue(0.25);" },
        { "C refers to B", "C.referToData(B);\nread = C.getTableValue(0.25);" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (int round = 0; round < 10; ++round)
        {
            SCOPED_TRACE (round);
            auto& p = addInterface ("var target = Content.addTable(\"A\", 0, 0);\nvar B = Content.addTable(\"B\", 0, 0);\n"
                                    "var C = Content.addTable(\"C\", 0, 0);\nB.referToData(target);\n"
                                    "const before = B.getTableValue(0.25);\nvar read = -1;\n");
            Component::Ptr view (component (p, "A"));
            ASSERT_NE (view, nullptr);
            runUnderTheScriptLock (p, "Content.clear();\ntarget = undefined;");
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&view] { return view->getReferenceCount() == 1; })) << "only the view holds A";

            runWhileTheViewLetsGo (p, c.statement, view);

            EXPECT_EQ ((double) eval (p, "read"), (double) eval (p, "before")) << "the read missed the shown data";
        }
    }
}
} // namespace norvo::test
