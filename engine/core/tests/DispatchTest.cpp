#include "engine/core/dispatch/library/CustomAutomationSourceManager.h"
#include "engine/core/dispatch/library/ProcessorHandler.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

using namespace norvo;
using namespace norvo::dispatch;

namespace
{
struct Owner : public SourceOwner, public ListenerOwner
{
};

// One instance's notification tree with a module source "X".
struct DispatchTree : public ::testing::Test
{
    void tick() { updater.timerCallback(); }

    PooledUIUpdater updater;
    RootObject root { &updater };
    library::ProcessorHandler handler { root };
    Owner owner;
    library::Processor source { handler, owner, HashedName ("X") };
};

using AttributeCalls = std::vector<std::uint16_t>;

struct RecordingAttributeListener
{
    RecordingAttributeListener (RootObject& root, ListenerOwner& owner)
        : listener (root, owner, [this] (library::Processor*, std::uint16_t a) { calls.push_back (a); })
    {
    }

    AttributeCalls calls;
    library::ProcessorHandler::AttributeListener listener;
};
} // namespace

TEST (HashedName, HashesFollowTheStringHashCodeRuleAndWildcardIs42)
{
    EXPECT_EQ (HashedName (NotificationKeys::modules).getHash(), 1227433863);
    EXPECT_EQ (HashedName (NotificationKeys::automation).getHash(), 344200471);
    EXPECT_EQ (HashedName (NotificationKeys::bypassed).getHash(), -1984897145);
    EXPECT_EQ (HashedName ("*").getHash(), 42);
    EXPECT_TRUE (HashedName ("*").isWildcard());

    // Names match by hash alone; empty names match nothing, not even the wildcard.
    EXPECT_TRUE (HashedName ("Aa").matches (HashedName ("BB")));
    EXPECT_FALSE (HashedName ("Aa").matches (HashedName ("Ab")));
    EXPECT_FALSE (HashedName().matches (HashedName::wildcard()));
    EXPECT_TRUE (HashedName ("modules").matches (HashedName::wildcard()));
}

TEST (HashedPath, ParsesSegmentsAndRefusesMalformedTexts)
{
    HashedPath p;
    ASSERT_TRUE (HashedPath::parse ("modules.X", p).wasOk());
    EXPECT_EQ (p.getManager().getHash(), HashedName ("modules").getHash());
    EXPECT_EQ (p.getSource().getHash(), HashedName ("X").getHash());
    EXPECT_TRUE (p.getSlotSender().isWildcard());
    EXPECT_TRUE (p.getSlot().isWildcard());

    // A "*" is followed by "." or the end of the text; an empty error means the text parses.
    const std::pair<const char*, const char*> texts[] = {
        { ".modules", "expected token" },
        { "modules.*X", "expected '.'" },
        { "modules.Osc*1", "expected '.'" },
        { "modules.**", "expected '.'" },
        { "*.X.*", "" },
        { "modules.Osc*", "" },
    };

    for (const auto& [text, error] : texts)
        EXPECT_EQ (HashedPath::parse (text, p).getErrorMessage(), juce::String (error)) << text;

    EXPECT_TRUE (HashedPath (".modules").getManager().isEmpty());
}

TEST_F (DispatchTree, AttributeSlotsFollowTheNumberOfAttributes)
{
    source.setNumAttributes (10);
    EXPECT_EQ (source.getNumSlotSenders(), 4);
    EXPECT_EQ (source.getSlotSender (3)->getNumSlots(), 10);

    source.setNumAttributes (40);
    ASSERT_EQ (source.getNumSlotSenders(), 5);
    EXPECT_EQ (source.getSlotSender (3)->getNumSlots(), 32);
    EXPECT_EQ (source.getSlotSender (4)->getNumSlots(), 8);
    EXPECT_EQ (source.getSlotSender (4)->getDispatchId().getHash(), HashedName ("attribute").getHash());

    source.setNumAttributes (20);
    EXPECT_EQ (source.getNumSlotSenders(), 5);
    EXPECT_EQ (source.getSlotSender (4)->getNumSlots(), 8);

    source.setNumAttributes (64);
    ASSERT_EQ (source.getNumSlotSenders(), 6);
    EXPECT_EQ (source.getSlotSender (4)->getNumSlots(), 32);
    EXPECT_EQ (source.getSlotSender (5)->getNumSlots(), 0);
    EXPECT_EQ (source.getSlotSender (6), nullptr);

    // Sender indexes end at 255; attributes beyond that have no slot.
    source.setNumAttributes (65535);
    EXPECT_EQ (source.getNumSlotSenders(), 256);
    EXPECT_EQ (source.getSlotSender (255)->getIndex(), 255);
    EXPECT_EQ (source.getSenderForAttribute (65535), nullptr);
}

TEST_F (DispatchTree, AttributeBeyondItsSlotsIsIgnored)
{
    source.setNumAttributes (10);
    RecordingAttributeListener l (root, owner);
    const std::uint16_t attrs[] = { 9, 12 };
    EXPECT_TRUE (source.addAttributeListener (&l.listener, attrs, 2, DispatchType::sendNotificationSync));

    source.sendAttributeChangeMessage (12, DispatchType::sendNotificationSync);
    source.sendAttributeChangeMessage (40, DispatchType::sendNotificationSync);
    EXPECT_TRUE (l.calls.empty());

    source.sendAttributeChangeMessage (9, DispatchType::sendNotificationSync);
    EXPECT_EQ (l.calls, AttributeCalls { 9 });
}

TEST_F (DispatchTree, AttributeOfAnExtraSenderArrivesWithItsFullIndex)
{
    source.setNumAttributes (40);
    RecordingAttributeListener l (root, owner);
    const std::uint16_t attr = 39;
    ASSERT_TRUE (source.addAttributeListener (&l.listener, &attr, 1, DispatchType::sendNotificationAsync));

    source.sendAttributeChangeMessage (39, DispatchType::sendNotificationAsync);
    EXPECT_TRUE (l.calls.empty());
    tick();
    EXPECT_EQ (l.calls, AttributeCalls { 39 });
}

TEST_F (DispatchTree, AttributeGroupsBecomeOneRecordPerSender)
{
    source.setNumAttributes (40);
    RecordingAttributeListener l (root, owner);
    const std::uint16_t attrs[] = { 35, 2, 3 };
    ASSERT_TRUE (source.addAttributeListener (&l.listener, attrs, 3, DispatchType::sendNotificationAsync));
    EXPECT_EQ (l.listener.getNumRecords(), 2);

    // Slot 3 of sender 3 is attribute 3, slot 3 of sender 4 is attribute 35: each reaches only
    // the record made for its own sender.
    source.sendAttributeChangeMessage (3, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (l.calls, AttributeCalls { 3 });

    l.calls.clear();
    source.sendAttributeChangeMessage (35, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (l.calls, AttributeCalls { 35 });
}

TEST_F (DispatchTree, ChangesBeforeATickCoalesceIntoOneEvent)
{
    source.setNumAttributes (10);
    RecordingAttributeListener single (root, owner), set (root, owner), coarse (root, owner);

    const std::uint16_t seven = 7;
    const std::uint16_t oneAndThree[] = { 1, 3 };
    const std::uint16_t fiveAndNine[] = { 5, 9 };
    source.addAttributeListener (&single.listener, &seven, 1, DispatchType::sendNotificationAsync);
    source.addAttributeListener (&set.listener, oneAndThree, 2, DispatchType::sendNotificationAsync);
    source.addAttributeListener (&coarse.listener, fiveAndNine, 2, DispatchType::sendNotificationAsync);

    for (int i = 0; i < 3; ++i)
    {
        source.sendAttributeChangeMessage (3, DispatchType::sendNotificationAsync);
        source.sendAttributeChangeMessage (7, DispatchType::sendNotificationAsync);
    }

    tick();
    EXPECT_EQ (single.calls, AttributeCalls { 7 });
    EXPECT_EQ (set.calls, (AttributeCalls { 3, 7 }));
    EXPECT_TRUE (coarse.calls.empty());

    // A set record lets every changed slot of the event through once one of its own changed.
    source.sendAttributeChangeMessage (5, DispatchType::sendNotificationAsync);
    source.sendAttributeChangeMessage (6, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (coarse.calls, (AttributeCalls { 5, 6 }));

    tick();
    EXPECT_EQ (coarse.calls.size(), 2u);
}

TEST_F (DispatchTree, EveryKindOfChangeReachesEveryQueue)
{
    int syncCalls = 0;
    library::ProcessorHandler::BypassListener l (root, owner, [&] (library::Processor*, bool) { ++syncCalls; });
    source.addBypassListener (&l, DispatchType::sendNotificationSync);

    source.setBypassed (true, DispatchType::sendNotificationAsync);
    EXPECT_EQ (syncCalls, 0);
    tick();
    EXPECT_EQ (syncCalls, 1);

    source.setBypassed (false, DispatchType::dontSendNotification);
    EXPECT_EQ (syncCalls, 1);
    tick();
    EXPECT_EQ (syncCalls, 2);
}

TEST_F (DispatchTree, BypassSendsOnlyChangesWithTheCurrentFlag)
{
    std::vector<bool> calls;
    library::ProcessorHandler::BypassListener l (root, owner, [&] (library::Processor* p, bool b) {
        EXPECT_EQ (p, &source);
        calls.push_back (b);
    });
    source.addBypassListener (&l, DispatchType::sendNotificationSync);

    source.setBypassed (true, DispatchType::sendNotificationSync);
    source.setBypassed (true, DispatchType::sendNotificationSync);
    EXPECT_EQ (calls, std::vector<bool> { true });
}

TEST_F (DispatchTree, SuspendedBypassSenderHoldsChangesUntilResumed)
{
    source.setNumAttributes (4);
    int bypassCalls = 0;
    library::ProcessorHandler::BypassListener bypass (root, owner, [&] (library::Processor*, bool) { ++bypassCalls; });
    source.addBypassListener (&bypass, DispatchType::sendNotificationSync);

    RecordingAttributeListener syncAttr (root, owner), asyncAttr (root, owner);
    const std::uint16_t attr = 1;
    source.addAttributeListener (&syncAttr.listener, &attr, 1, DispatchType::sendNotificationSync);
    source.addAttributeListener (&asyncAttr.listener, &attr, 1, DispatchType::sendNotificationAsync);

    root.setState (HashedPath ("modules.X.bypassed.*"), State::Suspended);
    source.setBypassed (true, DispatchType::sendNotificationSync);
    EXPECT_EQ (bypassCalls, 0);

    // Other senders keep their synchronous delivery, but the whole source waits for the timer.
    source.sendAttributeChangeMessage (1, DispatchType::sendNotificationSync);
    EXPECT_EQ (syncAttr.calls, AttributeCalls { 1 });
    source.sendAttributeChangeMessage (1, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_TRUE (asyncAttr.calls.empty());

    std::thread resumer ([&] { root.setState (HashedPath ("modules.X.bypassed.*"), State::Running); });
    resumer.join();
    EXPECT_EQ (bypassCalls, 1);

    tick();
    EXPECT_EQ (bypassCalls, 1);
    EXPECT_EQ (asyncAttr.calls, AttributeCalls { 1 });
}

TEST_F (DispatchTree, PathNamingASingleSlotChangesNoQueue)
{
    int calls = 0;
    library::ProcessorHandler::BypassListener l (root, owner, [&] (library::Processor*, bool) { ++calls; });
    source.addBypassListener (&l, DispatchType::sendNotificationSync);

    root.setState (HashedPath ("modules.X.bypassed.0"), State::Suspended);
    source.setBypassed (true, DispatchType::sendNotificationSync);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (source.getState(), State::Suspended);

    root.setState (HashedPath ("other.X"), State::Running);
    EXPECT_EQ (source.getState(), State::Suspended);
    root.setState (HashedPath (HashedName(), HashedName::wildcard(), HashedName::wildcard(), HashedName::wildcard()),
                   State::Running);
    EXPECT_EQ (source.getState(), State::Suspended);
    root.setState (HashedPath(), State::Running);
    EXPECT_EQ (source.getState(), State::Running);
}

TEST_F (DispatchTree, GlobalSuspendersNestAndShutdownStays)
{
    {
        ScopedGlobalSuspender outer (root, "outer");
        EXPECT_TRUE (outer.isActive());
        EXPECT_EQ (root.getState(), State::Suspended);
        {
            ScopedGlobalSuspender inner (root, "inner");
            EXPECT_FALSE (inner.isActive());
        }
        EXPECT_EQ (root.getState(), State::Suspended);
        EXPECT_EQ (source.getState(), State::Suspended);
    }
    EXPECT_EQ (root.getState(), State::Running);
    EXPECT_EQ (source.getState(), State::Running);

    root.setState (HashedPath(), State::Shutdown);
    EXPECT_EQ (root.getState(), State::Shutdown);
    {
        ScopedGlobalSuspender s (root, "after shutdown");
        EXPECT_TRUE (s.isActive());
    }
    EXPECT_EQ (root.getState(), State::Shutdown);
}

TEST_F (DispatchTree, ShutDownSourceDeliversNothing)
{
    int calls = 0;
    library::ProcessorHandler::BypassListener l (root, owner, [&] (library::Processor*, bool) { ++calls; });
    source.addBypassListener (&l, DispatchType::sendNotificationSync);

    root.setState (HashedPath(), State::Shutdown);
    source.setBypassed (true, DispatchType::sendNotificationSync);
    source.setBypassed (false, DispatchType::sendNotificationSync);
    tick();
    EXPECT_EQ (calls, 0);
}

TEST_F (DispatchTree, RemovedOrDestroyedListenersAreNotCalled)
{
    source.setNumAttributes (40);
    RecordingAttributeListener l (root, owner);
    const std::uint16_t attrs[] = { 1, 33 };
    source.addAttributeListener (&l.listener, attrs, 2, DispatchType::sendNotificationSync);
    source.addAttributeListener (&l.listener, attrs, 2, DispatchType::sendNotificationAsync);
    EXPECT_EQ (l.listener.getNumRecords(), 4);

    l.listener.removeListener (source, DispatchType::sendNotification);
    EXPECT_EQ (l.listener.getNumRecords(), 0);
    source.sendAttributeChangeMessage (1, DispatchType::sendNotificationSync);
    tick();
    EXPECT_TRUE (l.calls.empty());

    int calls = 0;
    {
        library::ProcessorHandler::BypassListener gone (root, owner, [&] (library::Processor*, bool) { ++calls; });
        source.addBypassListener (&gone, DispatchType::sendNotificationAsync);
        EXPECT_EQ (source.getSlotSender (1)->getListenerQueue (DispatchType::sendNotificationAsync).getSignal().getNumSlots(),
                   1u);
    }
    source.setBypassed (true, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (calls, 0);
}

TEST_F (DispatchTree, FullRecordTableRefusesInsteadOfOverwriting)
{
    source.setNumAttributes (32);
    RecordingAttributeListener l (root, owner);

    for (std::uint16_t a = 0; a < Listener::maxNumRecords; ++a)
        ASSERT_TRUE (source.addAttributeListener (&l.listener, &a, 1, DispatchType::sendNotificationSync));

    const std::uint16_t extra = 0;
    EXPECT_FALSE (source.addAttributeListener (&l.listener, &extra, 1, DispatchType::sendNotificationAsync));
    EXPECT_EQ (l.listener.getNumRecords(), Listener::maxNumRecords);

    source.sendAttributeChangeMessage (31, DispatchType::sendNotificationSync);
    EXPECT_EQ (l.calls, AttributeCalls { 31 });
}

TEST_F (DispatchTree, OtherChangeListenerFiltersItsSlot)
{
    int all = 0, onlyFour = 0;
    library::ProcessorHandler::OtherChangeListener every (root, owner, [&] (library::Processor*) { ++all; });
    library::ProcessorHandler::OtherChangeListener four (
        root, owner, [&] (library::Processor*) { ++onlyFour; }, 4);
    source.addOtherChangeListener (&every, 0, DispatchType::sendNotificationAsync);
    source.addOtherChangeListener (&four, 4, DispatchType::sendNotificationAsync);

    source.getSlotSender (library::Processor::Other)->sendChangeMessage (2, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (all, 1);
    EXPECT_EQ (onlyFour, 0);

    source.getSlotSender (library::Processor::Other)->sendChangeMessage (4, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (all, 2);
    EXPECT_EQ (onlyFour, 1);
}

TEST_F (DispatchTree, SenderShutdownDropsPendingChanges)
{
    int calls = 0;
    library::ProcessorHandler::BypassListener l (root, owner, [&] (library::Processor*, bool) { ++calls; });
    source.addBypassListener (&l, DispatchType::sendNotificationAsync);

    source.setBypassed (true, DispatchType::sendNotificationAsync);
    source.getSlotSender (1)->shutdown();
    EXPECT_TRUE (source.getSlotSender (1)->getPendingChanges (DispatchType::sendNotificationAsync).isAllClear());
    source.setBypassed (false, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (calls, 0);
}

TEST_F (DispatchTree, TreeCountsItsObjectsAndStoresOnlyManagers)
{
    const auto before = root.getNumChildren();
    {
        library::CustomAutomationSourceManager automation (root);
        EXPECT_EQ (root.getNumSourceManagers(), 2);
        SingleValueSource<float> slot (automation, owner, HashedName ("slot0"));
        EXPECT_EQ (root.getNumSourceManagers(), 2);
        EXPECT_EQ (root.getNumChildren(), before + 2);

        float received = 0.0f;
        SingleValueSource<float>::Listener l (root, owner, [&] (SingleValueSource<float>*, float v) { received = v; });
        ASSERT_TRUE (l.registerAt (slot, DispatchType::sendNotificationSync));
        slot.setValue (0.5f, DispatchType::sendNotificationSync);
        EXPECT_EQ (received, 0.5f);
    }
    EXPECT_EQ (root.getNumChildren(), before);
    EXPECT_EQ (root.getNumSourceManagers(), 1);
}
