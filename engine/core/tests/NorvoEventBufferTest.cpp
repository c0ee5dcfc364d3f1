/*
 * Checks a fixed-capacity event buffer: ordered insertion, iteration, moving events between
 * buffers, bulk changes of positions, and sorting. Two helpers build note-on events and fill a
 * buffer, with the note number often serving as a tag that tells which event ended up where.
 * Several tests also read the slot just past the used count and expect a default event, so removal
 * has to clear what it vacates.
 */
#include "engine/core/events/NorvoEventBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace norvo;

namespace
{
NorvoEvent note (int n, int timeStamp)
{
    NorvoEvent e (NorvoEvent::Type::NoteOn, (juce::uint8) n, 100);
    e.setTimeStamp (timeStamp);
    return e;
}

// ASSERT_TRUE leaves only this helper when an insertion is refused; the calling test still runs on
// to its own checks.
void fill (NorvoEventBuffer& b, int num, int timeStamp)
{
    for (int i = 0; i < num; ++i)
        ASSERT_TRUE (b.addEvent (note (i % 128, timeStamp)));
}
} // namespace

TEST (NorvoEventBuffer, KeepsTimeOrderWithEqualStampsInArrivalOrder)
{
    NorvoEventBuffer b;
    b.addEvent (note (1, 10));
    b.addEvent (note (2, 5));
    b.addEvent (note (3, 10));

    ASSERT_EQ (b.getNumUsed(), 3);
    EXPECT_EQ (b[0].getNoteNumber(), 2);
    EXPECT_EQ (b[1].getNoteNumber(), 1);
    EXPECT_EQ (b[2].getNoteNumber(), 3);
}

TEST (NorvoEventBuffer, HoldsTwoHundredFiftySixSortedEventsAndRefusesTheNext)
{
    NorvoEventBuffer b;

    // 7919 and 1000 share no factor, so the 256 stamps are distinct and arrive unsorted: 0, 919,
    // 838 and so on.
    for (int i = 0; i < NorvoEventBuffer::bufferSize; ++i)
        ASSERT_TRUE (b.addEvent (note (i % 128, (i * 7919) % 1000)));

    // A copy to compare with: the refused event has stamp 0 and belongs near the front, so a
    // changed last slot would reveal that events were shifted anyway.
    const auto before = b[255];
    EXPECT_FALSE (b.addEvent (note (5, 0)));
    EXPECT_EQ (b.getNumUsed(), 256);
    EXPECT_EQ (b[255], before);

    for (int i = 1; i < b.getNumUsed(); ++i)
        EXPECT_LE (b[i - 1].getTimeStamp(), b[i].getTimeStamp());

    b.clear();
    EXPECT_TRUE (b.isEmpty());
    EXPECT_EQ (b[0], NorvoEvent());
}

TEST (NorvoEventBuffer, IterationSkipsIgnoredEventsAndSeesEventsAddedBehind)
{
    NorvoEventBuffer b;
    b.addEvent (note (1, 0));
    b.addEvent (note (2, 10));
    b.addEvent (note (3, 20));
    b[1].ignoreEvent (true);

    NorvoEventBuffer::Iterator it (b);
    std::vector<int> seen;

    while (auto* e = it.next())
    {
        seen.push_back (e->getNoteNumber());

        if (e->getNoteNumber() == 1)
            b.addEvent (note (4, 30));
    }

    EXPECT_EQ (seen, (std::vector<int> { 1, 3, 4 }));
}

TEST (NorvoEventBuffer, MovesIntoAFullTargetOnlyWhatFits)
{
    NorvoEventBuffer source, target;
    fill (target, 254, 0);

    for (int t : { 1, 2, 3, 4, 600 })
        source.addEvent (note (t, t));

    // Two of the four events below 100 fit; the other two stay for later, in order.
    EXPECT_EQ (source.moveEventsBelow (target, 100), 2);
    EXPECT_EQ (target.getNumUsed(), 256);
    ASSERT_EQ (source.getNumUsed(), 3);
    EXPECT_EQ (source[0].getTimeStamp(), 3);
    EXPECT_EQ (source[1].getTimeStamp(), 4);
    EXPECT_EQ (source[2].getTimeStamp(), 600);
    EXPECT_EQ (source[3], NorvoEvent());

    // One free slot for two candidates: 600 moves and 700 stays, leaving 3, 4 and 700 in the
    // source.
    NorvoEventBuffer pending;
    fill (pending, 255, 0);
    source.addEvent (note (7, 700));
    EXPECT_EQ (source.moveEventsAbove (pending, 500), 1);
    ASSERT_EQ (source.getNumUsed(), 3);
    EXPECT_EQ (source[2].getTimeStamp(), 700);
    EXPECT_EQ (pending[255].getTimeStamp(), 600);

    NorvoEventBuffer empty;
    // Two events move yet the result is 0: it counts matching events left behind for lack of room,
    // not moved ones.
    EXPECT_EQ (source.moveEventsBelow (empty, 10), 0);
    EXPECT_EQ (empty.getNumUsed(), 2);
    EXPECT_EQ (source.moveEventsAbove (empty, 0), 0);
    EXPECT_EQ (empty.getNumUsed(), 3);
    EXPECT_TRUE (source.isEmpty());
}

TEST (NorvoEventBuffer, RewritingPositionsClampsAndKeepsFlags)
{
    NorvoEventBuffer b;
    auto e = note (1, 3);
    e.setArtificial();
    e.ignoreEvent (true);
    b.addEvent (e);
    b.addEvent (note (2, 0x10000000));

    b.subtractFromTimeStamps (5);
    EXPECT_EQ (b[0].getTimeStamp(), 0);
    EXPECT_TRUE (b[0].isArtificial());
    EXPECT_TRUE (b[0].isIgnored());
    EXPECT_EQ (b[1].getTimeStamp(), 0x10000000 - 5);

    // (0x10000000 - 5) * 8 is 0x7FFFFFD8, which still fits an int but exceeds the largest stamp an
    // event keeps.
    b.multiplyTimeStamps (8);
    EXPECT_EQ (b[1].getTimeStamp(), 0x3FFFFFFF);
    EXPECT_TRUE (b[0].isArtificial());

    NorvoEventBuffer copy;
    fill (copy, 10, 1);
    copy.copyFrom (b);
    EXPECT_EQ (copy.getNumUsed(), 2);
    EXPECT_EQ (copy[1], b[1]);
    EXPECT_EQ (copy[2], NorvoEvent());
}

TEST (NorvoEventBuffer, SortsRewrittenPositions)
{
    NorvoEventBuffer b;

    for (int i = 0; i < 20; ++i)
        b.addEvent (note (i, i));

    for (int i = 0; i < 20; ++i)
        b[i].setTimeStamp (100 - i * 3);

    // Slot 10 already has 100 - 3 * 10 = 70, so three events tie, and a stable sort yields notes
    // 5, 6 and 10.
    b[5].setTimeStamp (70);
    b[6].setTimeStamp (70);
    b.sortTimeStamps();

    for (int i = 1; i < 20; ++i)
        EXPECT_LE (b[i - 1].getTimeStamp(), b[i].getTimeStamp());

    // Equal positions keep their order, so a note-off never moves before its note-on.
    const auto first = std::find_if (&b[0], &b[0] + 20, [] (const NorvoEvent& e) { return e.getTimeStamp() == 70; });
    EXPECT_EQ (first[0].getNoteNumber(), 5);
    EXPECT_EQ (first[1].getNoteNumber(), 6);
}
