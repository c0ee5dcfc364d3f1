/*
 * Puts an MPEPanel into a tile over a synth with MPE modulators and checks its row menu, rows,
 * header, look and curve view. Changes to the MPE data reach the panel through a notifier, so
 * tests change the data first and then call refreshIfDirty() before they look at the list. Copy
 * and paste go through a string in the fixture, which tests fill and read directly. Rows and the
 * look are also tested by themselves, painted into images or sized by hand. The last test opens a
 * real window and sends clicks to it through the window system.
 */
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/MPEModulator.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/data/MPEPanel.h"
#include "panels/data/PlotterPanel.h"
#include "panels/tests/PanelTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowInput.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A synth with a gain, a pitch and a pan MPE modulator, in a panel whose clipboard is a string.
struct MPEPanelTest : public ::testing::Test
{
    // The order counts: panel types are registered before the tile looks one up by name, and the
    // modulators exist before the panel is made. The rate of 44100 is the one the smoothing
    // coefficient is checked with.
    MPEPanelTest()
    {
        registerPanelTypes();
        mc.prepareToPlay (44100.0, 512);

        synth = addSineSynth (*mc.chain, "Sine");

        gain = addMpe (synth->getGainChain(), "MPEPress");
        pitch = addMpe (synth->getPitchChain(), "MPEGlide");

        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (R"({"Type": "MPEPanel"})"));
        tile->setSize (900, 400);
        // Replaces the panel's access to the clipboard by a getter and a setter on the string, so
        // the tests neither read nor change the desktop's clipboard.
        panel().setClipboard ({ [this] { return clipboard; }, [this] (const juce::String& t) { clipboard = t; } });
    }

    // Asks the chain's own factory for the modulator, which ties it to the chain it is added to,
    // be it gain or pitch. The chain holds it afterwards; the pointer returned is for looking and
    // changing only.
    MPEModulator* addMpe (ModulatorChain& chain, const juce::String& id)
    {
        auto* factory = chain.getFactoryType();
        auto* m = dynamic_cast<MPEModulator*> (factory->createProcessor (factory->getProcessorTypeIndex (ModulatorTypeIds::MPEModulator), id));
        EXPECT_NE (m, nullptr);
        EXPECT_TRUE (chain.getHandler()->add (m, nullptr));
        return m;
    }

    // Looks the panel up on each call instead of keeping a pointer, because a test may destroy the
    // tile and make another.
    MPEPanel& panel()
    {
        auto* p = dynamic_cast<MPEPanel*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    // Finds an item by its ID and tells whether it can be chosen. A missing item fails the test by
    // itself, so an expected false cannot come from a menu that lacks the item.
    static bool isEnabled (const juce::PopupMenu& menu, int itemId)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == itemId)
                return it.getItem().isEnabled;

        ADD_FAILURE() << "no item " << itemId;
        return false;
    }

    // Declared first and so destroyed last, after the tile whose panel uses it.
    MessageCountingController mc;
    ModulatorSynth* synth = nullptr;
    MPEModulator* gain = nullptr;
    MPEModulator* pitch = nullptr;
    std::unique_ptr<FloatingTile> tile;
    juce::String clipboard;
};
} // namespace

TEST_F (MPEPanelTest, ADefaultCurveCopiesAsEmptyTextAndThenCannotBePasted)
{
    // Some text to start with, so that the copy is seen to overwrite it.
    clipboard = "something";
    panel().performRowMenuItem (*gain, MPEPanel::CopyCurveItem);
    EXPECT_EQ (clipboard, "");
    EXPECT_FALSE (isEnabled (panel().createRowMenu(), MPEPanel::PasteCurveItem));

    // A changed curve travels to another modulator.
    gain->getLookupTable (0)->addTablePoint (0.5f, 0.9f);
    panel().performRowMenuItem (*gain, MPEPanel::CopyCurveItem);
    EXPECT_TRUE (isEnabled (panel().createRowMenu(), MPEPanel::PasteCurveItem));
    panel().performRowMenuItem (*pitch, MPEPanel::PasteCurveItem);
    // Compares the exported text of the two tables, which shows that the whole curve arrived and
    // not just the added point.
    EXPECT_EQ (pitch->getLookupTable (0)->exportAsBase64(), gain->getLookupTable (0)->exportAsBase64());
}

// Settings travel between modulators as XML. The target takes the values but keeps its own ID, and
// text that is not an MPE modulator's state leaves it as it was, with one message to the user.
TEST_F (MPEPanelTest, PastedValuesLandOnTheTargetAndOtherModulesStateIsRefused)
{
    gain->setInternalAttribute (MPEModulator::SmoothingTime, 750.0f);
    gain->setInternalAttribute (MPEModulator::GestureCC, (float) MPEModulator::Slide);
    auto* other = addMpe (synth->getGainChain(), "MPEOther");

    panel().performRowMenuItem (*gain, MPEPanel::CopyValuesItem);
    EXPECT_TRUE (clipboard.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (isEnabled (panel().createRowMenu(), MPEPanel::PasteValuesItem));
    panel().performRowMenuItem (*other, MPEPanel::PasteValuesItem);

    EXPECT_EQ (other->getId(), "MPEOther");
    EXPECT_FLOAT_EQ (other->getAttribute (MPEModulator::SmoothingTime), 750.0f);
    EXPECT_EQ (other->getGesture(), MPEModulator::Slide);
    // A paste that works reports nothing; the message is kept for refusals.
    EXPECT_TRUE (mc.messages.isEmpty());

    // The state of a whole synth, an element of the right name without an ID, and one with ID and
    // type but another element name.
    const juce::String refused[] = {
        synth->exportAsValueTree().toXmlString(),
        "<Processor Type=\"MPEModulator\" GestureCC=\"3\"/>",
        "<Module ID=\"x\" Type=\"MPEModulator\"/>",
    };

    for (const auto& xml : refused)
    {
        SCOPED_TRACE (xml.substring (0, 60));
        mc.messages.clear();
        // The whole state is compared as text, so a refusal that had already changed a single
        // value would show.
        const auto before = other->exportAsValueTree().toXmlString();
        clipboard = xml;
        panel().performRowMenuItem (*other, MPEPanel::PasteValuesItem);
        EXPECT_EQ (mc.messages, juce::StringArray ("No Valid Data: The clipboard contains no valid MPE data."));
        EXPECT_EQ (other->exportAsValueTree().toXmlString(), before);
        EXPECT_EQ (other->getId(), "MPEOther");
    }
}

// The menu is built on every right click from whatever the clipboard holds: it looks at the start
// of the text only, and not at all past a length no copy of a curve or of settings reaches.
TEST_F (MPEPanelTest, TheRowMenuLooksAtAnyClipboardWithinBoundsAndPastesOnlyWhatReads)
{
    gain->getLookupTable (0)->addTablePoint (0.5f, 0.9f);
    const auto curve = gain->getLookupTable (0)->exportAsBase64();
    // Two million spaces, which lift a text over the length the menu looks at. The texts they are
    // added to differ from acceptable ones in nothing but length.
    const auto padding = juce::String::repeatedString (" ", 2 * 1024 * 1024);

    struct Case
    {
        juce::String text;
        // Whether the menu offers the paste, not whether the paste succeeds. The text "12." begins
        // like a curve, digits and then a dot, and is offered, though the table refuses it.
        bool curve, xml;
    };

    // For a curve the digits have to come first and a dot has to follow: 40000 digits alone fail,
    // with a dot after them they pass, and "x12." and "." fail. For XML an opening element is
    // enough, even one that is never closed, but declared entities are refused.
    const Case cases[] = {
        { juce::String::repeatedString ("7", 40000), false, false },
        { juce::String::repeatedString ("7", 40000) + ".", true, false },
        { juce::String::repeatedString ("<a>", 100000), false, true },
        // The reader expands a declared entity by calling itself, without end for one that names
        // itself; which of the two names itself depends on where the reader looks.
        { "<!DOCTYPE a [ <!ENTITY x \"&x;x;x;x;x;x;x;x;x;x;x;x;\"> ]><a b=\"&x;\"/>", false, false },
        { "<!DOCTYPE a [ <!ENTITY x \"&;x;x;x;x;x;x;x;x;x;x;x;\"> ]><a b=\"&x;\"/>", false, false },
        { "<Processor ID=\"x\" Type=\"MPEModulator\"/>" + padding, false, false },
        { "<!DOCTYPE a><a b=\"1\"/>", false, true },
        { curve + padding, false, false },
        { "12.", true, false },
        { "x12.", false, false },
        { ".", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 40) + " (" + juce::String (c.text.length()) + " characters)");
        clipboard = c.text;
        const auto menu = panel().createRowMenu();
        EXPECT_EQ (isEnabled (menu, MPEPanel::PasteCurveItem), c.curve);
        EXPECT_EQ (isEnabled (menu, MPEPanel::PasteValuesItem), c.xml);

        // Nothing here is a modulator's settings or a curve the table takes.
        mc.messages.clear();
        const auto before = pitch->exportAsValueTree().toXmlString();
        panel().performRowMenuItem (*pitch, MPEPanel::PasteValuesItem);
        panel().performRowMenuItem (*pitch, MPEPanel::PasteCurveItem);
        // Two pastes, one message: the values report their refusal, while a curve that does not
        // fit is dropped silently.
        EXPECT_EQ (mc.messages, juce::StringArray ("No Valid Data: The clipboard contains no valid MPE data."));
        EXPECT_EQ (pitch->exportAsValueTree().toXmlString(), before);
    }
}

// Reset has to do more than set the attribute: the smoothers hold a coefficient worked out from
// it, and that has to be computed again.
TEST_F (MPEPanelTest, ResetBringsBackTheDefaultsAndTheSmoothingCoefficient)
{
    gain->setInternalAttribute (MPEModulator::SmoothingTime, 1000.0f);
    gain->setInternalAttribute (MPEModulator::GestureCC, (float) MPEModulator::Lift);
    gain->getLookupTable (0)->addTablePoint (0.5f, 0.1f);

    panel().performRowMenuItem (*gain, MPEPanel::ResetItem);

    EXPECT_FLOAT_EQ (gain->getAttribute (MPEModulator::SmoothingTime), 200.0f);
    EXPECT_EQ (gain->getGesture(), (int) gain->getDefaultValue (MPEModulator::GestureCC));
    EXPECT_EQ (gain->getLookupTable (0)->exportAsBase64(), "");

    // The time is in milliseconds: 2 pi * 1000 / (200 * 44100) is about 0.000712, and e to the
    // minus that is 0.99929. A coefficient left at 1000 ms would be about 0.99986, far outside the
    // tolerance of 1e-6.
    const auto expected = std::exp (-juce::MathConstants<double>::twoPi * 1000.0 / (200.0 * 44100.0));
    EXPECT_NEAR (expected, 0.99929, 1e-5);

    // Several states are looked at, since each has a smoother of its own and updating one does not
    // update the others.
    for (int voice : { -1, 0, 3 })
    {
        auto* s = static_cast<MPEModulator::MPEState*> (gain->getState (voice));
        ASSERT_NE (s, nullptr) << voice;
        EXPECT_NEAR (s->smoother.getCoefficient(), expected, 1e-6) << voice;
    }
}

// A plotter panel that took a modulation over from the curve view keeps it whatever the curve view
// does afterwards.
TEST_F (MPEPanelTest, ClosingOrMovingTheCurveViewLeavesAPlotterPanelThatTookTheModulationOver)
{
    // Three ways for the curve view to let go of its modulator: Escape, a change to another
    // modulator, and the end of the whole tile.
    const std::function<void (MPEPanelTest&)> closings[] = {
        [] (MPEPanelTest& t) { EXPECT_TRUE (t.panel().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); },
        [] (MPEPanelTest& t) { t.panel().setCurrentModulator (t.pitch); },
        [] (MPEPanelTest& t) { t.tile.reset(); },
    };

    for (size_t i = 0; i < std::size (closings); ++i)
    {
        SCOPED_TRACE ((int) i);

        // The closing that resets the tile leaves none behind, so a new one is made whenever it is
        // missing.
        if (tile == nullptr)
            tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (R"({"Type": "MPEPanel"})"));

        panel().setCurrentModulator (gain);
        ASSERT_EQ (gain->getPlotter(), panel().getPlotter());

        // Made after the curve view has taken the modulator, so it is the later owner. It lives
        // inside the loop and is gone before the next closing is tried.
        FloatingTile plotterTile (&mc, nullptr, juce::JSON::parse (R"({"Type": "Plotter", "ProcessorId": "MPEPress"})"));
        auto* plotterPanel = dynamic_cast<PlotterPanel*> (plotterTile.getCurrentFloatingPanel());
        ASSERT_NE (plotterPanel, nullptr);
        auto* shown = dynamic_cast<ModulationPlotter*> (plotterPanel->getContentComponent());
        ASSERT_NE (shown, nullptr);
        // Confirms the takeover. Without it the check after the closing could not tell a kept
        // plotter from one that was never replaced.
        ASSERT_EQ (gain->getPlotter(), shown);

        closings[i](*this);
        // The curve view may clear the modulator's plotter only while that plotter is its own.
        EXPECT_EQ (gain->getPlotter(), shown);
    }
}

// Follows the list through its states: the add row alone, one connection with the add row, and
// both modulators connected without it.
TEST_F (MPEPanelTest, TheDefaultFontGivesRowsOf31AndTheModeShowsOnlyThroughTheNotifier)
{
    EXPECT_EQ (panel().getList().getRowHeight(), 31);

    mc.getMpe().setMpeMode (true);
    // The mode is already on, but the button shows it only after the refresh.
    EXPECT_FALSE (panel().getEnableButton().getToggleState());
    panel().refreshIfDirty();
    EXPECT_TRUE (panel().getEnableButton().getToggleState());
    EXPECT_EQ (panel().getList().getModel()->getNumRows(), 1); // only the add row

    mc.getMpe().addConnection (gain, juce::sendNotificationSync);
    panel().refreshIfDirty();
    // One row for the gain modulator and the add row, which stays as long as a modulator is left
    // to connect.
    EXPECT_EQ (panel().getList().getModel()->getNumRows(), 2);

    // Any notification closes the curve view.
    panel().setCurrentModulator (gain);
    ASSERT_NE (panel().getPlotter(), nullptr);
    EXPECT_EQ (gain->getPlotter(), panel().getPlotter());
    mc.getMpe().addConnection (pitch, juce::sendNotificationSync);
    panel().refreshIfDirty();
    EXPECT_EQ (panel().getCurrentModulator(), nullptr);
    // Closing the view also takes its plotter off the modulator, which would otherwise point to
    // one no longer shown.
    EXPECT_EQ (gain->getPlotter(), nullptr);
    EXPECT_EQ (panel().getList().getModel()->getNumRows(), 2); // every modulator connected: no add row
}

// The cases build on each other: the connection made in the last one needs the mode switched on,
// and the refresh has to come before the header is painted.
TEST_F (MPEPanelTest, TheToggleSwitchesTheModeAndTheHeaderSaysWhy)
{
    struct Case
    {
        bool on;
        bool connect;
        const char* shown;
    };

    const Case cases[] = { { false, false, "MPE is disabled" }, { true, false, "No Active Modulations" }, { true, true, "Target" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        // Sent synchronously, so the mode can be read in the next statement.
        panel().getEnableButton().setToggleState (c.on, juce::sendNotificationSync);
        EXPECT_EQ (mc.getMpe().isMpeEnabled(), c.on);

        if (c.connect)
            mc.getMpe().addConnection (gain, juce::sendNotificationSync);

        panel().refreshIfDirty();
        EXPECT_EQ (panel().getList().isVisible(), c.on);

        // The header text is the only bright thing in the header strip, under the toggle and
        // the spacer.
        juce::Image image (juce::Image::ARGB, 900, 400, true);
        juce::Graphics g (image);
        panel().paint (g);
        int bright = 0;

        // Counts over the full width but only rows 62 to 91. The threshold on alpha passes over
        // fainter painting and leaves the text.
        for (int x = 0; x < 900; ++x)
            for (int y = 62; y < 92; ++y)
                bright += image.getPixelAt (x, y).getAlpha() > 80 ? 1 : 0;

        EXPECT_GT (bright, 10);
    }
}

// Escape closes the view only when pressed alone. With a modifier the panel answers false, so the
// key stays free for others.
TEST_F (MPEPanelTest, EscapeWithAModifierKeepsTheCurveViewAndAShortPanelIsAllToggle)
{
    mc.getMpe().setMpeMode (true);
    mc.getMpe().addConnection (gain, juce::sendNotificationSync);
    panel().refreshIfDirty();
    panel().setCurrentModulator (gain);

    for (auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier,
                       juce::ModifierKeys::commandModifier })
    {
        SCOPED_TRACE (mods);
        EXPECT_FALSE (panel().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys (mods), 0)));
        EXPECT_EQ (panel().getCurrentModulator(), gain);
    }

    EXPECT_TRUE (panel().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (panel().getCurrentModulator(), nullptr);

    // Lower than the toggle strip: the toggle takes all, the list and the curve editor get nothing.
    panel().setCurrentModulator (gain);
    panel().setSize (900, 20);
    // The panel less 2 pixels on each side: 900 - 4 = 896 and 20 - 4 = 16.
    EXPECT_EQ (panel().getEnableButton().getBounds(), juce::Rectangle<int> (2, 2, 896, 16));
    // The parts below the strip get a height of zero and not a negative one.
    EXPECT_EQ (panel().getList().getHeight(), 0);
    EXPECT_EQ (panel().getCurveEditor().getHeight(), 0);
    // The plotter is still there at zero height; lack of room does not close the curve view.
    ASSERT_NE (panel().getPlotter(), nullptr);
    EXPECT_EQ (panel().getPlotter()->getHeight(), 0);
}

TEST_F (MPEPanelTest, RowsShowTheModulationModeAndSetTheVoiceMode)
{
    auto* pan = addMpe (synth->getGainChain(), "MPEPan");
    // The mode is set before the row is built, because the row chooses its sliders and voice modes
    // from it.
    pan->setMode (Modulation::OffsetMode);

    struct Case
    {
        MPEModulator* m;
        // Left empty for the pan modulator, whose text is not compared.
        juce::String intensityText;
        int numModes;
    };

    // Twelve semitones, the upper end of the pitch row's range of -12 ... 12.
    pitch->setInternalAttribute (MPEModulator::SmoothedIntensity, 12.0f);
    const Case cases[] = { { pitch, "12.00 st.", 3 }, { gain, "100%", 3 }, { pan, "", 6 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.m->getId());
        // A row can be built on a modulator and the panel alone, without the list.
        MPEPanel::Model::Row row (*c.m, panel());
        row.setSize (900, 31);

        EXPECT_EQ (row.modeBox.getNumItems(), c.numModes);

        if (c.intensityText.isNotEmpty())
        {
            EXPECT_EQ (row.intensitySlider.getTextFromValue (row.intensitySlider.getValue()), c.intensityText);
        }

        if (c.m == pitch)
        {
            EXPECT_DOUBLE_EQ (row.intensitySlider.getMinimum(), -12.0);
            EXPECT_DOUBLE_EQ (row.defaultSlider.getMaximum(), 12.0);
        }

        // Retrigger sets both flags, Legato clears retrigger, Polyphonic leaves it.
        const std::tuple<int, float, float> choices[] = { { 3, 1.0f, 1.0f }, { 1, 0.0f, 1.0f }, { 2, 1.0f, 0.0f } };

        for (auto [id, mono, retrigger] : choices)
        {
            row.modeBox.setSelectedId (id, juce::sendNotificationSync);
            EXPECT_EQ (c.m->getAttribute (EnvelopeModulator::Monophonic), mono) << id;
            EXPECT_EQ (c.m->getAttribute (EnvelopeModulator::Retrigger), retrigger) << id;
        }
    }

    // Only the pan modulator has the bipolar choices, and they set the flag.
    MPEPanel::Model::Row panRow (*pan, panel());
    // The bipolar choices follow the three plain ones, so ID 4 is the first of them and ID 1 has
    // to clear the flag again.
    panRow.modeBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (pan->isBipolar());
    panRow.modeBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (pan->isBipolar());
}

// At full width the columns stand at fixed places. In a narrow row the delete button has to keep
// some width and stay inside, since without it a connection could not be removed from the row.
TEST_F (MPEPanelTest, TheColumnsStandWhereTheHeaderIsAndTheDeleteButtonNeverVanishes)
{
    MPEPanel::Model::Row row (*gain, panel());

    row.setSize (900, 31);
    EXPECT_EQ (row.modeBox.getX(), 182);
    EXPECT_EQ (row.curvePreview.getX(), 282);
    EXPECT_EQ (row.meter.getX(), 632);
    // The button is 15 wide and ends 8 pixels before the row's edge: 877 ... 892 in a row of 900.
    EXPECT_EQ (row.deleteButton.getRight(), 892);
    EXPECT_EQ (row.deleteButton.getWidth(), 15);

    // At 600 the row ends before the place where the meter stands in a wide one, 632.
    for (int width : { 600, 710, 726 })
    {
        row.setSize (width, 31);
        EXPECT_GT (row.deleteButton.getWidth(), 0) << width;
        EXPECT_LE (row.deleteButton.getRight(), width) << width;
    }
}

// Calls the look's drawing methods on components that are never shown, and counts painted pixels
// instead of comparing pictures.
TEST_F (MPEPanelTest, TheLookDrawsBarsFromTheMiddleAndIconsOnlyWhereTheyBelong)
{
    auto& laf = panel().getPanelLookAndFeel();
    juce::Slider s;
    s.setRange (-12.0, 12.0);
    s.setSize (100, 20);

    const auto barPixels = [&] (double value, bool enabled) {
        s.setValue (value);
        s.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        // The slider positions are passed as zero each time, so the bar's length can come only
        // from the slider's own value and range.
        laf.drawLinearSlider (g, 0, 0, 100, 20, 0.0f, 0.0f, 0.0f, juce::Slider::LinearBar, s);
        int left = 0, right = 0;

        // Looks along one row of pixels near the top and leaves out 3 columns at each end, which
        // keeps the frame out of the count. What remains is 47 columns on either side of the
        // middle.
        for (int x = 3; x < 97; ++x)
            (x < 50 ? left : right) += image.getPixelAt (x, 3).getAlpha() > 0 ? 1 : 0;

        return std::pair (left, right);
    };

    // Zero is the middle of -12 ... 12, so no bar is drawn to either side.
    EXPECT_EQ (barPixels (0.0, false), std::pair (0, 0));
    // The full positive value fills the right half and leaves the left one empty; a bar starting
    // at the left edge would fail here.
    EXPECT_EQ (barPixels (12.0, false).first, 0);
    EXPECT_GT (barPixels (12.0, false).second, 40);

    MPEPanel::Factory icons;

    for (const char* name : { "Press", "Slide", "Glide", "Stroke", "Lift", "Delete", "Bypass" })
        EXPECT_FALSE (icons.createPath (name).isEmpty()) << name;

    // A name without an icon gives an empty path, not some default shape.
    EXPECT_TRUE (icons.createPath ("Polyphonic").isEmpty());

    // The toggle draws no icon, the add button does.
    const auto iconPixels = [&] (const juce::String& name) {
        juce::TextButton b (name);
        b.setSize (200, 30);
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        laf.drawButtonBackground (g, b, {}, false, false);
        int n = 0;

        for (int x = 0; x < 30; ++x)
            for (int y = 0; y < 30; ++y)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return n;
    };

    EXPECT_EQ (iconPixels ("Enable MPE Mode"), 0);
    EXPECT_GT (iconPixels ("Add MPE Modulation"), 20);
}
} // namespace norvo::test

namespace norvo::test
{
// Real clicks of the window system on a row, shown in a window of its own: a left click on a
// row's background or on its pictures (curve, meter) selects it and shows its modulator's curve,
// a right click there opens the row menu; the add row's button takes its click as a child of a
// row does.
TEST_F (MPEPanelTest, ClicksOnARowReachTheListThroughTheWindow)
{
    // Mode, connection and refresh come before the window opens, so that both rows exist when the
    // first click is aimed.
    mc.getMpe().setMpeMode (true);
    mc.getMpe().addConnection (gain, juce::sendNotificationSync);
    panel().refreshIfDirty();
    ASSERT_EQ (panel().getList().getModel()->getNumRows(), 2); // the gain row and the add row

    tile->setTopLeftPosition (60, 60);
    tile->addToDesktop (0);
    tile->setVisible (true);
    brindle::test::XHand hand (*tile);
    // The window system grants the focus in its own time, so the request is repeated until the
    // window reports it.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        tile->getPeer()->grabFocus();
        return tile->getPeer()->isFocused();
    }));
    auto& desktop = juce::Desktop::getInstance();

    // A point of the row in the window.
    const auto pointOf = [&] (int row, juce::Point<int> local) {
        // The list may have no component for a row at the moment. The point then falls back to the
        // window's corner, where the click finds no row and the check fails.
        auto* c = panel().getList().getComponentForRowNumber (row);
        return c != nullptr ? tile->getLocalPoint (c, local) : juce::Point<int>();
    };

    // A menu opens as a window of its own, so it is recognised by the number of desktop components
    // going up. The menu is dismissed and its window waited out before returning, or the next call
    // would start from the wrong number.
    const auto menuOpens = [&] (juce::Point<int> at, unsigned int button) {
        const int windowsBefore = desktop.getNumComponents();
        hand.pause();

        if (! hand.click (at, button))
            return false;

        const bool opened = brindle::test::runMessageLoopUntil ([&] { return desktop.getNumComponents() > windowsBefore; }, 5000);
        juce::PopupMenu::dismissAllActiveMenus();
        brindle::test::runMessageLoopUntil ([&] { return desktop.getNumComponents() == windowsBefore; });
        return opened;
    };

    // Control: the add row's button is a child of its row and takes the click.
    EXPECT_TRUE (menuOpens (pointOf (1, { 100, 15 }), 1)) << "the add button's menu did not open";

    // The row's background and the pictures on it that take no input: the curve and the meter.
    const struct
    {
        const char* name;
        // Points inside a row 31 high, at its middle: 50 lies left of the mode box at 182, 305
        // inside the curve picture that starts at 282, and 670 inside the meter that starts at
        // 632.
        juce::Point<int> at;
    } places[] = { { "the name", { 50, 15 } }, { "the curve picture", { 305, 15 } }, { "the meter", { 670, 15 } } };

    for (const auto& place : places)
    {
        SCOPED_TRACE (place.name);
        // Closed before each place, so the curve found after the click was opened by that click
        // and not by an earlier one.
        panel().closeCurveView();
        ASSERT_EQ (panel().getCurrentModulator(), nullptr);

        hand.pause();
        ASSERT_TRUE (hand.click (pointOf (0, place.at)));
        // The click travels through the window system, so its effect is waited for, up to five
        // seconds, and not read at once.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return panel().getCurrentModulator() == gain; }, 5000)) << "a left click showed no curve";
        EXPECT_NE (panel().getPlotter(), nullptr);
        EXPECT_TRUE (panel().getList().isRowSelected (0));

        EXPECT_TRUE (menuOpens (pointOf (0, place.at), 3)) << "a right click opened no row menu";
    }
}
} // namespace norvo::test
