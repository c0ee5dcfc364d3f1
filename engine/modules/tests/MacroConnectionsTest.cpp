/*
 * Checks how macro slots gain and lose connections to modules, and what connection listeners hear
 * of it. The tests fill a slot through addParameter, remove entries by module, by index or by
 * destroying the module, then compare the names or ids left in the slot. A recording listener on
 * the chain collects the announcements. Removals are queued, so a test must call flushMessages
 * before it counts them. The last test removes connections from two threads that share one slot.
 */
#include "engine/modules/tests/SynthTestSupport.h"

#include "engine/core/tests/ProcessorTestHost.h"
#include "engine/modules/tests/MacroTestSupport.h"

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <thread>
#include <vector>

using namespace norvo;
using namespace norvo::test;

namespace
{
using RecordingListener = RecordingConnectionListener;

// Members are built in declaration order and destroyed in reverse, so mc exists before the two
// gains that take its address and outlives them.
class MacroConnectionsTest : public ::testing::Test
{
protected:
    MacroConnectionsTest() { chain().addMacroConnectionListener (&listener); }

    ModulatorSynthChain& chain() { return *mc.chain; }
    // Dereferences without a null check, so the index must name an existing slot.
    MacroControlBroadcaster::MacroControlData& slot (int i) { return *chain().getMacroControlData (i); }

    juce::StringArray parameterNames (int slotIndex)
    {
        juce::StringArray names;

        for (int i = 0; i < slot (slotIndex).getNumParameters(); ++i)
            names.add (slot (slotIndex).getParameter (i).parameterName);

        return names;
    }

    const MacroControlBroadcaster::Range unitRange = RangeMapping::makeRange (0.0, 1.0);
    SynthTestController mc;
    RecordingListener listener;
    GainEffect first { &mc, 1.0f, "First" };
    GainEffect second { &mc, 1.0f, "Second" };
};
} // namespace

TEST_F (MacroConnectionsTest, AModuleConnectedTwiceLosesBothConnectionsInOneCall)
{
    slot (2).addParameter (&first, 0, "A", {}, unitRange, false);
    slot (2).addParameter (&second, 0, "B", {}, unitRange, false);
    slot (2).addParameter (&first, 3, "C", {}, unitRange, false);
    // No flush comes first: called without a notification argument, addParameter tells the
    // listener before it returns.
    ASSERT_EQ (listener.changes.size(), 3u);
    EXPECT_TRUE (listener.changes[2].wasAdded);
    EXPECT_EQ (slot (2).getParameter (0).id, "First");
    listener.changes.clear();

    slot (2).removeAllParametersOfProcessor (&first);
    EXPECT_EQ (parameterNames (2), juce::StringArray ({ "B" }));

    // Removals are announced later, on the message thread, once per removed connection.
    EXPECT_TRUE (listener.changes.empty());
    flushMessages();
    ASSERT_EQ (listener.changes.size(), 2u);

    for (const auto& c : listener.changes)
    {
        EXPECT_EQ (c.macroIndex, 2);
        EXPECT_EQ (c.module, &first);
        EXPECT_FALSE (c.wasAdded);
    }

    EXPECT_EQ (listener.changes[0].parameterIndex, 0);
    EXPECT_EQ (listener.changes[1].parameterIndex, 3);
}

TEST_F (MacroConnectionsTest, NothingToRemoveAnnouncesNothing)
{
    slot (0).addParameter (&second, 1, "B", {}, unitRange, false, juce::dontSendNotification);

    slot (0).removeAllParametersOfProcessor (&first);
    slot (0).removeAllParametersOfProcessor (nullptr);
    slot (0).removeParameterEntries ({});
    // The slot holds one entry, so index 5 is out of range and must be ignored.
    slot (0).removeParameterEntries ({ 5 });
    flushMessages();

    EXPECT_TRUE (listener.changes.empty());
    EXPECT_EQ (parameterNames (0), juce::StringArray ({ "B" }));
}

TEST_F (MacroConnectionsTest, ADestroyedModuleLeavesEverySlot)
{
    auto doomed = std::make_unique<GainEffect> (&mc, 1.0f, "Doomed");
    slot (0).addParameter (doomed.get(), 0, "A", {}, unitRange, false, juce::dontSendNotification);
    slot (0).addParameter (&second, 0, "B", {}, unitRange, false, juce::dontSendNotification);
    slot (7).addParameter (doomed.get(), 1, "C", {}, unitRange, false, juce::dontSendNotification);

    // No removal is called here; destruction alone must clear the entries in slots 0 and 7.
    doomed.reset();

    EXPECT_EQ (parameterNames (0), juce::StringArray ({ "B" }));
    EXPECT_EQ (slot (7).getNumParameters(), 0);

    // The announcement for a module that is gone by the time it runs is dropped.
    flushMessages();
    EXPECT_TRUE (listener.changes.empty());
}

TEST_F (MacroConnectionsTest, NullRemovesTheConnectionsWhoseModuleIsGone)
{
    // A module of another instance does not clean this chain's slots when it goes.
    ProcessorTestHost otherHost;
    auto stranger = std::make_unique<GainEffect> (&otherHost, 1.0f, "Stranger");
    slot (4).addParameter (stranger.get(), 0, "A", {}, unitRange, false, juce::dontSendNotification);
    slot (4).addParameter (&first, 0, "B", {}, unitRange, false, juce::dontSendNotification);
    stranger.reset();
    // Proves the stale entry is still there, so the null removal below has something to find.
    ASSERT_EQ (slot (4).getNumParameters(), 2);

    // Null matches entries whose module no longer exists; "B" stays because its module is alive.
    chain().removeConnectionsOfProcessor (nullptr);
    EXPECT_EQ (parameterNames (4), juce::StringArray ({ "B" }));
}

TEST_F (MacroConnectionsTest, SynchronousAndAsynchronousAnnouncementsReachLiveListenersOnly)
{
    auto gone = std::make_unique<RecordingListener>();
    chain().addMacroConnectionListener (gone.get());
    // The constructor has already registered this listener. The single change counted below shows
    // that a second registration does not double the calls.
    chain().addMacroConnectionListener (&listener);
    // Destroyed while still registered, so the sends below must skip it.
    gone.reset();

    chain().sendMacroConnectionChangeMessage (1, &first, 2, true, juce::sendNotificationSync);
    ASSERT_EQ (listener.changes.size(), 1u);

    chain().sendMacroConnectionChangeMessage (1, &first, 2, true, juce::dontSendNotification);
    chain().sendMacroConnectionChangeMessage (1, &first, 2, false, juce::sendNotificationAsync);
    EXPECT_EQ (listener.changes.size(), 1u);
    flushMessages();
    // Of the two sends since the last count, only the asynchronous one arrives: 1 becomes 2, and
    // its false flag tells it from the suppressed one.
    ASSERT_EQ (listener.changes.size(), 2u);
    EXPECT_FALSE (listener.changes[1].wasAdded);

    chain().removeMacroConnectionListener (&listener);
    chain().sendMacroConnectionChangeMessage (1, &first, 2, true, juce::sendNotificationSync);
    EXPECT_EQ (listener.changes.size(), 2u);
}

// Modules go on two threads at once (the message thread deletes one while a loader deletes
// another), each taking its connections out of the slot they share with modules that stay: every
// connection of a gone module leaves, and every other one stays. The control removes the same
// modules one thread after the other.
TEST_F (MacroConnectionsTest, ModulesRemovedOnTwoThreadsAtOnceTakeOnlyTheirOwnConnections)
{
    // Each round puts 24 x 3 = 72 connections in the slot, of which the two sides remove 48 and 24
    // stay.
    constexpr int perSide = 24, rounds = 20;

    for (const bool atOnce : { false, true })
    {
        SCOPED_TRACE (atOnce ? "at once" : "control");
        int roundsWrong = 0;

        for (int r = 0; r < rounds; ++r)
        {
            // Owns the modules until the round ends; the removals below take out only their
            // connections.
            std::vector<std::unique_ptr<GainEffect>> sides[2], kept;

            for (int i = 0; i < perSide; ++i)
            {
                for (int s = 0; s < 2; ++s)
                {
                    sides[s].push_back (std::make_unique<GainEffect> (&mc, 1.0f, "Side" + juce::String (s) + "_" + juce::String (i)));
                    // Adding side 0, side 1 and kept in turn interleaves the entries, so each
                    // removal shifts positions the other thread is working through.
                    slot (3).addParameter (sides[s].back().get(), 0, "P", {}, unitRange, false, juce::dontSendNotification);
                }

                kept.push_back (std::make_unique<GainEffect> (&mc, 1.0f, "Kept" + juce::String (i)));
                slot (3).addParameter (kept.back().get(), 0, "P", {}, unitRange, false, juce::dontSendNotification);
            }

            const auto removeSide = [&] (int s) {
                for (auto& m : sides[s])
                    slot (3).removeAllParametersOfProcessor (m.get());
            };

            if (atOnce)
            {
                // Holds both threads until the second arrives; otherwise one side could finish
                // while the other thread is still starting.
                std::barrier start (2);
                std::thread other ([&] {
                    start.arrive_and_wait();
                    removeSide (1);
                });
                start.arrive_and_wait();
                removeSide (0);
                // The slot is read only after the join, when no removal is still running.
                other.join();
            }
            else
            {
                removeSide (0);
                removeSide (1);
            }

            juce::StringArray expected, left;

            for (auto& m : kept)
                expected.add (m->getId());

            for (int i = 0; i < slot (3).getNumParameters(); ++i)
                left.add (slot (3).getParameter (i).id);

            // The comparison includes order, so kept connections must also stay in the sequence
            // they were added.
            roundsWrong += left == expected ? 0 : 1;

            // Going from the last index down keeps the remaining indexes valid as entries leave.
            for (int i = slot (3).getNumParameters(); --i >= 0;)
                slot (3).removeParameterEntries ({ i });

            // Delivers this round's queued removals while its modules still exist.
            flushMessages();
        }

        EXPECT_EQ (roundsWrong, 0);
    }
}
