/*
 * Drives an MPE keyboard from both sides and checks its notes, channels and painting. Finger calls
 * (press, drag, release) change the keyboard's notes at once and leave messages in the
 * controller's keyboard state, which the fixture drains as raw bytes. Messages coming the other
 * way are queued and then taken in by handleAsyncUpdate, which the tests call by hand. Two tests
 * build the keyboard through a panel, where the controller's MPE mode decides which keyboard is
 * made and a later change of mode needs the message loop to run.
 */
#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/core/controller/MPEListenerList.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/frontend/keyboard/MPEKeyboard.h"
#include "panels/frontend/keyboard/MidiKeyboardPanel.h"

#include <gtest/gtest.h>

#include <thread>

namespace norvo::test
{
namespace
{
struct MPEKeyboardTest : public ::testing::Test
{
    MPEKeyboardTest()
    {
        // At this width a key is 20 pixels wide (24 keys across 480), so x = 10 is the middle of
        // the lowest key, note 36, and x = 50 falls on note 38.
        keyboard.setSize (480, 100);
        mc.prepareToPlay (44100.0, 512);
    }

    // The gesture messages the keyboard handed to the keyboard state, as raw bytes.
    std::vector<std::vector<juce::uint8>> takeSent()
    {
        NorvoEventBuffer buffer;
        // Injecting empties the pending messages, so a test calls this once after a press to
        // discard the press's own output and see just the drag's bytes next time.
        mc.getKeyboardState().injectPendingMessages (buffer, juce::Time::getMillisecondCounter());
        std::vector<std::vector<juce::uint8>> sent;
        NorvoEventBuffer::Iterator it (buffer);

        while (auto* e = it.next())
        {
            const auto m = e->toMidiMessage();
            sent.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
        }

        return sent;
    }

    // Declared before the keyboard, which holds its address: members are destroyed in reverse
    // order, so the keyboard can still release held notes into the keyboard state as it goes.
    SynthTestController mc;
    MPEKeyboard keyboard { &mc };
};

using Bytes = std::vector<juce::uint8>;
} // namespace

TEST_F (MPEKeyboardTest, PressesTakeTheZoneChannelsInTurnAndStartOverAtItsStart)
{
    keyboard.setZone (2, 16);

    for (int i = 0; i < 16; ++i)
    {
        keyboard.press (i, { 10.0f + 20.0f * (float) i, 50.0f }, 0.0f);
        // The zone has 15 channels, 2 to 16: press 14 gets channel 16 and press 15 wraps round to
        // 2, which leaves 3 as the next.
        EXPECT_EQ (i < 15 ? 2 + i : 2, keyboard.getNote (i).channel) << i;
        EXPECT_EQ (36 + i, keyboard.getNote (i).noteNumber);
    }

    EXPECT_EQ (3, keyboard.getNextChannel());
}

TEST_F (MPEKeyboardTest, DragsSendPitchBendAndSlideBytesAndAMouseSendsNoPressure)
{
    // Bend bytes are low seven bits first. A drag of 480 pixels gives 8192 + 4096 = 12288, which
    // is 0x60 * 128, so the bytes are 0x00, 0x60. A drag of 960 would reach 16384 and is held to
    // 16383 (0x7F, 0x7F). Slide starts at 64; the full height up would give 128 and is held to
    // 127.
    struct Case
    {
        float dx, dy;
        Bytes bend, slide;
    };

    // One width is 24 keys of 4096 units; moving up the whole height is +64.
    const Case cases[] = {
        { 480.0f, 0.0f, { 0xE1, 0x00, 0x60 }, { 0xB1, 74, 64 } },
        { 960.0f, 0.0f, { 0xE1, 0x7F, 0x7F }, { 0xB1, 74, 64 } },
        { -480.0f, 0.0f, { 0xE1, 0x00, 0x20 }, { 0xB1, 74, 64 } },
        { -960.0f, 0.0f, { 0xE1, 0x00, 0x00 }, { 0xB1, 74, 64 } },
        { 0.0f, -100.0f, { 0xE1, 0x00, 0x40 }, { 0xB1, 74, 127 } },
        { 0.0f, 100.0f, { 0xE1, 0x00, 0x40 }, { 0xB1, 74, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.dx) + " " + juce::String (c.dy));
        // A zone of one channel makes each case play on channel 2, so the status bytes stay 0xE1
        // and 0xB1 however many presses came before.
        keyboard.setZone (2, 2);
        keyboard.press (0, { 240.0f, 50.0f }, 0.0f);
        takeSent();

        // Both 0 and 1 count as no real pressure. The second pass repeats the same position and
        // still expects bend and slide, so unchanged values are sent again.
        for (float pressure : { 0.0f, 1.0f })
        {
            keyboard.drag (0, { 240.0f + c.dx, 50.0f + c.dy }, pressure);
            const auto sent = takeSent();
            ASSERT_EQ (2u, sent.size());
            EXPECT_EQ (c.bend, sent[0]);
            EXPECT_EQ (c.slide, sent[1]);
        }

        keyboard.release (0);
        EXPECT_EQ (0, keyboard.getNumNotes());
    }

    keyboard.press (0, { 240.0f, 50.0f }, 0.0f);
    takeSent();
    keyboard.drag (0, { 250.0f, 50.0f }, 0.5f);
    const auto sent = takeSent();
    ASSERT_EQ (3u, sent.size());
    // Pressure goes out ahead of bend and slide, and is cut rather than rounded: 0.5 * 127 = 63.5
    // becomes 63.
    EXPECT_EQ ((Bytes { 0xD1, 63 }), sent[0]);
}

TEST_F (MPEKeyboardTest, FingersPastTheLastPlaceAreRefusedAndReleasesFreeOnlyTheirOwnNote)
{
    // The modulo keeps x between 10 and 470, inside the keyboard, so many fingers share a key and
    // can be told apart by finger index alone.
    for (int f = 0; f < 300; ++f)
        keyboard.press (f, { 10.0f + (float) (f % 24) * 20.0f, 50.0f }, 0.0f);

    EXPECT_EQ (MPEKeyboard::maxNotes, keyboard.getNumNotes());

    // A refused finger's release, then a counted one's.
    keyboard.release (280);
    EXPECT_EQ (255, keyboard.getNumNotes());
    keyboard.release (10);
    EXPECT_EQ (254, keyboard.getNumNotes());

    // The count alone would not show which note went; this makes sure it was finger 10's and not,
    // say, the last in the list.
    for (int i = 0; i < keyboard.getNumNotes(); ++i)
        EXPECT_NE (10, keyboard.getNote (i).fingerIndex);
}

TEST_F (MPEKeyboardTest, TheIntakeTakesRoomFromTwoThreadsWithoutAllocatingAndKeepsNoteOffs)
{
    constexpr int perThread = MPEKeyboard::queueRoom / 2;
    std::atomic<int> accepted { 0 };
    // Starting at -1 makes the checks for 0 fail if a count was never stored.
    int audioAllocations = -1, messageAllocations = -1;

    const auto produce = [&] (int channel) {
        for (int i = 0; i < perThread; ++i)
            accepted += keyboard.queueMessage (juce::MidiMessage::controllerEvent (channel, 74, i % 128)) ? 1 : 0;
    };

    // The counter wraps just the producing loop, so what starting the thread allocates is left
    // out. The two producers together offer exactly queueRoom messages.
    std::thread audio ([&] { audioAllocations = countAllocations ([&] { produce (2); }); });
    messageAllocations = countAllocations ([&] { produce (3); });
    audio.join();

    EXPECT_EQ (0, audioAllocations);
    EXPECT_EQ (0, messageAllocations);
    EXPECT_EQ (MPEKeyboard::queueRoom, accepted.load());
    EXPECT_FALSE (keyboard.queueMessage (juce::MidiMessage::pitchWheel (2, 100)));
    // With the ordinary room used up a pitch wheel is refused, but a note-off must still get in,
    // or its note would stay shown.
    EXPECT_TRUE (keyboard.queueMessage (juce::MidiMessage::noteOff (2, 60)));

    keyboard.handleAsyncUpdate();
    EXPECT_TRUE (keyboard.queueMessage (juce::MidiMessage::pitchWheel (2, 100)));
}

TEST_F (MPEKeyboardTest, ReportedNotesOfTheZoneShowAndGoWithTheirNoteOff)
{
    keyboard.setZone (2, 16);
    keyboard.handleNoteOn (nullptr, 1, 60, 1.0f);
    // Channel 1 lies outside the zone, so just this note shows. Its velocity is rounded: 0.5 * 127
    // = 63.5 becomes 64.
    keyboard.handleNoteOn (nullptr, 3, 62, 0.5f);
    keyboard.handleIncomingMessage (juce::MidiMessage::pitchWheel (3, 8192 + 4096));
    keyboard.handleAsyncUpdate();

    ASSERT_EQ (1, keyboard.getNumNotes());
    EXPECT_EQ (62, keyboard.getNote (0).noteNumber);
    EXPECT_EQ (64, keyboard.getNote (0).strokeValue);
    EXPECT_EQ (8192 + 4096, keyboard.getNote (0).glideValue);

    keyboard.handleNoteOff (nullptr, 3, 62, 0.0f);
    keyboard.handleAsyncUpdate();
    EXPECT_EQ (0, keyboard.getNumNotes());
}

TEST_F (MPEKeyboardTest, KeysFollowThePitchClassOfTheLowestKey)
{
    keyboard.setColour (MPEKeyboard::bgColour, juce::Colours::black);
    keyboard.setColour (MPEKeyboard::keyColour, juce::Colours::white);
    // Key 37 is a C sharp, so index 0, counted from the lowest visible key, is black and index 1
    // (a D) is white. Pixels x = 10 and x = 30 below fall on these two keys.
    keyboard.setLowestVisibleKey (37);
    EXPECT_TRUE (keyboard.isBlackKey (0));
    EXPECT_FALSE (keyboard.isBlackKey (1));

    juce::Image image (juce::Image::RGB, 480, 100, true);
    juce::Graphics g (image);
    keyboard.paintEntireComponent (g, true);

    // The lower half of a white key is tinted; a black key leaves it dark.
    EXPECT_LT (image.getPixelAt (10, 80).getRed(), 8);
    EXPECT_GT (image.getPixelAt (30, 80).getRed(), 12);
}

TEST_F (MPEKeyboardTest, TheKeyboardPanelPlaysTheMpeKeyboardOnlyWhileMpeIsOn)
{
    // The panel types have to be registered before a tile can build the Keyboard panel from its
    // JSON.
    registerPanelTypes();
    const auto json = juce::JSON::parse (R"({"Type": "Keyboard", "MPEKeyboard": true, "MPEStartChannel": 4, "MPEEndChannel": 3})");

    FloatingTile off (&mc, nullptr, json);
    auto* panel = dynamic_cast<MidiKeyboardPanel*> (off.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->getKeyboard()->isMPEKeyboard());

    mc.getMpe().setMpeMode (true);
    FloatingTile on (&mc, nullptr, json);
    panel = dynamic_cast<MidiKeyboardPanel*> (on.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    auto* mpe = dynamic_cast<MPEKeyboard*> (panel->getKeyboard());
    ASSERT_NE (mpe, nullptr);
    // The end channel in the JSON is below the start; the start is still kept, so the first press
    // would take channel 4.
    EXPECT_EQ (4, mpe->getNextChannel());
}
} // namespace norvo::test

namespace norvo::test
{
// A keyboard that goes while fingers hold notes (its panel swapped it, its interface was rebuilt)
// lets those notes go; notes it only shows for another source stay.
TEST_F (MPEKeyboardTest, AKeyboardThatGoesWhileFingersHoldNotesReleasesThem)
{
    auto& state = mc.getKeyboardState();
    state.noteOn (1, 40, 1.0f);

    {
        // The inner scope destroys this keyboard while both fingers are down, with no release
        // call; its destructor has to send the note-offs.
        MPEKeyboard held { &mc };
        held.setSize (480, 100);
        held.setZone (2, 16);
        held.press (0, { 10.0f, 50.0f }, 0.0f);
        held.press (1, { 50.0f, 50.0f }, 0.0f);
        ASSERT_TRUE (state.isNoteOn (2, 36));
        ASSERT_TRUE (state.isNoteOn (3, 38));
    }

    // The mask 0xffff covers all 16 channels, so a note left on under any channel would be caught.
    EXPECT_FALSE (state.isNoteOnForChannels (0xffff, 36));
    EXPECT_FALSE (state.isNoteOnForChannels (0xffff, 38));
    EXPECT_TRUE (state.isNoteOn (1, 40));
    state.allNotesOff (0);
}

TEST_F (MPEKeyboardTest, TheKeyboardPanelSwapsItsKeyboardWhenTheModeChangesLater)
{
    registerPanelTypes();
    FloatingTile tile (&mc, nullptr, juce::JSON::parse (R"({"Type": "Keyboard", "MPEKeyboard": true, "LowKey": 24})"));
    tile.setSize (480, 100);
    auto* panel = dynamic_cast<MidiKeyboardPanel*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    ASSERT_FALSE (panel->getKeyboard()->isMPEKeyboard());

    // The mode is switched on another thread, as the loading thread's jobs do.
    const auto switchTo = [this] (bool on) {
        std::thread t ([this, on] { mc.getMpe().setMpeMode (on); });
        t.join();
        // The panel replaces its keyboard on the message thread, so the change shows after this
        // loop has run. The old keyboard object is gone by then, which is why the checks call
        // getKeyboard afresh each time.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    };

    switchTo (true);
    ASSERT_TRUE (panel->getKeyboard()->isMPEKeyboard());
    // The new keyboard must take the panel's width without the tile being resized again.
    EXPECT_EQ (panel->getKeyboard()->asComponent()->getWidth(), 480);

    switchTo (false);
    ASSERT_FALSE (panel->getKeyboard()->isMPEKeyboard());
    EXPECT_EQ (panel->getKeyboard()->getLowKey(), 24);
}
} // namespace norvo::test

namespace norvo::test
{
TEST_F (MPEKeyboardTest, MessagesThatPassTheKeyboardStateOnTheAudioThreadReachTheKeyboard)
{
    keyboard.setZone (2, 16);
    const auto now = juce::Time::getMillisecondCounter();
    mc.getKeyboardState().addMessageFromInterface (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 100), now);
    mc.getKeyboardState().addMessageFromInterface (juce::MidiMessage::pitchWheel (3, 8192 + 4096), now);
    mc.getKeyboardState().addMessageFromInterface (juce::MidiMessage::controllerEvent (3, 74, 100), now);

    // Draining the state is what passes the messages on to the keyboard; here it happens off the
    // message thread. The join ensures all three are queued before handleAsyncUpdate applies them.
    std::thread audio ([this] { takeSent(); });
    audio.join();
    keyboard.handleAsyncUpdate();

    ASSERT_EQ (1, keyboard.getNumNotes());
    EXPECT_EQ (8192 + 4096, keyboard.getNote (0).glideValue);
    EXPECT_EQ (100, keyboard.getNote (0).slideValue);

    // A keyboard gone hears nothing more.
    {
        MPEKeyboard other (&mc);
    }

    mc.getKeyboardState().addMessageFromInterface (juce::MidiMessage::pitchWheel (3, 0), now);
    takeSent();
    keyboard.handleAsyncUpdate();
    // The note from before is still held, and its glide falls from 12288 to 0: the fixture's
    // keyboard goes on listening after the other one has left.
    EXPECT_EQ (0, keyboard.getNote (0).glideValue);
}
} // namespace norvo::test
