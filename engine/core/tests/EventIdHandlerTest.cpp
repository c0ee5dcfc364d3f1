/*
 * Drives one EventIdHandler per test through the life of artificial notes and through choke
 * messages. Storing a note-on writes an id into the event passed in, and that id then answers the
 * activity check, the pop and the note-off lookup. The fixture builds a fresh handler for each
 * test, so ids start at 1 and a test reaches a high id only by storing notes up to it. Choke
 * listeners are counted separately, first on one thread, then with a second thread changing the
 * list during sends.
 */
#include "engine/core/events/EventIdHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace norvo;

namespace
{
NorvoEvent artificialNoteOn (int channel, int key)
{
    // The event constructor takes the key before the channel, the reverse of this helper's
    // arguments.
    NorvoEvent e (NorvoEvent::Type::NoteOn, (juce::uint8) key, 100, (juce::uint8) channel);
    e.setArtificial();
    return e;
}

struct EventIdHandlerTest : public ::testing::Test
{
    // Gives ids until the next one is the wanted id.
    void advanceTo (juce::uint16 nextId)
    {
        // At least one note is stored before the check, so asking for the id that is already next
        // runs through the whole 16-bit range. On a fresh handler, advanceTo (5) stores ids 1 to 4
        // and stops because 4 + 1 is 5.
        for (;;)
        {
            auto e = artificialNoteOn (1, 1);
            handler->storeArtificialNoteOn (e);

            // The sum is an int, so 65535 + 1 would be 65536; the cast brings it back to 0, as the
            // ids do.
            if ((juce::uint16) (e.getEventId() + 1) == nextId)
                return;
        }
    }

    // Declared before the handler, which is built from a reference to it, and so destroyed after
    // it.
    NorvoEventBuffer master;
    std::unique_ptr<EventIdHandler> handler = std::make_unique<EventIdHandler> (master);
};

struct CountingListener : public EventIdHandler::ChokeListener
{
    explicit CountingListener (int group) { setChokeGroup (group); }
    void chokeMessageSent() override { ++numCalls; }
    std::atomic<int> numCalls { 0 };
};
} // namespace

TEST_F (EventIdHandlerTest, NoteOnsGetConsecutiveIdsThatWrapPastTheTop)
{
    auto a = artificialNoteOn (1, 60);
    auto b = artificialNoteOn (1, 61);
    handler->storeArtificialNoteOn (a);
    handler->storeArtificialNoteOn (b);
    EXPECT_EQ (a.getEventId(), 1);
    EXPECT_EQ (b.getEventId(), 2);
    EXPECT_EQ (&handler->getMasterEventBuffer(), &master);

    // Ids 1 and 2 are taken, so this stores 3 to 65534. The loop below then crosses the wrap,
    // where 0 is given out as an active id too.
    advanceTo (65535);

    for (int expected : { 65535, 0, 1 })
    {
        auto e = artificialNoteOn (2, 62);
        handler->storeArtificialNoteOn (e);
        EXPECT_EQ (e.getEventId(), expected);
        EXPECT_TRUE (handler->isArtificialEventActive (e.getEventId()));
    }
}

TEST_F (EventIdHandlerTest, AnIdEndsOnlyItsOwnNoteWhenTwoShareASlot)
{
    advanceTo (5);
    auto older = artificialNoteOn (1, 40);
    handler->storeArtificialNoteOn (older);
    ASSERT_EQ (older.getEventId(), 5);

    // 16389 is 5 + 16384, which puts the newer note in the slot of id 5. The notes stored on the
    // way take ids 6 to 16388.
    advanceTo (16389);
    auto newer = artificialNoteOn (1, 41);
    handler->storeArtificialNoteOn (newer);
    ASSERT_EQ (newer.getEventId(), 16389);

    // The old id's slot now holds the newer note: asking for id 5 must leave it alone.
    EXPECT_FALSE (handler->isArtificialEventActive (5));
    EXPECT_TRUE (handler->popNoteOnFromEventId (5).isEmpty());
    EXPECT_TRUE (handler->isArtificialEventActive (16389));

    const auto popped = handler->popNoteOnFromEventId (16389);
    EXPECT_EQ (popped, newer);
    EXPECT_TRUE (popped.isArtificial());
    EXPECT_TRUE (handler->popNoteOnFromEventId (16389).isEmpty());
    EXPECT_FALSE (handler->isArtificialEventActive (16389));
}

TEST_F (EventIdHandlerTest, NoteOffsFindTheLastNoteOnOfTheirChannelAndKey)
{
    auto a = artificialNoteOn (3, 60);
    handler->storeArtificialNoteOn (a);
    // Popping ends the note but not the record of the last id for channel 3, key 60, which the
    // note-off below still finds.
    handler->popNoteOnFromEventId (a.getEventId());

    NorvoEvent off (NorvoEvent::Type::NoteOff, 60, 0, 3);
    off.setArtificial();
    EXPECT_EQ (handler->getEventIdForNoteOff (off), a.getEventId());

    // A note-off from outside finds no held note-on: this system takes no MIDI notes with ids.
    EXPECT_EQ (handler->getEventIdForNoteOff (NorvoEvent (NorvoEvent::Type::NoteOff, 60, 0, 3)), 0);

    auto on16 = artificialNoteOn (16, 70);
    auto on0 = artificialNoteOn (0, 70);
    handler->storeArtificialNoteOn (on16);
    handler->storeArtificialNoteOn (on0);
    // Channels 16 and 0 share one entry, so the later note-on answers for both: on16 has id 2, on0
    // has id 3, and both lookups give 3.
    EXPECT_EQ (handler->getLastArtificialEventId (16, 70), on0.getEventId());
    EXPECT_EQ (handler->getLastArtificialEventId (0, 70), on0.getEventId());
}

TEST_F (EventIdHandlerTest, ChokeMessagesReachTheOthersOfTheSameGroup)
{
    CountingListener a (1), b (1), c (2), d (0), e (0);

    for (auto* l : { &a, &b, &c, &d, &e })
        handler->addChokeListener (l);

    // Adding a listener twice leaves one entry, so the count stays at 5.
    handler->addChokeListener (&a);
    EXPECT_EQ (handler->getNumChokeListeners(), 5);

    handler->sendChokeMessage (&a);
    EXPECT_EQ (a.numCalls, 0);
    EXPECT_EQ (b.numCalls, 1);
    EXPECT_EQ (c.numCalls, 0);

    // Group 0 works like the other groups here: d reaches e, and the sender itself is left out.
    handler->sendChokeMessage (&d);
    EXPECT_EQ (e.numCalls, 1);
    EXPECT_EQ (d.numCalls, 0);

    handler->removeChokeListener (&b);
    handler->sendChokeMessage (&a);
    EXPECT_EQ (b.numCalls, 1);

    {
        CountingListener gone (1);
        handler->addChokeListener (&gone);
    }

    // The listener gone has been destroyed without being removed. The send passes over its entry,
    // which still counts: a, c, d, e and the dead one make 5. Removing null then drops it, leaving
    // 4.
    handler->sendChokeMessage (&a);
    EXPECT_EQ (handler->getNumChokeListeners(), 5);
    handler->removeChokeListener (nullptr);
    EXPECT_EQ (handler->getNumChokeListeners(), 4);
}

// Listeners come and go on another thread while the audio thread sends: the walk never sees
// a listener that is being removed.
TEST_F (EventIdHandlerTest, ListenersChangeSafelyWhileMessagesAreSent)
{
    CountingListener source (3), stays (3);
    handler->addChokeListener (&source);
    handler->addChokeListener (&stays);

    std::atomic<bool> done { false };

    std::thread changer ([&] {
        for (int i = 0; i < 2000; ++i)
        {
            auto l = std::make_unique<CountingListener> (3);
            handler->addChokeListener (l.get());
            // Removal has to come before the end of the loop body, where the unique_ptr deletes
            // the listener.
            handler->removeChokeListener (l.get());
        }

        done = true;
    });

    int numSent = 0;

    // Sends go on until the other thread has finished and at least 1000 were made, so a quick
    // finish there does not cut the count short.
    while (! done || numSent < 1000)
    {
        handler->sendChokeMessage (&source);
        ++numSent;
    }

    changer.join();
    EXPECT_LE (stays.numCalls.load(), numSent);
    EXPECT_EQ (handler->getNumChokeListeners(), 2);

    // A send that meets a change in progress is skipped, so on a busy machine every send above may
    // have been; with the changes over, each one arrives.
    const int before = stays.numCalls.load();
    handler->sendChokeMessage (&source);
    EXPECT_EQ (stays.numCalls.load(), before + 1);
}
