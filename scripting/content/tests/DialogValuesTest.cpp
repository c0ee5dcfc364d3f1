#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/UserPresetPreprocessor.h"
#include "scripting/content/ScriptMultipageDialog.h"
#include "norvoscript/interpreter/RootObject.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/MessageLoop.h"
#include "ui/dialogs/core/BackgroundTask.h"
#include "ui/dialogs/core/CoreDialogSystem.h"
#include "ui/dialogs/core/Dialog.h"
#include "ui/dialogs/elements/TextInput.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using ScriptDialog = ScriptingApi::Content::ScriptMultipageDialog;

// The dialogs are the product's own: real states, pages and elements.
class DialogValuesTest : public ContentTest
{
protected:
    DialogValuesTest() : previous (multipage::DialogSystem::get())
    {
        multipage::DialogSystem::install (std::make_shared<multipage::CoreDialogSystem>());
    }

    ~DialogValuesTest() override { multipage::DialogSystem::install (previous); }

    // Runs the message loop until the condition holds, twenty seconds at most. Not JUCE's
    // millisecond counter: the engine's runs write its shared value, and reading it would order
    // this thread after them.
    static bool dispatchUntil (const std::function<bool()>& condition)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }

    // A script's thread takes the script lock and, holding it, runs underTheLock once the message
    // thread asks (ask waits for the lock there and runs no message first). Returns what ask read.
    juce::var askWhileTheScriptsThreadHoldsTheLock (const std::function<void()>& underTheLock, const std::function<juce::var()>& ask)
    {
        std::atomic<bool> holding { false }, asking { false };

        std::thread scripting ([&] {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            holding = true;

            while (! asking.load())
                std::this_thread::yield();

            underTheLock();
        });

        EXPECT_TRUE (dispatchUntil ([&] { return holding.load(); }));
        asking = true;
        const auto found = ask();
        scripting.join();
        return found;
    }

    // A script whose dialog has the text input "name" and whose "values" are the dialog's.
    static constexpr const char* dialogScript = "const d = Content.addMultipageDialog(\"D\", 0, 0);\n"
                                                "d.add(d.addPage(), \"TextInput\", {ID: \"name\"});\n"
                                                "const values = d.getState();\n";

    // The dialog shown on a backdrop of its own, with its text input's page.
    struct Shown
    {
        std::unique_ptr<ScriptDialog::Backdrop> backdrop;
        multipage::Dialog* dialog = nullptr;
        multipage::State* state = nullptr;
        multipage::Dialog::PageBase* page = nullptr;
    };

    Shown show (JavascriptMidiProcessor& p)
    {
        Shown s;
        s.backdrop = dynamic_cast<ScriptDialog*> (component (p, "D"))->createBackdrop();
        s.backdrop->setSize (800, 600);
        eval (p, "d.show(false)");

        if (dispatchUntil ([&] { return s.backdrop->getDialog() != nullptr; }))
        {
            s.dialog = dynamic_cast<multipage::Dialog*> (s.backdrop->getDialog());
            s.state = s.dialog->getState();
            s.page = s.dialog->findPageBaseForID ("name");
        }

        return s;
    }

    // The dialog's own script runs write(i) for each i on the message thread while a script's
    // thread walks under the script lock again and again, once more after the last write.
    void walkBesideTheDialogsWrites (const Shown& shown, int numWrites, const std::function<juce::String (int)>& write, const std::function<void()>& walk)
    {
        std::atomic<bool> written { false }, done { false };

        std::thread scripting ([&] {
            for (bool last = false; ! last;)
            {
                last = written.load();
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                walk();
            }

            done = true;
        });

        for (int i = 0; i < numWrites; ++i)
        {
            EXPECT_TRUE (shown.state->runScript (write (i)).wasOk()) << write (i);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        written = true;
        EXPECT_TRUE (dispatchUntil ([&] { return done.load(); }));
        scripting.join();
    }

    // The dialog's own script calls put(i) for each i on the message thread while a script's
    // thread calls the script's get() under the script lock again and again, once more after the
    // last call: each read is a whole number some call left (from -1 on), the last one the last.
    void expectEachReadBesideTheDialogsWrites (JavascriptMidiProcessor& p, const Shown& shown, int numWrites, const char* name)
    {
        const auto get = eval (p, "get");
        std::atomic<bool> written { false }, done { false };
        juce::StringArray misread;
        juce::var lastRead;

        std::thread scripting ([&] {
            for (bool last = false; ! last;)
            {
                last = written.load();
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                juce::Result r = juce::Result::ok();
                lastRead = p.getScriptEngine()->callFunctionWithErrorHandling (get, juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
                const auto number = (double) lastRead;

                if (r.failed() || ! (lastRead.isInt() || lastRead.isInt64() || lastRead.isDouble()) || number != std::floor (number) || number < -1
                    || number >= numWrites)
                    misread.add (lastRead.toString() + " " + r.getErrorMessage());
            }

            done = true;
        });

        for (int i = 0; i < numWrites; ++i)
        {
            const juce::var args[] = { i };
            auto r = juce::Result::ok();
            shown.state->callScriptFunction ("put", juce::var::NativeFunctionArgs ({}, args, 1), &r);
            EXPECT_TRUE (r.wasOk()) << name << ": " << r.getErrorMessage();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        written = true;
        EXPECT_TRUE (dispatchUntil ([&] { return done.load(); })) << name;
        scripting.join();

        EXPECT_TRUE (misread.isEmpty()) << name << ": " << misread.joinIntoString (", ");
        EXPECT_EQ ((double) lastRead, numWrites - 1) << name;
    }

    // A table of four rows whose filter is the script's function of the row's index and cells,
    // bound to run at once, and the number of rows it keeps.
    struct FilterCase
    {
        const char* body;
        int numRows;
    };

    static constexpr FilterCase filterCases[] = { { "return i % 2 == 1;", 2 }, { "return row[0] != \"c\";", 3 }, { "return false;", 0 } };

    static juce::String filterScript (const char* body)
    {
        return "const d = Content.addMultipageDialog(\"D\", 0, 0);\n"
               "d.add(d.addPage(), \"Table\", {ID: \"tab\", Columns: \"name:A\", Items: \"a\\nb\\nc\\nd\", FilterFunction: "
               "d.bindCallback(\"keep\", function(i, row) { "
               + juce::String (body) + " }, SyncNotification)});\n";
    }

    // The dialog's own script's write of the member m<i>.
    static juce::String addMember (int i) { return "state.m" + juce::String (i) + " = " + juce::String (i) + ";"; }

    std::shared_ptr<multipage::DialogSystem> previous;
};
} // namespace

// The script keeps the dialog's values and lets go of them once, so the ring passes of another
// thread's runs walk them, while the dialog's own writers (its elements, undo, tasks and
// scripts) change them on the message thread: the writes and the walks must not overlap, and
// what was written last reaches the script.
TEST_F (DialogValuesTest, TheDialogsWritesMeetNoRingPassOfAnotherThreadAndReachTheScript)
{
    auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "function ring() { var o = {}; o.self = o; }\n"
                                                                       "function letGo() { var k = d.getState(); k = 0; }\n" } });

    const auto shown = show (p);
    ASSERT_TRUE (shown.page != nullptr);
    auto& dialog = *shown.dialog;
    auto* state = shown.state;
    auto* page = shown.page;
    eval (p, "letGo()");

    RunsOnAnotherThread rings (*p.getScriptEngine(), eval (p, "ring"));
    const auto comeRound = [&rings] { rings.waitForRuns (20); };

    const multipage::factory::BackgroundTask::WaitJob::Ptr job (new multipage::factory::BackgroundTask::WaitJob (*state, juce::var (new juce::DynamicObject())));

    struct Writer
    {
        const char* name;
        std::function<void (const juce::String& value)> write;
    };

    const Writer writers[] = {
        { "an element", [&] (const juce::String& v) { page->writeState (v); } },
        { "an undo", [&] (const juce::String& v) {
             page->writeState (v);
             page->writeState (v + "-undone");
             dialog.undoManager.undo();
         } },
        // The passes come round in the next message, right after the write's: once the loop
        // goes on, posts of other threads would order the write before them.
        { "a task", [&] (const juce::String& v) {
             brindle::test::PostedMarker cameRound;
             job->storeValue ("name", v);
             cameRound.post ([&] { comeRound(); });
             dispatchUntil ([&] { return cameRound.hasRun(); });
         } },
        // the dialog's own scripts write the values as they run
        { "a dialog script", [&] (const juce::String& v) { ASSERT_TRUE (state->runScript ("state.name = " + juce::JSON::toString (v) + ";").wasOk()); } },
        { "a dialog function", [&] (const juce::String& v) {
             const juce::var args[] = { v };
             auto r = juce::Result::ok();
             state->callScriptFunction ("put", juce::var::NativeFunctionArgs ({}, args, 1), &r);
             ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
         } },
    };

    ASSERT_TRUE (state->runScript ("function put(v) { state.name = v; }").wasOk());

    for (const auto& w : writers)
    {
        juce::String last;

        for (int i = 0; i < 40; ++i)
        {
            last = juce::String (w.name) + " " + juce::String (i);
            w.write (last);
            comeRound();
        }

        EXPECT_EQ (eval (p, "values.name").toString(), last) << w.name;
    }

    rings.stop();
    EXPECT_GT (rings.getNumRuns(), 0);
}
// A compilation on the script's thread resets the dialog and ends the engine that keeps its values
// while the dialog undoes and redoes an element's write on the message thread (into the values
// the script kept, which the reset takes off the dialog): the reset's read of those values and the
// old engine's last walk through them must not overlap the writes, and the last redone value stays.
TEST_F (DialogValuesTest, UndoAndRedoWhileACompilationResetsTheDialogAndEndsTheEngineLeaveTheLastValue)
{
    // much to walk before the values, so the walk lasts
    auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "const many = [];\n"
                                                                       "for (i = 0; i < 20000; i++) many.push({ n: i });\n"
                                                                       "many.push(values);\n" } });

    // compiled as the scripting thread does, under the script lock, while the message loop
    // undoes and redoes between its messages; what the last step wrote must stay. Each
    // compilation closes the dialog, which its backdrop then deletes: shown anew each time, and
    // undone and redone only while it lives.
    for (int i = 0; i < 6; ++i)
    {
        const auto shown = show (p);
        ASSERT_TRUE (shown.page != nullptr) << i;
        const juce::Component::SafePointer<multipage::Dialog> dialog (shown.dialog);
        const auto kept = shown.state->getGlobalState();
        shown.page->writeState ("first");
        shown.page->writeState ("second");

        bool undone = false;
        juce::var expected = kept["name"];
        std::atomic<bool> compiled { false };
        juce::Result result = juce::Result::ok();

        std::thread scripting ([&] {
            {
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                result = p.compileInternal().r;
            }

            compiled = true;
        });

        const auto ended = dispatchUntil ([&] {
            for (int step = 0; step < 10; ++step)
                if (auto* d = dialog.getComponent(); d != nullptr && (undone ? d->undoManager.redo() : d->undoManager.undo()))
                    undone = ! undone, expected = kept["name"];

            return compiled.load();
        });

        scripting.join();
        ASSERT_TRUE (ended) << i;
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (dispatchUntil ([&] { return dialog == nullptr; })) << i;
        EXPECT_EQ (kept["name"].toString(), expected.toString()) << i;
        EXPECT_TRUE (expected.isString()) << i;
    }
}
// The script writes the dialog's values on its own thread under the script lock (a member of the
// values it keeps, or the element's value through the dialog) while an element writes them on the
// message thread: the writes must not overlap the element's, and the script's last value reaches
// the values, the script's reads and the element.
TEST_F (DialogValuesTest, TheScriptsWritesBesideAnElementsLeaveItsLastValueInTheValuesAndTheElement)
{
    struct Case
    {
        const char* name;
        const char* put;
        bool showsAfterARefresh;
    };

    const Case cases[] = { { "a member", "function put(v) { values.name = v; return values.name; }", true },
                           { "setElementValue", "function put(v) { d.setElementValue(1, v); return values.name; }", false } };

    for (const auto& c : cases)
    {
        auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + c.put + "\n" } });
        const auto shown = show (p);
        ASSERT_TRUE (shown.page != nullptr) << c.name;
        auto* page = shown.page;
        const auto put = eval (p, "put");

        std::atomic<bool> done { false };
        juce::StringArray misread;
        const auto writeFromTheScriptsThread = [&] (const juce::String& prefix, int numWrites, bool withElement) {
            done = false;
            std::thread scripting ([&, prefix, numWrites, withElement] {
                for (int i = 0; i < numWrites; ++i)
                {
                    const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                    const juce::var args[] = { prefix + juce::String (i) };
                    juce::Result r = juce::Result::ok();
                    const auto read = p.getScriptEngine()->callFunctionWithErrorHandling (put, juce::var::NativeFunctionArgs ({}, args, 1), &r);

                    // with no element writing meanwhile, the script reads back at once what it wrote
                    if (r.failed() || (! withElement && read != args[0]))
                        misread.add (read.toString() + " " + r.getErrorMessage());
                }

                done = true;
            });

            int i = 0;
            const auto ended = dispatchUntil ([&] {
                if (withElement)
                    page->writeState ("element " + juce::String (i++));

                return done.load();
            });

            scripting.join();
            return ended;
        };

        ASSERT_TRUE (writeFromTheScriptsThread ("script ", 200, true)) << c.name;
        ASSERT_TRUE (writeFromTheScriptsThread ("last ", 1, false)) << c.name;
        EXPECT_TRUE (misread.isEmpty()) << c.name << ": " << misread.joinIntoString (", ");

        EXPECT_EQ (eval (p, "values.name").toString(), "last 0") << c.name;
        EXPECT_EQ (shown.state->getGlobalState()["name"].toString(), "last 0") << c.name;

        if (c.showsAfterARefresh)
            shown.dialog->refreshCurrentPage();

        EXPECT_TRUE (dispatchUntil ([&] {
            auto* input = dynamic_cast<multipage::factory::TextInput*> (shown.dialog->findPageBaseForID ("name"));
            return input != nullptr && input->getEditor().getText() == "last 0";
        })) << c.name;
    }
}

// A script function bound to run at once answers the dialog: a table's filter shows the rows the
// script keeps.
TEST_F (DialogValuesTest, AFilterBoundToRunAtOnceShowsTheRowsTheScriptKeeps)
{
    for (const auto& c : filterCases)
    {
        auto& p = addScript ({ { CB::onInit, filterScript (c.body) } });

        auto backdrop = dynamic_cast<ScriptDialog*> (component (p, "D"))->createBackdrop();
        backdrop->setSize (800, 600);
        eval (p, "d.show(false)");
        ASSERT_TRUE (dispatchUntil ([&] { return backdrop->getDialog() != nullptr; })) << c.body;

        auto* table = dynamic_cast<juce::TableListBoxModel*> (dynamic_cast<multipage::Dialog*> (backdrop->getDialog())->findPageBaseForID ("tab"));
        ASSERT_NE (table, nullptr) << c.body;
        EXPECT_EQ (table->getNumRows(), c.numRows) << c.body;
    }
}

// The same filter whose calls are kept while a script's thread holds the script lock: the table
// shows every row while it waits, and the script's answers once the kept calls ran.
TEST_F (DialogValuesTest, AFilterKeptWhileTheScriptIsBusyShowsTheRowsTheScriptKeepsOnceItRan)
{
    for (const auto& c : filterCases)
    {
        auto& p = addScript ({ { CB::onInit, filterScript (c.body) } });

        auto* dialog = dynamic_cast<ScriptDialog*> (component (p, "D"));
        auto backdrop = dialog->createBackdrop();
        backdrop->setSize (800, 600);

        // the dialog may be built again meanwhile: its table is looked for each time
        const auto numRowsShown = [&] {
            auto* shownDialog = dynamic_cast<multipage::Dialog*> (backdrop->getDialog());
            auto* table = shownDialog != nullptr ? dynamic_cast<juce::TableListBoxModel*> (shownDialog->findPageBaseForID ("tab")) : nullptr;
            return table != nullptr ? table->getNumRows() : -1;
        };

        std::atomic<bool> locked { false }, release { false };
        std::thread busy ([&] {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            locked = true;

            while (! release.load())
                std::this_thread::yield();
        });

        const auto lockedInTime = dispatchUntil ([&] { return locked.load(); });

        if (lockedInTime)
            dialog->show (false);

        const auto shown = lockedInTime && dispatchUntil ([&] { return numRowsShown() >= 0; });
        const auto meanwhile = numRowsShown();
        release = true;
        busy.join();

        ASSERT_TRUE (shown) << c.body;
        EXPECT_EQ (meanwhile, 4) << c.body;
        EXPECT_TRUE (dispatchUntil ([&] { return numRowsShown() == c.numRows; })) << c.body << ": " << numRowsShown();
    }
}

// A script's thread under the script lock writes and reads back a member of the dialog's values,
// which waits for the message thread between its messages, while the message thread waits for the
// script lock inside a message (a high-priority task asked while no audio runs, a component's
// property set): neither may wait for the other for ever, and what the script wrote reaches the
// message thread's call.
TEST_F (DialogValuesTest, AMessageThreadWaitingForTheScriptLockLetsTheScriptsValueWritesThrough)
{
    auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "const k = Content.addKnob(\"K\", 0, 0);\n"
                                                                       "function put(v) { values.name = v; return values.name; }\n" } });
    const auto shown = show (p);
    ASSERT_TRUE (shown.page != nullptr);
    ASSERT_FALSE (mc.getKillStateHandler().isAudioRunning()) << "a high-priority task would be queued, not run at once";
    const auto put = eval (p, "put");
    auto* knob = component (p, "K");

    struct Case
    {
        const char* name;
        std::function<juce::var()> ask; // on the message thread: what it read under the script lock
        const char* after;              // what it reads besides the script's value
    };

    const Case cases[] = { { "a high-priority task",
                             [&] {
                                 juce::var read;
                                 JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [&] (JavascriptProcessor*) {
                                     read = eval (p, "values.name");
                                     return juce::Result::ok();
                                 });
                                 return read;
                             },
                             "" },
                           { "a component's property",
                             [&] {
                                 knob->setScriptObjectProperty (ContentKeys::tooltip, "set", juce::sendNotification);
                                 return eval (p, "values.name + \" \" + k.get(\"tooltip\")");
                             },
                             " set" } };

    for (const auto& c : cases)
    {
        const brindle::test::DeadlockWatchdog watchdog (c.name, std::chrono::seconds (30));
        const juce::String written = juce::String ("from the script beside ") + c.name;
        juce::var readBack;
        juce::Result r = juce::Result::ok();

        const auto found = askWhileTheScriptsThreadHoldsTheLock (
            [&] {
                const juce::var args[] = { written };
                readBack = p.getScriptEngine()->callFunctionWithErrorHandling (put, juce::var::NativeFunctionArgs ({}, args, 1), &r);
            },
            c.ask);

        EXPECT_TRUE (r.wasOk()) << c.name << ": " << r.getErrorMessage();
        EXPECT_EQ (readBack.toString(), written) << c.name;
        EXPECT_EQ (found.toString(), written + c.after) << c.name;
    }
}

// A compilation on the script's thread resets the shown dialog under the script lock while the
// message thread waits for that lock inside a message (a high-priority task): the reset reaches
// no view under the lock, so the compilation ends, the task then reads the new run's values, and
// the dialog shown before is told to go.
TEST_F (DialogValuesTest, ACompilationResettingAShownDialogBesideTheMessageThreadsWaitForTheScriptLockEnds)
{
    auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "values.runs = isDefined(Globals.runs) ? Globals.runs + 1 : 1;\n"
                                                                       "Globals.runs = values.runs;\n" } });
    const auto shown = show (p);
    ASSERT_TRUE (shown.page != nullptr);
    ASSERT_FALSE (mc.getKillStateHandler().isAudioRunning()) << "a high-priority task would be queued, not run at once";
    shown.page->writeState ("before");
    ASSERT_EQ (eval (p, "values.name").toString(), "before");
    const juce::Component::SafePointer<juce::Component> shownDialog (shown.dialog);

    const brindle::test::DeadlockWatchdog watchdog ("a compilation's reset of a shown dialog beside the message thread's wait for the script lock", std::chrono::seconds (30));
    juce::Result compiled = juce::Result::fail ("not compiled");

    const auto read = askWhileTheScriptsThreadHoldsTheLock ([&] { compiled = p.compileInternal().r; },
                                                            [&] {
                                                                juce::var found;
                                                                JavascriptThreadPool::getOrCreate (mc).addTask (
                                                                    JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [&] (JavascriptProcessor*) {
                                                                        found = eval (p, "values.runs + \" \" + values.name");
                                                                        return juce::Result::ok();
                                                                    });
                                                                return found;
                                                            });

    EXPECT_TRUE (compiled.wasOk()) << compiled.getErrorMessage();
    EXPECT_EQ (read.toString(), "2 ");
    EXPECT_TRUE (dispatchUntil ([&] { return shownDialog == nullptr || shown.backdrop->getDialog() != shownDialog.getComponent(); }));
}

// The script walks the dialog's values on its own thread under the script lock (a JSON text of
// them) while an element writes them on the message thread: the walks must not overlap the
// element's writes, each text holds one whole value the element wrote, and once the element is
// done the walk finds its last value.
TEST_F (DialogValuesTest, TheScriptsWalksOverTheValuesBesideAnElementsWritesFindItsLastValue)
{
    auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "function walk() { return JSON.stringify(values); }\n" } });
    const auto shown = show (p);
    ASSERT_TRUE (shown.page != nullptr);
    auto* page = shown.page;
    const auto walk = eval (p, "walk");

    std::atomic<bool> done { false };
    juce::StringArray misread;
    std::thread scripting ([&] {
        for (int i = 0; i < 1000; ++i)
        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            juce::Result r = juce::Result::ok();
            const auto text = p.getScriptEngine()->callFunctionWithErrorHandling (walk, juce::var::NativeFunctionArgs ({}, nullptr, 0), &r).toString();
            const auto name = juce::JSON::parse (text)["name"].toString();

            if (r.failed() || (name.isNotEmpty() && ! (name.startsWith ("element ") && name.substring (8).containsOnly ("0123456789"))))
                misread.add (text + " " + r.getErrorMessage());
        }

        done = true;
    });

    int i = 0;
    EXPECT_TRUE (dispatchUntil ([&] {
        page->writeState ("element " + juce::String (i++));
        return done.load();
    }));
    scripting.join();
    EXPECT_TRUE (misread.isEmpty()) << misread.joinIntoString (", ");

    page->writeState ("last");
    const auto last = eval (p, "walk()").toString();
    EXPECT_TRUE (last.contains ("\"last\"")) << last;
}

// The script walks the dialog's values on its own thread under the script lock (a for-in loop
// reading each member or writing one through the loop's name, a clone, a file's JSON text of them,
// a thread-safe storage's copy, a JSON text of a plain array that holds them, a compressed JSON
// text of them or of a plain object that holds them, a component's property, the dialog's new element, a broadcaster's event types and
// arguments, an XML text, a builder's attributes, a MIDI automation list that holds them, the
// preset's component values) while the dialog's own script adds members on the message thread:
// each walk reads the names as they stood when it began, every one of them whole, and once both
// are done the script and the dialog read every member and the script's write.
TEST_F (DialogValuesTest, TheScriptsWalksOverTheValuesBesideTheDialogsNewMembersReadEachNameWhole)
{
    struct Case
    {
        const char* name;
        const char* walk; // answers the number of names walked, -1 for a name whose member it missed
        const char* markAfter;
    };

    const Case cases[] = {
        { "a for-in read of each member",
          "function walk() { var all = 0, n = 0; for (k in values) { all++; if (isDefined(values[k])) n++; } return n == all ? all : -1; }", "no" },
        { "a for-in write through the loop's name",
          "function walk() { var all = 0; for (k in values) { all++; if (k == \"mark\") k = \"walked\"; } return values.mark == \"walked\" ? all : -1; }", "walked" },
        { "a clone", "function walk() { var c = values.clone(); var all = 0; for (k in c) all++; return c.mark == \"no\" ? all : -1; }", "no" },
        { "a file's JSON text",
          "function walk() { f.writeObject(values); var c = f.loadAsObject(); var all = 0; for (k in c) all++; return c.mark == \"no\" ? all : -1; }", "no" },
        { "a thread-safe storage's copy",
          "const st = Engine.createThreadSafeStorage();\n"
          "function walk() { st.storeWithCopy(values); var c = st.load(); var all = 0; for (k in c) all++; return c.mark == \"no\" ? all : -1; }",
          "no" },
        { "a compressed JSON text",
          "function walk() { var c = Engine.uncompressJSON(Engine.compressJSON(values)); var all = 0; for (k in c) all++; return c.mark == \"no\" ? all : -1; }", "no" },
        { "a JSON text of values in a plain array",
          "function walk() { var c = JSON.stringify([values]).parseAsJSON()[0]; var all = 0; for (k in c) all++; return c.mark == \"no\" ? all : -1; }", "no" },
        { "a compressed JSON text of values nested in a plain object",
          "function walk() { var c = Engine.uncompressJSON(Engine.compressJSON({ v: [values] })).v[0]; var all = 0; for (k in c) all++; return c.mark == \"no\" ? all : -1; }",
          "no" },
        { "a component's set()",
          "const b = Content.addButton(\"B\", 0, 0);\n"
          "function walk() { b.set(\"text\", values); var c = b.get(\"text\"); var all = 0; for (k in c) all++; return c.mark == \"no\" ? all : -1; }",
          "no" },
        { "the dialog's add", "function walk() { d.add(0, \"TextInput\", values); return counted(); }", "no" },
        { "the dialog's export", "function walk() { return d.exportAsMonolith(0).length > 0 ? counted() : -1; }", "no" },
        { "a broadcaster's event types",
          "const bc = Engine.createBroadcaster({ id: \"bc\", args: [\"a\", \"b\", \"c\"] });\n"
          "function walk() { bc.attachToSampleMap([], values, \"\"); return counted(); }",
          "no" },
        { "a file's XML text",
          "function walk() { f.writeAsXmlFile(values, \"V\"); var c = f.loadFromXmlFile(); var all = 0; for (k in c) all++; return c.mark == \"no\" ? all : -1; }",
          "no" },
        { "a broadcaster's arguments", "function walk() { Engine.createBroadcaster({ id: \"bc\", args: values }); return counted(); }", "no" },
        { "a builder's attributes", "const bl = Synth.createBuilder();\nfunction walk() { bl.setAttributes(0, values); return counted(); }", "no" },
        { "a MIDI automation list",
          "const mah = Engine.createMidiAutomationHandler();\nfunction walk() { mah.setAutomationDataFromObject([values]); return counted(); }", "no" },
        { "the interface's preset values",
          "const uph = Engine.createUserPresetHandler();\nfunction walk() { uph.updateSaveInPresetComponents(values); return counted(); }", "no" },
    };

    constexpr int numAdded = 300;
    const brindle::test::ScratchFolder scratch ("dialog-values");

    for (const auto& c : cases)
    {
        const auto file = scratch.folder.getChildFile ("values.json").getFullPathName();
        auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "values.mark = \"no\";\n"
                                                 + "const f = FileSystem.fromAbsolutePath(" + juce::JSON::toString (file) + ");\n"
                                                 + "function counted() { var all = 0; for (k in values) all++; return values.mark == \"no\" ? all : -1; }\n"
                                                 + c.walk + "\n" } });
        const auto shown = show (p);
        ASSERT_TRUE (shown.state != nullptr) << c.name;
        const auto walk = eval (p, "walk");

        juce::StringArray misread;
        int lastCount = 0, numWalks = 0;

        walkBesideTheDialogsWrites (shown, numAdded, addMember, [&] {
            juce::Result r = juce::Result::ok();
            const int count = p.getScriptEngine()->callFunctionWithErrorHandling (walk, juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);

            // members are only added: a walk never meets fewer names than the one before
            if (r.failed() || count < lastCount)
                misread.add (juce::String (count) + " " + r.getErrorMessage());

            lastCount = count;
            ++numWalks;
        });

        EXPECT_TRUE (misread.isEmpty()) << c.name << ": " << misread.joinIntoString (", ");
        EXPECT_GT (numWalks, 1) << c.name;
        EXPECT_EQ (lastCount, shown.state->getGlobalState().getDynamicObject()->getProperties().size()) << c.name;
        EXPECT_GT (lastCount, numAdded) << c.name;
        EXPECT_EQ (eval (p, "values.m" + juce::String (numAdded - 1)).toString(), juce::String (numAdded - 1)) << c.name;
        EXPECT_EQ (shown.state->getGlobalState()["mark"].toString(), c.markAfter) << c.name;
        EXPECT_EQ (eval (p, "values.mark").toString(), c.markAfter) << c.name;
    }
}
// A script hands the dialog's values to a call whose C++ reads single members of them (an FFT's
// spectrum settings, a floating tile's content type, a key press) on its own thread while the
// dialog's own script adds members on the message thread: each call finds the member's value.
TEST_F (DialogValuesTest, CallsThatReadSingleMembersOfTheValuesBesideTheDialogsNewMembersFindTheirValue)
{
    struct Case
    {
        const char* name;
        const char* setUp;
        const char* call; // answers what the call made of the member
        const char* expected;
    };

    const Case cases[] = {
        { "an FFT's spectrum settings", "const fft = Engine.createFFT();\nvalues.Gamma = 77;\n",
          "function call() { fft.setSpectrum2DParameters(values); return fft.getSpectrum2DParameters().Gamma; }", "77" },
        { "a floating tile's content", "const ft = Content.addFloatingTile(\"FT\", 0, 0);\nvalues.Type = \"Keyboard\";\n",
          "function call() { ft.setContentData(values); return ft.get(\"ContentType\"); }", "Keyboard" },
        { "a key press callback's key", "values.keyCode = 65;\nvalues.shift = true;\n",
          "function call() { Content.setKeyPressCallback(values, function(k) {}); return values.keyCode; }", "65" },
    };

    constexpr int numAdded = 300;

    for (const auto& c : cases)
    {
        auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + c.setUp + c.call + "\n" } });
        const auto shown = show (p);
        ASSERT_TRUE (shown.state != nullptr) << c.name;
        const auto call = eval (p, "call");

        juce::StringArray misread;

        walkBesideTheDialogsWrites (shown, numAdded, addMember, [&] {
            juce::Result r = juce::Result::ok();
            const auto made = p.getScriptEngine()->callFunctionWithErrorHandling (call, juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);

            if (r.failed() || made.toString() != c.expected)
                misread.add (made.toString() + " " + r.getErrorMessage());
        });

        EXPECT_TRUE (misread.isEmpty()) << c.name << ": " << misread.joinIntoString (", ");
        EXPECT_EQ (eval (p, "values.m" + juce::String (numAdded - 1)).toString(), juce::String (numAdded - 1)) << c.name;
    }
}

// The script keeps members nested in the dialog's values in locals (an object, an array) and
// writes into them on its own thread under the script lock while the dialog's own script reads
// them on the message thread: each read finds one whole value some write made, and once the
// script is done the dialog reads its last one.
TEST_F (DialogValuesTest, TheScriptsWritesIntoNestedMembersBesideTheDialogsReadsArriveWhole)
{
    struct Case
    {
        const char* name;
        const char* write; // of i, into the locals that keep members of the values
        const char* read;  // the dialog's read of the same member
        int first, last;   // the value before the writes, and after the last of them
    };

    constexpr int numWrites = 50;
    const Case cases[] = {
        { "a nested object's member", "a.b = i;", "state.a.b", -1, numWrites - 1 },
        { "a nested array's push", "list.push(i);", "state.list.length", 0, numWrites },
        { "a nested array's clear", "list.clear(); for (var j = 0; j <= i; j++) list.push(j);", "state.list.length", 0, numWrites },
        { "a nested array's sort by a function", "sorted.push(i); sorted.sort(function(x, y) { return y - x; });", "state.sorted[0]", -1, numWrites - 1 },
        { "a nested array's own sort", "sorted.push(i); sorted.sort();", "state.sorted[state.sorted.length - 1]", -1, numWrites - 1 },
        { "an object a nested array's push put in", "rows.push({ n: -1 }); rows[rows.length - 1].n = i;", "state.rows[state.rows.length - 1].n", -1, numWrites - 1 },
        { "an object inside an object stored in one go", "inner.c = i;", "state.deep.b.c", -1, numWrites - 1 },
    };

    for (const auto& c : cases)
    {
        auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "values.a = { b: -1 };\n"
                                                                           "values.list = [];\n"
                                                                           "values.sorted = [-1];\n"
                                                                           "values.rows = [{ n: -1 }];\n"
                                                                           "values.deep = { b: { c: -1 } };\n"
                                                                           "const a = values.a;\n"
                                                                           "const list = values.list;\n"
                                                                           "const sorted = values.sorted;\n"
                                                                           "const rows = values.rows;\n"
                                                                           "const deep = values.deep;\n"
                                                                           "const inner = values.deep.b;\n"
                                                 + "function put(i) { " + c.write + " return " + juce::String (c.read).replace ("state.", "") + "; }\n" } });
        const auto shown = show (p);
        ASSERT_TRUE (shown.state != nullptr) << c.name;
        ASSERT_TRUE (shown.state->runScript (juce::String ("function readNested() { return ") + c.read + "; }").wasOk()) << c.name;
        const auto put = eval (p, "put");

        const auto readByTheDialog = [&] {
            auto r = juce::Result::ok();
            const auto read = shown.state->callScriptFunction ("readNested", juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
            return r.wasOk() ? read : juce::var (r.getErrorMessage());
        };

        std::atomic<bool> reading { false }, done { false };
        juce::StringArray misread;
        std::thread scripting ([&] {
            while (! reading.load())
                std::this_thread::yield();

            for (int i = 0; i < numWrites; ++i)
            {
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                const juce::var args[] = { i };
                juce::Result r = juce::Result::ok();
                const auto read = p.getScriptEngine()->callFunctionWithErrorHandling (put, juce::var::NativeFunctionArgs ({}, args, 1), &r);

                // the script reads back at once what it wrote: the last value is that of the last write
                if (r.failed() || (double) read != i + c.last - (numWrites - 1))
                    misread.add ("script: " + read.toString() + " " + r.getErrorMessage());
            }

            done = true;
        });

        EXPECT_TRUE (dispatchUntil ([&] {
            const auto read = readByTheDialog();

            const auto number = (double) read;

            if (! (read.isInt() || read.isInt64() || read.isDouble()) || number != std::floor (number) || number < c.first || number > c.last)
                misread.add ("dialog: " + read.toString());

            reading = true;

            return done.load();
        })) << c.name;
        scripting.join();

        EXPECT_TRUE (misread.isEmpty()) << c.name << ": " << misread.joinIntoString (", ");
        EXPECT_EQ ((double) readByTheDialog(), c.last) << c.name;
        EXPECT_EQ ((double) eval (p, juce::String (c.read).replace ("state.", "values.")), c.last) << c.name;
    }
}
// The dialog's own script writes into an array nested in the values on the message thread while
// the script reads it through a local on its own thread under the script lock: each read finds
// one whole element some write made, and once the dialog is done the script reads its last one.
TEST_F (DialogValuesTest, TheDialogsWritesIntoANestedArrayBesideTheScriptsReadsArriveWhole)
{
    struct Case
    {
        const char* name;
        const char* write; // of i, into state.list, which holds -1 first
        const char* read;  // the body of the script's read of the element written last, through its local list
    };

    constexpr int numWrites = 100;
    const Case cases[] = {
        { "an element", "state.list[0] = i;", "return list[0];" },
        { "the last element by the length", "state.list.push(i);", "return list[list.length - 1];" },
        { "a loop over the elements", "state.list.push(i);", "var last = -2; for (x in list) last = x; return last;" },
        { "an array method's walk", "state.list.push(i);", "return list.indexOf(-1) == 0 ? list.map(function(x) { return x; }).pop() : -2;" },
        { "a JSON text", "state.list.push(i);", "var t = JSON.stringify(list).split(\",\"); return parseInt(t[t.length - 1]);" },
        { "a JSON text of a plain array that holds it", "state.list.push(i);", "var t = JSON.stringify([list]).split(\",\"); return parseInt(t[t.length - 1]);" },
        { "a clone", "state.list.push(i);", "var c = list.clone(); return c[c.length - 1];" },
        { "comparisons with another array", "state.list.push(i);",
          "var c = []; c.concat(list); return (c == list || c != list) && [c].indexOf(list) >= -1 ? c[c.length - 1] : -2;" },
        { "a compressed JSON text of a plain object that holds it", "state.list.push(i);",
          "var c = Engine.uncompressJSON(Engine.compressJSON({ l: list })).l; return c[c.length - 1];" },
        { "a fix object layout it gives and its objects' defaults", "state.list.push(i);",
          "for (var k = 0; k < 20; k++) Engine.createFixObjectFactory({ x: list }).create(); return list[list.length - 1];" },
        { "a MIDI automation handler's controller numbers", "state.list.push(i);",
          "for (var k = 0; k < 100; k++) mah.setControllerNumbersInPopup(list); return list[list.length - 1];" },
        { "a fix object array's copy into it", "state.list.push(i);",
          "var a = Engine.createFixObjectFactory({ x: 0 }).createArray(2); for (var k = 0; k < 300; k++) a.copy(\"x\", list); return list[list.length - 1];" },
    };

    for (const auto& c : cases)
    {
        auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "values.list = [-1];\n"
                                                                           "const list = values.list;\n"
                                                                           "const mah = Engine.createMidiAutomationHandler();\n"
                                                 + "function get() { " + c.read + " }\n" } });
        const auto shown = show (p);
        ASSERT_TRUE (shown.state != nullptr) << c.name;
        ASSERT_TRUE (shown.state->runScript (juce::String ("function put(i) { ") + c.write + " }").wasOk()) << c.name;
        expectEachReadBesideTheDialogsWrites (p, shown, numWrites, c.name);
    }
}
// The dialog's own script pushes a plain object (and an array inside it) into an array the values
// hold and then writes it in place on the message thread, adding a member each time, while the
// script reads and writes it on its own thread under the script lock: each read finds a value
// some write left, and once the dialog is done the script reads its last one.
TEST_F (DialogValuesTest, ThePlainObjectsTheDialogPushesIntoTheValuesArraysArriveWholeBesideItsWrites)
{
    struct Case
    {
        const char* name;
        const char* read; // the body of the script's read of the row's last value
    };

    constexpr int numWrites = 100;
    const Case cases[] = {
        { "a member through the array", "return values.rows[0].m;" },
        { "a member through a local that keeps the row", "var r = values.rows[0]; return r.m;" },
        { "a member by its name in brackets", "return values.rows[0][\"m\"];" },
        { "a member in a comparison", "var r = values.rows[0]; return r.m >= -1 ? r.m : -2;" },
        { "a loop over the row's members", "var r = values.rows[0]; var last = -2; for (k in r) last = r.m; return last;" },
        { "a nested array's last element", "var n = values.rows[0].n; return n[n.length - 1];" },
        { "a member the script writes beside the dialog", "var r = values.rows[0]; r.s = r.m; r[\"t\"] = r.s; return r.t;" },
        { "a JSON text of the row", "return JSON.stringify(values.rows[0]).parseAsJSON().m;" },
        { "a JSON text of a plain array that holds the rows", "return JSON.stringify([values.rows]).parseAsJSON()[0][0].m;" },
        { "a clone of a plain array that holds the rows", "return [values.rows].clone()[0][0].m;" },
        { "a compressed JSON text of the row", "return Engine.uncompressJSON(Engine.compressJSON(values.rows[0])).m;" },
    };

    for (const auto& c : cases)
    {
        auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "values.rows = [];\n" + "function get() { " + c.read + " }\n" } });
        const auto shown = show (p);
        ASSERT_TRUE (shown.state != nullptr) << c.name;
        ASSERT_TRUE (shown.state->runScript ("state.rows.push({ m: -1, n: [-1] });\n"
                                             "function put(i) { var r = state.rows[0]; r.m = i; r[\"k\" + i] = i; r.n.push(i); }")
                         .wasOk())
            << c.name;
        expectEachReadBesideTheDialogsWrites (p, shown, numWrites, c.name);
    }
}

// The check for reference cycles walks every value the script holds, the dialog's values and the
// arrays they hold among them, on the script's thread under the script lock while the dialog's own
// script adds members and pushes into a nested array on the message thread: each check finds the
// one ring the values hold, by the path it takes.
TEST_F (DialogValuesTest, ACycleCheckBesideTheDialogsWritesFindsTheRingTheValuesHold)
{
    struct Reporter final : NorvoJavascriptEngine::CyclicReferenceCheckBase::Reporter
    {
        void showStatusMessage (const juce::String&) override {}
        void setProgress (double) override {}
        bool threadShouldExit() const override { return false; }
    };

    auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "values.list = [[-1]];\n"
                                                                       "values.ring = { n: 0 };\n"
                                                                       "values.ring.back = values.ring;\n" } });
    const auto shown = show (p);
    ASSERT_TRUE (shown.state != nullptr);

    const auto check = [&] {
        Reporter reporter;
        NorvoJavascriptEngine::CyclicReferenceCheckBase::CheckState state (reporter);
        auto* root = p.getScriptEngine()->getRootObject();
        root->prepareCycleCheck();
        root->checkOwnReferences (state, "root");
        return state.overflow ? juce::String ("overflow") : state.cycleDescription;
    };

    const auto found = check();
    ASSERT_TRUE (found.endsWith ("values.ring.back.back")) << found;

    constexpr int numWrites = 200;
    juce::StringArray misread;

    walkBesideTheDialogsWrites (
        shown, numWrites, [] (int i) { return "state.list.push([" + juce::String (i) + "]); state.m" + juce::String (i) + " = [" + juce::String (i) + "];"; },
        [&] {
            if (const auto again = check(); again != found)
                misread.add (again);
        });

    EXPECT_TRUE (misread.isEmpty()) << misread.joinIntoString (", ");
    EXPECT_EQ (eval (p, "values.list[" + juce::String (numWrites) + "][0]").toString(), juce::String (numWrites - 1));
    EXPECT_TRUE ((bool) eval (p, "values.ring.back.back == values.ring"));
    eval (p, "values.ring.back = 0;");
}

// A preset's pre-load function hands back an object that holds an array of the dialog's values;
// the preset is made of it on the script's thread under the script lock while the dialog's own
// script pushes rows into that array and adds members to its first row on the message thread:
// each preset holds the rows as some write left them, every row whole, and once the dialog is
// done it holds every row and member.
TEST_F (DialogValuesTest, APresetMadeOfAnObjectThatHoldsTheValuesHoldsEachRowWhole)
{
    auto& p = addScript ({ { CB::onInit, juce::String (dialogScript) + "values.rows = [];\n"
                                                                       "const presetObject = { Content: values.rows };\n" } });
    const auto shown = show (p);
    ASSERT_TRUE (shown.state != nullptr);
    const auto object = eval (p, "presetObject");

    juce::ValueTree preset ("Preset");
    preset.appendChild (juce::ValueTree ("Content"), nullptr);

    constexpr int numWrites = 100;
    juce::StringArray misread;
    juce::ValueTree last;

    walkBesideTheDialogsWrites (
        shown, numWrites,
        [] (int i) {
            const juce::String n (i);
            return "state.rows.push({ id: \"c" + n + "\", value: " + n + " }); state.rows[0].m" + n + " = " + n + ";";
        },
        [&] {
            last = UserPresetPreprocessor::applyPresetObject (preset, object, false).getChildWithName ("Content");

            for (int i = 0; i < last.getNumChildren(); ++i)
                if (const auto row = last.getChild (i); row["id"].toString() != "c" + juce::String (i) || (int) row["value"] != i)
                    misread.add (row.toXmlString());
        });

    EXPECT_TRUE (misread.isEmpty()) << misread.joinIntoString (", ");
    ASSERT_EQ (last.getNumChildren(), numWrites);
    EXPECT_EQ ((int) last.getChild (0)["m" + juce::String (numWrites - 1)], numWrites - 1);
}

// A container that keeps its children's values in an object of its own stores that object into
// the dialog's values: its child's writes reach the script through them.
TEST_F (DialogValuesTest, AChildStateContainersChildWritesReachTheScript)
{
    auto& p = addScript ({ { CB::onInit, "const d = Content.addMultipageDialog(\"D\", 0, 0);\n"
                                         "const list = d.add(d.addPage(), \"List\", {ID: \"audio\", UseChildState: true});\n"
                                         "d.add(list, \"TextInput\", {ID: \"name\"});\n"
                                         "const values = d.getState();\n" } });
    const auto shown = show (p);
    ASSERT_TRUE (shown.page != nullptr);
    shown.page->writeState ("child");
    EXPECT_EQ (eval (p, "values.audio.name").toString(), "child");
}
} // namespace norvo::test
