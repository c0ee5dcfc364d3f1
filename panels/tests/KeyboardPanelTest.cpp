/*
 * Builds keyboard panels from JSON layouts and checks the keyboard inside them: its key range and
 * sizes, the notes it sends, its look and what the panel writes back. Mouse events go straight to
 * the keyboard's handlers; the controller's keyboard state then shows the held notes at once,
 * while takeNotes() collects what an audio block would receive. Drawing is checked by sampling
 * pixels from snapshots. The keyboard state outlives a single tile, so tests empty the pending
 * notes before they count and switch off notes they leave on.
 */
#include "scripting/content/laf/ScriptedLaf.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/frontend/keyboard/CustomKeyboard.h"
#include "panels/frontend/keyboard/MidiKeyboardPanel.h"
#include "panels/tests/EmbeddedImages.h"
#include "panels/tests/PanelTestSupport.h"
#include "ui/toolkit/VisitComponents.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
struct PlayedNote
{
    bool on;
    int channel, note, velocity;

    // Compares velocity too, so whole notes are only compared where it is fixed, as in toggle
    // mode; elsewhere the tests look at single fields.
    bool operator== (const PlayedNote& o) const
    {
        return on == o.on && channel == o.channel && note == o.note && velocity == o.velocity;
    }
};

class KeyboardPanelTest : public ContentViewTest
{
protected:
    KeyboardPanelTest() { registerPanelTypes(); }

    // Without a controller the tile belongs to the fixture's mc; the test with two instances
    // passes its own. The 1000 by 72 size is what the pixel positions in the tests below start
    // from.
    std::unique_ptr<FloatingTile> makeTile (const juce::String& json, MainController* controller = nullptr)
    {
        auto t = std::make_unique<FloatingTile> (controller != nullptr ? controller : &mc, nullptr, juce::JSON::parse (json));
        t->setSize (1000, 72);
        // What a click hits is looked up through the visible window it lies in.
        t->setVisible (true);
        t->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        return t;
    }

    static MidiKeyboardPanel& panelOf (FloatingTile& t)
    {
        // ASSERT needs a function that returns nothing, so a wrong type is reported with EXPECT.
        // Callers must pass a tile that holds a keyboard panel.
        auto* p = dynamic_cast<MidiKeyboardPanel*> (t.getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    static CustomKeyboard& keyboardOf (FloatingTile& t)
    {
        auto* k = dynamic_cast<CustomKeyboard*> (panelOf (t).getKeyboard());
        EXPECT_NE (k, nullptr);
        return *k;
    }

    // What the next block would take from the on-screen keys.
    std::vector<PlayedNote> takeNotes()
    {
        // Taking the notes also removes them, so each call returns just what was played since the
        // last one. Tests call it once up front and ignore the result to start from nothing.
        NorvoEventBuffer events;
        mc.getKeyboardState().injectPendingMessages (events, juce::Time::getMillisecondCounter());
        std::vector<PlayedNote> notes;

        // Other kinds of events are skipped, so the counts in the tests are counts of notes.
        for (int i = 0; i < events.getNumUsed(); ++i)
            if (const auto& e = events[i]; e.isNoteOnOrOff())
                notes.push_back ({ e.isNoteOn(), e.getChannel(), e.getNoteNumber(), e.getVelocity() });

        return notes;
    }

    // A point on the lower part of a white key, below the black keys.
    static juce::Point<float> onWhiteKey (CustomKeyboard& k, int note)
    {
        // At the default ratio black keys cover 0.7 of the height. On a keyboard 72 high they end
        // near 50, while this point lies near 65.
        const auto r = k.getRectangleForKey (note);
        return { r.getCentreX(), r.getY() + r.getHeight() * 0.9f };
    }

    static void press (CustomKeyboard& k, juce::Point<float> at) { k.mouseDown (click (k, at)); }
    static void release (CustomKeyboard& k, juce::Point<float> at) { k.mouseUp (click (k, at)); }

    // Dark pixels (the octave label) in the key's bottom quarter, away from its edges.
    static int darkPixelsInLabelStrip (CustomKeyboard& k, int note)
    {
        const auto key = k.getRectangleForKey (note).toNearestInt();
        // A key 30 wide and 72 high gives a strip 22 wide and 10 high that starts at y 54. That is
        // below the default black keys, and it leaves out the last 8 rows, so neither these nor
        // the key's edges count as dark pixels.
        const juce::Rectangle<int> strip (key.getX() + 4, key.getHeight() * 3 / 4, key.getWidth() - 8, key.getHeight() / 4 - 8);
        // Scale 1 gives one image pixel for each component pixel.
        const auto image = k.createComponentSnapshot (strip, false, 1.0f);
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.6f)
                    ++n;

        return n;
    }
};
} // namespace

TEST_F (KeyboardPanelTest, ALayoutWithoutKeyboardKeysShowsTheDefaultKeyboardAndWritesAllFourteenKeys)
{
    auto tile = makeTile (R"({"Type": "Keyboard"})");
    auto& k = keyboardOf (*tile);

    EXPECT_EQ (k.getRangeStart(), 9);
    EXPECT_EQ (k.getRangeEnd(), 127);
    EXPECT_EQ (k.getLowKey(), 9);
    // The view starts at the lowest key, so nothing of the range is scrolled off to the left.
    EXPECT_EQ (k.getRectangleForKey (9).getX(), 0.0f);
    EXPECT_FLOAT_EQ (k.getKeyWidth(), 14.0f);
    EXPECT_FLOAT_EQ (k.getBlackNoteLengthProportion(), 0.7f);
    EXPECT_EQ (k.getMidiChannel(), 1);
    EXPECT_FALSE (k.isUsingFlatStyle());
    EXPECT_TRUE (k.isOpaque());
    EXPECT_EQ (k.findColour (juce::MidiKeyboardComponent::whiteNoteColourId), juce::Colours::black);
    EXPECT_NE (dynamic_cast<CustomKeyboardLookAndFeel*> (&k.getLookAndFeel()), nullptr);
    EXPECT_FALSE (panelOf (*tile).showsTitleByDefault());
    EXPECT_EQ (panelOf (*tile).getHeightHint(), 72);

    const auto written = panelOf (*tile).toDynamicObject();
    // Booleans stand beside numbers because the loop compares everything as double, with false as
    // 0 and true as 1.
    const std::pair<const char*, juce::var> expected[] = {
        { "KeyWidth", 14.0 },
        { "DisplayOctaveNumber", false },
        { "LowKey", 9 },
        { "HiKey", 127 },
        { "CustomGraphics", false },
        { "DefaultAppearance", true },
        { "BlackKeyRatio", 0.7 },
        { "ToggleMode", false },
        { "MidiChannel", 1 },
        { "UseVectorGraphics", true },
        { "UseFlatStyle", false },
        { "MPEKeyboard", false },
        { "MPEStartChannel", 2 },
        { "MPEEndChannel", 16 },
    };

    for (const auto& [key, value] : expected)
    {
        SCOPED_TRACE (key);
        ASSERT_TRUE (written.hasProperty (key));
        // The tolerance is needed for BlackKeyRatio: the keyboard holds it as a float, and 0.7f
        // differs from 0.7 by about 1e-8.
        EXPECT_NEAR ((double) written[key], (double) value, 1e-6);
    }

    // Read back into a fresh panel, the written object gives the same keyboard.
    auto again = makeTile (juce::JSON::toString (written));
    EXPECT_EQ (juce::JSON::toString (panelOf (*again).toDynamicObject()), juce::JSON::toString (written));
}

TEST_F (KeyboardPanelTest, PropertiesAreClampedAppliedAndWrittenBack)
{
    // check gets both the live keyboard and the object the panel writes, since a value can be
    // limited differently in the two.
    struct Case
    {
        const char* properties;
        std::function<void (CustomKeyboard&, const juce::var& written)> check;
    };

    const Case cases[] = {
        { R"("LowKey": -5, "HiKey": 200)",
          [] (CustomKeyboard& k, const juce::var& w) {
              EXPECT_EQ (k.getRangeStart(), 0);
              EXPECT_EQ (k.getRangeEnd(), 127);
              EXPECT_EQ ((int) w["LowKey"], 0);
              // The written HiKey may go up to 128, one more than the last note the keyboard
              // shows.
              EXPECT_EQ ((int) w["HiKey"], 128);
          } },
        { R"("LowKey": 60, "HiKey": 20)",
          [] (CustomKeyboard& k, const juce::var&) {
              // A high key below the low key is raised to it, which leaves a range of one key.
              EXPECT_EQ (k.getRangeStart(), 60);
              EXPECT_EQ (k.getRangeEnd(), 60);
          } },
        { R"("MidiChannel": 0)", [] (CustomKeyboard& k, const juce::var&) { EXPECT_EQ (k.getMidiChannel(), 1); } },
        { R"("MidiChannel": 20)", [] (CustomKeyboard& k, const juce::var& w) { EXPECT_EQ ((int) w["MidiChannel"], 16); } },
        { R"("KeyWidth": 14.5)",
          [] (CustomKeyboard& k, const juce::var& w) {
              EXPECT_FLOAT_EQ (k.getKeyWidth(), 14.5f);
              EXPECT_DOUBLE_EQ ((double) w["KeyWidth"], 14.5);
          } },
        { R"("UseVectorGraphics": false, "UseFlatStyle": true)",
          [] (CustomKeyboard& k, const juce::var& w) {
              EXPECT_TRUE (k.isUsingFlatStyle());
              EXPECT_FALSE (k.isOpaque());
              // The flat style brings vector graphics with it, so the false from the layout is
              // written back as true.
              EXPECT_TRUE ((bool) w["UseVectorGraphics"]);
              EXPECT_EQ (k.findColour (juce::MidiKeyboardComponent::whiteNoteColourId), juce::Colours::transparentBlack);
          } },
        { R"("MPEStartChannel": 5, "MPEEndChannel": 3)",
          [] (CustomKeyboard&, const juce::var& w) {
              EXPECT_EQ ((int) w["MPEStartChannel"], 5);
              // The end channel is raised to the start channel, so the written range is never
              // reversed.
              EXPECT_EQ ((int) w["MPEEndChannel"], 5);
          } },
        { R"("ToggleMode": true, "DisplayOctaveNumber": true)",
          [] (CustomKeyboard& k, const juce::var&) {
              EXPECT_TRUE (k.isToggleMode());
              EXPECT_TRUE (k.isDisplayingOctaveNumber());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.properties);
        auto tile = makeTile (juce::String (R"({"Type": "Keyboard", )") + c.properties + "}");
        c.check (keyboardOf (*tile), panelOf (*tile).toDynamicObject());
    }
}

// Numbers out of every range reach the keyboard as its defaults or within its range, and the
// panel writes what reads back as the same.
TEST_F (KeyboardPanelTest, HostileNumbersReachTheKeyboardWithinRange)
{
    struct Row
    {
        const char* key;
        std::function<double (FloatingTile&)> read;
        // One result for each entry of hostileNumbers(), in the same order. The loop below runs
        // over that list, so a longer list needs a longer array here.
        double expected[8];
    };

    using P = MidiKeyboardPanel;
    // The first three entries fall back to the default, the others land on the nearest limit: 0 to
    // 100 for LowKey, 0 to 1 for BlackKeyRatio. The ratio's default is spelled as 0.7f turned into
    // a double because the comparison is exact and the getter's value comes from a float.
    const Row rows[] = {
        { "LowKey", [] (FloatingTile& t) { return (double) keyboardOf (t).getLowKey(); }, { 9, 9, 9, 100, 0, 100, 0, 0 } },
        { "KeyWidth", [] (FloatingTile& t) { return (double) keyboardOf (t).getKeyWidth(); }, { 14, 14, 14, P::maxKeyWidth, P::minKeyWidth, P::maxKeyWidth, P::minKeyWidth, P::minKeyWidth } },
        { "BlackKeyRatio", [] (FloatingTile& t) { return (double) keyboardOf (t).getBlackNoteLengthProportion(); }, { (double) 0.7f, (double) 0.7f, (double) 0.7f, 1, 0, 1, 0, 0 } },
        { "FontSize", [] (FloatingTile& t) { return (double) panelOf (t).getFontSize(); }, { 14, 14, 14, P::maxFontSize, P::minFontSize, P::maxFontSize, P::minFontSize, P::minFontSize } },
    };

    for (const auto& row : rows)
    {
        for (size_t i = 0; i < hostileNumbers().size(); ++i)
        {
            SCOPED_TRACE (juce::String (row.key) + " = " + juce::String ((double) hostileNumbers()[i]));
            auto description = juce::JSON::parse (R"({"Type": "Keyboard"})");
            // Set on the parsed object instead of being printed into the text, so the number
            // reaches the panel without passing through a JSON reader.
            description.getDynamicObject()->setProperty (row.key, hostileNumbers()[i]);

            auto tile = std::make_unique<FloatingTile> (&mc, nullptr, description);
            EXPECT_EQ (row.read (*tile), row.expected[i]);

            const auto written = juce::JSON::toString (panelOf (*tile).toDynamicObject());
            // This tile is built from text, so whatever the first panel wrote must be readable and
            // lead to the same value.
            auto again = makeTile (written);
            EXPECT_EQ (row.read (*again), row.expected[i]) << written;
        }
    }
}

TEST_F (KeyboardPanelTest, TheDefaultAppearanceCentresAKeyboardOfAtMost868By72)
{
    struct Case
    {
        const char* properties;
        int panelWidth;
        juce::Rectangle<int> keyboard;
    };

    // The spare width is split evenly, (1000 - 868) / 2 = 66, but the height is not: the keyboard
    // stays at the top of the 120 pixels. A panel narrower than 868 is filled from edge to edge,
    // and without the default appearance the keyboard takes the whole panel.
    const Case cases[] = {
        { "", 1000, { 66, 0, 868, 72 } },
        { "", 500, { 0, 0, 500, 72 } },
        { R"(, "DefaultAppearance": false)", 1000, { 0, 0, 1000, 120 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.panelWidth);
        auto tile = makeTile (juce::String (R"({"Type": "Keyboard")") + c.properties + "}");
        auto& panel = panelOf (*tile);
        // Sizes the panel itself, whatever the size of the tile around it.
        panel.setSize (c.panelWidth, 120);
        EXPECT_EQ (panel.getKeyboardComponent()->getBounds(), c.keyboard);
    }
}

TEST_F (KeyboardPanelTest, ClicksReachTheKeyboardStateAsNoteBytesAndToggleModeHoldsNotes)
{
    auto tile = makeTile (R"({"Type": "Keyboard", "MidiChannel": 3})");
    auto& k = keyboardOf (*tile);
    auto& state = mc.getKeyboardState();
    const auto c4 = onWhiteKey (k, 60);
    // Drops anything still pending, so the two notes counted below come from this press and
    // release.
    takeNotes();

    press (k, c4);
    // The state follows the mouse at once; no block has to take the notes first.
    EXPECT_TRUE (state.isNoteOn (3, 60));
    release (k, c4);
    EXPECT_FALSE (state.isNoteOn (3, 60));

    auto played = takeNotes();
    ASSERT_EQ (played.size(), 2u);
    EXPECT_TRUE (played[0].on);
    EXPECT_EQ (played[0].channel, 3);
    EXPECT_EQ (played[0].note, 60);
    EXPECT_GT (played[0].velocity, 90); // pressed near the key's front
    EXPECT_FALSE (played[1].on);
    EXPECT_EQ (played[1].note, 60);

    // Toggle mode: a press turns the note on, a release keeps it, the next press turns it off.
    k.setToggleMode (true);
    press (k, c4);
    release (k, c4);
    // A drag that began on note 60 and moved to 64: in toggle mode it neither starts the new note
    // nor ends the latched one.
    k.mouseDrag (mouseEvent (k, onWhiteKey (k, 64), juce::ModifierKeys::leftButtonModifier, c4));
    EXPECT_TRUE (state.isNoteOn (3, 60));
    EXPECT_FALSE (state.isNoteOn (3, 64));
    press (k, c4);
    EXPECT_FALSE (state.isNoteOn (3, 60));
    played = takeNotes();
    ASSERT_EQ (played.size(), 2u);
    // Toggle mode plays at full velocity wherever the key is hit, so the whole note can be
    // compared.
    EXPECT_EQ (played[0], (PlayedNote { true, 3, 60, 127 }));
    EXPECT_FALSE (played[1].on);
    EXPECT_EQ (played[1].note, 60);

    // And off again: a press plays only while held.
    k.setToggleMode (false);
    press (k, c4);
    release (k, c4);
    played = takeNotes();
    ASSERT_EQ (played.size(), 2u);
    EXPECT_TRUE (played[0].on);
    EXPECT_FALSE (played[1].on);
    EXPECT_FALSE (state.isNoteOn (3, 60));

    // Notes another source played show on the keys but are not sent again.
    state.noteOn (1, 62, 1.0f);
    EXPECT_TRUE (takeNotes().empty());
    state.allNotesOff (0);
}

TEST_F (KeyboardPanelTest, ChangingTheChannelReleasesTheHeldNoteOnceAndTheSameChannelNothing)
{
    auto tile = makeTile (R"({"Type": "Keyboard"})");
    auto& k = keyboardOf (*tile);
    takeNotes();

    press (k, onWhiteKey (k, 60));
    // Channel 0 is limited to 1, the channel already in use, so the held note must go on sounding.
    k.setMidiChannel (0);
    EXPECT_TRUE (mc.getKeyboardState().isNoteOn (1, 60));

    // The note off has to go out on the old channel; sent on channel 5 it would leave the note on
    // channel 1 hanging.
    k.setMidiChannel (5);
    EXPECT_FALSE (mc.getKeyboardState().isNoteOn (1, 60));
    EXPECT_EQ (k.getMidiChannel(), 5);

    const auto played = takeNotes();
    // One note on and one note off: neither of the two channel changes sent anything further.
    ASSERT_EQ (played.size(), 2u);
    EXPECT_FALSE (played[1].on);
    EXPECT_EQ (played[1].channel, 1);
}

// A keyboard that goes while the mouse holds a key (its tile closed, its interface rebuilt) lets
// the note go with it; a note latched in toggle mode stays on, as it would with the keyboard there.
TEST_F (KeyboardPanelTest, AKeyboardThatGoesWhileAKeyIsHeldReleasesTheHeldNote)
{
    auto& state = mc.getKeyboardState();
    takeNotes();

    for (const bool toggle : { false, true })
    {
        SCOPED_TRACE (toggle ? "toggle mode" : "held");
        auto tile = makeTile (R"({"Type": "Keyboard", "MidiChannel": 2})");
        auto& k = keyboardOf (*tile);
        k.setToggleMode (toggle);
        press (k, onWhiteKey (k, 60));
        ASSERT_TRUE (state.isNoteOn (2, 60));
        // Destroys the keyboard with the key still down and no mouseUp. k must not be used after
        // this; the checks go through the controller's state, which remains.
        tile = nullptr;

        // Only the latched note is still on, so the expected state equals the mode.
        EXPECT_EQ (state.isNoteOn (2, 60), toggle);
        const auto played = takeNotes();

        if (toggle)
        {
            // A single event: the keyboard's end sent no note off for a latched note.
            EXPECT_EQ (played, (std::vector<PlayedNote> { { true, 2, 60, 127 } }));
        }
        else
        {
            ASSERT_EQ (played.size(), 2u);
            EXPECT_FALSE (played[1].on);
            EXPECT_EQ (played[1].channel, 2);
            EXPECT_EQ (played[1].note, 60);
        }
    }

    // The latched note is on channel 2; 0 stands for all channels, as in JUCE's own keyboard
    // state.
    state.allNotesOff (0);
}

TEST_F (KeyboardPanelTest, OctaveButtonsShowTwentyKeysFromTheShiftedLowKey)
{
    auto tile = makeTile (R"({"Type": "Keyboard", "LowKey": 24})");
    auto& k = keyboardOf (*tile);
    // These buttons never become part of the keyboard, so their names are all it can tell them
    // apart by.
    juce::TextButton up ("OctaveUp"), down ("OctaveDown");

    struct Step
    {
        juce::Button* button;
        int lowKey, start, end;
    };

    // Each click moves the low key by 12 and shows 20 keys, so 24 goes to 36 with the range 36 to
    // 55. The last step goes below zero: the low key is kept as -12, and of the range -12 to 7
    // only 0 to 7 remains.
    for (const auto& s : { Step { &up, 36, 36, 55 }, Step { &down, 24, 24, 43 }, Step { &down, 12, 12, 31 }, Step { &down, 0, 0, 19 },
                           Step { &down, -12, 0, 7 } })
    {
        SCOPED_TRACE (s.lowKey);
        k.buttonClicked (s.button);
        EXPECT_EQ (k.getLowKey(), s.lowKey);
        EXPECT_EQ (k.getRangeStart(), s.start);
        EXPECT_EQ (k.getRangeEnd(), s.end);
    }
}

TEST_F (KeyboardPanelTest, OnlyCKeysCarryTheOctaveLabel)
{
    // Wide keys leave room for the label. From 48 up to 65 there are 11 white keys, about 330
    // pixels at this width, so all the keys looked at fit into the 1000.
    auto tile = makeTile (R"({"Type": "Keyboard", "DisplayOctaveNumber": true, "KeyWidth": 30, "LowKey": 48})");
    auto& k = keyboardOf (*tile);
    // A key outside the keyboard would have no dark pixels either, and the zeros below would prove
    // nothing.
    ASSERT_LT (k.getRectangleForKey (65).getRight(), (float) k.getWidth());

    // Note 60 is a C, 62 a D and 65 an F.
    EXPECT_GT (darkPixelsInLabelStrip (k, 60), 0);
    EXPECT_EQ (darkPixelsInLabelStrip (k, 62), 0);
    EXPECT_EQ (darkPixelsInLabelStrip (k, 65), 0);

    // Without the flag the C key is as clean as the others.
    k.setDisplayOctaveNumber (false);
    EXPECT_EQ (darkPixelsInLabelStrip (k, 60), 0);
}

TEST_F (KeyboardPanelTest, KeyImagesDrawTheKeysAndOneMissingImageTurnsThemOff)
{
    std::vector<std::pair<juce::String, juce::Image>> images;

    // One image pair for each note of the octave, with the pressed image of note 3 left out at
    // first.
    for (int j = 0; j < 12; ++j)
    {
        images.push_back ({ "keyboard/up_" + juce::String (j) + ".png", filledImage (8, 8, juce::Colours::red) });

        if (j != 3)
            images.push_back ({ "keyboard/down_" + juce::String (j) + ".png", filledImage (8, 8, juce::Colours::blue) });
    }

    embedProjectImages (mc, mc.project, images);
    auto tile = makeTile (R"({"Type": "Keyboard", "CustomGraphics": true})");
    EXPECT_FALSE (keyboardOf (*tile).isUsingCustomGraphics());
    // The panel writes what is in effect, not what the layout asked for.
    EXPECT_FALSE ((bool) panelOf (*tile).toDynamicObject()["CustomGraphics"]);

    // Completes the set, so this one image is all that separates the two cases.
    images.push_back ({ "keyboard/down_3.png", filledImage (8, 8, juce::Colours::blue) });
    embedProjectImages (mc, mc.project, images);
    auto withImages = makeTile (R"({"Type": "Keyboard", "CustomGraphics": true})");
    auto& k = keyboardOf (*withImages);
    ASSERT_TRUE (k.isUsingCustomGraphics());

    // A single pixel low on the key is enough, as each image has one plain colour: red for a
    // released key, blue for a pressed one.
    const auto at = onWhiteKey (k, 60).toInt();
    EXPECT_TRUE (closeTo (k.createComponentSnapshot ({ at.x, at.y, 1, 1 }, false, 1.0f).getPixelAt (0, 0), juce::Colours::red));

    // The key is switched on in the keyboard state, without the mouse, so the drawing has to
    // follow the state.
    mc.getKeyboardState().noteOn (1, 60, 1.0f);
    EXPECT_TRUE (closeTo (k.createComponentSnapshot ({ at.x, at.y, 1, 1 }, false, 1.0f).getPixelAt (0, 0), juce::Colours::blue));
    mc.getKeyboardState().allNotesOff (0);
}

TEST_F (KeyboardPanelTest, EachKeyboardTakesTheLookOfItsOwnInstance)
{
    showInterface ("Engine.createGlobalScriptLookAndFeel();");
    ASSERT_NE (mc.getScriptLookAndFeel(), nullptr);

    // Made after the scripted one, the plain instance is the process's most recent.
    auto plain = std::make_unique<PooledController>();
    // Without this, a look taken from the most recent controller could not be told from one taken
    // from the tile's own.
    ASSERT_EQ (MainController::getMostRecentController(), plain.get());

    auto scripted = makeTile (R"({"Type": "Keyboard"})");
    auto unscripted = makeTile (R"({"Type": "Keyboard"})", plain.get());

    // Had the keyboard asked the most recent controller, it would have found the plain instance
    // and no scripted look.
    EXPECT_NE (dynamic_cast<ScriptingObjects::Laf*> (&keyboardOf (*scripted).getLookAndFeel()), nullptr);
    EXPECT_NE (dynamic_cast<CustomKeyboardLookAndFeel*> (&keyboardOf (*unscripted).getLookAndFeel()), nullptr);

    // The flat style works through either look.
    keyboardOf (*scripted).setUseVectorGraphics (true, true);
    EXPECT_TRUE (keyboardOf (*scripted).isUsingFlatStyle());

    // The tile goes first because it was built on plain, which must still exist while the tile is
    // torn down.
    unscripted.reset();
    plain.reset();
}

TEST_F (KeyboardPanelTest, TheFlatStyleDrawsInThePanelColours)
{
    // bgColour becomes the colour of the white keys and itemColour2 that of the black ones.
    auto tile = makeTile (R"({"Type": "Keyboard", "UseFlatStyle": true,
                              "ColourData": {"bgColour": "ff204080", "itemColour2": "ff00ff00"}})");
    auto& k = keyboardOf (*tile);
    auto* look = dynamic_cast<CustomKeyboardLookAndFeel*> (&k.getLookAndFeel());
    ASSERT_NE (look, nullptr);
    EXPECT_EQ (look->whiteKeyColour, juce::Colour (0xff204080));
    EXPECT_EQ (look->blackKeyColour, juce::Colour (0xff00ff00));
    // The layout names neither this colour nor the next, so these are the values used when a
    // layout leaves them out.
    EXPECT_EQ (look->overlayColour, juce::Colour (0x1affffff));
    EXPECT_EQ (look->activityColour, juce::Colour (0xff90ffb1));

    const auto at = onWhiteKey (k, 60).toInt();
    EXPECT_TRUE (closeTo (k.createComponentSnapshot ({ at.x, at.y, 1, 1 }, false, 1.0f).getPixelAt (0, 0), juce::Colour (0xff204080)));

    // A see-through panel hides the keyboard's shadow and bottom line; an opaque one keeps them.
    auto clear = makeTile (R"({"Type": "Keyboard", "ColourData": {"bgColour": "0"}})");
    EXPECT_EQ (keyboardOf (*clear).findColour (juce::MidiKeyboardComponent::shadowColourId), juce::Colour (0x00000000));
    EXPECT_NE (keyboardOf (*tile).findColour (juce::MidiKeyboardComponent::shadowColourId), juce::Colour (0x00000000));
}

TEST_F (KeyboardPanelTest, AScriptTileOfTypeKeyboardDrawsKeysInTheInterface)
{
    auto& v = showInterface ("const t = Content.addFloatingTile(\"Keys\", 0, 0);\n"
                             "t.set(\"width\", 600);\n"
                             "t.set(\"height\", 72);\n"
                             "t.setContentData({\"Type\": \"Keyboard\"});\n");
    v.setSize (600, 72);
    // The tile is looked up only after the updates are delivered, so the script's size and content
    // have taken effect by then.
    deliverUpdates();

    auto* tile = dynamic_cast<FloatingTile*> (widget ("Keys"));
    ASSERT_NE (tile, nullptr);
    auto* panel = dynamic_cast<MidiKeyboardPanel*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    auto* k = dynamic_cast<CustomKeyboard*> (panel->getKeyboard());
    ASSERT_NE (k, nullptr);
    // At 600 the interface is narrower than the 868 of the default appearance, so the keyboard
    // fills it from the left edge with no margin.
    EXPECT_EQ (k->getBounds(), juce::Rectangle<int> (0, 0, 600, 72));

    // The lower half of a white key is light, the gap between two keys the black background.
    const auto key = k->getRectangleForKey (60).toNearestInt();
    // Row 60 lies below the black keys, which end near 50 of 72, so both samples see only white
    // keys and the gap between them.
    EXPECT_GT (pixelAt (key.getCentreX(), 60).getBrightness(), 0.7f);
    EXPECT_LT (pixelAt (key.getX(), 60).getBrightness(), 0.3f);
}
} // namespace norvo::test
