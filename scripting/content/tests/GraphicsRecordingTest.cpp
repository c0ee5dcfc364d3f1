/*
 * Runs paint routines and checks the list of draw actions they record, mostly without drawing a
 * pixel. A call on the graphics object adds actions to a list, layers collect theirs as children,
 * and a call with unusable data adds nothing or a harmless substitute and reports an error. Some
 * tests go through a panel's paint routine, others drive a graphics object with a test parent that
 * supplies the images. Indices into the list follow the order of the calls, less those that record
 * nothing. Two tests also draw a recorded action into an image.
 */
#include "scripting/content/graphics/ScriptedPostDrawActions.h"
#include "scripting/content/tests/GraphicsTestSupport.h"

#include <cmath>

namespace norvo::test
{
namespace
{
namespace SDA = ScriptedDrawActions;
using GraphicsRecordingTest = GraphicsTest;

// Counts the console entries that contain the text, so a test can tell a message shown once from
// one repeated at the next repaint. An entry counts once however often the text occurs in it.
int countConsoleLines (MainController& mc, const juce::String& text)
{
    int n = 0;

    for (const auto& m : mc.getConsoleHandler().getHistory())
        n += m.text.contains (text) ? 1 : 0;

    return n;
}
} // namespace

TEST_F (GraphicsRecordingTest, LinesTakeTheirXCoordinatesFirstAndColoursComeFromIntegersOrTexts)
{
    // The line's arguments are x1, x2, y1, y2 and the thickness, so 0, 100, 0, 50 runs from (0, 0)
    // to (100, 50).
    const auto list = record ("g.drawLine(0, 100, 0, 50, 2);\n"
                              "g.setColour(1 / 3);\n"
                              "g.setColour(\"0xFF00FF00\");\n"
                              "g.setColour(\"255\");\n"
                              "g.setColour(0xFF112233);\n");
    ASSERT_EQ (list.size(), 5u);

    auto* line = actionAt<SDA::drawLine> (list, 0);
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->start, juce::Point<float> (0.0f, 0.0f));
    EXPECT_EQ (line->end, juce::Point<float> (100.0f, 50.0f));
    EXPECT_EQ (line->thickness, 2.0f);

    // The fraction 1 / 3 gives 0, which is transparent black. Text is read as hexadecimal with the
    // 0x prefix and as decimal without it, so "255" is 0x000000FF, a blue with alpha 0.
    const juce::uint32 expected[] = { 0x00000000, 0xFF00FF00, 0x000000FF, 0xFF112233 };

    for (size_t i = 0; i < 4; ++i)
    {
        // The line is action 0, so the colours start at 1.
        auto* c = actionAt<SDA::setColour> (list, i + 1);
        ASSERT_NE (c, nullptr) << i;
        EXPECT_EQ (c->colour.getARGB(), expected[i]) << i;
    }
}

TEST_F (GraphicsRecordingTest, ABadAreaIsReportedOnceWithItsCallAndTheRoutineGoesOn)
{
    // Four of the five calls carry bad data. The good rectangle among them shows that the routine
    // goes on after an error.
    auto& p = init ("P.setPaintRoutine(function(g) {\n"
                    "    g.fillRect([1, 2, 3]);\n"
                    "    g.fillRect([1, 2, 3, 4]);\n"
                    "    g.setGradientFill(5);\n"
                    "    g.setGradientFill([1, 2, 3, 4, 5]);\n"
                    "    g.drawAlignedText(\"x\", [0, 0, 10, 10], \"Centred\");\n"
                    "});\n");
    paint (p);
    auto* view = panel (p);
    ASSERT_NE (view, nullptr);
    // The second repaint runs the same faulty calls again, which the count of one console line per
    // message depends on.
    paint (p);

    const auto list = actions (*view);
    // The list is that of the latest repaint: two rectangles and one text, not twice as many after
    // two repaints.
    ASSERT_EQ (list.size(), 3u) << "the gradients record nothing";
    ASSERT_NE (actionAt<SDA::fillRect> (list, 0), nullptr);
    EXPECT_EQ (actionAt<SDA::fillRect> (list, 0)->area, juce::Rectangle<float>()) << "the bad area is the empty one";
    EXPECT_EQ (actionAt<SDA::fillRect> (list, 1)->area, juce::Rectangle<float> (1, 2, 3, 4));
    ASSERT_NE (actionAt<SDA::drawText> (list, 2), nullptr);
    // The unknown name still draws, centred with the flags 4 + 32 = 36.
    EXPECT_EQ (actionAt<SDA::drawText> (list, 2)->justification.getFlags(), 36);

    for (const auto* text : { "P: g.fillRect(): Rectangle array needs 4 elements", "P: g.setGradientFill(): Gradient Data is not sufficient",
                              "P: g.setGradientFill(): Gradient Data needs at least 6 elements",
                              "P: g.drawAlignedText(): Justification not found: Centred" })
    {
        EXPECT_TRUE (consoleShows (text)) << text;
        EXPECT_EQ (countConsoleLines (mc, text), 1) << "two repaints report it once: " << text;
    }
}

TEST_F (GraphicsRecordingTest, AnImageNoLoadedImageHasRecordsThePlaceholderAndAZeroWidthAreaNothing)
{
    init ("");
    // The graphics object receives this parent's address. Declared first, the parent is destroyed
    // after the pointer to the object below.
    TestGraphicsParent parent;
    parent.images["strip"] = juce::Image (juce::Image::ARGB, 100, 400, true);
    ScriptingObjects::GraphicsObject::Ptr g = new ScriptingObjects::GraphicsObject (processor, &parent);

    run (*g, { "h.drawImage(\"nope\", [1, 2, 30, 40], 0, 0)" });
    auto list = actions (*g);
    // The placeholder is made of ordinary actions: a grey fill, a black frame one unit thick and a
    // bold "XXX" in the centre, with a colour or font set before each.
    ASSERT_EQ (list.size(), 6u);
    EXPECT_EQ (actionAt<SDA::setColour> (list, 0)->colour.getARGB(), 0xff808080u);
    EXPECT_EQ (actionAt<SDA::fillRect> (list, 1)->area, juce::Rectangle<float> (1, 2, 30, 40));
    EXPECT_EQ (actionAt<SDA::setColour> (list, 2)->colour.getARGB(), 0xff000000u);
    EXPECT_EQ (actionAt<SDA::drawRect> (list, 3)->thickness, 1.0f);
    EXPECT_EQ (actionAt<SDA::setFont> (list, 4)->font.getHeight(), 14.0f);
    EXPECT_TRUE (actionAt<SDA::setFont> (list, 4)->font.isBold());
    EXPECT_EQ (actionAt<SDA::drawText> (list, 5)->text, "XXX");
    EXPECT_EQ (actionAt<SDA::drawText> (list, 5)->justification.getFlags(), 36);
    EXPECT_TRUE (g->getReportedErrors().contains ("TestParent: g.drawImage(): Image nope not found"));

    run (*g, { "h.drawImage(\"strip\", [0, 0, 0, 100], 0, 0)" });
    // An area without width allows no scale. The empty list also shows that a run replaces the
    // actions of the run before.
    EXPECT_TRUE (actions (*g).empty());

    run (*g, { "h.drawImage(\"strip\", [0, 0, 50, 100], 0, 200)" });
    list = actions (*g);
    ASSERT_NE (actionAt<SDA::drawImage> (list, 0), nullptr);
    // The scale is the image's width over the area's: 100 / 50 = 2. The offset of 200 is kept as
    // given and not multiplied by it.
    EXPECT_EQ (actionAt<SDA::drawImage> (list, 0)->scale, 2.0f);
    EXPECT_EQ (actionAt<SDA::drawImage> (list, 0)->yOffset, 200);
}

// An offset is a coordinate as the readers take it: what no float holds is 0, the rest is held
// within the drawn range.
TEST_F (GraphicsRecordingTest, AnImageOffsetOrAreaBeyondTheDrawnRangeIsHeldWithinIt)
{
    init ("");
    TestGraphicsParent parent;
    parent.images["strip"] = juce::Image (juce::Image::ARGB, 100, 400, true);
    ScriptingObjects::GraphicsObject::Ptr g = new ScriptingObjects::GraphicsObject (processor, &parent);

    // The offsets are script expressions, so they pass through the engine's own number parsing.
    // The values 1e308 and -1e39 exceed a float and become 0, as infinity and NaN do. 2147483648
    // overflows an int but fits a float, so it is held at 2^20 = 1048576. The last case aims at
    // the scale: a width of 1e-30 makes it 100 / 1e-30 = 1e32.
    const struct
    {
        const char* area;
        const char* offset;
        int yOffset;
    } cases[] = {
        { "[0, 0, 50, 100]", "200", 200 },
        { "[0, 0, 50, 100]", "\"12\"", 12 },
        { "[0, 0, 50, 100]", "-0.0", 0 },
        { "[0, 0, 50, 100]", "-1e308", 0 },
        { "[0, 0, 50, 100]", "1e308", 0 },
        { "[0, 0, 50, 100]", "-1e39", 0 },
        { "[0, 0, 50, 100]", "2147483648", 1048576 },
        { "[0, 0, 50, 100]", "-2147483649", -1048576 },
        { "[0, 0, 50, 100]", "9007199254740993", 1048576 },
        { "[0, 0, 50, 100]", "Math.pow(10, 400)", 0 },
        { "[0, 0, 50, 100]", "Math.sqrt(-1)", 0 },
        { "[0, 0, 50, 100]", "\"1e308\"", 0 },
        { "[0, 0, 1e-30, 1000000]", "0", 0 },
    };

    for (const auto& c : cases)
    {
        run (*g, { juce::String ("h.drawImage(\"strip\", ") + c.area + ", 0, " + c.offset + ")" });
        const auto list = actions (*g);
        auto* drawn = actionAt<SDA::drawImage> (list, 0);
        ASSERT_NE (drawn, nullptr) << c.offset;
        EXPECT_EQ (drawn->yOffset, c.yOffset) << c.offset;

        // Drawing has no expected pixels here. It runs the recorded scale and offset through the
        // real drawing code, which must cope with the extreme values.
        juce::Image target (juce::Image::ARGB, 64, 64, true);
        juce::Graphics canvas (target);
        drawn->draw (canvas);
    }
}

TEST_F (GraphicsRecordingTest, GradientsNeedSixElementsAndFurtherPairsAddStops)
{
    // The elements are a colour with its x and y, a second such group, the radial flag, and then
    // pairs of a colour and its position. The three calls have six, eight and nine elements.
    const auto list = record ("g.setGradientFill([0xFFFF0000, 0, 0, 0xFF0000FF, 100, 0]);\n"
                              "g.setGradientFill([0xFFFF0000, 0, 0, 0xFF0000FF, 100, 0, true, 0xFF00FF00]);\n"
                              "g.setGradientFill([0xFFFF0000, 0, 0, 0xFF0000FF, 100, 0, false, 0xFF00FF00, 0.25]);\n");
    ASSERT_EQ (list.size(), 3u);

    const auto& linear = actionAt<SDA::setGradientFill> (list, 0)->gradient;
    EXPECT_FALSE (linear.isRadial);
    EXPECT_EQ (linear.getNumColours(), 2);
    EXPECT_EQ (linear.point2, juce::Point<float> (100.0f, 0.0f));

    const auto& eight = actionAt<SDA::setGradientFill> (list, 1)->gradient;
    EXPECT_TRUE (eight.isRadial);
    // The eighth element is a colour without a position, which is taken as 0. JUCE replaces the
    // first colour when a stop is added at 0, so the number stays at two and red becomes green.
    ASSERT_EQ (eight.getNumColours(), 2);
    EXPECT_EQ (eight.getColourPosition (0), 0.0);
    EXPECT_EQ (eight.getColour (0).getARGB(), 0xFF00FF00u) << "the eighth colour is the stop at 0";

    const auto& nine = actionAt<SDA::setGradientFill> (list, 2)->gradient;
    // Here the position is given, so the stop goes between the ends at 0 and 1 and gets index 1.
    ASSERT_EQ (nine.getNumColours(), 3);
    EXPECT_EQ (nine.getColourPosition (1), 0.25);
}

TEST_F (GraphicsRecordingTest, TransformsRotateAboutThePivotAndFlipIgnoresTheAreasPosition)
{
    const auto list = record ("g.rotate(0.5, [10, 20]);\ng.flip(true, [10, 10, 100, 50]);\ng.flip(false, [10, 10, 100, 50]);\n");
    ASSERT_EQ (list.size(), 3u);

    const auto r = actionAt<SDA::addTransform> (list, 0)->transform;
    const auto expected = juce::AffineTransform::rotation (0.5f, 10.0f, 20.0f);
    const float got[] = { r.mat00, r.mat01, r.mat02, r.mat10, r.mat11, r.mat12 };
    const float want[] = { expected.mat00, expected.mat01, expected.mat02, expected.mat10, expected.mat11, expected.mat12 };

    // A rotation goes through sine and cosine, so the six matrix values are compared with a
    // tolerance.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (got[i], want[i], 1e-5f) << i;

    // Mirrors x as 100 - x, from the area's width alone; the 10 it starts at plays no part. The
    // second flip does the same with the height, y becoming 50 - y.
    EXPECT_EQ (actionAt<SDA::addTransform> (list, 1)->transform, juce::AffineTransform (-1, 0, 100, 0, 1, 0));
    EXPECT_EQ (actionAt<SDA::addTransform> (list, 2)->transform, juce::AffineTransform (1, 0, 0, 0, -1, 50));
}

TEST_F (GraphicsRecordingTest, PathsScaleIntoTheirAreaAndFlatPathsFillNothing)
{
    // The flat path is a horizontal line from (0, 5) to (10, 5). Its height is 0, so it cannot be
    // stretched into an area.
    const auto list = record ("g.fillPath(flat, [0, 0, 10, 10]);\n"
                              "g.drawPath(flat, 0, 2);\n"
                              "g.drawPath(flat, [0, 0, 10, 10], 2);\n"
                              "g.fillTriangle([0, 0, 100, 100], 0);\n"
                              "g.fillRoundedRectangle([0, 0, 10, 10], 3);\n"
                              "g.fillRoundedRectangle([0, 0, 10, 10], {\"CornerSize\": 3, \"Rounded\": [true, false, false, false]});\n"
                              "g.drawRepaintMarker(\"\");\n",
                              100, 50, "const flat = Content.createPath();\nflat.startNewSubPath(0, 5);\nflat.lineTo(10, 5);\n");
    // Seven calls leave five actions: the fill of the flat path and its stroke into an area are
    // dropped. The stroke with 0 in place of an area keeps the path's own coordinates and stays.
    ASSERT_EQ (list.size(), 5u);
    ASSERT_NE (actionAt<SDA::drawPath> (list, 0), nullptr) << "only the unscaled stroke is recorded";

    auto* triangle = actionAt<SDA::fillPath> (list, 1);
    ASSERT_NE (triangle, nullptr);
    EXPECT_EQ (triangle->path.getBounds(), juce::Rectangle<float> (0, 0, 100, 100));
    // At angle 0 the apex is at the top centre. At y = 10 the triangle spans x from 45 to 55, so
    // 50 lies inside and 10 outside.
    EXPECT_TRUE (triangle->path.contains (50.0f, 10.0f));
    EXPECT_FALSE (triangle->path.contains (10.0f, 10.0f));

    // A plain number as corner data rounds all four corners; the object form below picks them one
    // by one, beginning with the top left.
    EXPECT_TRUE (actionAt<SDA::fillRoundedRect> (list, 2)->corners.all);
    const auto& corners = actionAt<SDA::fillRoundedRect> (list, 3)->corners;
    EXPECT_FALSE (corners.all);
    EXPECT_TRUE (corners.topLeft);
    EXPECT_FALSE (corners.topRight || corners.bottomLeft || corners.bottomRight);
    EXPECT_EQ (corners.size, 3.0f);

    EXPECT_EQ (actionAt<SDA::drawRepaintMarker> (list, 4)->label, "anonymous repaint");
}

TEST_F (GraphicsRecordingTest, NoiseTakesTheParentsAreaForANumberAndLimitsItsScale)
{
    namespace SPDA = ScriptedPostDrawActions;

    // A whole number is not taken as an alpha, but 0.5 is, and it covers the parent's 200 × 100.
    // The objects try an alpha and scale factors beyond their limits and an area without width.
    const auto list = record ("g.addNoise(1);\n"
                              "g.addNoise(0.5);\n"
                              "g.addNoise({\"alpha\": 2, \"scaleFactor\": 10, \"area\": [1, 0, 100, 40]});\n"
                              "g.addNoise({\"alpha\": 0.5, \"scaleFactor\": 0.01, \"area\": [0, 0, 10, 10], \"monochromatic\": true});\n"
                              "g.addNoise({\"alpha\": 0.5, \"area\": [0, 0, 0, 10]});\n",
                              200, 100);
    ASSERT_EQ (list.size(), 3u) << "the integer and the empty area record nothing";

    auto* fromNumber = actionAt<SPDA::addNoise> (list, 0);
    EXPECT_EQ (fromNumber->area, juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (fromNumber->alpha, 0.5f);
    EXPECT_EQ (fromNumber->scaleFactor, 1.0f);

    // Alpha 2 is limited to 1. The scale factor is held between 0.125 and 2, so 10 becomes 2 and
    // 0.01 becomes 0.125.
    EXPECT_EQ (actionAt<SPDA::addNoise> (list, 1)->alpha, 1.0f);
    EXPECT_EQ (actionAt<SPDA::addNoise> (list, 1)->scaleFactor, 2.0f);
    EXPECT_EQ (actionAt<SPDA::addNoise> (list, 2)->scaleFactor, 0.125f);
    EXPECT_TRUE (actionAt<SPDA::addNoise> (list, 2)->monochromatic);
}

TEST_F (GraphicsRecordingTest, LayersNestAndAnUnknownBlendModeOpensNothingSoItsEndLayerClosesTheEnclosingOne)
{
    // The rectangles are 1 to 4 units wide, so the width tells later which call an action came
    // from and in which layer it ended up.
    auto& p = init ("P.setPaintRoutine(function(g) {\n"
                    "    g.gaussianBlur(4);\n"
                    "    g.beginLayer(false);\n"
                    "    g.beginBlendLayer(\"Multiply\", 1.0);\n"
                    "    g.fillRect([0, 0, 1, 1]);\n"
                    "    g.endLayer();\n"
                    "    g.fillRect([0, 0, 2, 2]);\n"
                    "    g.beginBlendLayer(\"multiply\", 0.5);\n"
                    "    g.fillRect([0, 0, 3, 3]);\n"
                    "    g.endLayer();\n"
                    "    g.fillRect([0, 0, 4, 4]);\n"
                    "});\n");
    paint (p);
    auto* view = panel (p);
    ASSERT_NE (view, nullptr);
    const auto list = actions (*view);
    // At the top level stand the outer layer and the rectangle of width 4. The blur before the
    // first layer reports an error and records nothing.
    ASSERT_EQ (list.size(), 2u);

    auto* outer = actionAt<DrawActions::ActionLayer> (list, 0);
    ASSERT_NE (outer, nullptr);
    // Mode names are matched by case, so "multiply" opens no layer and the rectangle of width 3
    // lands in the outer one. The endLayer that follows has just that outer layer to close.
    ASSERT_EQ (outer->getChildren().size(), 3u) << "the blend layer, then the two fills around the unknown mode";
    auto* inner = dynamic_cast<DrawActions::BlendingLayer*> (outer->getChildren()[0].get());
    ASSERT_NE (inner, nullptr);
    // The known blend layer holds the rectangle of width 1, which was drawn before its own
    // endLayer.
    EXPECT_EQ (inner->getChildren().size(), 1u);
    EXPECT_EQ (dynamic_cast<SDA::fillRect*> (outer->getChildren()[1].get())->area.getWidth(), 2.0f);
    EXPECT_EQ (dynamic_cast<SDA::fillRect*> (outer->getChildren()[2].get())->area.getWidth(), 3.0f);
    EXPECT_EQ (actionAt<SDA::fillRect> (list, 1)->area.getWidth(), 4.0f) << "the endLayer after the unknown mode closed the outer layer";

    EXPECT_TRUE (consoleShows ("P: g.gaussianBlur(): You need to create a layer for gaussian blur"));
    EXPECT_TRUE (consoleShows ("P: g.beginBlendLayer(): unknown blend mode \"multiply\""));
}

TEST_F (GraphicsRecordingTest, FontsAreRecordedAndStringWidthsMeasureTheLastFont)
{
    // The routine stores its measurements in Globals, where the test can read them after the
    // repaint.
    auto& p = init ("P.setPaintRoutine(function(g) {\n"
                    "    Globals.before = g.getStringWidth(\"abc\");\n"
                    "    g.setFontWithSpacing(\"Lato Bold\", 20, 0.1);\n"
                    "    Globals.after = g.getStringWidth(\"abc\");\n"
                    "});\n");
    paint (p);
    auto* view = panel (p);
    ASSERT_NE (view, nullptr);
    // Until the routine sets a font, widths are measured with the default one at height 13 and
    // without extra spacing.
    EXPECT_FLOAT_EQ ((float) (double) global ("before"), mc.measureStringWidth ("abc", "", 13.0f, 0.0f));
    EXPECT_FLOAT_EQ ((float) (double) global ("after"), mc.measureStringWidth ("abc", "Lato Bold", 20.0f, 0.1f));
    EXPECT_GT ((double) global ("after"), (double) global ("before"));

    const auto list = actions (*view);
    // Measuring a string records nothing, so the font is the single action.
    ASSERT_EQ (list.size(), 1u);
    EXPECT_FLOAT_EQ (actionAt<SDA::setFont> (list, 0)->font.getExtraKerningFactor(), 0.1f);
}
TEST_F (GraphicsRecordingTest, AnFftSpectrumIsRecordedWithItsImageAndQualityAndAnythingElseRecordsNothing)
{
    // The first call passes a number in place of an FFT object and is dropped. The second uses an
    // object that the script has prepared and fed with a sine before the paint routine runs, so
    // there is a spectrum to record.
    const auto list = record ("g.drawFFTSpectrum(5, [0, 0, 10, 10]);\n"
                              "g.drawFFTSpectrum(fft, [0.4, 1.6, 30.2, 20.4]);\n",
                              100, 50,
                              "const fft = Engine.createFFT();\n"
                              "fft.setEnableSpectrum2D(true);\n"
                              "fft.prepare(256, 1);\n"
                              "fft.setSpectrum2DParameters({\"FFTSize\": 8, \"ResamplingQuality\": \"High\"});\n"
                              "const b = Buffer.create(4096);\n"
                              "for (i = 0; i < 4096; i++) b[i] = Math.sin(i * 0.3);\n"
                              "fft.process(b);\n");
    ASSERT_EQ (list.size(), 1u);

    auto* spectrum = actionAt<SDA::drawFFTSpectrum> (list, 0);
    ASSERT_NE (spectrum, nullptr);
    // The area is rounded to the nearest whole numbers: 0.4 to 0, 1.6 to 2, 30.2 to 30 and 20.4 to
    // 20.
    EXPECT_EQ (spectrum->area, juce::Rectangle<int> (0, 2, 30, 20));
    // "High" gives 2, the value of JUCE's high resampling quality.
    EXPECT_EQ (spectrum->resamplingQuality, 2);
    ASSERT_TRUE (spectrum->image.isValid());

    // The recorded image draws: its colours add to the area and nothing lands outside it.
    juce::Image out (juce::Image::RGB, 40, 30, true);

    {
        // The context lives in its own block, so it is finished with the image before the pixels
        // are read.
        juce::Graphics g (out);
        spectrum->draw (g);
    }

    int painted = 0;

    // The loops cover the recorded area, rows 2 to 21 and columns 0 to 29. The alpha byte is
    // masked out, because an RGB image reports its black pixels as opaque.
    for (int y = 2; y < 22; ++y)
        for (int x = 0; x < 30; ++x)
            painted += (out.getPixelAt (x, y).getARGB() & 0x00ffffff) != 0 ? 1 : 0;

    EXPECT_GT (painted, 0);
    // This point lies to the right of the area's edge at 30 and below the one at 22, and is still
    // the black of the cleared image.
    EXPECT_EQ (out.getPixelAt (35, 25).getARGB(), 0xff000000u);
}
TEST_F (GraphicsRecordingTest, TrianglesStretchIntoTheirAreaAndShadowDataThatIsNoObjectStillRecordsTheShadow)
{
    const auto list = record ("g.drawTriangle([0, 0, 100, 100], 0, 2);\n"
                              "g.fillTriangle([0, 0, 100, 100], Math.PI / 2);\n"
                              "g.drawAlignedTextShadow(\"x\", [0, 0, 10, 10], \"left\", 5);\n"
                              "g.drawAlignedTextShadow(\"x\", [0, 0, 10, 10], \"left\", {\"Offset\": [2.7, -1.5], \"Radius\": 3});\n");
    ASSERT_EQ (list.size(), 4u);

    auto* stroked = actionAt<SDA::drawPath> (list, 0);
    ASSERT_NE (stroked, nullptr);
    // The bounds are those of the path, which fills the area exactly. The thickness of 2 is kept
    // in the stroke and does not widen them.
    EXPECT_EQ (stroked->path.getBounds(), juce::Rectangle<float> (0, 0, 100, 100));
    EXPECT_EQ (stroked->stroke.getStrokeThickness(), 2.0f);
    // A thickness given as a plain number leaves the joints and ends at the stroke converter's
    // defaults.
    EXPECT_EQ (stroked->stroke.getJointStyle(), juce::PathStrokeType::mitered);
    EXPECT_EQ (stroked->stroke.getEndStyle(), juce::PathStrokeType::butt);

    struct Corner
    {
        float x, y;
        bool inside;
    };

    // Turned a quarter, the apex points right and the base stands on the left edge.
    const auto& rotated = actionAt<SDA::fillPath> (list, 1)->path;
    // A turn by a quarter is not exact in floating point, so the size gets a small tolerance.
    EXPECT_NEAR (rotated.getBounds().getWidth(), 100.0f, 1e-3f);
    EXPECT_NEAR (rotated.getBounds().getHeight(), 100.0f, 1e-3f);

    // The corners are now (0, 0), (0, 100) and (100, 50). At x = 10 the triangle spans y from 5 to
    // 95, so 10 and 90 are inside. At x = 90 it spans 45 to 55, so y = 10 is outside. The point
    // (10, 10) lies outside the unturned triangle, which shows that the angle took effect.
    for (const auto& c : { Corner { 10.0f, 10.0f, true }, Corner { 10.0f, 90.0f, true }, Corner { 95.0f, 50.0f, true }, Corner { 90.0f, 10.0f, false } })
        EXPECT_EQ (rotated.contains (c.x, c.y), c.inside) << c.x << ", " << c.y;

    // The number 5 in place of shadow data does not drop the call. It records a shadow with a
    // transparent colour and a radius of 1.
    const auto& fallback = actionAt<SDA::drawTextShadow> (list, 2)->shadow.getParameters();
    EXPECT_EQ (fallback.colour.getARGB(), 0u);
    EXPECT_EQ (fallback.radius, 1);

    const auto& given = actionAt<SDA::drawTextShadow> (list, 3)->shadow.getParameters();
    // An object without a colour gets opaque black, unlike the transparent fallback for data that
    // is no object.
    EXPECT_EQ (given.colour.getARGB(), 0xff000000u) << "a missing colour is black";
    // Cutting off the fraction takes 2.7 to 2 and -1.5 to -1, towards zero in both directions.
    EXPECT_EQ (given.offset, juce::Point<int> (2, -1)) << "the offset is truncated";
    EXPECT_EQ (given.radius, 3);
    EXPECT_FALSE (given.inner);
}
} // namespace norvo::test
