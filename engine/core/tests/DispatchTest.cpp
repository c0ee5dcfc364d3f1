/*
 * Tests a notification tree in which a root holds source managers, managers hold sources, sources
 * hold slot senders, and a sender delivers changed slots to listeners at once or at the next timer
 * tick. The early tests cover name hashing, path parsing, attribute slots, coalescing and the
 * Running, Suspended and Shutdown states, all on a fixture whose tick is called by hand. The later
 * ones destroy listeners, sources and managers during a delivery or a walk over the tree, from the
 * same thread or another. Those tests steer the threads through atomic flags, mostly static and
 * shared by the cases of a loop, so each case resets them before it starts. A source must exist
 * before listeners register at it, and a suspended tree must be resumed before its held changes
 * arrive.
 */
#include "engine/core/dispatch/library/CustomAutomationSourceManager.h"
#include "engine/core/dispatch/library/ProcessorHandler.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace norvo;
using namespace norvo::dispatch;

namespace
{
// Plays both owner roles at once, so one object can be passed wherever a source or a listener asks
// for its owner.
struct Owner : public SourceOwner, public ListenerOwner
{
};

// One instance's notification tree with a module source "X".
struct DispatchTree : public ::testing::Test
{
    // Calls the updater's timer callback directly, so asynchronous deliveries run on the test's
    // own thread at the moment the test chooses, without a running timer.
    void tick() { updater.timerCallback(); }

    // Declaration order matters from here on: each member is built from earlier ones, and
    // destruction runs in reverse, so the source goes before its handler and the handler before
    // the root.
    PooledUIUpdater updater;
    RootObject root { &updater };
    library::ProcessorHandler handler { root };
    Owner owner;
    library::Processor source { handler, owner, HashedName ("X") };
};

using AttributeCalls = std::vector<std::uint16_t>;

struct RecordingAttributeListener
{
    // The callback captures this, so the object has to stay at one address for as long as the
    // listener is registered.
    RecordingAttributeListener (RootObject& root, ListenerOwner& owner)
        : listener (root, owner, [this] (library::Processor*, std::uint16_t a) { calls.push_back (a); })
    {
    }

    // Declared before the listener, so the vector is built before a callback could write to it and
    // is still there while the listener is being destroyed.
    AttributeCalls calls;
    library::ProcessorHandler::AttributeListener listener;
};
} // namespace

TEST (HashedName, HashesFollowTheStringHashCodeRuleAndWildcardIs42)
{
    // Each character is added to 31 times the hash so far, wrapped to signed 32 bits. For
    // "modules" the step before the last gives 3226183276; times 31 plus 115 for 's' is
    // 100011681671, which wraps to 1227433863.
    EXPECT_EQ (HashedName (NotificationKeys::modules).getHash(), 1227433863);
    EXPECT_EQ (HashedName (NotificationKeys::automation).getHash(), 344200471);
    // The wrap to a signed value is why a hash can be negative, so code that uses one must not
    // take it for an index or a size.
    EXPECT_EQ (HashedName (NotificationKeys::bypassed).getHash(), -1984897145);
    // A single character hashes to its own code, and '*' is 42 in ASCII, so the wildcard's value
    // agrees with the general rule.
    EXPECT_EQ (HashedName ("*").getHash(), 42);
    EXPECT_TRUE (HashedName ("*").isWildcard());

    // Names match by hash alone; empty names match nothing, not even the wildcard.
    EXPECT_TRUE (HashedName ("Aa").matches (HashedName ("BB")));
    // "Aa" gives 65 * 31 + 97 = 2112 and "BB" gives 66 * 31 + 66 = 2112, which is why those two
    // match above, while "Ab" gives 2113. Two names used side by side in one tree must therefore
    // not collide.
    EXPECT_FALSE (HashedName ("Aa").matches (HashedName ("Ab")));
    EXPECT_FALSE (HashedName().matches (HashedName::wildcard()));
    EXPECT_TRUE (HashedName ("modules").matches (HashedName::wildcard()));
}

TEST (HashedPath, ParsesSegmentsAndRefusesMalformedTexts)
{
    // One path object is reused for all the texts; parse reports success through its result and
    // writes the segments into this argument.
    HashedPath p;
    ASSERT_TRUE (HashedPath::parse ("modules.X", p).wasOk());
    EXPECT_EQ (p.getManager().getHash(), HashedName ("modules").getHash());
    EXPECT_EQ (p.getSource().getHash(), HashedName ("X").getHash());
    // Segments the text leaves out become wildcards, so "modules.X" addresses all senders and
    // slots of X.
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

    // A star may end a longer name, as in "modules.Osc*", but a character after it is refused, as
    // in "modules.Osc*1". The text is streamed so that a failing row names itself.
    for (const auto& [text, error] : texts)
        EXPECT_EQ (HashedPath::parse (text, p).getErrorMessage(), juce::String (error)) << text;

    // A constructor has no result to return, so a malformed text shows up as an empty manager
    // name. Such a path addresses nothing, because an empty name matches no other.
    EXPECT_TRUE (HashedPath (".modules").getManager().isEmpty());
}

// Attributes are spread over senders of 32 slots each, starting at sender 3: attribute a belongs
// to sender 3 + a / 32, slot a % 32. Senders 0 to 2 exist whatever the number of attributes.
TEST_F (DispatchTree, AttributeSlotsFollowTheNumberOfAttributes)
{
    source.setNumAttributes (10);
    EXPECT_EQ (source.getNumSlotSenders(), 4);
    EXPECT_EQ (source.getSlotSender (3)->getNumSlots(), 10);

    // 40 attributes fill sender 3 with 32 slots and leave 8 for a new sender 4.
    source.setNumAttributes (40);
    ASSERT_EQ (source.getNumSlotSenders(), 5);
    EXPECT_EQ (source.getSlotSender (3)->getNumSlots(), 32);
    EXPECT_EQ (source.getSlotSender (4)->getNumSlots(), 8);
    EXPECT_EQ (source.getSlotSender (4)->getDispatchId().getHash(), HashedName ("attribute").getHash());

    // Lowering the number removes neither senders nor slots, so records that listeners already
    // hold for the upper attributes keep their place.
    source.setNumAttributes (20);
    EXPECT_EQ (source.getNumSlotSenders(), 5);
    EXPECT_EQ (source.getSlotSender (4)->getNumSlots(), 8);

    // The number of attribute senders is 64 / 32 + 1 = 3, so an exact multiple of 32 ends with a
    // sender that has no slots yet.
    source.setNumAttributes (64);
    ASSERT_EQ (source.getNumSlotSenders(), 6);
    EXPECT_EQ (source.getSlotSender (4)->getNumSlots(), 32);
    EXPECT_EQ (source.getSlotSender (5)->getNumSlots(), 0);
    // An index past the last sender gives null rather than a failure, so callers with a computed
    // index have to test for it.
    EXPECT_EQ (source.getSlotSender (6), nullptr);

    // Sender indexes end at 255; attributes beyond that have no slot.
    source.setNumAttributes (65535);
    // With 3 senders taken, 253 remain for attributes, which is room for at most 253 * 32 = 8096
    // of them.
    EXPECT_EQ (source.getNumSlotSenders(), 256);
    EXPECT_EQ (source.getSlotSender (255)->getIndex(), 255);
    // Attribute 65535 would need sender 3 + 2047 = 2050, far past the last index, and the lookup
    // answers null instead of wrapping to a lower sender.
    EXPECT_EQ (source.getSenderForAttribute (65535), nullptr);
}

TEST_F (DispatchTree, AttributeBeyondItsSlotsIsIgnored)
{
    source.setNumAttributes (10);
    RecordingAttributeListener l (root, owner);
    const std::uint16_t attrs[] = { 9, 12 };
    // Registration succeeds because attribute 9 has a slot, although 12 has none. It also does not
    // call the listener with a current value, as the empty list below shows.
    EXPECT_TRUE (source.addAttributeListener (&l.listener, attrs, 2, DispatchType::sendNotificationSync));

    // The two sends miss in different ways: 12 falls into sender 3 beyond its 10 slots, while 40
    // would need sender 4, which does not exist here.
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
    // Attribute 39 is slot 7 of sender 4. The listener must get (4 - 3) * 32 + 7 = 39 back, not
    // the bare slot number.
    const std::uint16_t attr = 39;
    ASSERT_TRUE (source.addAttributeListener (&l.listener, &attr, 1, DispatchType::sendNotificationAsync));

    source.sendAttributeChangeMessage (39, DispatchType::sendNotificationAsync);
    // An asynchronous change only marks the slot, so nothing may arrive before the tick.
    EXPECT_TRUE (l.calls.empty());
    tick();
    EXPECT_EQ (l.calls, AttributeCalls { 39 });
}

TEST_F (DispatchTree, AttributeGroupsBecomeOneRecordPerSender)
{
    source.setNumAttributes (40);
    RecordingAttributeListener l (root, owner);
    // The attributes are given out of order and across two senders: 2 and 3 share one record on
    // sender 3, and 35 gets its own on sender 4.
    const std::uint16_t attrs[] = { 35, 2, 3 };
    ASSERT_TRUE (source.addAttributeListener (&l.listener, attrs, 3, DispatchType::sendNotificationAsync));
    EXPECT_EQ (l.listener.getNumRecords(), 2);

    // Slot 3 of sender 3 is attribute 3, slot 3 of sender 4 is attribute 35: each reaches only
    // the record made for its own sender.
    source.sendAttributeChangeMessage (3, DispatchType::sendNotificationAsync);
    tick();
    // Attribute 2 is in the same record but did not change, so it is not reported.
    EXPECT_EQ (l.calls, AttributeCalls { 3 });

    l.calls.clear();
    source.sendAttributeChangeMessage (35, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (l.calls, AttributeCalls { 35 });
}

TEST_F (DispatchTree, ChangesBeforeATickCoalesceIntoOneEvent)
{
    source.setNumAttributes (10);
    // Three ways to match the same event: one record for a single slot, one for a set with a
    // changed member, and one for a set whose members stay unchanged at first.
    RecordingAttributeListener single (root, owner), set (root, owner), coarse (root, owner);

    const std::uint16_t seven = 7;
    const std::uint16_t oneAndThree[] = { 1, 3 };
    const std::uint16_t fiveAndNine[] = { 5, 9 };
    source.addAttributeListener (&single.listener, &seven, 1, DispatchType::sendNotificationAsync);
    source.addAttributeListener (&set.listener, oneAndThree, 2, DispatchType::sendNotificationAsync);
    source.addAttributeListener (&coarse.listener, fiveAndNine, 2, DispatchType::sendNotificationAsync);

    // Six sends mark just two slots, since marking a slot again before the tick adds nothing. The
    // listeners can therefore count on one call per changed attribute, not on one per send.
    for (int i = 0; i < 3; ++i)
    {
        source.sendAttributeChangeMessage (3, DispatchType::sendNotificationAsync);
        source.sendAttributeChangeMessage (7, DispatchType::sendNotificationAsync);
    }

    tick();
    EXPECT_EQ (single.calls, AttributeCalls { 7 });
    // This listener asked for 1 and 3 but hears 7 as well, because 3 opened the whole event for
    // it. A callback registered for several attributes must check the attribute it is given.
    EXPECT_EQ (set.calls, (AttributeCalls { 3, 7 }));
    EXPECT_TRUE (coarse.calls.empty());

    // A set record lets every changed slot of the event through once one of its own changed.
    source.sendAttributeChangeMessage (5, DispatchType::sendNotificationAsync);
    source.sendAttributeChangeMessage (6, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (coarse.calls, (AttributeCalls { 5, 6 }));

    // The previous tick cleared the marks, so a tick without new changes delivers nothing.
    tick();
    EXPECT_EQ (coarse.calls.size(), 2u);
}

TEST_F (DispatchTree, EveryKindOfChangeReachesEveryQueue)
{
    int syncCalls = 0;
    library::ProcessorHandler::BypassListener l (root, owner, [&] (library::Processor*, bool) { ++syncCalls; });
    // The listener asks for synchronous delivery while the changes below are sent in other ways,
    // so the two types differ on purpose.
    source.addBypassListener (&l, DispatchType::sendNotificationSync);

    // The type of the send decides when each queue is served: an asynchronous send leaves even a
    // synchronous listener waiting for the tick.
    source.setBypassed (true, DispatchType::sendNotificationAsync);
    EXPECT_EQ (syncCalls, 0);
    tick();
    EXPECT_EQ (syncCalls, 1);

    // With dontSendNotification the change is not dropped: nothing is called at once, but the next
    // tick still brings it to the listener.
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
    // Setting the value it already has is no change and sends nothing, so two equal calls give one
    // delivery.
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

    // The last segment is a wildcard, so the path names the whole bypass sender and its queues are
    // suspended. The attribute senders of the same source do not match and keep their state.
    root.setState (HashedPath ("modules.X.bypassed.*"), State::Suspended);
    source.setBypassed (true, DispatchType::sendNotificationSync);
    EXPECT_EQ (bypassCalls, 0);

    // Other senders keep their synchronous delivery, but the whole source waits for the timer.
    source.sendAttributeChangeMessage (1, DispatchType::sendNotificationSync);
    EXPECT_EQ (syncAttr.calls, AttributeCalls { 1 });
    source.sendAttributeChangeMessage (1, DispatchType::sendNotificationAsync);
    tick();
    // One suspended sender is enough to hold back the timer's delivery for the whole source, so an
    // asynchronous attribute change waits although its own sender is running.
    EXPECT_TRUE (asyncAttr.calls.empty());

    // Resuming delivers the held synchronous change from within setState, before any tick. It runs
    // on a second thread, and the join makes the plain counter readable here.
    std::thread resumer ([&] { root.setState (HashedPath ("modules.X.bypassed.*"), State::Running); });
    resumer.join();
    EXPECT_EQ (bypassCalls, 1);

    // The bypass change was used up by the resume and does not come a second time, while the
    // attribute change is delivered now that the source flushes again.
    tick();
    EXPECT_EQ (bypassCalls, 1);
    EXPECT_EQ (asyncAttr.calls, AttributeCalls { 1 });
}

TEST_F (DispatchTree, PathNamingASingleSlotChangesNoQueue)
{
    int calls = 0;
    library::ProcessorHandler::BypassListener l (root, owner, [&] (library::Processor*, bool) { ++calls; });
    source.addBypassListener (&l, DispatchType::sendNotificationSync);

    // The path reaches down to slot 0, and a queue has no state for one slot. The source's own
    // state still changes because its manager and name match, so the state and the delivery differ
    // here.
    root.setState (HashedPath ("modules.X.bypassed.0"), State::Suspended);
    source.setBypassed (true, DispatchType::sendNotificationSync);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (source.getState(), State::Suspended);

    // A path for another manager does not reach the source, even though the source name matches.
    root.setState (HashedPath ("other.X"), State::Running);
    EXPECT_EQ (source.getState(), State::Suspended);
    // An empty manager name is not a wildcard: it matches nothing, so the wildcards behind it
    // never come into play.
    root.setState (HashedPath (HashedName(), HashedName::wildcard(), HashedName::wildcard(), HashedName::wildcard()),
                   State::Running);
    EXPECT_EQ (source.getState(), State::Suspended);
    // A default path is made of wildcards and addresses the whole tree, unlike the path above with
    // its empty first name.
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
            // The inner suspender found the tree suspended already, so it is not active and its
            // end does not resume anything. The outer one does that when it leaves its scope.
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
        // The suspender counts as active here and still must not bring the tree back: shutdown is
        // final, and both the start and the end of a suspender leave it as it is.
        EXPECT_TRUE (s.isActive());
    }
    EXPECT_EQ (root.getState(), State::Shutdown);
}

// Two threads suspend the tree at once (a script compiling while a module is added): the tree
// stays suspended while either suspender lives, also when the first one ends before the other.
// Beside it, the other suspender ending first, inside the first one's life.
TEST_F (DispatchTree, TheTreeStaysSuspendedWhileASuspenderOnAnotherThreadLives)
{
    for (const bool otherOutlivesFirst : { false, true })
    {
        SCOPED_TRACE (otherOutlivesFirst ? "the other ends last" : "the other ends first");
        // The steps of the other thread: 0 before it has suspended the tree, 1 while its suspender
        // lives, 2 once it may end.
        std::atomic<int> step { 0 };

        // Held by pointer so that the test can end it in the middle of a scope, before or after
        // the other thread's suspender.
        auto first = std::make_unique<ScopedGlobalSuspender> (root, "first");

        std::thread other ([&] {
            ScopedGlobalSuspender s (root, "other");
            step.store (1);

            while (step.load() < 2)
                std::this_thread::yield();
        });

        while (step.load() < 1)
            std::this_thread::yield();

        if (otherOutlivesFirst)
        {
            first.reset();
            // Checks made while the thread is joinable use EXPECT rather than ASSERT: an early
            // return would destroy the joinable thread object, which terminates the program.
            EXPECT_EQ (root.getState(), State::Suspended);
            EXPECT_EQ (source.getState(), State::Suspended);
        }

        // Has to come before the join, as the other thread spins until it sees 2.
        step.store (2);
        other.join();
        // When the other suspender ends first, the one in this thread is still alive and keeps the
        // tree suspended. Otherwise the other was the last and its end resumes the tree.
        EXPECT_EQ (root.getState(), otherOutlivesFirst ? State::Running : State::Suspended);
        first.reset();
        EXPECT_EQ (root.getState(), State::Running);
        EXPECT_EQ (source.getState(), State::Running);
    }
}

TEST_F (DispatchTree, ShutDownSourceDeliversNothing)
{
    int calls = 0;
    library::ProcessorHandler::BypassListener l (root, owner, [&] (library::Processor*, bool) { ++calls; });
    source.addBypassListener (&l, DispatchType::sendNotificationSync);

    // Shutdown differs from suspension in that changes are not kept: both sends below really
    // change the flag, yet neither arrives at once or at the tick.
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
    // The two attributes lie on senders 3 and 4 and are registered once for each delivery type, so
    // the listener holds 2 * 2 = 4 records.
    source.addAttributeListener (&l.listener, attrs, 2, DispatchType::sendNotificationSync);
    source.addAttributeListener (&l.listener, attrs, 2, DispatchType::sendNotificationAsync);
    EXPECT_EQ (l.listener.getNumRecords(), 4);

    // Here sendNotification covers the synchronous and the asynchronous registrations together, so
    // one call releases all four records.
    l.listener.removeListener (source, DispatchType::sendNotification);
    EXPECT_EQ (l.listener.getNumRecords(), 0);
    source.sendAttributeChangeMessage (1, DispatchType::sendNotificationSync);
    tick();
    EXPECT_TRUE (l.calls.empty());

    int calls = 0;
    {
        // Scoped so that the listener is destroyed while registered. The count of 1 shows that it
        // was connected to sender 1, the bypass sender, before its destructor takes it out again.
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

    // Each round uses up one record, since every attribute is registered by itself. The 32
    // attributes set above give each of them a slot, without which a registration would fail for
    // another reason.
    for (std::uint16_t a = 0; a < Listener::maxNumRecords; ++a)
        ASSERT_TRUE (source.addAttributeListener (&l.listener, &a, 1, DispatchType::sendNotificationSync));

    const std::uint16_t extra = 0;
    // Attribute 0 is already registered synchronously, but the asynchronous type would need a
    // record of its own. With the table full the call returns false, and callers have to check
    // that.
    EXPECT_FALSE (source.addAttributeListener (&l.listener, &extra, 1, DispatchType::sendNotificationAsync));
    EXPECT_EQ (l.listener.getNumRecords(), Listener::maxNumRecords);

    // The refused call must not have damaged the existing records, so one from the table is still
    // heard, and just once.
    source.sendAttributeChangeMessage (31, DispatchType::sendNotificationSync);
    EXPECT_EQ (l.calls, AttributeCalls { 31 });
}

TEST_F (DispatchTree, OtherChangeListenerFiltersItsSlot)
{
    int all = 0, onlyFour = 0;
    // Without a slot argument the listener hears changes of any slot of the sender, although it is
    // registered at slot 0.
    library::ProcessorHandler::OtherChangeListener every (root, owner, [&] (library::Processor*) { ++all; });
    // The slot is given twice, to the listener's constructor as its filter and to the registration
    // as its place. Both have to be 4 for this listener to hear slot 4.
    library::ProcessorHandler::OtherChangeListener four (
        root, owner, [&] (library::Processor*) { ++onlyFour; }, 4);
    source.addOtherChangeListener (&every, 0, DispatchType::sendNotificationAsync);
    source.addOtherChangeListener (&four, 4, DispatchType::sendNotificationAsync);

    // Slot 2 is neither listener's registered slot: the unfiltered one is called all the same, the
    // filtered one is not.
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
    // The change made just before is still pending, and shutting the sender down clears it without
    // telling the listener.
    source.getSlotSender (1)->shutdown();
    EXPECT_TRUE (source.getSlotSender (1)->getPendingChanges (DispatchType::sendNotificationAsync).isAllClear());
    // A change made after the shutdown is dropped too, so the tick finds nothing to deliver from
    // either side of it.
    source.setBypassed (false, DispatchType::sendNotificationAsync);
    tick();
    EXPECT_EQ (calls, 0);
}

TEST_F (DispatchTree, TreeCountsItsObjectsAndStoresOnlyManagers)
{
    const auto before = root.getNumChildren();
    {
        library::CustomAutomationSourceManager automation (root);
        // The two managers are the fixture's handler and the new one. A source below leaves this
        // number alone, as the root lists managers and merely counts the other objects.
        EXPECT_EQ (root.getNumSourceManagers(), 2);
        SingleValueSource<float> slot (automation, owner, HashedName ("slot0"));
        EXPECT_EQ (root.getNumSourceManagers(), 2);
        // The two new objects are the automation manager and its source. The listener is made
        // after this check and is not in the sum.
        EXPECT_EQ (root.getNumChildren(), before + 2);

        float received = 0.0f;
        SingleValueSource<float>::Listener l (root, owner, [&] (SingleValueSource<float>*, float v) { received = v; });
        ASSERT_TRUE (l.registerAt (slot, DispatchType::sendNotificationSync));
        slot.setValue (0.5f, DispatchType::sendNotificationSync);
        EXPECT_EQ (received, 0.5f);
    }
    // Each object takes itself out of the count when it is destroyed, so an object that leaks or
    // leaves twice shows up here.
    EXPECT_EQ (root.getNumChildren(), before);
    EXPECT_EQ (root.getNumSourceManagers(), 1);
}

namespace
{
// Marks, from its own destructor, that the part of the owner the callback reads is gone.
struct GoneMark
{
    ~GoneMark() { gone = true; }
    // Static so that it can still be read after the marked object is gone.
    static inline std::atomic<bool> gone { false };
};

// The message thread's delivery, held open until the listener's owner is destroyed elsewhere or
// these turns are over (a destruction that does not wait for the delivery is over within them).
struct HeldDelivery
{
    // The sum is built after the hold, and value is a reference into the owner, so the delivery
    // needs the owner's parts to the very end. Attribute 2 with a value of 1000 leaves 1002 in
    // last.
    static void holdInside (std::uint16_t a, const int& value)
    {
        goneWhileInside = holdUntil ([] { return GoneMark::gone.load(); });
        last = a + value;
    }

    // Answers whether what the delivery reads went while it was inside.
    static bool holdUntil (const std::function<bool()>& gone)
    {
        inside = true;

        // First waits until the other thread is about to destroy the owner, so that delivery and
        // destruction overlap. The limit keeps the test from hanging when that thread never gets
        // there.
        for (int i = 0; i < 5000000 && ! destroying.load(); ++i)
            std::this_thread::yield();

        // Has to be bounded as well: a destruction that waits for this delivery cannot finish
        // while the delivery is held here, so gone() stays false and an endless loop would lock
        // both threads.
        for (int i = 0; i < 200000 && ! gone(); ++i)
            std::this_thread::yield();

        return gone();
    }

    static void reset()
    {
        // The marks are static and keep the values of the previous case, so this must run before a
        // new owner is made and before its thread starts.
        inside = destroying = goneWhileInside = GoneMark::gone = false;
        last = 0;
    }

    static inline std::atomic<bool> inside { false }, destroying { false };
    // Needs no atomic: it is written by the delivering thread, and the tests read it on that
    // thread once the tick has returned.
    static inline bool goneWhileInside = false;
    static inline int last = 0;
};

// The parts the callback reads are declared before the listener, so they go after it.
struct PartsBeforeTheListener : public ListenerOwner
{
    explicit PartsBeforeTheListener (RootObject& root)
        : listener (root, *this, [this] (library::Processor*, std::uint16_t a) { HeldDelivery::holdInside (a, *value); })
    {
    }

    // Members are destroyed in reverse, so the listener goes first and its destructor has to wait
    // for a running delivery. After that the value and the mark can go without the callback
    // noticing.
    GoneMark mark;
    std::unique_ptr<int> value = std::make_unique<int> (1000);
    library::ProcessorHandler::AttributeListener listener;
};

// The parts go before the listener: the owner leaves first in its own destructor.
struct PartsAfterTheListener : public ListenerOwner
{
    explicit PartsAfterTheListener (RootObject& root)
        : listener (root, *this, [this] (library::Processor*, std::uint16_t a) { HeldDelivery::holdInside (a, *value); })
    {
    }

    // The destructor body runs before any member is destroyed. Here the value and the mark go
    // before the listener, so without this call a running delivery could read them after they are
    // gone.
    ~PartsAfterTheListener() override { listener.leave(); }

    library::ProcessorHandler::AttributeListener listener;
    GoneMark mark;
    std::unique_ptr<int> value = std::make_unique<int> (1000);
};

// Gives a type-independent handle to an owner: its listener for registering and a function that
// deletes it. The caller has to run that function exactly once, as nothing else owns the object.
template <typename Owner>
std::pair<Listener*, std::function<void()>> makeHeldOpen (RootObject& root)
{
    auto* o = new Owner (root);
    return { &o->listener, [o] { delete o; } };
}
} // namespace

// The message thread delivers to a listener while another thread (a script's, letting go of what
// holds it) destroys its owner: the destruction returns only once the delivery has left, and the
// next listener hears the next change.
TEST_F (DispatchTree, AListenerDestroyedOnAnotherThreadWhileItsDeliveryRunsGoesAfterIt)
{
    source.setNumAttributes (4);
    const std::uint16_t attrs[] = { 2 };
    // Kept to look at the queue after the listener is gone, when there is no listener left to ask.
    const auto& queue = source.getSlotSender (library::Processor::Attributes)->getListenerQueue (DispatchType::sendNotificationAsyncHighPriority);

    // Both makers have the same signature, so the loop can run one body over the two orders of
    // destruction.
    const std::pair<const char*, std::pair<Listener*, std::function<void()>> (*) (RootObject&)> cases[] = {
        { "the listener goes first", &makeHeldOpen<PartsBeforeTheListener> },
        { "the owner leaves first", &makeHeldOpen<PartsAfterTheListener> },
    };

    for (const auto& [name, make] : cases)
    {
        SCOPED_TRACE (name);
        HeldDelivery::reset();

        auto [l, destroy] = make (root);
        // The makers return the base type; the cast back holds because both owners keep an
        // AttributeListener at that place.
        ASSERT_TRUE (source.addAttributeListener (static_cast<library::ProcessorHandler::AttributeListener*> (l), attrs, 1,
                                                  DispatchType::sendNotificationAsyncHighPriority));
        source.sendAttributeChangeMessage (2, DispatchType::sendNotificationAsyncHighPriority);

        // The function is copied by an init-capture, because C++17 does not let a lambda capture a
        // structured binding directly.
        std::thread destroyer ([destroy = destroy] {
            for (int i = 0; i < 5000000 && ! HeldDelivery::inside.load(); ++i)
                std::this_thread::yield();

            // Set before the deletion, not after: the held delivery waits for this flag, and the
            // deletion waits for the delivery.
            HeldDelivery::destroying = true;
            destroy();
        });

        // The delivery runs inside this call, on the test's thread, and stays there until the hold
        // ends. The thread above had to be started first, or nobody would be there to destroy the
        // owner.
        tick();
        destroyer.join();

        EXPECT_TRUE (HeldDelivery::inside.load()) << "the delivery never reached the listener";
        EXPECT_FALSE (HeldDelivery::goneWhileInside) << "the listener's owner went while its delivery ran";
        // 2 + 1000 shows that the value was intact when the delivery read it after the hold.
        EXPECT_EQ (HeldDelivery::last, 1002);
        EXPECT_EQ (queue.getSignal().getNumSlots(), 0u);

        // A listener that left in the middle of a delivery must not leave the queue blocked or the
        // pending mark set, so a new one is registered at the same attribute.
        RecordingAttributeListener next (root, owner);
        source.addAttributeListener (&next.listener, attrs, 1, DispatchType::sendNotificationAsyncHighPriority);
        source.sendAttributeChangeMessage (2, DispatchType::sendNotificationAsyncHighPriority);
        tick();
        EXPECT_EQ (next.calls, AttributeCalls { 2 });
    }
}

namespace
{
// A part that only a listener's callback holds; the test watches it go.
struct CallbackPart
{
    // The callback's body: it reads nothing of its own after the hold.
    static void holdInside()
    {
        // Watches the part instead of reading it. The weak pointer expires when the callback, its
        // sole holder, is destroyed.
        HeldDelivery::goneWhileInside = HeldDelivery::holdUntil ([] { return watched.expired(); });
    }

    static inline std::weak_ptr<int> watched;
};
} // namespace

// A library listener's callback is its own part: deleted on another thread while the message
// thread delivers to it, the listener leaves before its callback goes.
TEST_F (DispatchTree, ALibraryListenerDeletedElsewhereDuringItsDeliveryKeepsItsCallbackUntilItLeaves)
{
    library::CustomAutomationSourceManager automation (root);
    SingleValueSource<float> slot (automation, owner, HashedName ("slot"));
    source.setNumAttributes (4);
    constexpr auto async = DispatchType::sendNotificationAsync;

    // Makes a listener whose callback holds the part and calls the held body, registers it and
    // sends it one change.
    using Make = std::function<std::unique_ptr<Listener> (std::shared_ptr<int>)>;
    using Handler = library::ProcessorHandler;
    // Every kind has its own callback type and way to send, and each maker leaves one change
    // pending for the tick.
    const std::pair<const char*, Make> cases[] = {
        { "bypass",
          [&] (std::shared_ptr<int> part) -> std::unique_ptr<Listener> {
              // The closure takes a copy of the shared part, and the maker's own argument ends
              // with the maker. From then on the part lives exactly as long as the listener's
              // callback.
              auto l = std::make_unique<Handler::BypassListener> (root, owner, [part] (library::Processor*, bool) {
                  CallbackPart::holdInside();
              });
              source.addBypassListener (l.get(), async);
              // Flips the flag rather than setting a fixed value, because setting the value it
              // already has would send nothing.
              source.setBypassed (! source.isBypassed(), async);
              return l;
          } },
        { "attribute",
          [&] (std::shared_ptr<int> part) -> std::unique_ptr<Listener> {
              auto l = std::make_unique<Handler::AttributeListener> (root, owner, [part] (library::Processor*, std::uint16_t) {
                  CallbackPart::holdInside();
              });
              const std::uint16_t attrs[] = { 2 };
              source.addAttributeListener (l.get(), attrs, 1, async);
              source.sendAttributeChangeMessage (2, async);
              return l;
          } },
        { "other change",
          [&] (std::shared_ptr<int> part) -> std::unique_ptr<Listener> {
              auto l = std::make_unique<Handler::OtherChangeListener> (root, owner, [part] (library::Processor*) {
                  CallbackPart::holdInside();
              });
              // Registered at slot 0 without a filter, so the change of slot 2 below still reaches
              // it.
              source.addOtherChangeListener (l.get(), 0, async);
              source.getSlotSender (library::Processor::Other)->sendChangeMessage (2, async);
              return l;
          } },
        { "single value",
          [&] (std::shared_ptr<int> part) -> std::unique_ptr<Listener> {
              using SlotListener = SingleValueSource<float>::Listener;
              auto l = std::make_unique<SlotListener> (root, owner, [part] (SingleValueSource<float>*, float) {
                  CallbackPart::holdInside();
              });
              l->registerAt (slot, async);
              // Adds to the current value, so the new one differs from it and counts as a change.
              slot.setValue (slot.getValue() + 1.0f, async);
              return l;
          } },
    };

    for (const auto& [name, make] : cases)
    {
        SCOPED_TRACE (name);
        HeldDelivery::reset();

        auto part = std::make_shared<int> (1);
        // Has to be taken before the part is moved into the maker. The test itself keeps just this
        // weak pointer, since a strong one would hide the callback's destruction.
        CallbackPart::watched = part;
        auto listener = make (std::move (part));

        // The pointer is shared by reference and is emptied on this thread; the test does not
        // touch it again until the thread is joined.
        std::thread destroyer ([&listener] {
            for (int i = 0; i < 5000000 && ! HeldDelivery::inside.load(); ++i)
                std::this_thread::yield();

            HeldDelivery::destroying = true;
            listener = nullptr;
        });

        tick();
        destroyer.join();

        EXPECT_TRUE (HeldDelivery::inside.load()) << "the delivery never reached the listener";
        EXPECT_FALSE (HeldDelivery::goneWhileInside) << "the listener's callback went while it ran";
        // After the join the part must be gone, which shows that the listener really was destroyed
        // with its callback and not merely disconnected.
        EXPECT_TRUE (CallbackPart::watched.expired());
    }
}

namespace
{
// Its delivery reads the owner's parts, which go before the listener, under the engine's script
// lock, which a script's thread holds while it lets go of the owner.
struct LockingOwner : public ListenerOwner
{
    LockingOwner (RootObject& root, MainController& engine)
        : mc (engine), listener (root, *this, [this] (library::Processor*, std::uint16_t) { deliver(); })
    {
    }

    // The value and the mark are declared after the listener and so go before it. Leaving here
    // makes the destructor wait for a running delivery while they still exist.
    ~LockingOwner() override { listener.leave(); }

    void deliver()
    {
        // Set before the lock is asked for, because the thread holding the lock waits for this
        // flag before it deletes the owner. Setting it afterwards would leave the delivery stuck
        // until that wait runs out.
        inside = true;
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        // Reads both parts under the lock: the value itself and the mark its neighbour sets when
        // destroyed. Either one shows that the owner went too early.
        goneWhileInside = *value != 1000 || GoneMark::gone.load();
        wentOn = true;
    }

    MainController& mc;
    library::ProcessorHandler::AttributeListener listener;
    GoneMark mark;
    std::unique_ptr<int> value = std::make_unique<int> (1000);

    static inline std::atomic<bool> inside { false }, wentOn { false };
    static inline bool goneWhileInside = false;
};
} // namespace

// A script's thread holds the script lock that a delivery to a listener waits for and lets go of
// the listener's owner meanwhile. The delivery goes on under the lock as its holder waits for it,
// the owner goes once the delivery is out, and nothing of it is read after it went.
TEST_F (DispatchTree, ADeliveryNeedingTheScriptLockThatTheLeavingThreadHoldsGoesOnUnderIt)
{
    // Collects what is logged during the test. The check at the end expects it to be empty, so a
    // wait that gives up with a message would fail the test.
    const brindle::test::CapturedLog log;
    norvo::test::TestController engine;
    source.setNumAttributes (4);
    const std::uint16_t attrs[] = { 2 };

    const std::pair<const char*, DispatchType> kinds[] = {
        { "on the changing thread", DispatchType::sendNotificationSync },
        { "at the tick", DispatchType::sendNotificationAsyncHighPriority },
    };

    for (const auto& [name, type] : kinds)
    {
        SCOPED_TRACE (name);
        // The marks are static and shared by both kinds, so they are cleared before a new owner
        // exists.
        LockingOwner::inside = LockingOwner::wentOn = LockingOwner::goneWhileInside = GoneMark::gone = false;
        std::atomic<bool> held { false };

        // A raw pointer, as the script thread below takes over the deletion and nothing else may
        // delete it.
        auto* leaving = new LockingOwner (root, engine);
        ASSERT_TRUE (source.addAttributeListener (&leaving->listener, attrs, 1, type));

        std::thread scriptThread ([&engine, &held, leaving] {
            // Held from before the delivery starts until after the deletion, so the delivery meets
            // a lock whose owner is itself waiting for the delivery.
            const LockHelpers::SafeLock sl (engine, LockHelpers::Type::ScriptLock);
            held = true;

            for (int i = 0; i < 5000000 && ! LockingOwner::inside.load(); ++i)
                std::this_thread::yield();

            delete leaving;
        });

        // The change must not be sent before the script thread holds the lock, or the delivery
        // could take it without meeting the case under test.
        for (int i = 0; i < 5000000 && ! held.load(); ++i)
            std::this_thread::yield();

        // For the synchronous kind the delivery happens within this call, for the other one in the
        // tick below. Both run on the test's thread.
        source.sendAttributeChangeMessage (2, type);
        tick();
        scriptThread.join();

        EXPECT_TRUE (LockingOwner::inside.load()) << "the delivery never reached the listener";
        EXPECT_TRUE (LockingOwner::wentOn.load());
        EXPECT_FALSE (LockingOwner::goneWhileInside) << "the listener's owner went while its delivery ran";

        RecordingAttributeListener next (root, owner);
        source.addAttributeListener (&next.listener, attrs, 1, type);
        source.sendAttributeChangeMessage (2, type);
        tick();
        EXPECT_EQ (next.calls, AttributeCalls { 2 });
    }

    // The delivery went on under a lock held by another thread, so this makes sure that the test's
    // thread did not end up recorded as its holder.
    EXPECT_FALSE (engine.getKillStateHandler().currentThreadHoldsLock (LockHelpers::Type::ScriptLock));
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

// A listener whose callback destroys it leaves on the delivering thread: it waits for nobody and
// logs nothing, and the other listener of the queue is still told.
TEST_F (DispatchTree, AListenerDestroyedInsideItsOwnDeliveryDoesNotWaitForItself)
{
    const brindle::test::CapturedLog log;
    source.setNumAttributes (4);
    const std::uint16_t attrs[] = { 1 };

    std::unique_ptr<library::ProcessorHandler::AttributeListener> self;
    int selfCalls = 0;
    self = std::make_unique<library::ProcessorHandler::AttributeListener> (root, owner, [&] (library::Processor*, std::uint16_t) {
        ++selfCalls;
        // Has to be the last statement: it destroys the listener together with the closure that is
        // running, and nothing captured may be used after it.
        self = nullptr;
    });
    RecordingAttributeListener other (root, owner);

    // The listener that destroys itself is registered first, so the other one is reached in the
    // same send after a record has left the queue.
    for (auto* l : { self.get(), &other.listener })
        ASSERT_TRUE (source.addAttributeListener (l, attrs, 1, DispatchType::sendNotificationSync));

    // The first send comes from a thread other than the test's own, so the self-destruction does
    // not depend on being on the message thread.
    std::thread elsewhere ([this] { source.sendAttributeChangeMessage (1, DispatchType::sendNotificationSync); });
    elsewhere.join();
    source.sendAttributeChangeMessage (1, DispatchType::sendNotificationSync);

    EXPECT_EQ (selfCalls, 1);
    EXPECT_EQ (self, nullptr);
    // One call from each send: the first although its neighbour left in the middle of it, the
    // second with the queue holding just this listener.
    EXPECT_EQ (other.calls, (AttributeCalls { 1, 1 }));
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

// A listener registered for two slots of one sender is destroyed by its first call: the second
// changed slot of the same event reaches it no more.
TEST_F (DispatchTree, AListenerDestroyedByItsFirstCallOfAnEventIsNotCalledAgain)
{
    source.setNumAttributes (4);
    auto& sender = *source.getSlotSender (library::Processor::Attributes);
    std::vector<std::uint16_t> calls;
    std::unique_ptr<library::ProcessorHandler::AttributeListener> l;
    l = std::make_unique<library::ProcessorHandler::AttributeListener> (root, owner, [&] (library::Processor*, std::uint16_t a) {
        calls.push_back (a);
        l = nullptr;
    });

    // Registers each slot separately, so the listener has two records on one sender and both match
    // the same event.
    for (const std::uint8_t slot : { 1, 2 })
        ASSERT_TRUE (l->addListenerToSingleSlot (source, library::Processor::Attributes, slot, DispatchType::sendNotificationAsync));

    // Both changes are marked before the tick and become one event, so the second record comes up
    // while the first call has already destroyed the listener.
    sender.sendChangeMessage (1, DispatchType::sendNotificationAsync);
    sender.sendChangeMessage (2, DispatchType::sendNotificationAsync);
    tick();

    // Checks the number of calls and not which slot came first, as the order of the two records is
    // not the point.
    EXPECT_EQ (calls.size(), 1u);
    EXPECT_EQ (l, nullptr);
}

// The same with one registration for two attributes, whose event names both.
TEST_F (DispatchTree, AnAttributeListenerDestroyedByItsFirstAttributeOfAnEventHearsNoMoreOfIt)
{
    source.setNumAttributes (4);
    std::vector<std::uint16_t> calls;
    std::unique_ptr<library::ProcessorHandler::AttributeListener> l;
    l = std::make_unique<library::ProcessorHandler::AttributeListener> (root, owner, [&] (library::Processor*, std::uint16_t a) {
        calls.push_back (a);
        l = nullptr;
    });

    const std::uint16_t attributes[] = { 1, 2 };
    // One record covers both attributes here, so the calls come from a loop inside a single
    // delivery. That loop has to notice that the listener is gone after the first call.
    ASSERT_TRUE (source.addAttributeListener (l.get(), attributes, 2, DispatchType::sendNotificationAsync));

    source.sendAttributeChangeMessage (1, DispatchType::sendNotificationAsync);
    source.sendAttributeChangeMessage (2, DispatchType::sendNotificationAsync);
    tick();

    // Changed slots are reported in rising order, so attribute 1 is heard and 2 never is.
    EXPECT_EQ (calls, AttributeCalls { 1 });
    EXPECT_EQ (l, nullptr);
}

namespace
{
// The deliveries a manager's flush made: the sources whose change arrived, and any that reached
// a source already gone.
struct ArrivalRecord
{
    void made (const Source* s, int index)
    {
        // The builder's thread adds and removes entries while the flushing thread reports
        // arrivals, so all three methods take the same lock.
        const std::lock_guard<std::mutex> sl (lock);
        live[s] = index;
    }

    void gone (const Source* s)
    {
        const std::lock_guard<std::mutex> sl (lock);
        live.erase (s);
    }

    void arrived (const Source* s)
    {
        const std::lock_guard<std::mutex> sl (lock);

        if (auto it = live.find (s); it != live.end())
            arrivedIndexes.insert (it->second);
        else
            ++reachedGone;
    }

    std::mutex lock;
    // Keyed by address, which a later source may get again. An entry therefore has to be erased
    // before the next source is made, and gone() does that on the thread that makes them.
    std::map<const Source*, int> live;
    std::set<int> arrivedIndexes;
    int reachedGone = 0;
};

// A source made on a builder's thread with its listener; the source goes first, as a module's.
struct BuiltSource
{
    // Lets sources of different types be kept in one vector and deleted through the base.
    virtual ~BuiltSource() = default;
};

template <typename SourceType, typename ListenerType>
struct BuiltSourceOf : public BuiltSource
{
    explicit BuiltSourceOf (ArrivalRecord& r) : record (r) {}

    ~BuiltSourceOf() override
    {
        // The address is saved because it is still needed as a key after the source is destroyed;
        // it is not dereferenced.
        const Source* s = source.get();
        source = nullptr;
        // Comes after the source's destruction: a delivery may still be finishing while the
        // destructor runs, and erasing the entry earlier would count it as one that reached a
        // source already gone.
        record.gone (s);
        listener = nullptr;
    }

    ArrivalRecord& record;
    std::unique_ptr<SourceType> source;
    std::unique_ptr<ListenerType> listener;
};
} // namespace

TEST_F (DispatchTree, SourcesMadeAndDeletedOnAnotherThreadWhileTheirManagerFlushesAreReachedOnlyWhole)
{
    library::CustomAutomationSourceManager automation (root);
    using Make = std::function<std::unique_ptr<BuiltSource> (ArrivalRecord&, int)>;

    const Make makeModule = [this] (ArrivalRecord& record, int index) -> std::unique_ptr<BuiltSource> {
        auto b = std::make_unique<BuiltSourceOf<library::Processor, library::ProcessorHandler::BypassListener>> (record);
        b->source = std::make_unique<library::Processor> (handler, owner, HashedName ("m" + juce::String (index)));
        // Recorded before the listener is registered and the change is sent, since a flush on the
        // other thread may deliver it immediately and would find no entry.
        record.made (b->source.get(), index);
        b->listener = std::make_unique<library::ProcessorHandler::BypassListener> (
            root, owner, [&record] (library::Processor* p, bool) { record.arrived (p); });
        b->source->addBypassListener (b->listener.get(), DispatchType::sendNotificationAsync);
        // The flag of a new module starts out different from this value, so the call leaves
        // exactly one change pending for whichever flush comes next.
        b->source->setBypassed (true, DispatchType::sendNotificationAsync);
        return b;
    };

    const Make makeAutomationSlot = [this, &automation] (ArrivalRecord& record, int index) -> std::unique_ptr<BuiltSource> {
        using Slot = SingleValueSource<float>;
        auto b = std::make_unique<BuiltSourceOf<Slot, Slot::Listener>> (record);
        b->source = std::make_unique<Slot> (automation, owner, HashedName ("a" + juce::String (index)));
        record.made (b->source.get(), index);
        b->listener = std::make_unique<Slot::Listener> (root, owner, [&record] (Slot* s, float) { record.arrived (s); });
        b->listener->registerAt (*b->source, DispatchType::sendNotificationAsync);
        b->source->setValue (1.0f, DispatchType::sendNotificationAsync);
        return b;
    };

    const std::tuple<const char*, SourceManager*, Make> cases[] = {
        { "modules", &handler, makeModule },
        { "automation slots", &automation, makeAutomationSlot },
    };

    // Every eighth source stays, which are the indexes 0, 8, 16 up to 392, or 50 of 400. The rest
    // live for one round of the builder's loop.
    constexpr int numSources = 400;
    constexpr int everyLasting = 8;

    for (const auto& [name, manager, make] : cases)
    {
        SCOPED_TRACE (name);
        ArrivalRecord record;
        const auto sourcesBefore = manager->getNumSources();
        std::vector<std::unique_ptr<BuiltSource>> lasting;
        std::atomic<bool> built { false };

        // As a script's builder makes and deletes modules, while the message thread flushes.
        std::thread builder ([&, make = make] {
            for (int i = 0; i < numSources; ++i)
            {
                auto b = make (record, i);

                // A source that is not moved into the vector is destroyed at the end of this
                // round, possibly while the manager is being flushed.
                if (i % everyLasting == 0)
                    lasting.push_back (std::move (b));
            }

            built = true;
        });

        while (! built.load())
            manager->flush (DispatchType::sendNotificationAsync);

        builder.join();
        // The last change may have been made after the final flush of the loop, so one more is
        // needed before all lasting sources can be expected to have arrived.
        manager->flush (DispatchType::sendNotificationAsync);

        std::set<int> lastingIndexes;

        for (int i = 0; i < numSources; i += everyLasting)
            lastingIndexes.insert (i);

        std::set<int> lastingArrived;
        // Short-lived sources may or may not have been flushed before they went, so their indexes
        // are left out and the comparison covers the lasting ones.
        std::set_intersection (record.arrivedIndexes.begin(), record.arrivedIndexes.end(), lastingIndexes.begin(),
                               lastingIndexes.end(), std::inserter (lastingArrived, lastingArrived.begin()));
        EXPECT_EQ (lastingArrived, lastingIndexes) << "a source that stayed was not flushed";
        EXPECT_EQ (record.reachedGone, 0) << "a flush reached a source already gone";

        // The remaining sources must go before the count is compared. They refer to the record,
        // which is declared before them and so outlives them in any case.
        lasting.clear();
        EXPECT_EQ (manager->getNumSources(), sourcesBefore);
    }
}

namespace
{
// Holds the thread that reaches it until the test lets it go.
struct Hold
{
    void reach()
    {
        // Announces the arrival before waiting, so the test knows that the thread stands still at
        // this point. The wait has no limit, so a test must set released before it joins that
        // thread.
        reached = true;

        while (! released.load())
            std::this_thread::yield();
    }

    void waitUntilReached() const
    {
        while (! reached.load())
            std::this_thread::yield();
    }

    std::atomic<bool> reached { false }, released { false };
};

// What the root's state changes and the message thread's ticks did to a held-open manager.
struct ManagerCalls
{
    std::atomic<int> reachedPart { 0 };
    std::atomic<int> ticks { 0 };
    // -1 stands for no state heard yet, so a state that was never delivered cannot pass for a real
    // one.
    std::atomic<int> lastState { -1 };
};

// A manager made and deleted on a builder's thread that holds open after its base part is made
// and once its own part has begun to go: it is whole only between.
struct HeldOpenManager : public SourceManager
{
    HeldOpenManager (RootObject& r, ManagerCalls& c, Hold& whileMade, Hold& whileGoing)
        : SourceManager (r, HashedName ("held")), calls (c), going (whileGoing)
    {
        // The base part exists here but the manager is not in the root's list yet. A walk or tick
        // that reached it now would be counted in reachedPart.
        whileMade.reach();
        // Set before joining the root, because another thread may reach the manager as soon as it
        // is listed.
        whole = true;
        addToRoot();
    }

    ~HeldOpenManager() override
    {
        // The mirror image of the constructor: it leaves the root first and stops being whole
        // afterwards, so a call that still arrives during the hold counts as one too late.
        removeFromRoot();
        whole = false;
        going.reach();
    }

    void setState (const HashedPath& path, State newState) override
    {
        // Records whether the call found a whole manager, then passes it on so that the base still
        // treats its sources as usual.
        if (whole.load())
            calls.lastState = (int) newState;
        else
            ++calls.reachedPart;

        SourceManager::setState (path, newState);
    }

    void timerCallback() override
    {
        if (whole.load())
            ++calls.ticks;
        else
            ++calls.reachedPart;

        SourceManager::timerCallback();
    }

    ManagerCalls& calls;
    Hold& going;
    std::atomic<bool> whole { false };
};
} // namespace

// A manager made on a script's or builder's thread joins the root's list and the updater's ticks
// only once made, and leaves both before its own part goes.
TEST_F (DispatchTree, ManagersMadeAndDeletedOnAnotherThreadHearStatesAndTicksOnlyWhole)
{
    // Joined at once, so the state is changed on another thread but the change is complete when
    // this returns.
    const auto changeStateOnAnotherThread = [this] (State s) { std::thread ([this, s] { root.setState (HashedPath(), s); }).join(); };

    // Carries out the starts posted to the message thread so far, then ticks.
    const auto tickOnTheMessageThread = [this] {
        // A marker posted behind whatever is waiting: messages are handled in order, so once it
        // has run, the earlier posts have run too. It is shared so that it outlives the test's
        // wait.
        auto posted = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([posted] { *posted = true; });
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([posted] { return posted->load(); }, 20000));
        updater.timerCallback();
    };

    ManagerCalls calls;
    Hold whileMade, whileGoing;
    std::atomic<bool> made { false }, mayDelete { false };
    std::unique_ptr<library::CustomAutomationSourceManager> automation;
    std::unique_ptr<SingleValueSource<float>> slot;

    std::thread builder ([&] {
        automation = std::make_unique<library::CustomAutomationSourceManager> (root);
        slot = std::make_unique<SingleValueSource<float>> (*automation, owner, HashedName ("slot"));
        auto held = std::make_unique<HeldOpenManager> (root, calls, whileMade, whileGoing);
        made = true;

        while (! mayDelete.load())
            std::this_thread::yield();

        // Taken down in the opposite order of making, so the slot goes before the manager it
        // belongs to.
        held = nullptr;
        slot = nullptr;
        automation = nullptr;
    });

    whileMade.waitUntilReached();
    changeStateOnAnotherThread (State::Suspended);
    tickOnTheMessageThread();
    // The automation manager was finished before the builder stopped inside the held one, so its
    // slot has to follow the state while the held manager is still half made.
    EXPECT_EQ (slot->getState(), State::Suspended) << "a manager made whole did not hear the state";

    whileMade.released = true;

    while (! made.load())
        std::this_thread::yield();

    // The held manager is listed now and must hear this state and at least one tick, which the
    // earlier round must not have given it.
    changeStateOnAnotherThread (State::Running);
    tickOnTheMessageThread();
    EXPECT_EQ (calls.lastState.load(), (int) State::Running) << "the manager made whole did not hear the state";
    EXPECT_GE (calls.ticks.load(), 1) << "the manager made whole was not ticked";
    EXPECT_EQ (slot->getState(), State::Running);

    mayDelete = true;
    whileGoing.waitUntilReached();
    // The held manager has left the root but is not destroyed yet. Neither this change nor the
    // tick may reach it.
    changeStateOnAnotherThread (State::Suspended);
    tickOnTheMessageThread();
    // Has to precede the join, since the builder's thread waits in the destructor until it is
    // released.
    whileGoing.released = true;
    builder.join();

    EXPECT_EQ (calls.reachedPart.load(), 0) << "a state change or a tick reached a manager half made or half gone";
    // Just the fixture's handler is left, so both managers made on the builder's thread took
    // themselves off the list.
    EXPECT_EQ (root.getNumSourceManagers(), 1);
    root.setState (HashedPath(), State::Running);
}

namespace
{
// A manager of the test's own whose slot's listener tells the record when the slot hears a walk.
struct WalkedManager final : public SourceManager
{
    using Heard = std::function<void (int)>;

    WalkedManager (RootObject& r, Owner& owner, std::vector<int>& heardStates, const Heard& onHeard, int i,
                   DispatchType type = DispatchType::sendNotificationSync)
        : SourceManager (r, HashedName ("walked" + juce::String (i))), heard (heardStates), index (i),
          slot (*this, owner, HashedName ("slot")), listener (r, owner, [onHeard, i] (SingleValueSource<float>*, float) { onHeard (i); })
    {
        // The slot and its listener are connected before the manager joins the root, so the first
        // walk that can find it already finds it complete.
        listener.registerAt (slot, type);
        addToRoot();
    }

    // Leaves the list before the listener and the slot go, in that order, so a walk cannot come to
    // a manager that is losing its parts.
    ~WalkedManager() override { removeFromRoot(); }

    void setState (const HashedPath& path, State newState) override
    {
        // Counted before the base call, because that call can deliver to a listener that deletes
        // this very manager. No member may be used after it returns.
        ++heard[(size_t) index];
        SourceManager::setState (path, newState);
    }

    std::vector<int>& heard;
    const int index;
    SingleValueSource<float> slot;
    SingleValueSource<float>::Listener listener;
};
} // namespace

// A listener hearing a state change may delete or make a manager on the walking thread: every
// manager still listed when the walk comes to it hears the state once, none after it went.
TEST_F (DispatchTree, AListenerDeletingOrMakingAManagerDuringAStateChangeLeavesEveryListedOneHearingItOnce)
{
    // Not a valid index, so it can stand in the target column for making a manager instead of
    // deleting one.
    constexpr int makesOne = -1;

    const struct
    {
        const char* name;
        int actor, target;
        // The expected count for each of the four places. A manager deleted before the walk comes
        // to it stays at 0, one deleted afterwards keeps its 1, and place 3 counts only when a new
        // one is made.
        std::vector<int> heard;
    } cases[] = {
        { "an earlier one deleted", 1, 0, { 1, 1, 1, 0 } },
        { "a later one deleted", 0, 2, { 1, 1, 0, 0 } },
        { "a new one made", 1, makesOne, { 1, 1, 1, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> heard (4, 0);
        std::vector<std::unique_ptr<WalkedManager>> managers (4);
        bool acted = false;

        const WalkedManager::Heard onHeard = [&] (int i) {
            // The flag is exchanged only when the acting manager is heard, so the action happens
            // once and other managers' calls do not use it up.
            if (i != c.actor || std::exchange (acted, true))
                return;

            if (c.target == makesOne)
                managers[3] = std::make_unique<WalkedManager> (root, owner, heard, onHeard, 3);
            else
                managers[(size_t) c.target] = nullptr;
        };

        for (int i = 0; i < 3; ++i)
            managers[(size_t) i] = std::make_unique<WalkedManager> (root, owner, heard, onHeard, i);

        // Suspending first makes the sends below wait, so the listeners are called from inside the
        // walk that resumes the tree. Sent while running, they would be called before any walk.
        root.setState (HashedPath(), State::Suspended);

        for (int i = 0; i < 3; ++i)
            managers[(size_t) i]->slot.setValue (1.0f, DispatchType::sendNotificationSync);

        // Suspending already walked all three managers and counted each, so the counts start again
        // for the walk that matters.
        std::fill (heard.begin(), heard.end(), 0);
        root.setState (HashedPath(), State::Running);

        EXPECT_TRUE (acted);
        EXPECT_EQ (heard, c.heard);
        // The 1 is the fixture's handler, which is listed next to the managers of the test.
        EXPECT_EQ (root.getNumSourceManagers(), 1 + (int) std::count_if (managers.begin(), managers.end(), [] (auto& m) { return m != nullptr; }));
    }
}

// A listener hearing its source's state or flushed change may delete another source of the same
// manager, or its own: every source still listed when the walk comes to it is reached once, and
// the walk reads nothing of one that went.
TEST_F (DispatchTree, AListenerDeletingASourceDuringItsManagersWalkLeavesEveryListedOneReachedOnce)
{
    library::CustomAutomationSourceManager automation (root);
    using Slot = SingleValueSource<float>;

    const struct
    {
        const char* name;
        DispatchType type;
        int actor, target;
        // With actor 1 and target 0 the first source was reached before it went, giving 1, 1, 1.
        // With actor 0 and target 2 the last one goes before its turn, giving 1, 1, 0.
        std::vector<int> heard;
    } cases[] = {
        { "state change, an earlier one deleted", DispatchType::sendNotificationSync, 1, 0, { 1, 1, 1 } },
        { "state change, a later one deleted", DispatchType::sendNotificationSync, 0, 2, { 1, 1, 0 } },
        { "flush, an earlier one deleted", DispatchType::sendNotificationAsync, 1, 0, { 1, 1, 1 } },
        { "flush, a later one deleted", DispatchType::sendNotificationAsync, 0, 2, { 1, 1, 0 } },
        { "state change, its own deleted", DispatchType::sendNotificationSync, 1, 1, { 1, 1, 1 } },
        { "flush, its own deleted", DispatchType::sendNotificationAsync, 1, 1, { 1, 1, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> heard (3, 0);
        std::vector<std::unique_ptr<Slot>> slots (3);
        std::vector<std::unique_ptr<Slot::Listener>> listeners (3);

        for (int i = 0; i < 3; ++i)
        {
            slots[(size_t) i] = std::make_unique<Slot> (automation, owner, HashedName ("walked" + juce::String (i)));
            // The index is copied, as the loop variable is gone by the time the listener is
            // called. The rest is captured by reference and must outlive the listeners.
            listeners[(size_t) i] = std::make_unique<Slot::Listener> (root, owner, [&, i] (Slot*, float) {
                ++heard[(size_t) i];

                // The listener last: it may be the one whose call this is.
                if (i == c.actor)
                {
                    // The source goes first, while the closure and its index are still there.
                    // After the next line they may be gone, so nothing follows it.
                    slots[(size_t) c.target] = nullptr;
                    listeners[(size_t) c.target] = nullptr;
                }
            });
            listeners[(size_t) i]->registerAt (*slots[(size_t) i], c.type);
        }

        // The two kinds of walk need different preparation: a held synchronous change is released
        // by resuming the tree, while an asynchronous one stays pending until the manager is
        // flushed.
        if (c.type == DispatchType::sendNotificationSync)
        {
            root.setState (HashedPath(), State::Suspended);

            for (auto& s : slots)
                s->setValue (1.0f, c.type);

            root.setState (HashedPath(), State::Running);
        }
        else
        {
            for (auto& s : slots)
                s->setValue (1.0f, c.type);

            automation.flush (c.type);
        }

        EXPECT_EQ (heard, c.heard);

        // A source that survived must have finished the walk as well, so its state is checked
        // besides the number of calls. Deleted ones are null and are skipped.
        for (auto& s : slots)
            EXPECT_TRUE (s == nullptr || s->getState() == State::Running);

        // Emptied by hand so that the count below is taken after the sources have left the
        // manager.
        listeners.clear();
        slots.clear();
        EXPECT_EQ (automation.getNumSources(), 0);
    }
}

// A listener hearing its own manager's state change or flush may delete that manager, and its
// source with it: the walk reads nothing more of the manager, and every other one hears it once.
TEST_F (DispatchTree, AListenerDeletingItsOwnManagerDuringTheManagersWalkEndsTheWalkOfIt)
{
    for (const auto type : { DispatchType::sendNotificationSync, DispatchType::sendNotificationAsync })
    {
        SCOPED_TRACE (type == DispatchType::sendNotificationSync ? "state change" : "flush at the tick");
        std::vector<int> states (3, 0);
        std::vector<int> delivered (3, 0);
        std::vector<std::unique_ptr<WalkedManager>> managers (3);

        const WalkedManager::Heard onHeard = [&] (int i) {
            // Counted before the deletion, which takes away the listener in whose call this code
            // runs.
            ++delivered[(size_t) i];

            // Last: the call runs in the deleted manager's listener.
            if (i == 1)
                managers[1] = nullptr;
        };

        for (int i = 0; i < 3; ++i)
            managers[(size_t) i] = std::make_unique<WalkedManager> (root, owner, states, onHeard, i, type);

        // The asynchronous kind needs no suspension, because its changes wait for the tick anyway.
        if (type == DispatchType::sendNotificationSync)
            root.setState (HashedPath(), State::Suspended);

        for (auto& m : managers)
            m->slot.setValue (1.0f, type);

        if (type == DispatchType::sendNotificationSync)
        {
            root.setState (HashedPath(), State::Running);
        }
        else
        {
            // A client that leaves the pooled updater inside its tick may leave the next one for
            // the tick after.
            tick();
            tick();
        }

        EXPECT_EQ (delivered, (std::vector<int> { 1, 1, 1 }));
        EXPECT_EQ (managers[1], nullptr);
        // The fixture's handler and the two managers that were not deleted.
        EXPECT_EQ (root.getNumSourceManagers(), 3);
    }
}

namespace
{
// A source of the test's own that tells the record when a walk sets its state.
struct WalkedSlot final : public SingleValueSource<float>
{
    WalkedSlot (SourceManager& m, Owner& o, std::vector<int>& heardStates, int i)
        : SingleValueSource<float> (m, o, HashedName ("walked" + juce::String (i))), heard (heardStates), index (i)
    {
    }

    void setState (const HashedPath& path, State newState) override
    {
        // Counts first and then lets the base change the state, as that step may call a listener
        // that alters the list of sources.
        ++heard[(size_t) index];
        SingleValueSource<float>::setState (path, newState);
    }

    std::vector<int>& heard;
    const int index;
};
} // namespace

// A listener may delete a manager or source the walk called already and make a new one, which
// lands at the same address: the walk tells the new one from the one it called, and reaches it.
TEST_F (DispatchTree, AManagerOrSourceMadeMidWalkWhereAWalkedOneWasHearsTheWalk)
{
    const std::vector<int> expected { 1, 1, 1, 1 };

    {
        SCOPED_TRACE ("a manager");
        std::vector<int> heard (4, 0);
        // An optional builds its value inside its own storage, so reset followed by emplace puts
        // the new manager at the address of the old one. With heap pointers that would be left to
        // chance.
        std::array<std::optional<WalkedManager>, 3> managers;
        bool acted = false;

        const WalkedManager::Heard onHeard = [&] (int i) {
            // The last of the three acts, when place 0 has already been walked, so a walk that
            // compared addresses alone would take the new manager for one it had called.
            if (i != 2 || std::exchange (acted, true))
                return;

            managers[0].reset();
            managers[0].emplace (root, owner, heard, onHeard, 3);
        };

        for (int i = 0; i < 3; ++i)
            managers[(size_t) i].emplace (root, owner, heard, onHeard, i);

        root.setState (HashedPath(), State::Suspended);

        for (auto& m : managers)
            m->slot.setValue (1.0f, DispatchType::sendNotificationSync);

        std::fill (heard.begin(), heard.end(), 0);
        root.setState (HashedPath(), State::Running);

        EXPECT_TRUE (acted);
        // Place 0 was counted by the old manager before it was replaced, and place 3 by the new
        // one at the same address.
        EXPECT_EQ (heard, expected);
    }

    {
        SCOPED_TRACE ("a source");
        library::CustomAutomationSourceManager automation (root);
        std::vector<int> heard (4, 0);
        std::array<std::optional<WalkedSlot>, 3> slots;
        std::vector<std::unique_ptr<WalkedSlot::Listener>> listeners;
        bool acted = false;

        for (int i = 0; i < 3; ++i)
            slots[(size_t) i].emplace (automation, owner, heard, i);

        // A single listener on the last source is enough: it is called when the walk is past
        // source 0 and replaces that one in the same storage.
        listeners.push_back (std::make_unique<WalkedSlot::Listener> (root, owner, [&] (SingleValueSource<float>*, float) {
            if (std::exchange (acted, true))
                return;

            slots[0].reset();
            slots[0].emplace (automation, owner, heard, 3);
        }));
        listeners.back()->registerAt (*slots[2], DispatchType::sendNotificationSync);

        root.setState (HashedPath(), State::Suspended);
        // Only the source with a listener needs a held change; the others are counted through
        // their setState.
        slots[2]->setValue (1.0f, DispatchType::sendNotificationSync);

        std::fill (heard.begin(), heard.end(), 0);
        root.setState (HashedPath(), State::Running);

        EXPECT_TRUE (acted);
        EXPECT_EQ (heard, expected);

        listeners.clear();
    }
}

// A listener of a synchronous send may delete the source it hears, outside any walk: the send
// reads nothing more of the source, and its other listener, disconnected with it, is not called.
TEST_F (DispatchTree, AListenerDeletingItsSourceDuringASynchronousSendEndsTheSend)
{
    library::CustomAutomationSourceManager automation (root);
    using Slot = SingleValueSource<float>;
    auto slot = std::make_unique<Slot> (automation, owner, HashedName ("sent"));
    std::vector<int> heard (2, 0);
    std::vector<std::unique_ptr<Slot::Listener>> listeners;

    for (int i = 0; i < 2; ++i)
    {
        // The listener stays alive here while its source goes, so the closure may still be used
        // after the source is deleted, unlike where a listener destroys itself.
        listeners.push_back (std::make_unique<Slot::Listener> (root, owner, [&, i] (Slot*, float) {
            ++heard[(size_t) i];
            slot = nullptr;
        }));
        listeners.back()->registerAt (*slot, DispatchType::sendNotificationSync);
    }

    // The source is destroyed while its own setValue is running, so after the delivery that method
    // must not touch any member.
    slot->setValue (1.0f, DispatchType::sendNotificationSync);

    // The first listener deletes the source, and that disconnects the second before its turn
    // comes.
    EXPECT_EQ (heard, (std::vector<int> { 1, 0 }));
    EXPECT_EQ (automation.getNumSources(), 0);
}
