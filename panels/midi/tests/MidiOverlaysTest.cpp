/*
 * Exercises the MIDI overlays against a real player inside a processing chain. Sequences enter
 * through addSequenceOf(), which delivers the pending updates itself, so overlays have already
 * followed the change when it returns. Button clicks are asynchronous and need the message loop to
 * run, while process() moves the player on by one block. Painting is checked by rendering into
 * images and reading pixels. Tick numbers count 960 to the quarter, so 3840 is one bar of 4/4.
 */
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/tests/MidiTestSupport.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/midi/MidiLooper.h"
#include "panels/midi/MidiOverlayPanel.h"
#include "panels/midi/SimpleCCViewer.h"
#include "panels/midi/SimpleMidiViewer.h"
#include "ui/toolkit/panels/MidiFileDragAndDropper.h"
#include "ui/toolkit/panels/PanelColourIds.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace norvo::test
{
namespace
{
juce::MidiMessage atTick (juce::MidiMessage m, double ticks)
{
    m.setTimeStamp (ticks);
    return m;
}

juce::MidiFile fileOf (juce::MidiMessageSequence t)
{
    // Links each note-on with its note-off before the track is copied into the file.
    t.updateMatchedPairs();
    juce::MidiFile f;
    f.setTicksPerQuarterNote (960);
    f.addTrack (t);
    return f;
}

juce::MidiFile fileOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiMessageSequence t;

    // addEvent() sorts by time stamp, so callers may list the messages in any order.
    for (const auto& m : messages)
        t.addEvent (m);

    return fileOf (t);
}

struct MidiOverlaysTest : public MidiChainTest
{
    // The panel types must be registered before makeTile() can build a panel from its type name.
    MidiOverlaysTest() { registerPanelTypes(); }

    // The file as the player's current sequence, of the given number of bars (0 keeps the file's).
    NorvoMidiSequence::Ptr addSequenceOf (const juce::MidiFile& f, double numBars = 0.0, const juce::String& id = {})
    {
        NorvoMidiSequence::Ptr s = new NorvoMidiSequence();

        if (! s->loadFrom (f).wasOk())
            return nullptr;

        if (numBars > 0.0)
        {
            // The length is changed before the player gets the sequence, so the overlays see only
            // the final one.
            auto sig = s->getTimeSignature();
            sig.numBars = numBars;
            s->setTimeSignature (sig);
        }

        if (id.isNotEmpty())
            s->setId (id);

        player->addSequence (s, true);
        // Delivers the sequence change right here, so a test can look at its overlays without
        // running the message loop.
        player->handleMessageThreadUpdates();
        return s;
    }

    // One bar of 4/4 with notes 60 (first half) and 72 (second half), on its own track.
    NorvoMidiSequence::Ptr addKnownSequence (const juce::String& id = "Known")
    {
        // The controllers first appear in the order 7, 1, 10, and 7 comes twice, from 127 at the
        // start to 0 at the middle. The lane test depends on both.
        auto s = addSequenceOf (fileOf ({ atTick (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0),
                                          atTick (juce::MidiMessage::noteOff (1, 60), 1920.0),
                                          atTick (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 1920.0),
                                          atTick (juce::MidiMessage::noteOff (1, 72), 3840.0),
                                          atTick (juce::MidiMessage::controllerEvent (1, 7, 127), 0.0),
                                          atTick (juce::MidiMessage::controllerEvent (1, 1, 64), 960.0),
                                          atTick (juce::MidiMessage::controllerEvent (1, 7, 0), 1920.0),
                                          atTick (juce::MidiMessage::controllerEvent (1, 10, 30), 2880.0) }),
                                1.0, id);
        EXPECT_NE (s, nullptr);
        return s;
    }

    std::unique_ptr<FloatingTile> makeTile (int index)
    {
        // The index travels through the JSON description, so the tests cover how a panel restores
        // its overlay as well. The processor id has to match that of the player below.
        const auto json = R"({"Type": "MidiOverlayPanel", "ProcessorId": "MidiPlayer", "Index": )" + juce::String (index) + "}";
        auto t = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        t->setSize (400, 300);
        return t;
    }

    static MidiOverlayPanel& panelOf (FloatingTile& t)
    {
        auto* p = dynamic_cast<MidiOverlayPanel*> (t.getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    MidiPlayer* player = &addByType<MidiPlayer> (MidiTypeIds::MidiPlayer);
};
} // namespace

TEST_F (MidiOverlaysTest, TheIndexChoosesTheOverlayAndItsHeightAndTheOverlayTakesThePanelColours)
{
    auto tile = makeTile (0);
    EXPECT_EQ (juce::StringArray ({ "Drag 'n Drop", "Midi Viewer", "Looper", "CC Viewer" }), panelOf (*tile).fillIndexList());
    EXPECT_EQ (juce::StringArray ({ "MidiPlayer" }), panelOf (*tile).fillModuleList());

    struct Case
    {
        int index;
        int height;
        std::function<bool (juce::Component*)> is;
    };

    // The indexes -1 and 4 lie just outside the four entries and must give no content and a height
    // of 0.
    const Case cases[] = {
        { -1, 0, [] (juce::Component* c) { return c == nullptr; } },
        { 0, 40, [] (juce::Component* c) { return dynamic_cast<MidiFileDragAndDropper*> (c) != nullptr; } },
        { 1, 80, [] (juce::Component* c) { return dynamic_cast<SimpleMidiViewer*> (c) != nullptr; } },
        { 2, 92, [] (juce::Component* c) { return dynamic_cast<MidiLooper*> (c) != nullptr; } },
        { 3, 200, [] (juce::Component* c) { return dynamic_cast<SimpleCCViewer*> (c) != nullptr; } },
        { 4, 0, [] (juce::Component* c) { return c == nullptr; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        auto t = makeTile (c.index);
        auto& panel = panelOf (*t);
        EXPECT_TRUE (c.is (panel.getContentComponent()));
        EXPECT_EQ (c.height, panel.getHeightHint());

        if (auto* content = panel.getContentComponent())
        {
            // These are the defaults of the panel. The looper, for one, sets 0x4C000000 as its own
            // background, so a match shows that the panel's colours were applied afterwards.
            EXPECT_EQ (juce::Colour (0x25000000), content->findColour (PanelColourIds::bgColour));
            EXPECT_EQ (juce::Colour (0xFF888888), content->findColour (PanelColourIds::itemColour1));
        }
    }
}

TEST_F (MidiOverlaysTest, OverlaysOfOnePlayerEachFollowItsSequenceAndOneGoingLeavesTheOther)
{
    auto first = std::make_unique<SimpleMidiViewer> (player);
    SimpleMidiViewer second (player);
    first->setSize (400, 128);
    second.setSize (400, 128);

    addKnownSequence ("One");
    // The known sequence has two notes on different keys, which can't share a rectangle.
    EXPECT_EQ (2, first->getNoteRectangles().getNumRectangles());
    EXPECT_EQ (2, second.getNoteRectangles().getNumRectangles());

    // Removing one viewer must end only its own connection to the player; the second one still has
    // to notice the next sequence.
    first.reset();
    addSequenceOf (fileOf ({ atTick (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0),
                             atTick (juce::MidiMessage::noteOff (1, 60), 960.0) }),
                   1.0, "Two");
    EXPECT_EQ (1, second.getNoteRectangles().getNumRectangles());

    player->clearSequences (true);
    player->handleMessageThreadUpdates();
    EXPECT_TRUE (second.getNoteRectangles().isEmpty());
}

TEST_F (MidiOverlaysTest, TheLooperAddsNumberedEmptyLoopsAndSetsLengthsInBarsOfFourQuarters)
{
    MidiLooper looper (player);

    // triggerClick() only posts a message, so all three clicks are handled in the run of the loop
    // below.
    for (int i = 0; i < 3; ++i)
        looper.getAddButton().triggerClick();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (3, player->getNumSequences());

    for (int i = 1; i <= 3; ++i)
    {
        // Sequence indexes start at 1, which here matches the number in the name.
        auto s = player->getSequenceWithIndex (i);
        EXPECT_EQ ("Loop " + juce::String (i), s->getId().toString());
        EXPECT_EQ (1, s->getNumTracks());
        // The length box starts at one bar, which is four quarters.
        EXPECT_DOUBLE_EQ (4.0, s->getLengthInQuarters());
    }

    EXPECT_EQ ("Loop 3", player->getCurrentSequence()->getId().toString());

    auto s = player->getCurrentSequence();
    auto sig = s->getTimeSignature();
    // With three quarters to the bar, a choice of two bars must still give eight quarters, so the
    // signature ends up with 32 / 12 = 2.67 bars.
    sig.nominator = 3.0;
    sig.numBars = 1.0;
    s->setTimeSignature (sig);
    // The synchronous notification runs comboBoxChanged() within this call, so the length can be
    // checked right away.
    looper.getLengthBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (8.0, s->getLengthInQuarters());
    EXPECT_NEAR (8.0 * 4.0 / 12.0, s->getTimeSignature().numBars, 1e-9);

    // Without an undo manager Undo does nothing.
    looper.getUndoButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (3, player->getNumSequences());
}

TEST_F (MidiOverlaysTest, TheLooperHighlightsTheNotesOfTheRunningRecordingAndClearForgetsThem)
{
    auto s = addKnownSequence();
    ASSERT_TRUE (player->record (0));
    process ({});
    process ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100, 1, 0) });

    // The empty blocks between note-on and note-off give the recorded note its length.
    for (int i = 0; i < 20; ++i)
        process ({});

    process ({ makeEvent (NorvoEvent::Type::NoteOff, 60, 0, 1, 0) });
    player->handleMessageThreadUpdates();
    ASSERT_EQ (player->getRecordedEvents().size(), 2);

    MidiLooper looper (player);
    // The bar takes 32 pixels and the other 256 give each of the 128 keys two rows.
    looper.setSize (512, 32 + 256);
    const auto colourAt = [&] (int x, int note) {
        juce::Image image (juce::Image::ARGB, looper.getWidth(), looper.getHeight(), true);
        juce::Graphics g (image);
        looper.paint (g);
        // Picks the lower of the two rows of a key. Note 60 is read at y = 32 + 67 * 2 + 1 = 167.
        return image.getPixelAt (x, 32 + (127 - note) * 2 + 1);
    };

    // The recorded note lies on the loop's note 60 and shows red; note 72 was not played.
    const auto recorded = MidiLooper::getRecordedNoteRectangles (*player, *s, { 512.0f, 256.0f }).getBounds();
    ASSERT_FALSE (recorded.isEmpty());
    // The middle of the recorded note, away from its edges, where the colour could be blended.
    const auto inside = juce::roundToInt (recorded.getCentreX());
    EXPECT_EQ (colourAt (inside, 60), juce::Colour (0xFFFF0000));
    // Note 72 fills the second half of the bar, from x = 256 on, so x = 400 lies on it and keeps
    // the colour of an unplayed note.
    EXPECT_EQ (colourAt (400, 72), juce::Colour (0xFFFFFFFF));

    looper.getClearButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (player->getRecordedEvents().isEmpty());
    // The sequence is passed in as before, so the empty result comes from the player's events
    // being gone.
    EXPECT_TRUE (MidiLooper::getRecordedNoteRectangles (*player, *s, { 512.0f, 256.0f }).isEmpty());

    // A new recording pass starts without the notes of the last one.
    process ({ makeEvent (NorvoEvent::Type::NoteOn, 64, 100, 1, 0) });
    process ({ makeEvent (NorvoEvent::Type::NoteOff, 64, 0, 1, 100) });
    player->handleMessageThreadUpdates();
    ASSERT_EQ (player->getRecordedEvents().size(), 2);
    // Only a stop followed by a new record() begins another pass; the two events above must not
    // carry over into it.
    ASSERT_TRUE (player->stop (0));
    process ({});
    ASSERT_TRUE (player->record (0));
    process ({});
    player->handleMessageThreadUpdates();
    EXPECT_TRUE (player->getRecordedEvents().isEmpty());
}

TEST_F (MidiOverlaysTest, OnlyPlayedNotesWithAnEndGetAnAreaAndOverlapsOfAKeyCoverItOnce)
{
    using M = juce::MidiMessage;

    struct Case
    {
        const char* name;
        std::vector<M> messages;
        // When left empty, the areas are expected in normalised units from 0 to 1.
        juce::Rectangle<float> target;
        std::vector<juce::Rectangle<float>> expected;
    };

    // Key 127 is the top row, so key 60 starts at 67 / 128 of the height.
    const auto row = [] (int key) { return (float) (127 - key) / 128.0f; };

    // Expected areas in the target's units.
    const Case cases[] = {
        { "a note-on of velocity 0 and one without its end give nothing",
          { atTick (M::noteOn (1, 60, (juce::uint8) 0), 0.0), atTick (M::noteOn (1, 64, (juce::uint8) 100), 960.0),
            atTick (M::noteOn (1, 62, (juce::uint8) 100), 0.0), atTick (M::noteOff (1, 62), 1920.0) },
          {},
          { { 0.0f, row (62), 0.5f, 1.0f / 128.0f } } },
        { "two notes of a key overlapping on two channels",
          { atTick (M::noteOn (1, 60, (juce::uint8) 100), 0.0), atTick (M::noteOff (1, 60), 1920.0),
            atTick (M::noteOn (2, 60, (juce::uint8) 100), 960.0), atTick (M::noteOff (2, 60), 2880.0) },
          {},
          { { 0.0f, row (60), 0.75f, 1.0f / 128.0f } } },
        { "notes that touch",
          { atTick (M::noteOn (1, 60, (juce::uint8) 100), 0.0), atTick (M::noteOff (1, 60), 1920.0),
            atTick (M::noteOn (1, 60, (juce::uint8) 100), 1920.0), atTick (M::noteOff (1, 60), 3840.0) },
          {},
          { { 0.0f, row (60), 0.5f, 1.0f / 128.0f }, { 0.5f, row (60), 0.5f, 1.0f / 128.0f } } },
        { "a size scales the areas, one of no height leaves them normalised",
          { atTick (M::noteOn (1, 0, (juce::uint8) 100), 1920.0), atTick (M::noteOff (1, 0), 3840.0) },
          { 400.0f, 0.0f },
          { { 0.5f, row (0), 0.5f, 1.0f / 128.0f } } },
        { "scaled",
          { atTick (M::noteOn (1, 0, (juce::uint8) 100), 1920.0), atTick (M::noteOff (1, 0), 3840.0) },
          { 400.0f, 128.0f },
          { { 200.0f, 127.0f, 200.0f, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiMessageSequence t;

        for (const auto& m : c.messages)
            t.addEvent (m);

        // The sequence is set to one bar, so 1920 ticks are half the width and 3840 are all of it.
        auto s = addSequenceOf (fileOf (t), 1.0);
        ASSERT_NE (s, nullptr);
        const auto rects = s->getNoteRectangles (c.target);

        // The same area, however it is cut, and no part of it twice.
        juce::RectangleList<float> wanted;
        float wantedArea = 0.0f, area = 0.0f;

        for (const auto& e : c.expected)
        {
            wanted.addWithoutMerging (e);
            wantedArea += e.getWidth() * e.getHeight();
        }

        for (int i = 0; i < rects.getNumRectangles(); ++i)
        {
            area += rects.getRectangle (i).getWidth() * rects.getRectangle (i).getHeight();

            // Equal total area alone would not reveal a stretch covered twice while another is
            // missing, so each pair is tested for overlap.
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE (rects.getRectangle (i).intersects (rects.getRectangle (j))) << i << " " << j;
        }

        // The tolerance grows with the area: the scaled case covers 200 square pixels and may be
        // off by 0.002, a normalised one by 0.00001.
        EXPECT_NEAR (wantedArea, area, 1.0e-5f * juce::jmax (1.0f, wantedArea));
        EXPECT_EQ (wanted.getBounds().toString(), rects.getBounds().toString());
    }
}

// A click while stopped moves only the drawn line while the button is down; a click while
// playing goes on playing from the clicked place.
TEST_F (MidiOverlaysTest, AClickMovesThePlaybackOnlyWhileThePlayerPlays)
{
    addKnownSequence();
    SimpleMidiViewer viewer (player);
    viewer.setSize (400, 80);

    // Builds a left-button event by hand, with x relative to the viewer, so the handlers can be
    // called without a real mouse.
    const auto mouseAt = [&viewer] (int x) {
        const juce::Point<float> p ((float) x, 10.0f);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &viewer, &viewer, juce::Time(), p, juce::Time(), 1, false);
    };

    const auto before = player->getAttribute (MidiPlayer::CurrentPosition);
    viewer.mouseDown (mouseAt (100));
    // x = 100 of 400 is a quarter of the way. While the button is down, the line shows this place
    // instead of the player's position.
    EXPECT_DOUBLE_EQ (0.25, viewer.getDisplayedPosition());
    viewer.mouseUp (mouseAt (100));
    // The player was not playing at mouse-down, so the release neither moves nor starts it.
    EXPECT_EQ (before, player->getAttribute (MidiPlayer::CurrentPosition));
    EXPECT_NE (MidiPlayer::Play, player->getPlayState());

    ASSERT_TRUE (player->play (0));
    process ({});
    ASSERT_EQ (MidiPlayer::Play, player->getPlayState());

    // This time the player runs at mouse-down. The click stops it, and the release must start it
    // again from the new place.
    viewer.mouseDown (mouseAt (200));
    viewer.mouseUp (mouseAt (200));
    process ({});
    EXPECT_EQ (MidiPlayer::Play, player->getPlayState());
    // The block processed after the release has already moved the position slightly past 0.5,
    // hence the tolerance.
    EXPECT_NEAR (0.5, player->getAttribute (MidiPlayer::CurrentPosition), 0.01);
}

TEST_F (MidiOverlaysTest, ThePianoRollPaintsExactlyTheNoteRectanglesOfTheSequence)
{
    auto s = addKnownSequence();
    SimpleMidiViewer viewer (player);
    viewer.setColour (PanelColourIds::bgColour, juce::Colours::black);
    // Fill and outline get the same white, so a note is one solid area, and the playback line is
    // made transparent so that it can't cover any pixel.
    viewer.setColour (PanelColourIds::itemColour1, juce::Colours::white);
    viewer.setColour (PanelColourIds::itemColour3, juce::Colours::white);
    viewer.setColour (PanelColourIds::itemColour2, juce::Colours::transparentBlack);
    // A height of 512 gives each of the 128 keys four rows, enough to have pixels wholly inside a
    // note.
    viewer.setSize (400, 512);

    const auto expected = s->getNoteRectangles ({ 400.0f, 512.0f });
    ASSERT_EQ (2, expected.getNumRectangles());
    EXPECT_EQ (expected.getBounds(), viewer.getNoteRectangles().getBounds());

    juce::Image image (juce::Image::RGB, 400, 512, true);
    juce::Graphics g (image);
    viewer.paintEntireComponent (g, true);

    int checked = 0;

    for (int y = 0; y < 512; ++y)
    {
        for (int x = 0; x < 400; ++x)
        {
            const juce::Rectangle<float> pixel ((float) x, (float) y, 1.0f, 1.0f);
            const auto inside = expected.containsRectangle (pixel);
            // Pixels on or right beside an edge may be blended, so only those wholly inside a note
            // or clearly away from all notes are compared.
            const auto near = expected.intersects (pixel.expanded (1.0f));

            if (inside || ! near)
            {
                SCOPED_TRACE (juce::String (x) + ", " + juce::String (y));
                ASSERT_EQ (inside ? 255 : 0, image.getPixelAt (x, y).getRed());
                ++checked;
            }
        }
    }

    // Guards against a test that passes by skipping: of the 204800 pixels, more than 200000 must
    // have been compared.
    EXPECT_GT (checked, 400 * 500);
}

// A script clears the sequences on its own thread: the piano roll of the controller lanes takes
// the change up on the message thread, where it paints, and then shows no notes.
TEST_F (MidiOverlaysTest, SequencesClearedOnAnotherThreadReachTheLanesPianoRollOnTheMessageThread)
{
    addKnownSequence();
    SimpleCCViewer viewer (player);
    viewer.setSize (400, 200);
    ASSERT_FALSE (viewer.getViewer().getNoteRectangles().isEmpty());

    // Relaxed: the paint below is ordered after the clear by nothing but the message thread.
    std::atomic<bool> cleared { false };
    // Only the clearing happens on this thread; the viewer is created, painted and read on the
    // test's own thread.
    std::thread scripts ([&] {
        player->clearSequences (true);
        cleared.store (true, std::memory_order_relaxed);
    });

    while (! cleared.load (std::memory_order_relaxed))
        std::this_thread::yield();

    juce::Image image (juce::Image::RGB, 400, 200, true);
    juce::Graphics g (image);
    // Paints while the change may still be waiting for the message thread, so the stored
    // rectangles have to remain usable until it is delivered.
    viewer.paintEntireComponent (g, true);
    scripts.join();

    // The notes may vanish only once the message loop runs, so the test keeps running it until
    // they do or the helper gives up.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return viewer.getViewer().getNoteRectangles().isEmpty(); }));
    EXPECT_EQ (player->getNumSequences(), 0);
}

// A dropped file can hold hundreds of thousands of notes; the piano roll lays them out on every
// sequence change and the looper on every repaint. Notes of one key that overlap are one area.
TEST_F (MidiOverlaysTest, ADenseSequenceGivesEveryNoteItsAreaAndOverlapsOnce)
{
    constexpr int numNotes = 200000;
    constexpr double step = 10.0;
    juce::MidiMessageSequence t;

    // Keys 60 and 61 take turns, each note three steps long, so every note overlaps the next of its
    // key (on the other of two channels, as a note of one key and channel ends where the next
    // starts); keys 0 to 59 get one short note each, apart from everything.
    for (int i = 0; i < numNotes; ++i)
    {
        // Note 0 is key 60 on channel 1 from tick 0 to 30, and note 2 is key 60 on channel 2 from
        // 20 to 50, so they share ten ticks. Note 4 is back on channel 1 and starts at 40, after
        // note 0 has ended.
        const int key = 60 + (i % 2);
        const int channel = 1 + (i / 2) % 2;
        t.addEvent (atTick (juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100), step * i));
        t.addEvent (atTick (juce::MidiMessage::noteOff (channel, key), step * i + 3.0 * step));
    }

    for (int key = 0; key < 60; ++key)
    {
        t.addEvent (atTick (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), step * key));
        t.addEvent (atTick (juce::MidiMessage::noteOff (1, key), step * key + step));
    }

    auto s = addSequenceOf (fileOf (t));
    ASSERT_NE (s, nullptr);
    const auto length = s->getLengthInTicks();
    // The last note starts at step * (numNotes - 1) and lasts three steps, so the sequence must
    // reach at least step * (numNotes + 2).
    ASSERT_GE (length, step * (numNotes + 2));

    SimpleMidiViewer viewer (player);
    // With 128 rows, each key is one pixel high, and the y of a rectangle gives its key directly.
    viewer.setSize (1000, 128);
    const auto& rects = viewer.getNoteRectangles();

    // Per key: the area covered, and no two rectangles overlapping.
    std::map<int, std::vector<juce::Rectangle<float>>> rows;

    for (const auto& r : rects)
        rows[127 - juce::roundToInt (r.getY())].push_back (r);

    // The sixty keys with one short note each, plus the two busy ones.
    ASSERT_EQ (62u, rows.size());

    // Converts ticks into pixels of the viewer, which is 1000 wide.
    const auto width = [&] (double ticks) { return ticks / length * 1000.0; };

    for (auto& [key, row] : rows)
    {
        SCOPED_TRACE (key);
        // The order of rectangles in the list is not relied on, so each row is sorted before
        // neighbours are compared.
        std::sort (row.begin(), row.end(), [] (auto& a, auto& b) { return a.getX() < b.getX(); });
        double covered = 0.0;

        for (size_t i = 0; i < row.size(); ++i)
        {
            EXPECT_FLOAT_EQ (1.0f, row[i].getHeight());
            covered += row[i].getWidth();

            if (i > 0)
            {
                // Neighbours may touch, and the small allowance covers float rounding at the seam.
                ASSERT_LE (row[i - 1].getRight(), row[i].getX() + 1.0e-3f) << i;
            }
        }

        if (key < 60)
        {
            ASSERT_EQ (1u, row.size());
            EXPECT_NEAR (width (step * key), row.front().getX(), 1.0e-3);
            EXPECT_NEAR (width (step), covered, 1.0e-3);
        }
        else
        {
            // The key's notes run without a gap from its first note-on to its last note-off.
            const auto first = step * (key - 60);
            // For key 60 the last note is number 199998. It starts at tick 1999980 and ends at
            // 2000010.
            const auto last = step * (numNotes - 2 + (key - 60)) + 3.0 * step;
            EXPECT_NEAR (width (first), row.front().getX(), 1.0e-2);
            EXPECT_NEAR (width (last), row.back().getRight(), 1.0e-2);
            // The covered width may be a sum of many float widths, so it gets a wider tolerance
            // than the two ends.
            EXPECT_NEAR (width (last - first), covered, 1.0);
        }
    }
}

TEST_F (MidiOverlaysTest, ControllerLanesListEachControllerOnceAndShareTheHeight)
{
    addKnownSequence();
    SimpleCCViewer viewer (player);
    viewer.setSize (300, 200);

    // Controller 7 has two events but one table, and the tables stand in order of first
    // appearance, not by number.
    ASSERT_EQ (3, viewer.getTables().size());
    EXPECT_EQ (7, viewer.getTables()[0]->ccNumber);
    EXPECT_EQ (1, viewer.getTables()[1]->ccNumber);
    EXPECT_EQ (10, viewer.getTables()[2]->ccNumber);

    // Controller 7 goes from 127 at the start to 0 at the middle.
    auto& seven = *viewer.getTables()[0]->table;
    // The event at the very start shares x = 0 with the flat first point, and the curve has to
    // show the event's value.
    EXPECT_NEAR (1.0f, seven.getInterpolatedValue (0.0), 0.02f);
    EXPECT_NEAR (0.0f, seven.getInterpolatedValue (0.75), 0.02f);

    // The ids are table indexes plus one: this adds the lane of controller 7, adds that of
    // controller 1 and takes the first one away again.
    for (int id : { 1, 2, 1 })
        viewer.handleMenuResult (id);

    ASSERT_EQ (1, viewer.getNumLanes());
    EXPECT_EQ (viewer.getTables()[1]->table.get(), viewer.getLane (0)->getEditedTable());
    EXPECT_TRUE (viewer.createMenu().containsAnyActiveItems());

    // Controller 7 comes back at the bottom, below the lane that stayed, so it is now lane 1.
    viewer.handleMenuResult (1);
    viewer.handleMenuResult (3);
    ASSERT_EQ (3, viewer.getNumLanes());
    EXPECT_EQ (viewer.getTables()[0]->table.get(), viewer.getLane (1)->getEditedTable());

    // A third of 200 in whole pixels is 66, and the label column takes 30 of the 300 in width.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (juce::Rectangle<int> (30, i * 66, 270, 66), viewer.getLane (i)->getBounds());

    // Neither 0 nor 9 belongs to a table, so the lanes must stay as they are.
    viewer.handleMenuResult (0);
    viewer.handleMenuResult (9);
    EXPECT_EQ (3, viewer.getNumLanes());
}

TEST_F (MidiOverlaysTest, ControllerLanesOfASequenceWithoutLengthDrawNothingAndDoNotDivideByZero)
{
    NorvoMidiSequence::Ptr s = new NorvoMidiSequence();
    s->createEmptyTrack();
    player->addSequence (s, true);
    // The constructor already reads the curves, so a division by the missing length would show up
    // here.
    SimpleCCViewer viewer (player);
    EXPECT_TRUE (viewer.getTables().isEmpty());
    EXPECT_TRUE (viewer.getViewer().getNoteRectangles().isEmpty());
}

// A recorded controller sweep easily holds a hundred thousand events; the lanes are rebuilt on
// every sequence change on the message thread.
TEST_F (MidiOverlaysTest, ADenseControllerTrackBecomesItsCurveInOnePass)
{
    constexpr int numEvents = 100000;
    constexpr double length = 4.0 * 960.0;
    juce::MidiMessageSequence t;
    t.addEvent (atTick (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0));
    t.addEvent (atTick (juce::MidiMessage::noteOff (1, 60), length));

    // Controller 1 rises from 0 to 127 over the bar, controller 2 stays at 64.
    for (int i = 0; i < numEvents; ++i)
    {
        const auto tick = length * (double) i / (double) numEvents;
        // Dividing by numEvents - 1 lets the last event reach exactly 127.
        t.addEvent (atTick (juce::MidiMessage::controllerEvent (1, 1, juce::roundToInt (127.0 * i / (numEvents - 1))), tick));

        // Every hundredth step also adds an event of the second controller, so two curves are
        // collected from one mixed list.
        if (i % 100 == 0)
            t.addEvent (atTick (juce::MidiMessage::controllerEvent (1, 2, 64), tick));
    }

    ASSERT_NE (addSequenceOf (fileOf (t), 1.0), nullptr);

    SimpleCCViewer viewer (player);
    ASSERT_EQ (2, viewer.getTables().size());
    auto& rising = *viewer.getTables()[0]->table;
    auto& steady = *viewer.getTables()[1]->table;

    for (double x : { 0.1, 0.25, 0.5, 0.75, 0.9 })
    {
        SCOPED_TRACE (x);
        // The rise is even over the whole bar, so the value at x is about x itself.
        EXPECT_NEAR (x, rising.getInterpolatedValue (x), 0.02);
        EXPECT_NEAR (64.0 / 127.0, steady.getInterpolatedValue (x), 0.02);
    }

    // The points stand in time order from the start to the flat end.
    const auto points = rising.getGraphPoints();
    // One point for each event plus the two fixed ends, so none was dropped or merged.
    ASSERT_EQ (numEvents + 2, points.size());
    EXPECT_EQ (0.0f, points.getFirst().x);
    EXPECT_EQ (1.0f, points.getLast().x);

    // Equal x values are allowed, since the first event shares the start with the fixed point
    // there.
    for (int i = 1; i < points.size(); ++i)
        ASSERT_LE (points[i - 1].x, points[i].x) << i;
}

TEST_F (MidiOverlaysTest, DroppedFilesLoadOnlyWhenTheyAreWholeMidiFiles)
{
    const brindle::test::ScratchFolder scratch ("midi-overlays");
    MidiFileDragAndDropper dropper (player);
    EXPECT_EQ ("Drop MIDI file here", dropper.getText());

    struct Case
    {
        const char* path;
        bool interested;
    };

    // The extension is compared with its case, so "a.MID" is turned down although "a.mid" is
    // taken.
    for (const auto& c : { Case { "a.mid", true }, Case { "a.midi", true }, Case { "a.MID", false }, Case { "a.wav", false } })
        EXPECT_EQ (c.interested, dropper.isInterestedInFileDrag ({ c.path })) << c.path;

    // One file at a time: two acceptable files together are refused.
    EXPECT_FALSE (dropper.isInterestedInFileDrag ({ "a.mid", "b.mid" }));

    juce::MemoryOutputStream out;
    fileOf ({ atTick (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0), atTick (juce::MidiMessage::noteOff (1, 60), 960.0) })
        .writeTo (out, 1);
    const auto good = scratch.folder.getChildFile ("good.mid");
    const auto cut = scratch.folder.getChildFile ("cut.mid");
    const auto text = scratch.folder.getChildFile ("text.mid");
    ASSERT_TRUE (good.replaceWithData (out.getData(), out.getDataSize()));
    // Five bytes short, so the track ends before the length its header announces.
    ASSERT_TRUE (cut.replaceWithData (out.getData(), out.getDataSize() - 5));
    ASSERT_TRUE (text.replaceWithText ("not a MIDI file"));

    // A whole MIDI file with more behind it than any MIDI file holds is not read at all (the
    // padding is a hole in the file, it takes no disk space).
    const auto huge = scratch.folder.getChildFile ("huge.mid");
    {
        // The inner scope closes the stream, so the whole file is on disk before it is dropped.
        juce::FileOutputStream padded (huge);
        ASSERT_TRUE (padded.openedOk());
        padded.write (out.getData(), out.getDataSize());
        // Writing one byte at this offset makes the file one byte larger than the limit.
        ASSERT_TRUE (padded.setPosition ((juce::int64) NorvoMidiSequence::maxMidiFileBytes));
        padded.writeByte (0);
    }

    for (const auto& f : { cut, text, huge, scratch.folder.getChildFile ("missing.mid") })
    {
        SCOPED_TRACE (f.getFileName());
        dropper.fileDragEnter ({ f.getFullPathName() }, 0, 0);
        EXPECT_TRUE (dropper.isHovered());
        dropper.filesDropped ({ f.getFullPathName() }, 0, 0);
        // The hover state must end with the drop even when loading fails.
        EXPECT_FALSE (dropper.isHovered());
        EXPECT_EQ (0, player->getNumSequences());
        EXPECT_TRUE (dropper.getLastLoadResult().failed());
        // The dropper's text names the file that failed, so the user sees the reason in the
        // overlay itself.
        EXPECT_TRUE (dropper.getText().startsWith (f.getFileName() + " cannot be loaded")) << dropper.getText();

        if (f == huge)
        {
            EXPECT_EQ ("huge.mid cannot be loaded: it is larger than 64 MB", dropper.getText());
        }
    }

    dropper.filesDropped ({ good.getFullPathName() }, 0, 0);
    EXPECT_TRUE (dropper.getLastLoadResult().wasOk());
    EXPECT_EQ (1, player->getNumSequences());
    player->handleMessageThreadUpdates();
    // Once a sequence has arrived the text also offers dragging out, which needs something to
    // export.
    EXPECT_EQ ("Drop MIDI file or Drag to external target", dropper.getText());
}

TEST_F (MidiOverlaysTest, ADragOutWritesTheCurrentTrackAndKeepsItsFileUntilTheNextDrag)
{
    const brindle::test::ScratchFolder scratch ("midi-overlays");
    addKnownSequence ("Loop 1");
    juce::File first, second;

    {
        MidiFileDragAndDropper dropper (player);
        ASSERT_TRUE (dropper.writeDragFile (first, scratch.folder).wasOk());
        // The file takes its name from the id of the sequence.
        EXPECT_EQ ("Loop 1.mid", first.getFileName());

        juce::FileInputStream in (first);
        juce::MidiFile read;
        ASSERT_TRUE (read.readFrom (in));
        EXPECT_EQ (1, read.getNumTracks());

        ASSERT_TRUE (dropper.writeDragFile (second, scratch.folder).wasOk());
        EXPECT_TRUE (second.existsAsFile());
        // The second drag may delete the first file or write over it under the same name; both are
        // accepted.
        EXPECT_TRUE (! first.existsAsFile() || first == second);

        // A track the sequence does not have starts no drag and leaves the last file.
        player->setAttribute (MidiPlayer::CurrentTrack, 2.0f, juce::dontSendNotification);
        juce::File none;
        EXPECT_TRUE (dropper.writeDragFile (none, scratch.folder).failed());
        EXPECT_TRUE (second.existsAsFile());
    }

    // The dropper has gone out of scope by now and has to take its last file with it.
    EXPECT_FALSE (second.existsAsFile());
}
} // namespace norvo::test
