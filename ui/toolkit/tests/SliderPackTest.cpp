/*
 * Drives a slider pack editor with made-up mouse events and checks what reaches its data, its undo
 * history and its drawing. The fixture ties one SliderPackData to an undo manager, an updater and
 * a 200 x 100 editor, so heights map to values from 0 at the bottom to 1 at the top. Timer
 * callbacks are called by hand, which makes flashes, layout and pending events advance in known
 * steps. Drawing is checked through look and feel classes that record their arguments, or by
 * reading pixels. Two tests run a second thread against the editor.
 */
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "engine/data/tests/PackSettingsWriter.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"

#include <atomic>
#include <limits>
#include <thread>

namespace norvo::test
{
namespace
{
using Mods = juce::ModifierKeys;
constexpr int leftButton = Mods::leftButtonModifier;

// Keeps the index of each change event in order of arrival; the mouse-up test expects -1 for a
// change of many values at once.
struct EventCounter : public SliderPackData::Listener
{
    void sliderPackChanged (SliderPackData*, int index) override { indexes.add (index); }
    juce::Array<int> indexes;
};

// Stores the text instead of drawing it, so a test can compare the exact wording after a paint.
struct TextRecorder : public SliderPack::SliderLookAndFeel
{
    void drawSliderPackTextPopup (juce::Graphics&, SliderPack&, const juce::String& text) override { texts.add (text); }
    juce::StringArray texts;
};

// Stores the rectangle the editor computed for a flash, which lets a test check the geometry
// without reading pixels.
struct FlashRecorder : public SliderPack::SliderLookAndFeel
{
    void drawSliderPackFlashOverlay (juce::Graphics&, SliderPack&, int, juce::Rectangle<int> area, float) override { areas.add (area); }
    juce::Array<juce::Rectangle<int>> areas;
};

// A 200 x 100 editor of a real pack of numSliders values from 0 to 1 with an undo manager.
class SliderPackTest : public ::testing::Test
{
protected:
    explicit SliderPackTest (int numSliders = 10)
    {
        // The count is set before the undo manager is attached, so it cannot end up as a step in
        // the history that the tests undo.
        data->setNumSliders (numSliders);
        data->setUndoManager (&undo);
        data->setGlobalUIUpdater (&updater);
        pack = std::make_unique<SliderPack> (data.get());
        pack->setBounds (0, 0, 200, 100);
    }

    // p is where the mouse is now and from is where the button went down; a release passes 0 for
    // the buttons.
    juce::MouseEvent at (juce::Point<float> p, int mods, juce::Point<float> from) { return mouseEvent (*pack, p, Mods (mods), from); }

    void press (juce::Point<float> p, int mods = leftButton)
    {
        pack->mouseDown (at (p, mods, p));
        pack->mouseUp (at (p, 0, p));
    }

    // The last argument keeps this fill out of the undo history: the mouse-up test undoes its drag
    // once and then finds nothing more to undo.
    void setAll (float v)
    {
        juce::Array<float> values;
        values.insertMultiple (0, v, data->getNumSliders());
        data->setFromFloatArray (values, juce::sendNotificationSync, false);
    }

    juce::Array<float> values() const
    {
        juce::Array<float> v;

        for (int i = 0; i < data->getNumSliders(); ++i)
            v.add (data->getValue (i));

        return v;
    }

    // Members are destroyed in reverse order, so the undo manager and the updater, which the data
    // was given by address, outlast the data and the editor.
    juce::UndoManager undo;
    PooledUIUpdater updater;
    SliderPackData::Ptr data { new SliderPackData() };
    std::unique_ptr<SliderPack> pack;
};

// Four sliders over 200 pixels put a slider every 50 pixels, which gives the line test simple
// centres.
class FourSliderPackTest : public SliderPackTest
{
protected:
    FourSliderPackTest() : SliderPackTest (4) {}
};
} // namespace

TEST_F (SliderPackTest, ADragAcrossSlidersFillsTheOnesItSkippedWithAStraightLine)
{
    setAll (0.0f);

    // Slider 2 at height 0.2, then slider 6 at the top in one move: 3 to 5 lie on the line.
    const juce::Point<float> from (50.0f, 80.0f), to (130.0f, 0.0f);
    // Each slider takes 20 pixels: x 50 is slider 2 and y 80 is 1 - 80 / 100 = 0.2; x 130 is
    // slider 6 and y 0 is 1. The four steps between them add 0.2 each.
    pack->mouseDown (at (from, leftButton, from));
    pack->mouseDrag (at (to, leftButton, from));
    pack->mouseUp (at (to, 0, from));

    const float expected[] = { 0.0f, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.0f, 0.0f, 0.0f };

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (data->getValue (i), expected[i], 1.0e-6) << i;

    // The whole drag is one undo step.
    undo.undo();

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (data->getValue (i), 0.0f) << i;
}

TEST_F (SliderPackTest, StepSequencerClicksToggleBetweenTheEndsAndTheMiddle)
{
    pack->setStepSequencerMode (true);

    // Without shift, a slider at 0 or in the middle goes to 1 and others go to 0. With shift, the
    // middle goes to 0 and 0.3 goes to the middle. The press at y 10 would mean 0.9 by height, so
    // the results also show that the height plays no part.
    const struct
    {
        float before;
        int mods;
        float after;
    } cases[] = {
        { 0.0f, leftButton, 1.0f },
        { 0.5f, leftButton, 1.0f },
        { 0.3f, leftButton, 0.0f },
        { 1.0f, leftButton, 0.0f },
        { 0.5f, leftButton | Mods::shiftModifier, 0.0f },
        { 0.3f, leftButton | Mods::shiftModifier, 0.5f },
    };

    for (const auto& c : cases)
    {
        setAll (c.before);
        press ({ 5.0f, 10.0f }, c.mods);
        EXPECT_NEAR (data->getValue (0), c.after, 1.0e-6) << c.before << " " << c.mods;
    }

    // A drag carries the value chosen at the press to every slider it touches.
    setAll (0.0f);
    // Slider 0 starts at 0, so the press chooses 1, and x 65 ends on slider 3. By height the ends
    // of this drag would be 0.1 and 0.8.
    const juce::Point<float> from (5.0f, 90.0f), to (65.0f, 20.0f);
    pack->mouseDown (at (from, leftButton, from));
    pack->mouseDrag (at (to, leftButton, from));
    pack->mouseUp (at (to, 0, from));

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (data->getValue (i), 1.0f, 1.0e-6) << i;

    EXPECT_EQ (data->getValue (4), 0.0f);
}

TEST_F (SliderPackTest, InMouseUpModeTheReleaseSendsAllValuesAsOneUndoStepAndOneEvent)
{
    setAll (0.0f);
    pack->setCallbackOnMouseUp (true);

    EventCounter counter;
    counter.connectToSliderPack (data.get());

    const juce::Point<float> from (5.0f, 50.0f), to (65.0f, 50.0f);
    pack->mouseDown (at (from, leftButton, from));
    pack->mouseDrag (at (to, leftButton, from));
    // Running the updater in mid-drag would deliver a pending event, so the empty list below means
    // that none was queued, not that one is still waiting.
    updater.timerCallback();

    EXPECT_EQ (values(), juce::Array<float> (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    // The editor's own slider already shows the dragged value while the data still holds 0.
    EXPECT_EQ (pack->getSlider (3)->getValue(), 0.5);
    EXPECT_TRUE (counter.indexes.isEmpty());

    pack->mouseUp (at (to, 0, from));
    updater.timerCallback();

    EXPECT_EQ (values(), juce::Array<float> (0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    // This array holds the single element -1: one event for the whole pack, although four sliders
    // changed.
    EXPECT_EQ (counter.indexes, juce::Array<int> (-1));

    undo.undo();
    EXPECT_EQ (values(), juce::Array<float> (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE (undo.canUndo());
    // The counter is a local and the data belongs to the fixture, so the counter has to disconnect
    // before it goes out of scope.
    counter.connectToSliderPack (nullptr);
}

TEST_F (SliderPackTest, AWidthArrayLaysOutAndSteersOnlyWhileItFitsTheSliderCount)
{
    data->setNumSliders (2);
    // Runs the editor's timer without a message loop, so that a changed count has been taken up
    // before the sliders are checked.
    pack->timerCallback();

    // The array holds slider boundaries as fractions of the width, one more than there are
    // sliders: 0, 0.25, 1 gives 0 to 50 and 50 to 200. A boundary at 0.01 leaves 2 pixels, which
    // the first slider widens to 5. The NaN row lays out just like the one with -5, as if the
    // boundary were 0.
    const struct
    {
        juce::Array<juce::var> widths;
        int first;
        int second;
    } cases[] = {
        { { 0.0, 0.5, 1.0 }, 100, 100 },
        { { 0.0, 0.25, 1.0 }, 50, 150 },
        { { 0.0, 0.01, 1.0 }, 5, 198 },
        { {}, 99, 99 },
        // Boundaries from a script outside 0 to 1 are held to the editor: no slider passes its
        // right edge, and none is placed where an int no longer counts.
        { { 0.0, -5.0, 1.0 }, 5, 200 },
        { { 0.0, 1e7, 2e7 }, 200, 5 },
        { { 0.0, 1e39, 1.0 }, 200, 5 },
        { { 0.0, std::numeric_limits<double>::quiet_NaN(), 1.0 }, 5, 200 },
    };

    for (const auto& c : cases)
    {
        pack->setSliderWidths (c.widths);
        EXPECT_EQ (pack->getSlider (0)->getWidth(), c.first);
        EXPECT_EQ (pack->getSlider (1)->getWidth(), c.second);

        // The even layout leaves a pixel free after each slider, 99 of 100 here, so the edges
        // touch only with an array.
        if (! c.widths.isEmpty())
        {
            EXPECT_EQ (pack->getSlider (1)->getX(), pack->getSlider (0)->getRight());
        }
    }

    // Sixteen uneven sliders, then twenty: the old array neither lays out nor steers.
    data->setNumSliders (16);
    pack->timerCallback();
    // Two boundaries here and fifteen below make the 17 that sixteen sliders need. Slider 0 covers
    // 0 to 0.9, or 180 pixels, so x 105 hits it; an even layout would give slider 8, as 105 / 12.5
    // = 8.4.
    juce::Array<juce::var> uneven { 0.0, 0.9 };

    for (int i = 1; i <= 15; ++i)
        uneven.add (0.9 + 0.1 * i / 15.0);

    pack->setSliderWidths (uneven);
    EXPECT_EQ (pack->getSliderIndexForMouseEvent (at ({ 105.0f, 50.0f }, 0, {})), 0);

    data->setNumSliders (20);
    pack->timerCallback();
    ASSERT_EQ (pack->getNumSliders(), 20);
    // Twenty even sliders take 10 pixels each, of which 9 are drawn. Slider 19 starts at 190, and
    // x 105 falls on slider 10.
    EXPECT_EQ (pack->getSlider (0)->getWidth(), 9);
    EXPECT_EQ (pack->getSlider (19)->getX(), 190);
    EXPECT_EQ (pack->getSliderIndexForMouseEvent (at ({ 105.0f, 50.0f }, 0, {})), 10);
}

TEST_F (SliderPackTest, ADoubleClickResetsTheSliderUnderItAndNothingPastTheEdges)
{
    data->setDefaultValue (1.0f);

    // In the reset column -1 stands for no slider and 10 for the whole pack. x 200 is the first
    // position past the editor, so it must not be held to slider 9; with shift the position does
    // not matter.
    const struct
    {
        float x;
        int mods;
        int reset;
    } cases[] = {
        { 195.0f, leftButton, 9 },
        { 5.0f, leftButton, 0 },
        { 200.0f, leftButton, -1 },
        { 250.0f, leftButton, -1 },
        { -1.0f, leftButton, -1 },
        { 250.0f, leftButton | Mods::shiftModifier, 10 },
    };

    for (const auto& c : cases)
    {
        setAll (0.5f);
        const juce::Point<float> p (c.x, 50.0f);
        pack->mouseDoubleClick (at (p, c.mods, p));

        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (data->getValue (i), (i == c.reset || c.reset == 10) ? 1.0f : 0.5f) << c.x << " slider " << i;
    }
}

TEST_F (FourSliderPackTest, ARightButtonLineSetsTheSlidersItCrossesAtTheirCentres)
{
    setAll (0.0f);

    // Sliders of 49 pixels at 0, 50, 100 and 150: the line from the bottom-left to the
    // top-right corner crosses their centres at (50 i + 24.5) / 200 of the height.
    const juce::Point<float> from (0.0f, 100.0f), to (200.0f, 0.0f);
    pack->mouseDown (at (from, Mods::rightButtonModifier, from));
    pack->mouseDrag (at (to, Mods::rightButtonModifier, from));
    pack->mouseUp (at (to, 0, from));

    const float expected[] = { 0.1225f, 0.3725f, 0.6225f, 0.8725f };

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (data->getValue (i), expected[i], 1.0e-5) << i;

    // One undo takes back all four values, so the line counts as a single step.
    undo.undo();
    EXPECT_EQ (values(), juce::Array<float> (0.0f, 0.0f, 0.0f, 0.0f));
}

TEST_F (SliderPackTest, TheReportedSliderFlashesOnceAndFadesInEightTicks)
{
    pack->displayedIndexChanged (data.get(), 3);
    EXPECT_FLOAT_EQ (pack->getFlashIntensity (3), 0.4f);

    // Each tick takes 0.4 / 8 = 0.05, so three ticks leave 0.25. The second report of the same
    // slider must not lift it back to 0.4.
    for (int i = 0; i < 3; ++i)
        pack->timerCallback();

    pack->displayedIndexChanged (data.get(), 3);
    EXPECT_NEAR (pack->getFlashIntensity (3), 0.25f, 1.0e-6);

    // Five more ticks make eight and bring the intensity to 0. The timer still runs then and stops
    // itself on the ninth.
    for (int i = 3; i < 8; ++i)
        pack->timerCallback();

    EXPECT_EQ (pack->getFlashIntensity (3), 0.0f);
    EXPECT_TRUE (pack->isTimerRunning());

    pack->timerCallback();
    EXPECT_FALSE (pack->isTimerRunning());

    // An index the pack does not have flashes nothing.
    pack->displayedIndexChanged (data.get(), 12);
    EXPECT_FALSE (pack->isTimerRunning());
}

TEST_F (SliderPackTest, AFlashCoversTheBarFromTheRangesZeroOrTheEdgeNearestToIt)
{
    // A value v lies at row 100 * (maximum - v) / (maximum - minimum). On -1..3 zero is at row 75,
    // so 3 covers 0 to 75, -1 covers 75 to 100, and 0 gives an empty bar. On -3..-1 the top edge
    // is nearest to zero, so -2 covers 0 to 50.
    const struct
    {
        double minimum, maximum;
        float value;
        int top, bottom;
    } cases[] = {
        { 0.0, 1.0, 0.5f, 50, 100 },
        { -1.0, 1.0, 0.5f, 25, 50 },
        { -1.0, 3.0, 3.0f, 0, 75 },
        { -1.0, 3.0, -1.0f, 75, 100 },
        { -1.0, 3.0, 0.0f, 75, 75 },
        { -3.0, -1.0, -2.0f, 0, 50 },
    };

    FlashRecorder laf;
    data->setFlashActive (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minimum) + ".." + juce::String (c.maximum) + " at " + juce::String (c.value));
        data->setRange (c.minimum, c.maximum, 0.0);
        // Setting the look again rebuilds the sliders with the range set just above; the values
        // follow once the range is in place.
        pack->setEditorLookAndFeel (&laf, false);
        setAll (c.value);
        // Drops the areas of the case before, which lie at the same x and would be found first.
        laf.areas.clear();
        pack->displayedIndexChanged (data.get(), 3);
        render (200, 100, [this] (juce::Graphics& g) { pack->paintEntireComponent (g, false); });

        // The fourth of ten sliders over 200 pixels.
        const auto* area = std::find_if (laf.areas.begin(), laf.areas.end(), [] (auto a) { return a.getX() == 60; });
        ASSERT_NE (area, laf.areas.end());
        EXPECT_EQ (area->getY(), c.top);
        EXPECT_EQ (area->getBottom(), c.bottom);
    }

    // The recorder is a local, but the editor lives on in the fixture until the test is torn down,
    // so it must let go of the recorder here.
    pack->setEditorLookAndFeel (nullptr, false);
}

TEST_F (SliderPackTest, TheValueTextHasAsManyDecimalsAsTheStepSize)
{
    // x 25 is slider 1 and y 50 is the middle, 0.5. A step of 0.001 shows three decimals; a step
    // of 1 shows none, and the middle reads as 1.
    const struct
    {
        double step;
        const char* text;
    } cases[] = { { 0.01, " #1: 0.50 " }, { 0.001, " #1: 0.500 " }, { 1.0, " #1: 1 " } };

    TextRecorder laf;

    for (const auto& c : cases)
    {
        data->setRange (0.0, 1.0, c.step);
        pack->setEditorLookAndFeel (&laf, false);

        const juce::Point<float> p (25.0f, 50.0f);
        pack->mouseDown (at (p, leftButton, p));
        // Painted before the release, because the text belongs to a drag in progress.
        render (200, 100, [this] (juce::Graphics& g) { pack->paintEntireComponent (g, false); });
        pack->mouseUp (at (p, 0, p));

        ASSERT_FALSE (laf.texts.isEmpty());
        EXPECT_EQ (laf.texts[laf.texts.size() - 1], c.text) << c.step;
    }

    pack->setEditorLookAndFeel (nullptr, false);
}

// A script's thread sets the pack's range with its step, its default and its flags again and again
// while the message thread rebuilds, paints and edits the editor: each slider made takes one whole
// range and step, and once the script is done the editor and the pack use its last setting.
TEST_F (SliderPackTest, SettingsTheScriptSetsWhileTheEditorPaintsAndEditsAreTakenWhole)
{
    TextRecorder laf;
    PackSettingsWriter script (*data);

    // Counts the sliders whose minimum, maximum and interval come from one and the same setting; a
    // slider built from parts of two settings is left out.
    const auto wholeSliders = [this] {
        int numWhole = 0;

        for (int i = 0; i < pack->getNumSliders(); ++i)
        {
            auto* s = pack->getSlider (i);
            numWhole += PackSettingsWriter::isOneSetting (s->getMinimum(), s->getMaximum(), s->getInterval()) ? 1 : 0;
        }

        return numWhole;
    };

    const juce::Point<float> p (25.0f, 50.0f);
    // A press, a paint and a release make the editor read the pack's range and flags, and write a
    // value, while the script's thread keeps changing them.
    const auto dragAndPaint = [&] {
        pack->mouseDown (at (p, leftButton, p));
        render (200, 100, [this] (juce::Graphics& g) { pack->paintEntireComponent (g, false); });
        pack->mouseUp (at (p, 0, p));
    };

    constexpr int numRounds = 150;
    int numTorn = 0;

    for (int n = 0; n < numRounds; ++n)
    {
        // A new look rebuilds every slider from the pack's setting.
        pack->setEditorLookAndFeel (&laf, false);
        // What is missing from the full count was torn between two settings. It is summed up and
        // checked once after the writer has stopped.
        numTorn += pack->getNumSliders() - wholeSliders();
        dragAndPaint();
        pack->mouseDoubleClick (at (p, leftButton, p));
        pack->timerCallback();
    }

    // From here on nothing else writes to the pack, so its state can be compared with the number
    // of the last setting.
    const int last = script.stop();
    EXPECT_EQ (numTorn, 0) << "sliders of two settings in " << numRounds << " rounds";
    ASSERT_GE (last, 0);
    PackSettingsWriter::expectSetting (*data, last);

    // The last rebuild in the loop may have used an earlier setting, so the sliders are built once
    // more before they are compared with the last one.
    pack->setEditorLookAndFeel (&laf, false);
    ASSERT_EQ (pack->getNumSliders(), 10);
    EXPECT_EQ (wholeSliders(), 10);
    EXPECT_EQ (pack->getSlider (1)->getMinimum(), (double) last);

    // A double click resets the slider under it to the last default; a drag shows its value as
    // text only with the overlay on.
    pack->mouseDoubleClick (at (p, leftButton, p));
    EXPECT_EQ (data->getValue (1), (float) last + 0.5f);

    laf.texts.clear();
    dragAndPaint();
    // An odd setting has the overlay off and must leave the list empty; an even one has it on and
    // must record a text.
    EXPECT_EQ (laf.texts.isEmpty(), (last & 1) != 0);

    pack->setEditorLookAndFeel (nullptr, false);
}

TEST (SliderPackLookTest, ABipolarBarGrowsFromTheMiddleAndADisabledOneIsFainter)
{
    SliderPack::SliderLookAndFeel laf;
    juce::Component parent;
    juce::Slider s;
    // A component counts as disabled when its parent is, so the cases below switch the parent and
    // the slider follows.
    parent.addAndMakeVisible (s);
    s.setSliderStyle (juce::Slider::LinearBarVertical);
    s.setRange (-1.0, 1.0, 0.0);
    s.setValue (0.5, juce::dontSendNotification);
    // With a transparent background and track, the alpha read from a pixel comes from the bar
    // alone.
    s.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    s.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    s.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);

    // 0.5 on -1..1 fills from a quarter of the height down to the middle (and one pixel more).
    // The gradient runs over the whole height: from alpha 255 x 0.4 = 102 to 255 x 0.3 = 77
    // while disabled, so the row at 35.5 has 102 - 25 x 0.355 = 93.1.
    const struct
    {
        bool enabled;
        int row;
        int alpha;
    } cases[] = {
        { true, 20, 0 },
        { true, 35, 255 },
        { true, 49, 255 },
        { true, 60, 0 },
        { false, 35, 93 },
        { false, 20, 0 },
        { false, 60, 0 },
    };

    for (const auto& c : cases)
    {
        parent.setEnabled (c.enabled);
        const auto image = render (10, 100, [&] (juce::Graphics& g) {
            // The slider positions are passed as 0, so a bar in the right place must come from the
            // slider's own value and range.
            laf.drawLinearSlider (g, 0, 0, 10, 100, 0.0f, 0.0f, 0.0f, juce::Slider::LinearBarVertical, s);
        });

        EXPECT_NEAR ((int) image.getPixelAt (5, c.row).getAlpha(), c.alpha, 2) << c.enabled << " row " << c.row;
    }
}

TEST (SliderPackLookTest, ABarStartsAtTheRangesZeroOrAtTheEdgeNearestToIt)
{
    SliderPack::SliderLookAndFeel laf;
    juce::Slider s;

    // Where the bar must be drawn and where not, as rows from the top (vertical bars of 100) or
    // columns from the left (horizontal bars over 98 pixels from 2).
    const struct
    {
        const char* name;
        juce::Slider::SliderStyle style;
        double minimum, maximum, value;
        std::vector<int> drawn, empty;
    } cases[] = {
        { "symmetric, above 0", juce::Slider::LinearBarVertical, -1.0, 1.0, 0.5, { 30, 45 }, { 20, 60 } },
        { "symmetric, at 0", juce::Slider::LinearBarVertical, -1.0, 1.0, 0.0, {}, { 30, 45, 55, 70 } },
        { "asymmetric, at 0", juce::Slider::LinearBarVertical, -1.0, 3.0, 0.0, {}, { 30, 45, 55, 70, 80, 90 } },
        { "asymmetric, at the minimum", juce::Slider::LinearBarVertical, -1.0, 3.0, -1.0, { 80, 95 }, { 30, 60, 70 } },
        { "asymmetric, at the maximum", juce::Slider::LinearBarVertical, -1.0, 3.0, 3.0, { 5, 40, 70 }, { 80, 95 } },
        { "asymmetric, above 0", juce::Slider::LinearBarVertical, -1.0, 3.0, 1.0, { 55, 70 }, { 40, 80 } },
        { "all above 0", juce::Slider::LinearBarVertical, 1.0, 3.0, 2.0, { 60, 95 }, { 40 } },
        { "all below 0", juce::Slider::LinearBarVertical, -3.0, -1.0, -2.0, { 5, 40 }, { 60, 95 } },
        { "horizontal, symmetric", juce::Slider::LinearHorizontal, -1.0, 1.0, 0.5, { 60, 70 }, { 40, 80 } },
        { "horizontal, asymmetric, at the minimum", juce::Slider::LinearHorizontal, -1.0, 3.0, -1.0, { 5, 20 }, { 40, 60 } },
        { "horizontal, asymmetric, at the maximum", juce::Slider::LinearHorizontal, -1.0, 3.0, 3.0, { 35, 60, 95 }, { 10, 20 } },
        { "horizontal, all below 0", juce::Slider::LinearHorizontal, -3.0, -1.0, -2.0, { 60, 95 }, { 10, 40 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool vertical = c.style == juce::Slider::LinearBarVertical;
        s.setSliderStyle (c.style);
        s.setRange (c.minimum, c.maximum, 0.0);
        s.setValue (c.value, juce::dontSendNotification);
        s.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
        s.setColour (juce::Slider::thumbColourId, juce::Colours::white);
        s.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);

        // The long side is always 100 pixels, so the numbers in the table are rows or columns of
        // the image as they stand.
        const auto width = vertical ? 10 : 100, height = vertical ? 100 : 10;
        const auto image = render (width, height, [&] (juce::Graphics& g) { laf.drawLinearSlider (g, 0, 0, width, height, 0.0f, 0.0f, 0.0f, c.style, s); });

        // The other styles draw on a dark ground: the bar is the lighter grey.
        const auto isDrawn = [&] (int p) {
            const auto pixel = vertical ? image.getPixelAt (5, p) : image.getPixelAt (p, 5);
            return vertical ? pixel.getAlpha() > 128 : pixel.getBrightness() > 0.35f;
        };

        for (const auto p : c.drawn)
            EXPECT_TRUE (isDrawn (p)) << "at " << p;

        for (const auto p : c.empty)
            EXPECT_FALSE (isDrawn (p)) << "at " << p;
    }
}

TEST (SliderPackLookTest, AFlashFillsItsAreaWithWhiteAtItsIntensity)
{
    SliderPack pack;
    SliderPack::SliderLookAndFeel laf;

    // 0.4 x 255 = 102; intensities outside 0..1 are held at the ends.
    const struct
    {
        float intensity;
        int alpha;
    } cases[] = { { 0.4f, 102 }, { 1.5f, 255 }, { -0.2f, 0 } };

    for (const auto& c : cases)
    {
        const auto image = render (20, 20, [&] (juce::Graphics& g) { laf.drawSliderPackFlashOverlay (g, pack, 0, { 2, 2, 10, 10 }, c.intensity); });
        EXPECT_EQ ((int) image.getPixelAt (5, 5).getAlpha(), c.alpha) << c.intensity;
        // The area runs from 2 to 12 in both directions, so this pixel lies outside it and must
        // stay untouched.
        EXPECT_EQ ((int) image.getPixelAt (15, 15).getAlpha(), 0) << c.intensity;
    }
}

TEST (SliderPackSwitchTest, AnEditorSwitchedAwayFromAPackAnotherThreadLetsGoLeavesItWhole)
{
    // The editor is pointed at another pack as a script's builder lets go of the shown one, so
    // either of them may end the shown pack's last hold.
    SliderPackData::Ptr next = new SliderPackData();

    // Which thread lets go last differs from run to run, so the switch is repeated to meet both
    // orders.
    for (int i = 0; i < 64; ++i)
    {
        SliderPackData::Ptr shown = new SliderPackData();
        SliderPack editor (shown.get());
        // The builder spins on this flag, so its start-up time is over or under way before the
        // switch and the two releases fall close together.
        std::atomic<bool> go { false };
        std::thread builder ([&] {
            while (! go.load())
                std::this_thread::yield();

            shown = nullptr;
        });

        go = true;
        editor.setSliderPack (next.get());
        // The builder uses the round's locals by reference, so it has to end before they go out of
        // scope.
        builder.join();
        ASSERT_EQ (editor.getData(), next.get());
    }
}
} // namespace norvo::test
