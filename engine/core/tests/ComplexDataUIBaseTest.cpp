#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/core/tests/RemovalRace.h"
#include "engine/core/updates/ComplexDataUIBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

using namespace norvo;
using EventType = ComplexDataUIUpdaterBase::EventType;

namespace
{
struct Data : public ComplexDataUIBase
{
    bool restoreContentFromString (const juce::String&) override { return true; }
    juce::String exportContentAsString() const override { return {}; }
};

struct Recorder : public ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (EventType t, juce::var v) override { events.push_back ({ t, v }); }
    std::vector<std::pair<EventType, juce::var>> events;
};

// Hears events by reading under the script lock.
struct ScriptLockReader : public ComplexDataUIUpdaterBase::EventListener
{
    ScriptLockReader (MainController& m, const int& v) : read (m, v) {}
    void onComplexDataEvent (EventType, juce::var) override { read.run(); }
    norvo::test::ScriptLockRead read;
};

struct ComplexDataTest : public ::testing::Test
{
    ComplexDataTest()
    {
        data->setGlobalUIUpdater (&updater);
        data->addEventListener (&listener);
    }

    PooledUIUpdater updater;
    juce::ReferenceCountedObjectPtr<Data> data { new Data() };
    Recorder listener;
};
} // namespace

TEST_F (ComplexDataTest, PostedEventsKeepTheHighestRankAndItsValue)
{
    data->sendComplexDataEvent (EventType::ContentEdited, 4, juce::sendNotificationAsync);
    data->sendComplexDataEvent (EventType::DisplayPosition, 0.5, juce::sendNotificationAsync);
    updater.timerCallback();
    ASSERT_EQ (listener.events.size(), 2u);
    EXPECT_EQ (listener.events[0].first, EventType::ContentEdited);
    EXPECT_EQ ((int) listener.events[0].second, 4);
    EXPECT_EQ (listener.events[1].first, EventType::DisplayPosition);
    EXPECT_EQ ((double) listener.events[1].second, 0.5);

    listener.events.clear();
    // A pending replacement absorbs what follows, but a position still moves the display value
    // that the delivery's closing position carries.
    data->sendComplexDataEvent (EventType::ContentReplaced, "A", juce::sendNotification);
    data->sendComplexDataEvent (EventType::ContentEdited, "B", juce::sendNotification);
    data->sendComplexDataEvent (EventType::DisplayPosition, 0.75, juce::sendNotificationAsync);
    EXPECT_EQ (data->getLastDisplayValue(), 0.75f);
    updater.timerCallback();
    ASSERT_EQ (listener.events.size(), 2u);
    EXPECT_EQ (listener.events[0].first, EventType::ContentReplaced);
    EXPECT_EQ (listener.events[0].second.toString(), "A");
    EXPECT_EQ (listener.events[1].first, EventType::DisplayPosition);
    EXPECT_EQ ((double) listener.events[1].second, 0.75);

    listener.events.clear();
    updater.timerCallback();
    EXPECT_TRUE (listener.events.empty());
}

// A display position past float's range (a script's 1e39 or 1e300) is kept as the nearest float
// that holds it, not as an infinity the closing position of every later delivery would carry.
TEST_F (ComplexDataTest, ADisplayPositionPastFloatsRangeIsKeptAsTheNearestEnd)
{
    constexpr auto largest = std::numeric_limits<float>::max();

    struct Case
    {
        double sent;
        float kept;
    };

    const Case cases[] = { { 0.5, 0.5f }, { 1e39, largest }, { 1e300, largest }, { -1e39, -largest }, { 3.4e38, 3.4e38f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sent);
        listener.events.clear();
        data->sendComplexDataEvent (EventType::DisplayPosition, c.sent, juce::sendNotificationAsync);
        EXPECT_EQ (data->getLastDisplayValue(), c.kept);

        data->sendComplexDataEvent (EventType::ContentEdited, 1, juce::sendNotificationSync);
        ASSERT_EQ (listener.events.size(), 2u);
        EXPECT_EQ ((double) listener.events[1].second, (double) c.kept);
    }
}

// An event posted on another thread while a delivery calls the listeners (a script editing the
// data as the display redraws) arrives at the next tick: the delivery's end clears only what it
// delivered. Beside it, the same post made after the delivery.
TEST_F (ComplexDataTest, AnEventPostedWhileADeliveryRunsArrivesAtTheNextTick)
{
    for (const bool duringDelivery : { false, true })
    {
        SCOPED_TRACE (duringDelivery ? "posted during the delivery" : "posted after it");
        listener.events.clear();

        const auto postFromAnotherThread = [this] {
            std::thread ([this] { data->sendComplexDataEvent (EventType::ContentEdited, 7, juce::sendNotificationAsync); }).join();
        };

        struct Posting : public ComplexDataUIUpdaterBase::EventListener
        {
            void onComplexDataEvent (EventType t, juce::var) override
            {
                if (t == EventType::ContentReplaced && post)
                    post();
            }

            std::function<void()> post;
        } posting;

        if (duringDelivery)
            posting.post = postFromAnotherThread;

        data->addEventListener (&posting);
        data->sendComplexDataEvent (EventType::ContentReplaced, 1, juce::sendNotificationAsync);
        updater.timerCallback();

        if (! duringDelivery)
            postFromAnotherThread();

        updater.timerCallback();
        data->removeEventListener (&posting);

        const auto edits = std::count_if (listener.events.begin(), listener.events.end(), [] (const auto& e) {
            return e.first == EventType::ContentEdited && (int) e.second == 7;
        });
        EXPECT_EQ (edits, 1);
    }
}

// A listener that lets go of the last hold on the data inside its call (an editor shown other
// data on the change): the delivery ends there, and the listeners after it hear nothing of it.
// Beside it, the same delivery with the data kept.
TEST (ComplexDataDelivery, DataLetGoOfInsideACallEndsTheDelivery)
{
    struct Releasing : public ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (EventType, juce::var) override
        {
            ++calls;

            if (letGo)
                held = nullptr;
        }

        juce::ReferenceCountedObjectPtr<Data> held;
        bool letGo = false;
        int calls = 0;
    };

    for (const bool pooled : { false, true })
        for (const bool letGo : { false, true })
        {
            SCOPED_TRACE (juce::String (pooled ? "at the tick, " : "at once, ") + (letGo ? "let go of" : "kept"));
            PooledUIUpdater updater;
            Releasing releasing;
            Recorder after;
            releasing.held = new Data();
            releasing.letGo = letGo;
            auto* data = releasing.held.get();
            data->setGlobalUIUpdater (&updater);
            data->addEventListener (&releasing);
            data->addEventListener (&after);

            data->sendComplexDataEvent (EventType::ContentEdited, 1, pooled ? juce::sendNotificationAsync : juce::sendNotificationSync);

            if (pooled)
                updater.timerCallback();

            EXPECT_EQ (releasing.calls, letGo ? 1 : 2);
            EXPECT_EQ (after.events.size(), letGo ? 0u : 2u);
            EXPECT_EQ (releasing.held == nullptr, letGo);

            if (releasing.held != nullptr)
            {
                releasing.held->removeEventListener (&releasing);
                releasing.held->removeEventListener (&after);
            }
        }
}

TEST_F (ComplexDataTest, SynchronousSendsCallAtOnceAndClearWhatWasPosted)
{
    data->sendComplexDataEvent (EventType::DisplayPosition, 0.25, juce::sendNotificationSync);
    EXPECT_EQ (listener.events.size(), 1u);

    listener.events.clear();
    data->sendComplexDataEvent (EventType::ContentEdited, 2, juce::sendNotificationSync);
    ASSERT_EQ (listener.events.size(), 2u);
    EXPECT_EQ (listener.events[1].first, EventType::DisplayPosition);
    EXPECT_EQ ((double) listener.events[1].second, 0.25);

    listener.events.clear();
    data->sendComplexDataEvent (EventType::ContentEdited, 3, juce::sendNotificationAsync);
    data->sendComplexDataEvent (EventType::DisplayPosition, 0.1, juce::sendNotificationSync);
    updater.timerCallback();
    EXPECT_EQ (listener.events.size(), 2u);
    EXPECT_EQ (data->getPendingEvent(), EventType::NoEvent);
}

TEST_F (ComplexDataTest, PostsWaitForAnUpdaterAndAListener)
{
    juce::ReferenceCountedObjectPtr<Data> lonely (new Data());
    lonely->sendComplexDataEvent (EventType::ContentEdited, 1, juce::sendNotificationAsync);
    lonely->setGlobalUIUpdater (&updater);
    updater.timerCallback();

    Recorder late;
    lonely->addEventListener (&late);
    updater.timerCallback();
    ASSERT_EQ (late.events.size(), 2u);
    EXPECT_EQ (late.events[0].first, EventType::ContentEdited);

    PooledUIUpdater other;
    lonely->setGlobalUIUpdater (&other);
    EXPECT_EQ (lonely->getUpdater(), &updater);
}

TEST_F (ComplexDataTest, DeadListenersAreSkippedAndAFullStackRefuses)
{
    {
        Recorder gone;
        data->addEventListener (&gone);
    }
    data->sendComplexDataEvent (EventType::DisplayPosition, 0.5, juce::sendNotificationSync);
    EXPECT_EQ (listener.events.size(), 1u);

    std::vector<std::unique_ptr<Recorder>> many;

    while (data->getNumEventListeners() < ComplexDataUIUpdaterBase::maxNumListeners)
    {
        many.push_back (std::make_unique<Recorder>());
        ASSERT_TRUE (data->addEventListener (many.back().get()));
    }

    Recorder refused;
    EXPECT_FALSE (data->addEventListener (&refused));
    data->sendComplexDataEvent (EventType::DisplayPosition, 0.5, juce::sendNotificationSync);
    EXPECT_TRUE (refused.events.empty());
    EXPECT_EQ (many.back()->events.size(), 1u);
    EXPECT_EQ (listener.events.size(), 2u);
}

TEST_F (ComplexDataTest, AListenerTakingTheScriptLockIsCalledWhileAnotherIsAddedUnderThatLock)
{
    norvo::test::TestController mc;
    int written = 0;
    ScriptLockReader reader (mc, written);
    Recorder late;
    data->addEventListener (&reader);
    data->sendComplexDataEvent (EventType::ContentEdited, 1, juce::sendNotificationAsync);

    std::thread ticker;

    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        ticker = std::thread ([&] { updater.timerCallback(); });
        reader.read.begun.wait();

        written = 42;
        EXPECT_TRUE (data->addEventListener (&late));
    }

    ticker.join();
    EXPECT_EQ (reader.read.seen, 42);

    data->sendComplexDataEvent (EventType::ContentEdited, 2, juce::sendNotificationSync);
    ASSERT_FALSE (late.events.empty());
    EXPECT_EQ (late.events[0].first, EventType::ContentEdited);
    EXPECT_EQ ((int) late.events[0].second, 2);
}

TEST_F (ComplexDataTest, AListenerRemovedDuringADeliveryIsNotCalledInItAndOneAddedJoinsTheNext)
{
    struct Remover : public ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (EventType, juce::var) override
        {
            ++calls;
            owner->removeEventListener (victim);
            owner->addEventListener (newcomer);
        }

        ComplexDataUIBase* owner = nullptr;
        ComplexDataUIUpdaterBase::EventListener* victim = nullptr;
        ComplexDataUIUpdaterBase::EventListener* newcomer = nullptr;
        int calls = 0;
    };

    Recorder victim, newcomer;
    Remover remover;
    remover.owner = data.get();
    remover.victim = &victim;
    remover.newcomer = &newcomer;
    data->removeEventListener (&listener);
    data->addEventListener (&remover);
    data->addEventListener (&victim);

    data->sendComplexDataEvent (EventType::DisplayPosition, 0.5, juce::sendNotificationSync);
    EXPECT_EQ (remover.calls, 1);
    EXPECT_TRUE (victim.events.empty());
    EXPECT_TRUE (newcomer.events.empty());

    data->sendComplexDataEvent (EventType::DisplayPosition, 0.25, juce::sendNotificationSync);
    EXPECT_TRUE (victim.events.empty());
    ASSERT_EQ (newcomer.events.size(), 1u);
    EXPECT_EQ ((double) newcomer.events[0].second, 0.25);
}

TEST_F (ComplexDataTest, ASynchronousSendIsNeverInsideAListenerWhoseRemovalReturned)
{
    // Once a display's removal returned it may be deleted, so no send may still be in it.
    struct Display : public ComplexDataUIUpdaterBase::EventListener, public norvo::test::RemovalWitness
    {
        void onComplexDataEvent (EventType, juce::var) override { witnessCall(); }
    };

    data->removeEventListener (&listener);

    const auto late = norvo::test::countLateCalls<Display> (
        [&] { data->sendComplexDataEvent (EventType::ContentEdited, 1, juce::sendNotificationSync); },
        [&] (Display& d) { ASSERT_TRUE (data->addEventListener (&d)); },
        [&] (Display& d) { data->removeEventListener (&d); });

    EXPECT_EQ (late, 0);
}

TEST (ComplexDataSourceTracker, TellsListenersOfEveryRealChange)
{
    struct Tracker : public ComplexDataUIBase::SourceListener
    {
        void sourceHasChanged (ComplexDataUIBase* o, ComplexDataUIBase* n) override { changes.push_back ({ o, n }); }
        std::vector<std::pair<ComplexDataUIBase*, ComplexDataUIBase*>> changes;
    } l;

    juce::ReferenceCountedObjectPtr<Data> a (new Data());
    ComplexDataUIBase::SourceTracker tracker;
    tracker.addSourceListener (&l);
    tracker.addSourceListener (&l);

    tracker.setSource (a.get());
    tracker.setSource (a.get());
    tracker.setSource (nullptr);
    ASSERT_EQ (l.changes.size(), 2u);
    EXPECT_EQ (l.changes[0], std::make_pair ((ComplexDataUIBase*) nullptr, (ComplexDataUIBase*) a.get()));
    EXPECT_EQ (l.changes[1], std::make_pair ((ComplexDataUIBase*) a.get(), (ComplexDataUIBase*) nullptr));
}

// A listener that lets the tracker's owner go inside its call (a view rebuilt on the swap): the
// swap ends there, and the listeners after it hear nothing of it. Beside it, the tracker kept.
TEST (ComplexDataSourceTracker, ATrackerLetGoOfInsideACallEndsTheSwap)
{
    struct Tracker : public ComplexDataUIBase::SourceListener
    {
        void sourceHasChanged (ComplexDataUIBase*, ComplexDataUIBase*) override
        {
            ++calls;

            if (onChange)
                onChange();
        }

        std::function<void()> onChange;
        int calls = 0;
    };

    for (const bool letGo : { false, true })
    {
        SCOPED_TRACE (letGo ? "let go of" : "kept");
        juce::ReferenceCountedObjectPtr<Data> a (new Data());
        auto tracker = std::make_unique<ComplexDataUIBase::SourceTracker>();
        Tracker first, after;

        if (letGo)
            first.onChange = [&] { tracker.reset(); };

        tracker->addSourceListener (&first);
        tracker->addSourceListener (&after);
        tracker->setSource (a.get());

        EXPECT_EQ (first.calls, 1);
        EXPECT_EQ (after.calls, letGo ? 0 : 1);
        EXPECT_EQ (tracker == nullptr, letGo);
    }
}

// The script swaps the shown data object on its thread while views come and go on the message
// thread: no swap is inside a view once its removal returned.
TEST (ComplexDataSourceTracker, NoSwapIsInsideAListenerOnceItsRemovalReturned)
{
    struct Witness : public ComplexDataUIBase::SourceListener, public norvo::test::RemovalWitness
    {
        void sourceHasChanged (ComplexDataUIBase*, ComplexDataUIBase*) override { witnessCall(); }
    };

    juce::ReferenceCountedObjectPtr<Data> a (new Data()), b (new Data());
    ComplexDataUIBase::SourceTracker tracker;
    bool showsA = false;

    const auto late = norvo::test::countLateCalls<Witness> (
        [&] {
            showsA = ! showsA;
            tracker.setSource (showsA ? a.get() : b.get());
        },
        [&] (Witness& w) { tracker.addSourceListener (&w); }, [&] (Witness& w) { tracker.removeSourceListener (&w); });

    EXPECT_EQ (late, 0);
}

TEST (ComplexDataEditorBase, OwnedLookAndFeelIsReplacedSafely)
{
    struct Editor : public juce::Component, public ComplexDataUIBase::EditorBase
    {
        void setEditedObject (ComplexDataUIBase*) override {}
    } editor;

    auto* first = new juce::LookAndFeel_V4();
    editor.setEditorLookAndFeel (first, true);
    EXPECT_EQ (&editor.getLookAndFeel(), first);

    juce::LookAndFeel_V4 notOwned;
    editor.setEditorLookAndFeel (&notOwned, false);
    EXPECT_EQ (editor.getEditorLookAndFeel(), &notOwned);

    editor.setEditorLookAndFeel (new juce::LookAndFeel_V4(), true);
    editor.setLookAndFeel (nullptr);
}
