/*
 * Draws panel parts (keyboard keys, peak meters, filter handles, a MIDI drop area, wavetable
 * outlines and filter graphs) into images and compares chosen pixels with expected colours. Most
 * tests give runCases a table of cases; it passes each draw function to render and hands the image
 * to expectPixels. Cases in one test often share a component, so the draw functions set its size,
 * colour or style themselves, at the moment of drawing. The peak meter test for odd input compares
 * two whole images instead, and the last test also checks which look an editor from the registry
 * carries.
 */
#include "engine/data/EditorRegistry.h"
#include "engine/data/FilterDataObject.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/dataeditors/FilterGraphLookAndFeel.h"
#include "ui/toolkit/panels/CustomKeyboardLookAndFeel.h"
#include "ui/toolkit/panels/FilterDragOverlay.h"
#include "ui/toolkit/panels/MatrixPeakMeterLookAndFeel.h"
#include "ui/toolkit/panels/MidiFileDragAndDropper.h"
#include "ui/toolkit/panels/PanelColourIds.h"
#include "ui/toolkit/panels/WaterfallComponent.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace norvo::test
{
namespace
{
// The tolerance is the largest difference allowed in each channel, alpha included: 0x7d000000 with
// 12 accepts an alpha from 113 to 137. Left at 0, the channels must match exactly.
struct Pixel
{
    int x, y;
    juce::uint32 argb;
    int tolerance = 0;
};

// The expectations do not stop the test, so one run reports each wrong pixel of the list.
void expectPixels (const juce::Image& image, std::initializer_list<Pixel> pixels)
{
    for (const auto& p : pixels)
    {
        // JUCE returns transparent black for coordinates outside the image, so a mistyped position
        // would pass as "nothing drawn" where alpha 0 is expected.
        const auto actual = image.getPixelAt (p.x, p.y);
        const juce::Colour expected (p.argb);
        SCOPED_TRACE ("pixel " + std::to_string (p.x) + ", " + std::to_string (p.y) + ": "
                      + actual.toDisplayString (true).toStdString());
        EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), p.tolerance);

        // A fully transparent pixel has no meaningful colour, so an expected alpha of 0 checks
        // that nothing was drawn there and skips the other channels.
        if (expected.getAlpha() != 0)
        {
            EXPECT_NEAR (actual.getRed(), expected.getRed(), p.tolerance);
            EXPECT_NEAR (actual.getGreen(), expected.getGreen(), p.tolerance);
            EXPECT_NEAR (actual.getBlue(), expected.getBlue(), p.tolerance);
        }
    }
}

// The pixel list refers to an array that lives as long as the braces it was written in, here until
// runCases returns. A Case must not be kept beyond that call.
struct Case
{
    const char* name;
    int width, height;
    std::function<void (juce::Graphics&)> draw;
    std::initializer_list<Pixel> pixels;
};

void runCases (std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectPixels (render (c.width, c.height, c.draw), c.pixels);
    }
}

// Sets the inherited hover flag directly, so that the hovered look can be drawn without a real
// drag. Red background and green frame cannot be mistaken for each other.
struct TestDropper : public MidiFileDragAndDropper
{
    explicit TestDropper (bool isHovering)
    {
        hover = isHovering;
        setSize (100, 40);
        setColour (PanelColourIds::bgColour, juce::Colours::red);
        setColour (PanelColourIds::itemColour3, juce::Colour (0xff00ff00));
    }
};

juce::Path horizontalLine (float y)
{
    juce::Path p;
    p.startNewSubPath (0.0f, y);
    p.lineTo (100.0f, y);
    return p;
}
} // namespace

TEST (PanelDrawingInterfacesTest, KeyboardKeysDrawInTheirStyleAndColours)
{
    juce::Component keyboard;
    // Note 60 alone gets a key colour, so notes 61 and 62 show what is drawn without one.
    CustomKeyboardState state;
    state.setColourForSingleKey (60, juce::Colours::blue);

    CustomKeyboardLookAndFeelBase shaded;
    CustomKeyboardLookAndFeelBase flat;
    flat.useFlatStyle = true;
    flat.activityColour = juce::Colours::yellow;

    // The pixels at x 0 and 99 probe the shaded edges, and x 8 shows that the shade has ended by
    // there. Expected zeros in the key cases mark places the key leaves unpainted, such as the
    // bottom left corner of the shaded black key.
    runCases ({
        { "the shaded background darkens the edges only", 100, 40, [&] (juce::Graphics& g) { shaded.drawKeyboardBackground (g, keyboard, 100, 40); }, { { 0, 20, 0x7d000000, 12 }, { 99, 20, 0x7d000000, 12 }, { 8, 20, 0x00000000 }, { 50, 20, 0x00000000 } } },
        { "the flat background draws nothing", 100, 40, [&] (juce::Graphics& g) { flat.drawKeyboardBackground (g, keyboard, 100, 40); }, { { 0, 20, 0x00000000 }, { 99, 20, 0x00000000 } } },
        { "a flat white key in its colour inside an outline", 20, 60, [&] (juce::Graphics& g) { flat.drawWhiteNote (&state, keyboard, 62, g, 0, 0, 20, 60, false, false); }, { { 10, 30, 0xff646464 }, { 0, 30, 0x00000000 }, { 10, 2, 0x00000000 } } },
        { "a pressed flat white key takes the activity colour", 20, 60, [&] (juce::Graphics& g) { flat.drawWhiteNote (&state, keyboard, 62, g, 0, 0, 20, 60, true, false); }, { { 10, 30, 0xffffff00 } } },
        { "a flat black key in its colour", 12, 40, [&] (juce::Graphics& g) { flat.drawBlackNote (&state, keyboard, 61, g, 0, 0, 12, 40, false, false); }, { { 6, 20, 0xff8b0000 } } },
        { "a shaded white key takes the key colour of its note", 20, 60, [&] (juce::Graphics& g) { shaded.drawWhiteNote (&state, keyboard, 60, g, 0, 0, 20, 60, false, false); }, { { 10, 30, 0xff0000ff } } },
        { "a shaded black key without a key colour is dark", 12, 40, [&] (juce::Graphics& g) { shaded.drawBlackNote (&state, keyboard, 61, g, 0, 0, 12, 40, false, false); }, { { 6, 10, 0xff3a3a3a, 2 }, { 0, 39, 0x00000000 } } },
    });
}

TEST (PanelDrawingInterfacesTest, PeakMetersDrawBarsSegmentsAndHeldMaxima)
{
    // The colour ids, as the expected pixels show them: 0 is the ground in gaps and padding, 1 the
    // unlit part, 2 the level and 3 the held maximum.
    juce::Component meter;
    meter.setColour (0, juce::Colours::black);
    meter.setColour (1, juce::Colours::red);
    meter.setColour (2, juce::Colours::green);
    meter.setColour (3, juce::Colours::blue);
    MatrixPeakMeterLookAndFeelMethods methods;

    const float half[] = { 0.5f };
    const float threeQuarters[] = { 0.75f };

    const auto drawMeter = [&] (int w, int h, const float* maxPeaks, float segment, float padding) {
        // The values are copied because the outer function's parameters are gone when the drawing
        // runs; meter, methods and half live until the end of the test.
        return [&meter, &methods, w, h, maxPeaks, segment, padding, &half] (juce::Graphics& g) {
            // Sized while drawing, not while the table is built: all drawMeter calls run before
            // the first case is drawn, so the shared meter would otherwise keep the last size, 4
            // by 12, for every case.
            meter.setSize (w, h);
            // The taller side decides the direction: 20 by 100 is drawn vertically, 100 by 20
            // horizontally. Null maxima draw no held mark.
            methods.drawMatrixPeakMeter (g, half, maxPeaks, 1, h > w, segment, padding, meter);
        };
    };

    // At 0.5 of 100 pixels the vertical level fills rows 50 to 99, and the maximum at 0.75 starts
    // at row 100 - 75 = 25. In the segment case rows 8 to 10 are lit, row 7 is a gap and rows 4 to
    // 6 are unlit.
    runCases ({
        // Level from the bottom up, the held maximum 2 pixels high at three quarters.
        { "a continuous vertical bar", 20, 100, drawMeter (20, 100, threeQuarters, 0.0f, 0.0f), { { 10, 99, 0xff008000 }, { 10, 51, 0xff008000 }, { 10, 40, 0xffff0000 }, { 10, 25, 0xff0000ff }, { 10, 26, 0xff0000ff }, { 10, 24, 0xffff0000 } } },
        { "a continuous horizontal bar without maxima", 100, 20, drawMeter (100, 20, nullptr, 0.0f, 0.0f), { { 0, 10, 0xff008000 }, { 49, 10, 0xff008000 }, { 50, 10, 0xffff0000 }, { 99, 10, 0xffff0000 } } },
        // A 10-pixel strip of 3-pixel segments with padding 1: 2.5 rounds to 2 segments, the lowest lit.
        { "segments from the bottom", 4, 12, drawMeter (4, 12, nullptr, 3.0f, 1.0f), { { 1, 10, 0xff008000 }, { 1, 8, 0xff008000 }, { 1, 7, 0xff000000 }, { 1, 5, 0xffff0000 }, { 1, 4, 0xffff0000 }, { 1, 2, 0xff000000 }, { 0, 10, 0xff000000 } } },
    });
}

// A padding below zero would widen the meter past its bounds and shrink each segment's step
// towards nothing, so that a strip of 24 pixels held millions of segments: it draws as no padding.
// Peaks beyond 0 to 1, or none at all, draw as the nearest end.
TEST (PanelDrawingInterfacesTest, PeakMetersDrawPaddingBelowZeroAsNoneAndPeaksWithinTheStrip)
{
    juce::Component meter;
    meter.setSize (8, 24);
    meter.setColour (0, juce::Colours::black);
    meter.setColour (1, juce::Colours::red);
    meter.setColour (2, juce::Colours::green);
    meter.setColour (3, juce::Colours::blue);
    MatrixPeakMeterLookAndFeelMethods methods;

    struct Look
    {
        float segment, padding, peak, maxPeak;
    };

    // Both channels get the same peak and maximum, so the two strips show the same levels.
    const auto draw = [&] (const Look& l) {
        return render (8, 24, [&] (juce::Graphics& g) {
            const float peaks[] = { l.peak, l.peak };
            const float maxPeaks[] = { l.maxPeak, l.maxPeak };
            methods.drawMatrixPeakMeter (g, peaks, maxPeaks, 2, true, l.segment, l.padding, meter);
        });
    };

    // Walks the size of the first image, so both must be equally large; here each is 8 by 24.
    const auto countDifferences = [] (const juce::Image& a, const juce::Image& b) {
        int n = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return n;
    };

    constexpr auto inf = std::numeric_limits<float>::infinity();
    // Comparisons with NaN are false, so a plain "below zero" test does not catch it; it needs
    // rows of its own.
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    // Each row pairs an odd look with the ordinary one it must equal. With padding -2.99999 a
    // 3-pixel segment would advance by about 0.00001 pixels, and with -3 not at all.
    const struct
    {
        const char* name;
        Look drawn, expected;
    } cases[] = {
        { "segments, padding -1", { 3.0f, -1.0f, 0.5f, 0.75f }, { 3.0f, 0.0f, 0.5f, 0.75f } },
        { "segments, padding just above minus the segment", { 3.0f, -2.99999f, 0.5f, 0.75f }, { 3.0f, 0.0f, 0.5f, 0.75f } },
        { "segments, padding minus the segment", { 3.0f, -3.0f, 0.5f, 0.75f }, { 3.0f, 0.0f, 0.5f, 0.75f } },
        { "segments, padding -1e30", { 3.0f, -1.0e30f, 0.5f, 0.75f }, { 3.0f, 0.0f, 0.5f, 0.75f } },
        { "segments, padding -inf", { 3.0f, -inf, 0.5f, 0.75f }, { 3.0f, 0.0f, 0.5f, 0.75f } },
        { "segments, padding NaN", { 3.0f, nan, 0.5f, 0.75f }, { 3.0f, 0.0f, 0.5f, 0.75f } },
        { "a bar, padding -1", { 0.0f, -1.0f, 0.5f, 0.75f }, { 0.0f, 0.0f, 0.5f, 0.75f } },
        { "segments, infinite peaks", { 3.0f, 1.0f, inf, inf }, { 3.0f, 1.0f, 1.0f, 1.0f } },
        { "segments, peaks of NaN", { 3.0f, 1.0f, nan, nan }, { 3.0f, 1.0f, 0.0f, 0.0f } },
        { "segments, peaks below zero", { 3.0f, 1.0f, -1.0f, -1.0e30f }, { 3.0f, 1.0f, 0.0f, 0.0f } },
        { "a bar, infinite peaks", { 0.0f, 1.0f, inf, inf }, { 0.0f, 1.0f, 1.0f, 1.0f } },
        { "a bar, peaks of NaN", { 0.0f, 1.0f, nan, nan }, { 0.0f, 1.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Zero differences means that all 192 pixels match exactly.
        EXPECT_EQ (countDifferences (draw (c.drawn), draw (c.expected)), 0);
    }

    // The reference itself: two strips of eight segments, the lower four lit.
    const auto plain = draw ({ 3.0f, 0.0f, 0.5f, 0.75f });
    // Two images that were both blank would also be equal, so the reference is checked against
    // fixed colours. 24 / 3 gives 8 segments, of which 0.5 lights 4: rows 12 to 23. x 1 lies in
    // the first strip, x 6 in the second.
    EXPECT_EQ (plain.getPixelAt (1, 19), juce::Colours::green);
    EXPECT_EQ (plain.getPixelAt (6, 13), juce::Colours::green);
    EXPECT_EQ (plain.getPixelAt (6, 10), juce::Colours::red);
    // 0.75 of 8 is 6: above six segments, which end at row 6, the held maximum takes the seventh,
    // rows 3 to 5.
    EXPECT_EQ (plain.getPixelAt (1, 4), juce::Colours::blue);
}

TEST (PanelDrawingInterfacesTest, FilterHandlesStandOutAgainstTheirColour)
{
    FilterDragOverlay overlay;
    FilterDragOverlay::LookAndFeelMethods methods;
    const juce::Rectangle<float> bounds (0.0f, 0.0f, 60.0f, 40.0f);

    const auto drawHandle = [&] (juce::Colour c, bool enabled) {
        return [&overlay, &methods, bounds, c, enabled] (juce::Graphics& g) {
            // The overlay is shared by the cases, so the colour is set just before drawing; set
            // while the table is built, the last handle's colour would apply to all.
            overlay.setColour (FilterDragOverlay::handleColourId, c);
            FilterDragOverlay::HandleState state;
            state.selected = true;
            // The disabled state shows in the outline at x 5, whose alpha falls from 255 to 0x4c,
            // 76, about 30 percent.
            state.enabled = enabled;
            methods.drawFilterDragHandle (g, overlay, 3, bounds, state);
        };
    };

    // The 2-pixel outline of a selected handle covers x 5 and 6; the box starts at 6.
    runCases ({
        { "a light handle: dark box, opaque outline", 60, 40, drawHandle (juce::Colours::white, true), { { 12, 20, 0x4c000000, 1 }, { 5, 20, 0xffffffff }, { 2, 20, 0x00000000 } } },
        { "a dark handle: light box", 60, 40, drawHandle (juce::Colours::black, true), { { 12, 20, 0x4cffffff, 1 } } },
        { "a disabled band's outline is faint", 60, 40, drawHandle (juce::Colours::white, false), { { 5, 20, 0x4cffffff, 1 } } },
    });
}

TEST (PanelDrawingInterfacesTest, MidiDroppersFrameTheAreaOnlyWhileHovered)
{
    MidiFileDragAndDropper::LookAndFeelMethods methods;
    TestDropper idle (false), hovered (true);
    const juce::Rectangle<float> area (0.0f, 0.0f, 100.0f, 40.0f);

    // The frame covers rows 0 to 2, so row 2 is green and row 3 is background again.
    runCases ({
        { "idle: the background", 100, 40, [&] (juce::Graphics& g) { methods.drawMidiDropper (g, area, "x", idle); }, { { 1, 20, 0xffff0000 }, { 50, 2, 0xffff0000 } } },
        { "hovered: a 3-pixel frame", 100, 40, [&] (juce::Graphics& g) { methods.drawMidiDropper (g, area, "x", hovered); }, { { 1, 20, 0xff00ff00 }, { 50, 2, 0xff00ff00 }, { 50, 3, 0xffff0000 } } },
    });

    // A plain dropper, since TestDropper overrides the very colour and hover state whose defaults
    // are checked here.
    const MidiFileDragAndDropper fresh;
    EXPECT_EQ (fresh.findColour (PanelColourIds::bgColour), juce::Colour (0x11000000));
    EXPECT_FALSE (fresh.isHovered());
    EXPECT_FALSE (fresh.isDraggingExternally());
    EXPECT_EQ (fresh.getCurrentSequence(), nullptr);
}

TEST (PanelDrawingInterfacesTest, WaterfallOutlinesFadeAwayFromThePlayingTable)
{
    WaterfallComponent waterfall;
    waterfall.setSize (100, 20);
    WaterfallComponent::LookAndFeelMethods methods;

    const auto drawTable = [&] (int index, int current) {
        return [&waterfall, &methods, index, current] (juce::Graphics& g) {
            // The line runs through the centre of pixel row 10. Two pixels thick, it covers 9.5 to
            // 11.5, which fills row 10 and half of row 9, hence the alpha 0x80 there; the thinner
            // line of a table that is not playing leaves row 9 empty.
            methods.drawWavetablePath (g, waterfall, horizontalLine (10.5f), index, false, current, 10);
        };
    };

    // 0.988^2 * max (0.5 * 0.8^8, 0.08) of 255 is 21.
    runCases ({
        { "the background with its faint frame", 100, 20, [&] (juce::Graphics& g) { methods.drawWavetableBackground (g, waterfall, false); }, { { 50, 10, 0xff222222 }, { 0, 10, 0xff2d2d2d, 1 } } },
        { "the playing table opaque and 2 pixels thick", 100, 20, drawTable (3, 3), { { 50, 10, 0xffffffff }, { 50, 9, 0x80ffffff, 2 }, { 50, 13, 0x00000000 } } },
        { "an even table near the playing one", 100, 20, drawTable (2, 0), { { 50, 10, 0x15ffffff, 1 }, { 50, 9, 0x00000000 } } },
        { "an odd table is left out", 100, 20, drawTable (1, 0), { { 50, 10, 0x00000000 } } },
    });

    // The empty text is there, at a tenth of the text colour's alpha.
    const auto full = render (100, 20, [&] (juce::Graphics& g) { methods.drawWavetableBackground (g, waterfall, false); });
    const auto empty = render (100, 20, [&] (juce::Graphics& g) { methods.drawWavetableBackground (g, waterfall, true); });
    // Starts at 0 and takes signed differences of the green channel, so it finds how much the text
    // brightens the background at most.
    int largestDifference = 0;

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            largestDifference = juce::jmax (largestDifference, (int) empty.getPixelAt (x, y).getGreen() - (int) full.getPixelAt (x, y).getGreen());

    // More than 3 proves that text was drawn; the upper limit of 12 proves that it stayed faint.
    EXPECT_GT (largestDifference, 3);
    EXPECT_LE (largestDifference, 12);
}

TEST (PanelDrawingInterfacesTest, FilterGraphsFromTheRegistryDrawWithTheInterfaceLook)
{
    // Must come before createEditor, which looks the editor up in the registry.
    registerDataEditors();
    // Declared before the editor, so this reference to the data is released after the editor is
    // destroyed.
    FilterDataObject::Ptr data (new FilterDataObject());
    auto editor = EditorRegistry::createEditor (data.get());
    auto* graph = dynamic_cast<FilterGraph*> (editor.get());
    // Stops the test here if the registry gave no editor or another kind, as graph is dereferenced
    // below. The editor keeps ownership of it.
    ASSERT_NE (graph, nullptr);

    auto* look = editor->getEditorLookAndFeel();
    EXPECT_NE (dynamic_cast<GlobalNorvoLookAndFeel*> (look), nullptr);
    EXPECT_NE (dynamic_cast<FilterGraph::LookAndFeelMethods*> (look), nullptr);
    // The look the editor reports must also be the one the component really draws with.
    EXPECT_EQ (&graph->getLookAndFeel(), look);

    graph->setSize (100, 100);
    graph->setShowLines (false);
    // Red appears in the flat panel; the shaded one draws its own greys in spite of it.
    graph->setColour (FilterGraph::bgColour, juce::Colours::red);

    const auto paintGraph = [graph] (juce::Graphics& g) { graph->paint (g); };
    const auto paintFlat = [graph] (juce::Graphics& g) {
        // Switched on for this one paint and off again, so that the shared graph stays shaded for
        // other cases, whatever their order.
        graph->setUseFlatDesign (true);
        graph->paint (g);
        graph->setUseFlatDesign (false);
    };

    // From 0x44 to 0x22 is 34 steps over 100 rows, about a third per row, so one row in from
    // either end stays within the tolerance of 2.
    runCases ({
        { "the shaded panel from 0x444444 down to 0x222222", 100, 100, paintGraph, { { 50, 1, 0xff444444, 2 }, { 50, 98, 0xff222222, 2 } } },
        { "the flat panel in the graph's background colour", 100, 100, paintFlat, { { 50, 1, 0xffff0000 } } },
    });

    // Without a look of its own the graph draws the same panel.
    FilterGraph bare;
    bare.setSize (100, 100);
    bare.setShowLines (false);
    // Confirms that there is no editor look, so the panel checked next comes from the graph's own
    // fallback.
    EXPECT_EQ (bare.getEditorLookAndFeel(), nullptr);
    expectPixels (render (100, 100, [&] (juce::Graphics& g) { bare.paint (g); }), { { 50, 1, 0xff444444, 2 } });
}
} // namespace norvo::test
