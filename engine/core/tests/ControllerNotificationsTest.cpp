#include "engine/core/controller/CustomStateManager.h"
#include "engine/core/controller/ProcessorChangeHandler.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ReleasedWhileATickRuns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace norvo::test
{
namespace
{
struct OverlayRecorder : public OverlayMessageBroadcaster::Listener
{
    void overlayStateChanged (int state, const juce::String& message) override { calls.push_back ({ state, message }); }
    std::vector<std::pair<int, juce::String>> calls;
};

using Calls = std::vector<std::pair<int, juce::String>>;
} // namespace

TEST (OverlayMessagesTest, SettingsCoalesceButErrorsAndTheFinalStateHold)
{
    struct Case
    {
        std::vector<std::pair<int, juce::String>> settings;
        Calls expected;
    };

    const std::vector<Case> cases {
        { { { 9, "" }, { 12, "A" } }, { { 12, "A" } } },
        // An error waiting for delivery is not hidden by a later state.
        { { { 12, "A" }, { 13, "B" } }, { { 12, "A" }, { 13, "B" } } },
        { { { 10, "" }, { 12, "X" } }, { { 10, "" }, { 12, "X" } } },
        // The critical error is final.
        { { { 8, "A" }, { 13, "B" } }, { { 8, "A" } } },
    };

    for (auto& c : cases)
    {
        OverlayMessageBroadcaster b;
        OverlayRecorder r;
        b.addOverlayListener (&r);
        b.addOverlayListener (&r);

        for (auto& s : c.settings)
            b.sendOverlayMessage (s.first, s.second);

        brindle::test::runMessageLoopFor (50);
        EXPECT_EQ (r.calls, c.expected);
    }
}

TEST (OverlayMessagesTest, AfterCriticalErrorLaterDeliveriesCarryIt)
{
    OverlayMessageBroadcaster b;
    OverlayRecorder r;
    b.sendOverlayMessage (8, "A");
    b.sendOverlayMessage (13, "B");
    b.addOverlayListener (&r);
    brindle::test::runMessageLoopFor (50);

    EXPECT_EQ (b.getCurrentOverlayState(), 8);
    EXPECT_EQ (b.getCurrentOverlayMessage(), "A");
}

TEST (OverlayMessagesTest, DestroyedListenerIsDroppedAndTheNextStillCalled)
{
    OverlayMessageBroadcaster b;
    auto gone = std::make_unique<OverlayRecorder>();
    OverlayRecorder kept;
    b.addOverlayListener (gone.get());
    b.addOverlayListener (&kept);
    gone.reset();

    b.sendOverlayMessage (12, "A");
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (kept.calls, (Calls { { 12, "A" } }));
}

// A listener that takes a lock the registering thread holds (a script's error handler runs its
// function under the script lock, which the scripting thread holds while it registers one).
TEST (OverlayMessagesTest, AListenerMayTakeALockThatAThreadRegisteringListenersHolds)
{
    OverlayMessageBroadcaster b;
    std::mutex scriptLock;
    std::atomic<int> lockTimeouts { 0 };

    struct LockingRecorder : public OverlayMessageBroadcaster::Listener
    {
        LockingRecorder (std::mutex& m, std::atomic<int>& t) : lock (m), timeouts (t) {}

        void overlayStateChanged (int state, const juce::String& message) override
        {
            // Tried, not waited for: the inversion shows as a timeout instead of a hang.
            const auto deadline = juce::Time::getMillisecondCounter() + 2000;

            while (! lock.try_lock())
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                {
                    timeouts.fetch_add (1);
                    return;
                }

                std::this_thread::yield();
            }

            last = { state, message };
            lock.unlock();
        }

        std::mutex& lock;
        std::atomic<int>& timeouts;
        std::pair<int, juce::String> last;
    };

    LockingRecorder kept (scriptLock, lockTimeouts), registered (scriptLock, lockTimeouts);
    b.addOverlayListener (&kept);
    std::atomic<bool> stop { false };

    std::thread scripting ([&] {
        while (! stop.load())
        {
            const std::lock_guard<std::mutex> sl (scriptLock);
            b.addOverlayListener (&registered);
            b.removeOverlayListener (&registered);
        }
    });

    for (int i = 0; i < 200 && lockTimeouts.load() == 0; ++i)
    {
        b.sendOverlayMessage (i % 2 == 0 ? 12 : 13, "n" + juce::String (i));
        brindle::test::runMessageLoopFor (1);
    }

    stop.store (true);
    scripting.join();
    b.sendOverlayMessage (13, "last");
    brindle::test::runMessageLoopFor (50);

    EXPECT_EQ (lockTimeouts.load(), 0);
    EXPECT_EQ (kept.last, std::make_pair (13, juce::String ("last")));
}

// A host may delete an instance on its audio thread while the message thread delivers a state
// a worker set: the deletion returns only once the delivery left the broadcaster.
TEST (OverlayMessagesTest, ABroadcasterDeletedOffTheMessageThreadWaitsForADeliveryUnderWay)
{
    ReleasedWhileATickRuns release;

    struct HoldingRecorder : public OverlayMessageBroadcaster::Listener
    {
        explicit HoldingRecorder (ReleasedWhileATickRuns& r) : held (r) {}

        void overlayStateChanged (int state, const juce::String& message) override
        {
            heard = { state, message };
            held.holdOnce();
        }

        ReleasedWhileATickRuns& held;
        std::pair<int, juce::String> heard;
    } recorder (release);

    // Kept in storage the test owns, so a delivery that outlives the broadcaster reads no freed memory.
    std::optional<OverlayMessageBroadcaster> b;
    b.emplace();
    b->addOverlayListener (&recorder);

    std::thread worker ([&b] { b->sendOverlayMessage (12, "from a worker"); });
    worker.join();

    release.startReleasing ([&b] { b.reset(); });
    brindle::test::runMessageLoopUntil ([&release] { return release.hasReturned(); }, 20000);

    ASSERT_TRUE (release.wasHeld());
    EXPECT_FALSE (release.returnedWhileTheTickWasInside());
    EXPECT_EQ (recorder.heard, std::make_pair (12, juce::String ("from a worker")));
}

TEST (OverlayMessagesTest, FixedTexts)
{
    for (int s : { 8, 12, 13, 14 })
        EXPECT_TRUE (OverlayMessageBroadcaster::getOverlayTextMessage (s).isEmpty()) << s;

    const auto text = OverlayMessageBroadcaster::getOverlayTextMessage (11);
    EXPECT_FALSE (text.contains ("multiple of 1"));
    EXPECT_TRUE (text.endsWith ("Please adjust your audio settings"));
    EXPECT_TRUE (OverlayMessageBroadcaster::getOverlayTextMessage (10).contains ("\n"));
}

//==============================================================================
namespace
{
struct TreeRecorder : public MainController::ProcessorChangeHandler::Listener
{
    void processorTreeChanged (Processor* p, MainController::ProcessorChangeHandler::EventType t) override
    {
        calls.push_back ({ p, (int) t });
    }

    std::vector<std::pair<Processor*, int>> calls;
};
} // namespace

TEST (ProcessorChangeHandlerTest, SecondMessageReplacesTheFirstAndPendingResets)
{
    TestController mc;
    auto& h = mc.getProcessorChangeHandler();
    TreeRecorder r;
    h.addProcessorChangeListener (&r);

    using ET = MainController::ProcessorChangeHandler::EventType;
    h.sendProcessorChangeMessage (mc.chain.get(), ET::TreeCleared, false);
    h.sendProcessorChangeMessage (mc.chain.get(), ET::TreeRebuilt, false);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! r.calls.empty(); }));
    brindle::test::runMessageLoopFor (30);

    EXPECT_EQ (r.calls, (std::vector<std::pair<Processor*, int>> { { mc.chain.get(), 2 } }));
    EXPECT_EQ (h.getPendingEventType(), ET::None);
}

//==============================================================================
namespace
{
struct CompileRecorder : public GlobalScriptCompileListener
{
    CompileRecorder (std::vector<int>& o, int i) : order (o), index (i) {}
    void onScriptCompiled (Processor*) override { order.push_back (index); }
    std::vector<int>& order;
    int index;
};
} // namespace

TEST (ScriptCompileBroadcasterTest, FirstListenersComeFirstAndGoneOnesAreDropped)
{
    GlobalScriptCompileBroadcaster b;
    std::vector<int> order;
    CompileRecorder normal (order, 1), first (order, 0);
    auto gone = std::make_unique<CompileRecorder> (order, 2);

    b.addGlobalScriptCompileListener (&normal);
    b.addGlobalScriptCompileListener (gone.get());
    b.addGlobalScriptCompileListener (&first, true);
    gone.reset();

    b.notifyScriptCompiled (nullptr);
    EXPECT_EQ (order, (std::vector<int> { 0, 1 }));

    b.setEnableCompileAllScriptsOnPresetLoad (false);
    b.notifyScriptCompiled (nullptr);
    EXPECT_EQ (order.size(), 2u);

    auto a = b.findOrAddExternalScriptFile ("/no/such/file.js");
    EXPECT_EQ (a, b.findOrAddExternalScriptFile ("/no/such/file.js"));
    EXPECT_EQ (b.getNumExternalScriptFiles(), 1);
    EXPECT_EQ (a->getLastModification(), 0);
}

// A listener is in each list at most once: twice with one flag is one call per compile, once with
// and once without is two, and one removal takes it out of both; null removes the gone ones.
TEST (ScriptCompileBroadcasterTest, EachListIsTaughtAListenerOnceAndOneRemovalEmptiesBoth)
{
    struct Case
    {
        const char* name;
        std::vector<bool> registrations; // the flag of each registration
        size_t callsPerCompile;
    };

    const Case cases[] = {
        { "twice without the flag", { false, false }, 1 },
        { "twice with the flag", { true, true }, 1 },
        { "once with and once without", { true, false }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GlobalScriptCompileBroadcaster b;
        std::vector<int> order;
        CompileRecorder l (order, 0);

        for (const bool first : c.registrations)
            b.addGlobalScriptCompileListener (&l, first);

        b.notifyScriptCompiled (nullptr);
        EXPECT_EQ (order.size(), c.callsPerCompile);

        b.removeGlobalScriptCompileListener (&l);
        b.notifyScriptCompiled (nullptr);
        EXPECT_EQ (order.size(), c.callsPerCompile);
    }
}

// A page id keeps one record for the instance's life, made by the maker it was first asked
// with; each record starts with the base folder the broadcaster had then.
TEST (ScriptCompileBroadcasterTest, EachWebPageIdKeepsTheRecordItWasFirstGiven)
{
    struct Page : public WebViewRecord
    {
        using WebViewRecord::WebViewRecord;
    };

    GlobalScriptCompileBroadcaster b;
    b.setWebViewBaseFolder ("/base");
    const auto makePage = [] (const juce::String& folder) -> WebViewRecord* { return new Page (folder); };

    auto page = b.getOrCreateWebView ("page", makePage);
    EXPECT_NE (dynamic_cast<Page*> (page.get()), nullptr);
    EXPECT_EQ (page->getBaseFolder(), "/base");
    EXPECT_EQ (page->indexFile, "/");
    EXPECT_EQ (page->serverMode, WebViewRecord::serveNothing);
    EXPECT_TRUE (page->scaleFactorToZoom && page->enablePersistence && page->enableCache && ! page->enableDebugMode);

    b.setWebViewBaseFolder ("/other");
    EXPECT_EQ (b.getOrCreateWebView ("page"), page) << "a known id is not made again";

    auto plain = b.getOrCreateWebView ("plain");
    EXPECT_EQ (dynamic_cast<Page*> (plain.get()), nullptr);
    EXPECT_EQ (plain->getBaseFolder(), "/other");
    EXPECT_EQ (b.getNumWebViews(), 2);
}

// The scripting thread and the message thread asking for one page at once meet one record.
TEST (ScriptCompileBroadcasterTest, TwoThreadsAskingForOnePageGetOneRecord)
{
    for (int round = 0; round < 50; ++round)
    {
        GlobalScriptCompileBroadcaster b;
        const juce::Identifier id ("page" + juce::String (round));
        WebViewRecord::Ptr fromThread;
        std::thread other ([&] { fromThread = b.getOrCreateWebView (id); });
        auto here = b.getOrCreateWebView (id);
        other.join();

        EXPECT_EQ (here, fromThread);
        EXPECT_EQ (b.getNumWebViews(), 1);
    }
}

// Each new error reaches the file's listeners once, with the file's list; one that the list
// holds already is not sent again, and the list keeps only the newest errors.
TEST (ScriptCompileBroadcasterTest, AFilesRuntimeErrorsReachItsListenersOnceEach)
{
    ExternalScriptFile::Ptr file (new ExternalScriptFile ("/no/such/file.js"));

    struct Editor
    {
        std::vector<int> sizes;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Editor)
    } editor;

    file->getRuntimeErrorBroadcaster().addListener (
        editor, [] (Editor& e, ExternalScriptFile::RuntimeErrorList* list) { e.sizes.push_back (list->size()); }, false);

    const ExternalScriptFile::RuntimeError boom { "Interface", "file.js (3): boom", 3 };
    file->addRuntimeError (boom);
    file->addRuntimeError (boom);
    file->addRuntimeError ({ "Interface", "file.js (4): other", 4 });
    EXPECT_EQ (editor.sizes, (std::vector<int> { 1, 2 }));

    file->clearRuntimeErrors();
    file->clearRuntimeErrors();
    EXPECT_EQ (editor.sizes, (std::vector<int> { 1, 2, 0 })) << "only a list that held errors is sent when cleared";

    for (int i = 0; i < ExternalScriptFile::maxRuntimeErrors + 5; ++i)
        file->addRuntimeError ({ "Interface", "error " + juce::String (i), i });

    ASSERT_EQ (file->getRuntimeErrors().size(), ExternalScriptFile::maxRuntimeErrors);
    EXPECT_EQ (file->getRuntimeErrors().getFirst().lineNumber, 5);
    EXPECT_EQ (file->getRuntimeErrors().getLast().lineNumber, ExternalScriptFile::maxRuntimeErrors + 4);
}

//==============================================================================
namespace
{
struct CustomListener : public CustomStateManager::Listener
{
    explicit CustomListener (juce::var toSave) : saved (std::move (toSave)) {}
    juce::var saveCustomPreset (const juce::String&) override { return saved; }
    void restoreCustomState (const juce::var& v) override { restored.push_back (v); }

    juce::var saved;
    std::vector<juce::var> restored;
};

// A fixed list of listeners, walked as the handler walks its own.
CustomStateManager::ListenerWalk walkOf (juce::Array<CustomStateManager::Listener*> listeners)
{
    return [listeners] (const std::function<bool (CustomStateManager::Listener&)>& f) {
        for (auto* l : listeners)
            if (! f (*l))
                return;
    };
}

juce::var makeObject()
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("gain", 0.5);
    o->setProperty ("items", juce::Array<juce::var> { 1, 2 });
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("name", "x");
    o->setProperty ("inner", juce::var (inner));
    return juce::var (o);
}
} // namespace

TEST (CustomStateManagerTest, SecondListenersObjectIsStoredAndRestoredToEveryListener)
{
    CustomListener first (juce::var (5)), second (makeObject());
    CustomStateManager m (walkOf ({ &first, &second }));

    const auto tree = m.exportAsValueTree();
    EXPECT_EQ (tree.getType(), juce::Identifier ("CustomJSON"));
    EXPECT_EQ ((double) tree.getProperty ("gain"), 0.5);

    m.restoreFromValueTree (tree);
    ASSERT_EQ (first.restored.size(), 1u);
    ASSERT_EQ (second.restored.size(), 1u);
    EXPECT_EQ (juce::JSON::toString (first.restored[0], true), juce::JSON::toString (makeObject(), true));
}

TEST (CustomStateManagerTest, WithoutListenersAnEmptyTreeIsStoredAndNothingRestores)
{
    CustomStateManager empty (walkOf ({}));
    const auto t = empty.exportAsValueTree();
    EXPECT_EQ (t.getType(), juce::Identifier ("CustomJSON"));
    EXPECT_EQ (t.getNumProperties() + t.getNumChildren(), 0);

    CustomListener silent ({});
    CustomStateManager m (walkOf ({ &silent }));
    EXPECT_EQ (m.exportAsValueTree().getNumProperties(), 0) << "a listener that gives nothing stores nothing";
}

// Each shape goes through the text form a preset file keeps and reaches a fresh listener as it was
// saved: an object whose only member is "value" once came back as nothing, a plain value was lost.
TEST (CustomStateManagerTest, EverySavedShapeReachesTheLoadAsItWasSaved)
{
    const char* const shapes[] = { R"({"value": 3})", R"({"value": "t"})", R"({"value": 3, "x": 1})", R"([1, 2])", "5",
                                   "-2.5", R"("t")", R"({"_plainValue": 3, "y": 1})",
                                   // past a million or below 1e-5 a number is written with an exponent
                                   R"({"f": 25000000.5, "g": 0.0000015})", R"([30000000000.0, -0.0000001])", "0.0000002",
                                   R"({"v": 1.0e40})", R"({"v": 0.0})",
                                   // member names no XML name can hold, and one that reads like the escape of one
                                   R"({"Osc 1": 3, "2": 4, "\u00e9t\u00e9": 5, "a&b": {"x y": [1]}})", R"({"a_x0041_b": 1, "_x_": 2})" };

    for (const auto* text : shapes)
    {
        const auto saved = juce::JSON::fromString (text);
        CustomListener voidFirst ({}), writer (saved);
        CustomStateManager saving (walkOf ({ &voidFirst, &writer }));
        const auto stored = juce::ValueTree::fromXml (saving.exportAsValueTree().toXmlString());
        ASSERT_TRUE (stored.hasType ("CustomJSON")) << text << " written as " << saving.exportAsValueTree().toXmlString();

        CustomListener reader ({});
        CustomStateManager loading (walkOf ({ &reader }));
        loading.restoreFromValueTree (stored);

        ASSERT_EQ (reader.restored.size(), 1u) << text;
        EXPECT_EQ (juce::JSON::toString (reader.restored[0], true), juce::JSON::toString (saved, true)) << text << " stored as " << stored.toXmlString();
    }
}
} // namespace norvo::test
