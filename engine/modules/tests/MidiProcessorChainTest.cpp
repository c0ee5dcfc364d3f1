#include "engine/modules/tests/MidiTestSupport.h"

#include "engine/core/controller/CodeHandler.h"
#include "tests/support/MessageLoop.h"

#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
// Generates an event for a later position, marks what it sees, and may claim a timer slot.
class TestProcessor : public MidiProcessor
{
public:
    TestProcessor (ProcessorModelHost* host, const juce::String& id, bool wholeBuffer = false)
        : MidiProcessor (host, id), isWhole (wholeBuffer)
    {
    }

    juce::Identifier getType() const override { return "TestMidiProcessor"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool isProcessingWholeBuffer() const override { return isWhole; }

    void processNorvoEvent (NorvoEvent& e) override
    {
        ++numSeen;

        if (e.isNoteOn() && generateAt >= 0)
        {
            auto extra = makeEvent (NorvoEvent::Type::NoteOn, 99, 1, 1, generateAt);
            extra.setArtificial();
            static_cast<MidiProcessorChain*> (getParentProcessor())->addArtificialEvent (extra);
        }
    }

    void preprocessBuffer (NorvoEventBuffer& b, int numSamples) override
    {
        if (generateAt >= 0)
            b.addEvent (makeEvent (NorvoEvent::Type::Controller, 1, 1, 1, numSamples + 5));
    }

    bool isWhole = false;
    int numSeen = 0;
    int generateAt = -1;
};

NorvoEvent timer (int slot) { return makeEvent (NorvoEvent::Type::TimerEvent, 0, 0, slot); }
} // namespace

TEST_F (MidiChainTest, GeneratedEventsForLaterBlocksWaitAndArrive)
{
    auto* p = new TestProcessor (&mc, "gen");
    p->generateAt = blockSize + 300;
    ASSERT_TRUE (midiChain().getHandler()->add (p, nullptr));

    auto out = process ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100) });
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (midiChain().getPendingEvents().getNumUsed(), 1);
    EXPECT_EQ (midiChain().getPendingEvents()[0].getTimeStamp(), 300);

    p->generateAt = -1;
    out = process ({});
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].getNoteNumber(), 99);
    EXPECT_EQ (out[0].getTimeStamp(), 300);
    EXPECT_TRUE (out[0].isArtificial());
    EXPECT_TRUE (midiChain().getPendingEvents().isEmpty());
    EXPECT_EQ (midiChain().getNumDroppedEvents(), 0);
}

TEST_F (MidiChainTest, PendingEventsBeyondTheCapacityAreCounted)
{
    for (int i = 0; i < 300; ++i)
        midiChain().addArtificialEvent (makeEvent (NorvoEvent::Type::NoteOn, 1, 1, 1, blockSize * 2));

    EXPECT_EQ (midiChain().getPendingEvents().getNumUsed(), 256);
    EXPECT_EQ (midiChain().getNumDroppedEvents(), 44);

    // The console hears of it once the message thread comes round.
    auto& console = mc.getConsoleHandler();
    const auto reported = [&] {
        console.handleAsyncUpdate();

        for (const auto& m : console.getHistory())
            if (m.text == "Master Chain: 44 events did not fit into the event buffers")
                return true;

        return false;
    };

    EXPECT_TRUE (brindle::test::runMessageLoopUntil (reported));
}

TEST_F (MidiChainTest, EventsBeyondTheBlockStayWhenThePendingBufferIsFull)
{
    for (int i = 0; i < 256; ++i)
        midiChain().addArtificialEvent (makeEvent (NorvoEvent::Type::Controller, 1, 1, 1, blockSize * 3));

    // The note-off cannot be held back: it stays in this block rather than being lost.
    auto out = process ({ makeEvent (NorvoEvent::Type::NoteOff, 60, 0, 1, blockSize + 10) });
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (midiChain().getNumDroppedEvents(), 1);
}

TEST_F (MidiChainTest, BypassIgnoresTimerEventsOfTheClaimedSlotOnly)
{
    auto* claimed = new TestProcessor (&mc, "claimed");
    auto* after = new TestProcessor (&mc, "after");
    claimed->setSynthTimerIndex (2);
    ASSERT_TRUE (midiChain().getHandler()->add (claimed, nullptr));
    ASSERT_TRUE (midiChain().getHandler()->add (after, nullptr));

    claimed->setBypassed (true, juce::dontSendNotification);
    auto out = process ({ timer (2), timer (1) });
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].getChannel(), 1);
    EXPECT_EQ (claimed->numSeen, 0);
    EXPECT_EQ (after->numSeen, 1);

    // A bypassed chain passes notes untouched and drops every timer event.
    midiChain().setBypassed (true, juce::dontSendNotification);
    out = process ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100), timer (1) });
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOn());
    EXPECT_EQ (after->numSeen, 1);
}

TEST_F (MidiChainTest, WholeBufferProcessorsGoFirstAndShiftLateEvents)
{
    auto* a = new TestProcessor (&mc, "A");
    auto* b = new TestProcessor (&mc, "B");
    auto* w = new TestProcessor (&mc, "W", true);
    auto* n = new TestProcessor (&mc, "new", true);
    auto& h = *midiChain().getHandler();

    ASSERT_TRUE (h.add (w, nullptr));
    ASSERT_TRUE (h.add (a, w));
    ASSERT_TRUE (h.add (b, nullptr));
    ASSERT_EQ (h.getProcessor (0), a);
    ASSERT_EQ (h.getProcessor (1), w);

    ASSERT_TRUE (h.add (n, nullptr));
    const Processor* expected[] = { n, w, a, b };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (h.getProcessor (i), expected[i]) << i;

    EXPECT_EQ (midiChain().getChildProcessor (0), n);

    // Each whole-buffer processor moves an event beyond the block one sample earlier; one that
    // a later processor adds is moved once.
    n->generateAt = 0;
    process ({ makeEvent (NorvoEvent::Type::NoteOn, 61, 100, 1, blockSize + 5) });
    ASSERT_EQ (midiChain().getPendingEvents().getNumUsed(), 2);
    EXPECT_EQ (midiChain().getPendingEvents()[0].getTimeStamp(), 3);
    EXPECT_TRUE (midiChain().getPendingEvents()[0].isNoteOn());
    EXPECT_EQ (midiChain().getPendingEvents()[1].getTimeStamp(), 4);

    h.remove (n);
    EXPECT_EQ (h.getNumProcessors(), 3);
    EXPECT_EQ (h.getProcessor (0), w);
}

TEST_F (MidiChainTest, NoteOffForAPendingLaterNoteOnRemovesBoth)
{
    midiChain().setFixNoteOnAfterNoteOff (true);

    auto noteOn = makeEvent (NorvoEvent::Type::NoteOn, 60, 100, 1, blockSize + 100);
    noteOn.setEventId (7);
    midiChain().addArtificialEvent (noteOn);

    auto noteOff = makeEvent (NorvoEvent::Type::NoteOff, 60, 0, 1, 10);
    noteOff.setEventId (7);
    midiChain().addArtificialEvent (noteOff);
    EXPECT_EQ (midiChain().getPendingEvents().getNumUsed(), 1);

    process ({});
    EXPECT_TRUE (process ({}).empty());
}

TEST_F (MidiChainTest, AttachedNotesEndWithTheirKey)
{
    EXPECT_FALSE (midiChain().attachNote (7, 9));

    midiChain().setFixNoteOnAfterNoteOff (true);
    EXPECT_TRUE (midiChain().attachNote (7, 9));
    EXPECT_TRUE (midiChain().attachNote (7, 10));

    auto noteOff = makeEvent (NorvoEvent::Type::NoteOff, 60, 0, 1, 20);
    noteOff.setEventId (7);

    auto out = process ({ noteOff });
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].getEventId(), 7);
    EXPECT_EQ (out[1].getEventId(), 9);
    EXPECT_EQ (out[2].getEventId(), 10);
    EXPECT_TRUE (out[1].isArtificial());
    EXPECT_EQ (out[2].getTimeStamp(), 20);

    EXPECT_EQ (process ({ noteOff }).size(), 1u);

    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE (midiChain().attachNote (8, (juce::uint16) (100 + i)));

    EXPECT_FALSE (midiChain().attachNote (8, 200));
}

TEST_F (MidiChainTest, NotesAttachedFromADeferredCallbackWhileBlocksRenderEndWithTheirKey)
{
    {
        BlockFeeder audio (mc, blockSize);
        const auto renderSomeBlocks = [&audio] {
            for (const int target = audio.numBlocks.load() + 3; audio.numBlocks.load() < target;)
                std::this_thread::yield();
        };

        renderSomeBlocks();

        // The scripting thread, as a deferred onNoteOn runs there.
        std::thread script ([this] {
            midiChain().setFixNoteOnAfterNoteOff (true);

            for (int i = 0; i < 15; ++i)
                EXPECT_TRUE (midiChain().attachNote (7, (juce::uint16) (100 + i)));

            EXPECT_FALSE (midiChain().attachNote (7, 200));
        });

        script.join();
        renderSomeBlocks();
    }

    auto noteOff = makeEvent (NorvoEvent::Type::NoteOff, 60, 0, 1, 20);
    noteOff.setEventId (7);
    const auto out = process ({ noteOff });
    ASSERT_EQ (out.size(), 16u);

    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (out[(size_t) i + 1].getEventId(), 100 + i);
}
