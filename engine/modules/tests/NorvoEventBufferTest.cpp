/*
 * Checks an event buffer's ordering, skipping of ignored events, bulk copy, timestamp scaling and
 * capacity limit.
 */
#include "engine/modules/synths/NorvoEventBuffer.h"

#include <gtest/gtest.h>

using namespace norvo;

namespace
{
NorvoEvent note (int n)
{
    return NorvoEvent (NorvoEvent::Type::NoteOn, (juce::uint8) n, 100);
}
} // namespace

TEST (NorvoEventBuffer, KeepsTimeOrderSkipsIgnoredEventsAndDropsWhenFull)
{
    NorvoEventBuffer b;
    b.addEvent (note (1), 30);
    b.addEvent (note (2), 10);
    b.addEvent (note (3), 30);
    b.addEvent (note (4), -5);
    b.setIgnored (1, true);

    // The event at -5 sorts first, so the stored order is 4, 2, 1, 3. Index 1 counts in that order
    // and hits note 2, and the two events at 30 keep their insertion order.
    const int expectedNotes[] = { 4, 1, 3 };
    NorvoEventBuffer::Iterator it (b);

    for (int n : expectedNotes)
    {
        auto* e = it.next();
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->event.getNoteNumber(), n);
    }

    EXPECT_EQ (it.next(), nullptr);

    NorvoEventBuffer copy;
    copy.addEvents (b);
    EXPECT_EQ (copy.getNumUsed(), 4);
    EXPECT_TRUE (copy.getEntry (1).isIgnored());

    copy.multiplyTimestamps (2);
    // The last entry was at 30, so doubling gives 60.
    EXPECT_EQ (copy.getEntry (3).getPosition(), 60);
    EXPECT_TRUE (copy.getEntry (1).isIgnored());

    NorvoEventBuffer full;

    for (int i = 0; i < NorvoEventBuffer::bufferSize; ++i)
        ASSERT_TRUE (full.addEvent (note (i % 128), i));

    // The refused event must not push out a stored one.
    EXPECT_FALSE (full.addEvent (note (0), 0));
    EXPECT_EQ (full.getNumUsed(), NorvoEventBuffer::bufferSize);
    EXPECT_EQ (full.getEntry (0).getPosition(), 0);
}
