/*
 * Tests the smaller panels one by one: toggle lists, the MIDI light, performance and tooltip bars,
 * note, about page and the Lottie workbench. Most tests follow one path: makeTile parses a JSON
 * entry and builds a tile, panelOf casts its content to the expected class, and the test then
 * checks the panel's state, layout, pixels or the entry it writes back. The fixture's controller
 * is shared by the tiles of a test, and some tests prepare it before the tile is made. Anything
 * that rests on a posted click or on periodic checks has to run the message loop or call the timer
 * callback itself.
 */
#include "scripting/content/tests/ContentTestSupport.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/frontend/AboutPagePanel.h"
#include "panels/frontend/NotePanel.h"
#include "panels/frontend/RLottieFloatingTile.h"
#include "panels/frontend/StatusPanels.h"
#include "panels/frontend/keyboard/MidiChannelPanels.h"
#include "panels/frontend/keyboard/MidiKeyboardPanel.h"
#include "panels/tests/EmbeddedImages.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "tests/support/MalformedPathData.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvo::test
{
namespace
{
class SmallPanelsTest : public PooledContentTest
{
protected:
    // GoogleTest makes a new fixture for each test, so the types are registered before any tile of
    // that test asks for a panel by name.
    SmallPanelsTest() { registerPanelTypes(); }

    std::unique_ptr<FloatingTile> makeTile (const juce::String& json, int width = 300, int height = 200)
    {
        auto t = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        // The tile gets a size and is made visible but is not put on the desktop. Snapshots draw a
        // component without a window, so the pixel checks need no more than this.
        t->setSize (width, height);
        t->setVisible (true);
        return t;
    }

    template <typename PanelType>
    static PanelType& panelOf (FloatingTile& t)
    {
        auto* p = dynamic_cast<PanelType*> (t.getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    static juce::Colour pixel (juce::Component& c, int x, int y)
    {
        // Draws just a one-pixel area of the component, without its parents, so alpha 0 means that
        // the component itself painted nothing there.
        return c.createComponentSnapshot ({ x, y, 1, 1 }, false, 1.0f).getPixelAt (0, 0);
    }

    // Records toggles in the order they arrive, with index and state, so that a test can compare
    // the whole sequence. Periodic checks are counted apart from them.
    struct Recorder : public ToggleButtonList::Listener
    {
        void onToggle (ToggleButtonList&, int index, bool state) override { toggles.push_back ({ index, state }); }
        void onPeriodicCheck (ToggleButtonList&) override { ++checks; }

        std::vector<std::pair<int, bool>> toggles;
        int checks = 0;
    };
};

juce::String encodePath (const juce::Path& p)
{
    // Gives the text a layout entry stores for a shape: the path's binary stream in MemoryBlock's
    // own Base64 form, which starts with the byte count and differs from common Base64.
    juce::MemoryOutputStream out;
    p.writePathToStream (out);
    return out.getMemoryBlock().toBase64Encoding();
}
} // namespace

TEST_F (SmallPanelsTest, EveryPanelIsMadeFromItsLayoutType)
{
    struct Case
    {
        const char* type;
        std::function<bool (FloatingTileContent*)> is;
    };

    // The argument is a null pointer used for its type alone and is never read. T is taken from
    // it, and the returned function tests for that class, so one table can hold checks for
    // different panels.
    const auto is = [] (auto* typeTag) {
        using T = std::remove_pointer_t<decltype (typeTag)>;
        return [] (FloatingTileContent* c) { return dynamic_cast<T*> (c) != nullptr; };
    };

    const Case cases[] = {
        { "Keyboard", is ((MidiKeyboardPanel*) nullptr) },
        { "MidiChannelList", is ((MidiChannelPanel*) nullptr) },
        { "MidiSources", is ((MidiSourcePanel*) nullptr) },
        { "ActivityLed", is ((ActivityLedPanel*) nullptr) },
        { "PerformanceLabel", is ((PerformanceLabelPanel*) nullptr) },
        { "TooltipPanel", is ((TooltipPanel*) nullptr) },
        { "Note", is ((Note*) nullptr) },
        { "AboutPagePanel", is ((AboutPagePanel*) nullptr) },
        { "RLottieDevPanel", is ((RLottieFloatingTile*) nullptr) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto tile = makeTile (juce::String (R"({"Type": ")") + c.type + "\"}");
        // Ends the test on a wrong or absent panel, because the lines below use the pointer
        // without a check.
        ASSERT_TRUE (c.is (tile->getCurrentFloatingPanel()));
        EXPECT_EQ (tile->getCurrentFloatingPanel()->getPanelTypeId().toString(), c.type);
        EXPECT_EQ (tile->getCurrentFloatingPanel()->toDynamicObject()["Type"].toString(), c.type);
    }
}

TEST_F (SmallPanelsTest, AToggleListStacksItsButtonsAndReportsEachClick)
{
    struct Case
    {
        int numNames;
        int height;
        int lastY;
    };

    // A button takes 28 pixels, 26 of its own and 2 of space: 17 * 28 = 476 for the height and 16
    // * 28 = 448 for the last y. The -1 marks the empty list, which has no last button to look at.
    for (const auto& c : { Case { 0, 0, -1 }, Case { 1, 28, 0 }, Case { 17, 476, 448 } })
    {
        SCOPED_TRACE (c.numNames);
        juce::StringArray names;

        for (int i = 0; i < c.numNames; ++i)
            names.add ("B" + juce::String (i));

        ToggleButtonList list (names, nullptr);
        EXPECT_EQ (list.getNumButtons(), c.numNames);
        EXPECT_EQ (list.getHeight(), c.height);

        if (c.lastY >= 0)
        {
            EXPECT_EQ (list.getButton (c.numNames - 1)->getBounds(), juce::Rectangle<int> (0, c.lastY, 250, 26));
        }
    }

    // Without a listener a click only toggles.
    ToggleButtonList silent ({ "A", "B" }, nullptr);
    silent.getButton (1)->triggerClick();
    // triggerClick posts a message, so the state changes only once the loop runs.
    brindle::test::runMessageLoopUntil ([&silent] { return silent.getButton (1)->getToggleState(); });
    EXPECT_TRUE (silent.getButton (1)->getToggleState());

    Recorder r;
    ToggleButtonList list ({ "A", "B", "C" }, &r);
    list.getButton (2)->setToggleState (true, juce::sendNotificationSync);
    list.getButton (2)->setToggleState (false, juce::sendNotificationSync);
    list.setValue (0, true);
    // setValue switched button 0 on without a report, so a panel can show a state without hearing
    // it back as a click. Just the two direct toggles of button 2 are recorded.
    EXPECT_EQ (r.toggles, (std::vector<std::pair<int, bool>> { { 2, true }, { 2, false } }));
    EXPECT_TRUE (list.getButton (0)->getToggleState());

    // Called by hand, and no message loop has run since the list was made, so exactly one check is
    // counted.
    list.timerCallback();
    EXPECT_EQ (r.checks, 1);

    // A rebuild replaces the buttons; the list still reports the new ones.
    list.rebuildButtons ({ "X" });
    ASSERT_EQ (list.getNumButtons(), 1);
    list.getButton (0)->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (r.toggles.back(), std::make_pair (0, true));
}

TEST_F (SmallPanelsTest, TheChannelListShowsAndSwitchesTheMasterChainsChannelFilter)
{
    auto& filter = mc.chain->getChannelFilter();
    filter.setEnableAllChannels (true);
    filter.setEnableMidiChannel (3, true);
    filter.setEnableMidiChannel (16, true);

    auto tile = makeTile (R"({"Type": "MidiChannelList"})");
    auto& panel = panelOf<MidiChannelPanel> (*tile);
    auto& list = panel.getList();

    // Button 0 stands for all channels and the others for channels 1 to 16, 17 in all, so a
    // button's index is also its channel number.
    ASSERT_EQ (list.getNumButtons(), 17);
    EXPECT_EQ (list.getButton (0)->getButtonText(), "All Channels");
    EXPECT_EQ (list.getButton (16)->getButtonText(), "Channel 16");
    EXPECT_TRUE (list.getButton (0)->getToggleState());
    EXPECT_TRUE (list.getButton (3)->getToggleState());
    // Off although every channel passes at the moment: the buttons show each channel's own switch,
    // whereas isChannelEnabled also takes the "all" switch into account.
    EXPECT_FALSE (list.getButton (4)->getToggleState());
    EXPECT_TRUE (list.getButton (16)->getToggleState());

    // Channel 3 off changes nothing while all channels pass; all off then filters it.
    list.getButton (3)->setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (filter.isChannelEnabled (3));
    list.getButton (0)->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (filter.areAllChannelsEnabled());
    EXPECT_FALSE (filter.isChannelEnabled (3));
    // Channel 16 kept its own switch while "All Channels" went off, so it still passes.
    EXPECT_TRUE (filter.isChannelEnabled (16));

    // The viewport sits 5 pixels inside the tile's content.
    EXPECT_EQ (panel.getViewport().getBounds(), tile->getContentBounds().reduced (5));
    EXPECT_LE (list.getWidth(), tile->getContentBounds().getWidth() - 5);
    filter.setEnableAllChannels (true);
}

TEST_F (SmallPanelsTest, TheSourceListStaysEmptyAndAToggleWithoutADeviceManagerDoesNothing)
{
    auto tile = makeTile (R"({"Type": "MidiSources"})");
    auto& panel = panelOf<MidiSourcePanel> (*tile);

    EXPECT_EQ (panel.getList().getNumButtons(), 0);
    // The timer runs although the list is empty, so the panel goes on checking its sources.
    EXPECT_TRUE (panel.getList().isTimerRunning());
    EXPECT_EQ (panel.getList().getTimerInterval(), MidiSourcePanel::checkIntervalMs);
    EXPECT_FALSE (panel.showsTitleByDefault());

    // In an empty list neither 0 nor -1 has a source behind it, and both must be ignored.
    panel.onToggle (panel.getList(), 0, true);
    panel.onToggle (panel.getList(), -1, false);
    panel.getList().timerCallback();
    EXPECT_EQ (panel.getList().getNumButtons(), 0);
}

TEST_F (SmallPanelsTest, TheLedShowsItsLabelAndAnOffLightAndReplacesItsShapeOnEachRead)
{
    auto tile = makeTile (R"({"Type": "ActivityLed"})", 120, 20);
    auto& led = panelOf<ActivityLedPanel> (*tile);
    // The panel gets the full 120 by 20 directly, so the pixel positions below don't depend on how
    // the tile places its content.
    led.setBounds (0, 0, 120, 20);

    const auto written = led.toDynamicObject();
    EXPECT_TRUE ((bool) written["ShowMidiLabel"]);
    EXPECT_EQ (written["MidiLabel"].toString(), "MIDI");
    EXPECT_FALSE ((bool) written["UseMidiPath"]);
    EXPECT_EQ (written["Base64MidiPath"].toString(), "");

    // No MIDI came: the light stays off (black) at the right.
    EXPECT_FALSE (led.isOn());
    EXPECT_TRUE (closeTo (pixel (led, 110, 10), juce::Colour (0xff000000)));
    // Between the label and the light nothing is painted.
    EXPECT_EQ (pixel (led, 60, 2).getAlpha(), 0);

    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    auto object = juce::JSON::parse (R"({"Type": "ActivityLed", "UseMidiPath": true, "ShowMidiLabel": false})");
    object.getDynamicObject()->setProperty ("Base64MidiPath", encodePath (square));

    led.fromDynamicObject (object);
    // The 120 by 20 panel less a pixel a side leaves 118 by 18. The 10 by 10 square is scaled by
    // 1.8 to 18 by 18 and centred, so its x is 1 + (118 - 18) / 2 = 51.
    const auto once = led.getPath().getBounds();
    led.fromDynamicObject (object);

    // Read twice, the shape is still the one square, not two on top of each other.
    juce::MemoryOutputStream reread, original;
    led.getPath().writePathToStream (reread);
    square.writePathToStream (original);
    // Fitting moves the points, so the bytes can't match. The length depends on the number of path
    // elements, and a second square would add to it.
    EXPECT_EQ (reread.getDataSize(), original.getDataSize());
    EXPECT_EQ (led.getPath().getBounds(), once);

    // The square is fitted into the panel less a pixel a side and drawn in place of the light.
    EXPECT_EQ (once, juce::Rectangle<float> (51.0f, 1.0f, 18.0f, 18.0f));
    // The point (60, 10) is the middle of the fitted square, while (110, 10) is where the round
    // light was.
    EXPECT_TRUE (closeTo (pixel (led, 60, 10), juce::Colour (0xff000000)));
    EXPECT_EQ (pixel (led, 110, 10).getAlpha(), 0);

    // An empty shape with the shape switched on draws no light at all.
    led.fromDynamicObject (juce::JSON::parse (R"({"UseMidiPath": true, "ShowMidiLabel": false})"));
    // This entry has no Base64MidiPath, so the square from the read before has to be gone as well.
    EXPECT_TRUE (led.getPath().isEmpty());
    EXPECT_EQ (pixel (led, 110, 10).getAlpha(), 0);
}

// A stored shape whose points are no numbers, or lie past any float, is no shape: the LED loads
// none and draws no light, where a sound one of the same read is fitted as before.
TEST_F (SmallPanelsTest, TheLedLoadsNoShapeWhosePointsAreNoNumbers)
{
    auto tile = makeTile (R"({"Type": "ActivityLed"})", 120, 20);
    auto& led = panelOf<ActivityLedPanel> (*tile);
    led.setBounds (0, 0, 120, 20);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        juce::Path path;
        bool loads;
    };

    // Starts at the first point and joins the others by lines, then closes the shape. With curve
    // set, the second point is the control point of a quadratic curve and the third its end. The
    // iterator isn't checked, so a list needs at least one point, or three for a curve.
    const auto make = [] (std::initializer_list<juce::Point<float>> points, bool curve = false) {
        juce::Path p;
        auto it = points.begin();
        p.startNewSubPath (*it++);

        if (curve)
        {
            // Taken in a statement of its own: two *it++ in one call would leave it open which
            // point is read first.
            const auto control = *it++;
            p.quadraticTo (control, *it++);
        }

        for (; it != points.end(); ++it)
            p.lineTo (*it);

        p.closeSubPath();
        return p;
    };

    // Each coordinate of the fourth shape is a finite float, since the largest is about 3.4e38,
    // but the width from -3.0e38 to 3.0e38 is 6.0e38 and overflows. The last shape has sound end
    // points and a bad control point.
    const Case cases[] = {
        { "a sound triangle", make ({ { 0.0f, 0.0f }, { 10.0f, 0.0f }, { 5.0f, 10.0f } }), true },
        { "a point that is no number", make ({ { 0.0f, 0.0f }, { nan, 0.0f }, { 5.0f, 10.0f } }), false },
        { "an infinite point", make ({ { 0.0f, 0.0f }, { 10.0f, inf }, { 5.0f, 10.0f } }), false },
        { "points a float's span apart", make ({ { -3.0e38f, 0.0f }, { 3.0e38f, 0.0f }, { 0.0f, 3.0e38f } }), false },
        { "a curve through no number", make ({ { 0.0f, 0.0f }, { nan, nan }, { 10.0f, 10.0f } }, true), false },
    };

    // One LED reads all the shapes and the sound one comes first, so a refused shape must also
    // clear the one loaded before it.
    for (const auto& c : cases)
    {
        auto object = juce::JSON::parse (R"({"Type": "ActivityLed", "UseMidiPath": true, "ShowMidiLabel": false})");
        object.getDynamicObject()->setProperty ("Base64MidiPath", encodePath (c.path));
        led.fromDynamicObject (object);

        EXPECT_EQ (led.getPath().isEmpty(), ! c.loads) << c.what;
        const auto image = led.createComponentSnapshot (led.getLocalBounds(), false, 1.0f);
        // The triangle is fitted with its tip at (60, 19) and is still 4 pixels wide at y = 15, so
        // this point lies inside it.
        EXPECT_EQ (image.getPixelAt (60, 15).getAlpha() != 0, c.loads) << c.what << ": the light drawn";
        EXPECT_EQ (led.toDynamicObject()["Base64MidiPath"].toString(), encodePath (c.path)) << c.what << ": the stored text stays";
    }
}

TEST_F (SmallPanelsTest, TheLedLoadsNoShapeFromMalformedStoredData)
{
    auto tile = makeTile (R"({"Type": "ActivityLed"})", 120, 20);
    auto& led = panelOf<ActivityLedPanel> (*tile);
    led.setBounds (0, 0, 120, 20);

    // None of these texts may load, yet each must be written back as it was, so reading a layout
    // and saving it again doesn't lose the stored value.
    for (const auto& c : malformedPathTexts())
    {
        auto object = juce::JSON::parse (R"({"Type": "ActivityLed", "UseMidiPath": true, "ShowMidiLabel": false})");
        object.getDynamicObject()->setProperty ("Base64MidiPath", c.text);
        led.fromDynamicObject (object);

        EXPECT_TRUE (led.getPath().isEmpty()) << c.what;
        EXPECT_EQ (led.toDynamicObject()["Base64MidiPath"].toString(), c.text) << c.what << ": the stored text stays";
    }
}

// A host block that brings MIDI lights the LED at its next look, and the look after it, with no
// more MIDI, puts it out.
TEST_F (SmallPanelsTest, TheLedLightsOnIncomingMidi)
{
    auto tile = makeTile (R"({"Type": "ActivityLed"})", 120, 20);
    auto& led = panelOf<ActivityLedPanel> (*tile);
    led.setBounds (0, 0, 120, 20);
    // The rate and block size are set before any block is processed, and the buffer below has the
    // same 512 samples.
    mc.prepareToPlay (44100.0, 512);

    juce::AudioSampleBuffer audio (2, 512);
    audio.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    WorkerThread audioThread;
    // The block is processed on a worker thread, as a host would do, while the LED is read here on
    // the message thread.
    audioThread.run ([&] { mc.processBlockInChunks (audio, midi); });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return led.isOn(); }));
    // No loop runs between the wait and this snapshot, so the light can't go out before its pixel
    // is read.
    EXPECT_FALSE (closeTo (pixel (led, 110, 10), juce::Colour (0xff000000))) << "the on colour";
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! led.isOn(); }));
}

TEST_F (SmallPanelsTest, ThePerformanceLabelShowsLoadMemoryAndVoices)
{
    // The load is cut and not rounded, so 12.7 gives 12. The memory is given in bytes: 3.5 * 1024
    // * 1024 gives 3.5MB.
    EXPECT_EQ (PerformanceLabelPanel::createText (12.7f, 3 * 1024 * 1024 + 512 * 1024, 4), "CPU: 12%, RAM: 3.5MB , Voices: 4");

    auto tile = makeTile (R"({"Type": "PerformanceLabel", "ColourData": {"textColour": "ff00ff00"}})");
    auto& panel = panelOf<PerformanceLabelPanel> (*tile);
    // Updates the label at once, so the test needn't wait for a periodic update.
    panel.refresh();
    EXPECT_EQ (panel.getLabel().getText(), "CPU: 0%, RAM: 0.0MB , Voices: 0");
    EXPECT_EQ (panel.getLabel().findColour (juce::Label::textColourId), juce::Colour (0xff00ff00));
    EXPECT_FALSE (panel.showsTitleByDefault());
}

TEST_F (SmallPanelsTest, TheTooltipPanelHandsItsColoursAndFontToTheBar)
{
    auto tile = makeTile (R"({"Type": "TooltipPanel", "FontSize": 20, "ColourData": {"bgColour": "ff112233", "textColour": "ff445566"}})");
    auto& panel = panelOf<TooltipPanel> (*tile);

    EXPECT_EQ (panel.getHeightHint(), 30);
    EXPECT_EQ (panel.getBar().findColour (TooltipBar::backgroundColour), juce::Colour (0xff112233));
    EXPECT_EQ (panel.getBar().findColour (TooltipBar::textColour), juce::Colour (0xff445566));
    // The entry sets no icon colour, so this one is supplied by the panel or its bar: white at
    // 0x33 / 0xff = 51 / 255, a fifth of full opacity.
    EXPECT_EQ (panel.getBar().findColour (TooltipBar::iconColour), juce::Colour (0x33ffffff));
    EXPECT_FLOAT_EQ (panel.getBar().font.getHeight(), 20.0f);
    EXPECT_EQ (panel.getBar().getBounds(), panel.getLocalBounds());
}

TEST_F (SmallPanelsTest, ANoteKeepsItsTextAcrossSaveAndLoadAndWritesNoneWhenEmpty)
{
    auto tile = makeTile (R"({"Type": "Note"})");
    auto& note = panelOf<Note> (*tile);
    // Asks for the key itself, because an absent text and an empty one would read the same.
    EXPECT_FALSE (note.toDynamicObject().hasProperty ("Text"));
    EXPECT_EQ (note.getHeightHint(), 150);

    note.getEditor().setText ("first line\nsecond line");
    // Goes through JSON text and not just the object, so the line break is also escaped and read
    // back.
    auto again = makeTile (juce::JSON::toString (note.toDynamicObject()));
    auto& reread = panelOf<Note> (*again);
    EXPECT_EQ (reread.getEditor().getText(), "first line\nsecond line");

    reread.setSize (200, 100);
    // The top 16 pixels stay free, which leaves the editor 100 - 16 = 84.
    EXPECT_EQ (reread.getEditor().getBounds(), juce::Rectangle<int> (0, 16, 200, 84));
}

TEST_F (SmallPanelsTest, TheAboutPageListsTheProductLinesInOrder)
{
    auto tile = makeTile (R"({"Type": "AboutPagePanel"})");
    auto& about = panelOf<AboutPagePanel> (*tile);
    const auto date = AboutPagePanel::getBuildDateText();

    const auto text = about.getText().getText();
    // Version numbers change between builds, so wildcards cover them: ?* asks for at least one
    // character. The date comes from the panel's own function, so the text and that function have
    // to agree.
    EXPECT_TRUE (text.matchesWildcard ("Brindle\n\nVersion: ?*\n\n\nBuilt with NORVO Version ?*\nBuild Time: " + date + "\n\n", false)) << text;
    EXPECT_EQ (about.getText().getAttribute (0).colour, juce::Colours::white);
    EXPECT_FLOAT_EQ (about.getText().getAttribute (0).font.getHeight(), 18.0f);
    EXPECT_TRUE (date.matchesWildcard ("* * ????", false));

    struct Case
    {
        const char* properties;
        const char* text;
    };

    // With name, version and date switched off, the text opens with an empty line before the build
    // line. The notice and the URL follow in that order with an empty line between them, and
    // without values they add nothing.
    const Case cases[] = {
        { R"("ShowProductName": false, "ShowVersion": false, "BuildDate": false)", "\nBuilt with NORVO Version *\n" },
        { R"("ShowProductName": false, "ShowVersion": false, "BuildDate": false, "CopyrightNotice": "c", "WebsiteURL": "w")",
          "\nBuilt with NORVO Version *\nc\n\nw\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.properties);
        auto t = makeTile (juce::String (R"({"Type": "AboutPagePanel", )") + c.properties + "}");
        EXPECT_TRUE (panelOf<AboutPagePanel> (*t).getText().getText().matchesWildcard (c.text, false))
            << panelOf<AboutPagePanel> (*t).getText().getText();
    }
}

TEST_F (SmallPanelsTest, TheAboutPageDrawsItsImageBehindATextStripAtTheBottom)
{
    // The image is put into the project first, because the tile made next builds its panel from an
    // entry that asks for it.
    embedProjectImages (mc, mc.project, { { "about.png", filledImage (40, 30, juce::Colours::red) } });
    auto tile = makeTile (R"({"Type": "AboutPagePanel", "UseCustomImage": true, "ShowProductName": false})", 400, 318);
    auto& about = panelOf<AboutPagePanel> (*tile);
    about.setBounds (0, 0, 400, 300);

    ASSERT_NE (about.getImage(), nullptr);
    // The strip is 130 high with a margin of 10: y = 300 - 10 - 130 = 160 and the width is 400 -
    // 20 = 380.
    EXPECT_EQ (about.getTextArea(), juce::Rectangle<int> (10, 160, 380, 130));
    // This point lies above the strip, so the text can't cover it. The 40 by 30 image has the same
    // proportions as the 400 by 300 panel.
    EXPECT_TRUE (closeTo (pixel (about, 200, 50), juce::Colours::red));
    EXPECT_EQ (about.toDynamicObject()["UseCustomImage"], juce::var (true));

    about.setBounds (0, 0, 400, 100);
    // A panel 100 high has no room for 130, so the strip shrinks to 100 - 20 = 80 and keeps its
    // margins.
    EXPECT_EQ (about.getTextArea(), juce::Rectangle<int> (10, 10, 380, 80));

    // Without the image the text keeps to the strip and the background shows.
    auto missing = makeTile (R"({"Type": "AboutPagePanel"})");
    auto& plain = panelOf<AboutPagePanel> (*missing);
    plain.setBounds (0, 0, 400, 300);
    // Without a custom image the text area is the whole panel, with no margin.
    EXPECT_EQ (plain.getTextArea(), plain.getLocalBounds());
}

TEST_F (SmallPanelsTest, TheLottiePanelHostsTheWorkbenchOnItsInstancesManager)
{
    auto tile = makeTile (R"({"Type": "RLottieDevPanel"})", 500, 400);
    auto& panel = panelOf<RLottieFloatingTile> (*tile);
    panel.setBounds (0, 0, 500, 400);

    auto& bench = panel.getWorkbench();
    EXPECT_EQ (bench.getBounds(), panel.getLocalBounds());
    // Compared by address: the workbench must use the controller's manager and not one of its own.
    EXPECT_EQ (bench.manager.get(), mc.getRLottieManager().get());

    // The children in their order, and a bar timeline with no text box of its own.
    const std::vector<juce::Component*> order { &bench.preview, &bench.editor, &bench.loadButton, &bench.applyButton,
                                                &bench.playButton, &bench.timeline, &bench.compressButton };
    // The count comes first, so a surplus child is noticed and the indexes below are valid. In
    // JUCE the child order is also the drawing order, with later children on top.
    ASSERT_EQ (bench.getNumChildComponents(), (int) order.size());

    for (int i = 0; i < (int) order.size(); ++i)
        EXPECT_EQ (bench.getChildComponent (i), order[(size_t) i]) << "child " << i;

    EXPECT_EQ (bench.timeline.getSliderStyle(), juce::Slider::LinearBar);
    EXPECT_EQ (bench.timeline.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (bench.timeline.getInterval(), 0.001);
    EXPECT_EQ (bench.timeline.getMaximum(), 1.0);

    // "Apply changes" does nothing; "Play" toggles and holds the timeline while it plays.
    const auto before = bench.getEditorText();
    bench.applyButton.triggerClick();
    // The notification is synchronous, so the button's text and the timeline have changed when
    // this call returns and no message loop is needed.
    bench.playButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (bench.getEditorText(), before);
    EXPECT_EQ (bench.playButton.getButtonText(), "Stop");
    EXPECT_FALSE (bench.timeline.isEnabled());
    bench.playButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (bench.playButton.getButtonText(), "Play");
}
} // namespace norvo::test
