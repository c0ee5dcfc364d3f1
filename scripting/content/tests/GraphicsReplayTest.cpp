/*
 * Runs script paint routines into recorded draw actions, replays the recordings into off-screen
 * software images and checks the pixels, allocations and shadow blurs that come out. Simple cases
 * hand a routine body to paintAndRender and look at the image. Cases that replay one recording
 * several times call init, paint and panel in that order, since paint publishes the recording that
 * the iterators then read. The shadow-from-alpha case needs no script: it drives a draw action
 * directly and compares it with JUCE's own drawing.
 */
#include "scripting/content/graphics/ScriptedDrawActions.h"
#include "scripting/content/tests/GraphicsTestSupport.h"
#include "tests/support/ImageCompare.h"

#include "tests/support/AllocationCounter.h"

namespace norvo::test
{
namespace
{
namespace SDA = ScriptedDrawActions;
using brindle::test::samePixels;
using GraphicsReplayTest = GraphicsTest;

// Looks at alpha alone, so a transparent pixel counts as clear whatever its colour. An image
// without pixels is clear too.
bool isClear (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}
} // namespace

TEST_F (GraphicsReplayTest, HorizontalAndVerticalLinesFillOneUnitAndNothingForEqualBounds)
{
    // The horizontal line runs from 10 to 10 and the vertical one from 7 back to 2, so neither has
    // a positive length and no pixel may change.
    EXPECT_TRUE (isClear (paintAndRender ("g.setColour(0xFFFFFFFF);\ng.drawHorizontalLine(5, 10, 10);\ng.drawVerticalLine(3, 7, 2);", 30, 10)));

    const auto image = paintAndRender ("g.setColour(0xFFFFFFFF);\ng.drawHorizontalLine(5, 10, 20);", 30, 10);

    // The end is exclusive: 10 to 20 fills x = 10 to 19. Alpha must be exactly 255 in row 5 and 0
    // elsewhere, so a line smeared by antialiasing over rows 4 or 6 fails.
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 10; ++y)
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), (y == 5 && x >= 10 && x < 20) ? 255 : 0) << x << ", " << y;
}

TEST_F (GraphicsReplayTest, AnImageStripShowsTheRowsFromItsOffsetStretchedIntoTheArea)
{
    // The script itself is empty, but init sets the processor that the Graphics object is built
    // with and that run() evaluates its calls through.
    init ("");
    TestGraphicsParent parent;
    parent.area = { 0, 0, 50, 100 };
    juce::Image strip (juce::Image::ARGB, 100, 400, true);
    // The strip is twice as wide as the area, so it is drawn at half size: the 100 rows of the
    // area show 200 rows of the strip. From offset 200 these are rows 200 to 399, the blue half.
    strip.clear ({ 0, 0, 100, 200 }, juce::Colours::red);
    strip.clear ({ 0, 200, 100, 200 }, juce::Colours::blue);
    parent.images["strip"] = strip;

    // The object gets a plain pointer to the parent, which is declared earlier and so is destroyed
    // after it.
    ScriptingObjects::GraphicsObject::Ptr g = new ScriptingObjects::GraphicsObject (processor, &parent);
    run (*g, { "h.drawImage(\"strip\", [0, 0, 50, 100], 0, 200)" });
    const auto image = render (g->getRecordingHandler(), parent.area);

    // ASSERT stops at the first wrong pixel instead of reporting up to 5000 of them.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getRed(), 0) << "rows 200 to 399 are blue: " << x << ", " << y;

    // A transparent pixel has no red either, so the loop above would pass on an empty image; this
    // shows that the strip was drawn.
    EXPECT_EQ (image.getPixelAt (25, 50), juce::Colours::blue);
}

TEST_F (GraphicsReplayTest, RoundedRectanglesWithoutRoundedCornersAreRectangles)
{
    // The fill spans x = 5.5 to 35.5, so both side edges cover half a pixel. Comparing every pixel
    // with the plain calls therefore also checks the partly covered edges.
    const auto noCorners = paintAndRender ("g.setColour(0xFF20A0E0);\n"
                                           "g.fillRoundedRectangle([5.5, 4, 30, 20], {\"CornerSize\": 8, \"Rounded\": [false, false, false, false]});\n"
                                           "g.drawRoundedRectangle([50, 10, 30, 20], {\"CornerSize\": 8, \"Rounded\": [false, false, false, false]}, 2);");
    const auto plain = paintAndRender ("g.setColour(0xFF20A0E0);\ng.fillRect([5.5, 4, 30, 20]);\ng.drawRect([50, 10, 30, 20], 2);");
    EXPECT_TRUE (samePixels (noCorners, plain));

    // Just the first flag is set, which ties it to the top-left corner. With a radius of 10 the
    // arc's centre is (10, 10), and even the nearest point of pixel (0, 0), at (1, 1), is about
    // 12.7 away, so that pixel stays empty.
    const auto oneCorner = paintAndRender ("g.setColour(0xFFFFFFFF);\n"
                                           "g.fillRoundedRectangle([0, 0, 40, 40], {\"CornerSize\": 10, \"Rounded\": [true, false, false, false]});");
    EXPECT_EQ (oneCorner.getPixelAt (0, 0).getAlpha(), 0) << "the top-left corner is rounded";
    EXPECT_EQ (oneCorner.getPixelAt (39, 0).getAlpha(), 255);
    EXPECT_EQ (oneCorner.getPixelAt (0, 39).getAlpha(), 255);
    EXPECT_EQ (oneCorner.getPixelAt (39, 39).getAlpha(), 255);
}

TEST_F (GraphicsReplayTest, FittedTextNeedsAFourElementAreaValueAndActionsNameThemselvesForTracing)
{
    // The area here is the number 5. paint() also expects the call to succeed, so the text has to
    // be skipped without a script error.
    EXPECT_TRUE (isClear (paintAndRender ("g.setColour(0xFFFFFFFF);\ng.setFont(\"Lato Bold\", 20);\ng.drawFittedText(\"Hello\", 5, \"left\", 1, 1.0);")));
    EXPECT_FALSE (isClear (paintAndRender ("g.setColour(0xFFFFFFFF);\ng.setFont(\"Lato Bold\", 20);\n"
                                           "g.drawFittedText(\"Hello\", [0, 0, 100, 50], \"left\", 1, 1.0);")));

    const SDA::fillAll fill (juce::Colours::red);
    // The id is compared with literals, so a change to the action's name or to the way its id is
    // built shows up here.
    const auto id = getDispatchId (fill);
    EXPECT_EQ (id.getText(), "fillAll");
    EXPECT_EQ (id.getLength(), 7u);
    EXPECT_EQ (id.getKind(), 2);
    // The literal is larger than a signed 32-bit int can hold, so the hash is compared as
    // unsigned.
    EXPECT_EQ ((juce::uint32) id.getHash(), 0xcd0c791eu);
}

TEST_F (GraphicsReplayTest, ASecondReplayAllocatesNoMoreThanTheSameCallsOnTheGraphics)
{
    auto& p = init ("P.setPaintRoutine(function(g) {\n"
                    "    g.fillAll(0xFF101010);\n"
                    "    g.setColour(0xFF20A0E0);\n"
                    "    g.fillRect([10, 10, 20, 20]);\n"
                    "    g.setOpacity(0.5);\n"
                    "    g.drawHorizontalLine(5, 0, 90);\n"
                    "    g.drawVerticalLine(5, 0, 40);\n"
                    "    g.drawRect([40, 10, 20, 20], 1);\n"
                    "});\n");
    paint (p);
    auto* panelP = panel (p);
    ASSERT_NE (panelP, nullptr);

    juce::Component view;
    view.setBounds (0, 0, 100, 50);
    juce::Image target (juce::Image::ARGB, 100, 50, true, juce::SoftwareImageType());
    juce::Graphics g (target);
    DrawActions::Handler::Iterator first (&panelP->getGraphics().getRecordingHandler());
    // A warm-up: whatever is set up on first use is allocated here and stays out of both counts
    // below.
    first.render (g, view);

    // Made outside the counted lambda, so the count covers the replay and not the iterator's
    // construction.
    DrawActions::Handler::Iterator second (&panelP->getGraphics().getRecordingHandler());
    const auto replayed = countAllocations ([&] { second.render (g, view); });

    // The same drawing by hand, call for call. The two lines become rectangles one unit thick:
    // drawHorizontalLine(5, 0, 90) is x 0, y 5, 90 wide and 1 high. A call added to the routine
    // above has to be added here as well.
    const auto direct = countAllocations ([&] {
        g.fillAll (juce::Colour (0xFF101010));
        g.setColour (juce::Colour (0xFF20A0E0));
        g.fillRect (juce::Rectangle<float> (10, 10, 20, 20));
        g.setOpacity (0.5f);
        g.fillRect (0.0f, 5.0f, 90.0f, 1.0f);
        g.fillRect (5.0f, 0.0f, 1.0f, 40.0f);
        g.drawRect (juce::Rectangle<float> (40, 10, 20, 20), 1.0f);
    });

    // Stricter than the test's name: a replay that allocates less than the direct calls fails too.
    EXPECT_EQ (replayed, direct);
}

// A replay with layers draws into images it keeps: a repaint at the same size makes none of them
// again, allocates no more than the repaint before it, and draws the same pixels.
TEST_F (GraphicsReplayTest, ALayeredRepaintReusesItsImagesAndDrawsTheSame)
{
    // Two layers one after the other, a blurred one and a blended one, so the images of both kinds
    // have to be reused.
    auto& p = init ("P.setPaintRoutine(function(g) {\n"
                    "    g.fillAll(0xFF202020);\n"
                    "    g.beginLayer(false);\n"
                    "    g.setColour(0xFFE0A020);\n"
                    "    g.fillRect([10, 10, 40, 20]);\n"
                    "    g.gaussianBlur(4);\n"
                    "    g.endLayer();\n"
                    "    g.beginBlendLayer(\"Multiply\", 0.8);\n"
                    "    g.setColour(0xFF40C0FF);\n"
                    "    g.fillEllipse([30, 5, 40, 40]);\n"
                    "    g.endLayer();\n"
                    "});\n");
    paint (p);
    auto* panelP = panel (p);
    ASSERT_NE (panelP, nullptr);

    juce::Component view;
    view.setBounds (0, 0, 100, 50);
    auto& handler = panelP->getGraphics().getRecordingHandler();

    // The target, its context and the iterator are made before counting starts, so the count holds
    // what render() itself allocates. The handler is shared by the calls, which lets the replayed
    // actions keep their images from one to the next.
    const auto renderOnce = [&] (int& allocations) {
        juce::Image target (juce::Image::ARGB, 100, 50, true, juce::SoftwareImageType());
        juce::Graphics g (target);
        DrawActions::Handler::Iterator it (&handler);
        allocations = countAllocations ([&] { it.render (g, view); });
        return target;
    };

    int first = 0, second = 0, third = 0;
    const auto a = renderOnce (first);
    const auto b = renderOnce (second);
    renderOnce (third);

    // The first replay makes the layer images, so the second must allocate less. The third must
    // match the second, or something would still grow with each repaint.
    EXPECT_LT (second, first);
    EXPECT_EQ (third, second);

    // Counting first gives one failure with a total instead of one for each pixel.
    int differing = 0;

    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
    // Two replays that drew no layers would match as well. (20, 20) lies in the layer's rectangle,
    // while (90, 45) is outside the rectangle and the ellipse and shows the background.
    EXPECT_NE (a.getPixelAt (20, 20), a.getPixelAt (90, 45)) << "the layers drew";
}

TEST_F (GraphicsReplayTest, TextAndPathShadowsAreBlurredOnceAndDrawnAtEveryReplay)
{
    auto& p = init ("const star = Content.createPath();\nstar.addStar([10, 10], 5, 4, 10, 0);\n"
                    "P.setPaintRoutine(function(g) {\n"
                    "    g.setFont(\"Lato Bold\", 24);\n"
                    "    g.drawAlignedTextShadow(\"Hi\", [0, 0, 60, 50], \"centred\", {\"Colour\": 0xFF000000, \"Radius\": 4});\n"
                    "    g.drawDropShadowFromPath(star, [60, 10, 30, 30], 0xFF000000, 3, [0, 0]);\n"
                    "});\n");
    paint (p);
    auto* view = panel (p);
    ASSERT_NE (view, nullptr);

    const auto once = render (*view);
    const auto twice = render (*view);
    EXPECT_TRUE (samePixels (once, twice));
    EXPECT_GT (once.getPixelAt (30, 25).getAlpha(), 0) << "the text's shadow";
    EXPECT_GT (once.getPixelAt (75, 25).getAlpha(), 0) << "the star's shadow";
    // This point is in the text's area but away from the centred glyphs, and left of and above the
    // star's area, so neither shadow may reach it.
    EXPECT_EQ (once.getPixelAt (58, 2).getAlpha(), 0);

    // The list points to the very actions the replays ran, so their counters include both renders
    // above. setFont is action 0, which puts the shadows at 1 and 2.
    const auto list = actions (*view);
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (actionAt<SDA::drawTextShadow> (list, 1)->shadow.getNumRenders(), 1);
    EXPECT_EQ (actionAt<SDA::drawDropShadowFromPath> (list, 2)->shadow.getNumRenders(), 1);

    // The list stays valid, as nothing is recorded in between: this render runs the same actions
    // at twice the size, and the text shadow's count goes from 1 to 2.
    render (*view, 2.0f);
    EXPECT_EQ (actionAt<SDA::drawTextShadow> (list, 1)->shadow.getNumRenders(), 2) << "a new scale blurs again";
}
} // namespace norvo::test

namespace norvo::test
{
// Calls a forum script could make: each paints in bounded time, draws inside the panel or
// nothing, and a count past its limit is reported. A hang here never ends the test run.
TEST_F (GraphicsReplayTest, HostileSizesAndCountsAreHeldToTheirLimits)
{
    // The values are picked for where arithmetic breaks: -2147483648 has no positive counterpart
    // in an int, 2147483000 + 2147483000 overflows one, Math.sqrt(-1) is NaN, and 1e9 as a radius
    // or count would take far too long if followed literally.
    const struct
    {
        const char* body;
        // Text the console must show; null means the console is not checked, not that it must stay
        // silent.
        const char* reported;
    } cases[] = {
        { "g.drawDropShadow([0, 0, 30, 20], 0xFF000000, 1e9);", nullptr },
        { "g.drawDropShadow([0, 0, 30, 20], 0xFF000000, 100000);", nullptr },
        { "g.drawAlignedTextShadow(\"x\", [0, 0, 30, 20], \"centred\", { Radius: 1e9, Spread: -2147483648, Offset: [1e30, -1e30] });", nullptr },
        { "g.applySharpness(1e9);", nullptr },
        { "g.applySharpness(-2147483648);", nullptr },
        { "var p = Content.createPath();\np.addPolygon([10, 10], 1e9, 5, 0);\ng.fillPath(p, [0, 0, 30, 20]);", "more than 4096 sides" },
        { "var p = Content.createPath();\np.startNewSubPath(0, 0);\np.lineTo(Math.sqrt(-1), 5);\np.lineTo(5, 5);\ng.drawPath(p, [0, 0, 30, 20], { Thickness: 1 });", nullptr },
        { "var p = Content.createPath();\np.addStar([10, 10], 1e9, 2, 5, 0);\ng.drawPath(p, [0, 0, 30, 20], { Thickness: 2, JointStyle: -1 });", nullptr },
        { "g.fillRect([2147483000, 2147483000, 2147483000, 2147483000]);\ng.drawRect([-1e20, 0, 1e20, 1e20], 1e9);", nullptr },
        { "g.drawHorizontalLine(1e20, -1e20, 1e20);\ng.drawFittedText(\"x\", [0, 0, 30, 20], \"left\", 1e12, 1);", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto image = paintAndRender (juce::String ("g.setColour(0xFFFFFFFF);\n") + c.body, 30, 20);
        // A null image has width 0, so this shows that the panel existed and the replay returned.
        EXPECT_EQ (image.getWidth(), 30) << c.body;

        if (c.reported != nullptr)
        {
            EXPECT_TRUE (consoleShows (c.reported)) << c.body;
        }
    }
}

// The shadow from alpha blurs the drawing's alpha with nothing beyond its edges: on an area of
// three pixels and more as JUCE's drop shadow does, and on a smaller one the same way, within it
// (2 x 2 opaque pixels, blurred twice along each side, keep (510 + 1) / 3 = 170, then 113, 75, 50).
TEST_F (GraphicsReplayTest, AShadowFromAlphaBlursAnyAreaWithinItself)
{
    // The action reads the drawing and writes the shadow image, so the scale and both images are
    // set before draw(). The shadow image has the drawing's size, which leaves no room for blur
    // past the edges.
    const auto shadowOf = [] (const juce::Image& drawing, int radius) {
        juce::Image shadow (juce::Image::ARGB, drawing.getWidth(), drawing.getHeight(), true, juce::SoftwareImageType());
        SDA::addDropShadowFromAlpha action (juce::DropShadow (juce::Colours::black, radius, {}));
        action.setScaleFactor (1.0f);
        action.setTargetImages (shadow, drawing);
        juce::Graphics g (shadow);
        action.draw (g);
        return shadow;
    };

    const auto opaque = [] (int width, int height) {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::white);
        return image;
    };

    // The full top row puts opaque pixels on three edges, where the blur's handling of missing
    // neighbours shows, and the ellipse adds partly transparent ones.
    juce::Image drawing (juce::Image::ARGB, 9, 7, true, juce::SoftwareImageType());
    {
        juce::Graphics g (drawing);
        g.setColour (juce::Colours::white);
        g.fillEllipse (1.0f, 1.5f, 6.0f, 4.0f);
        g.fillRect (0, 0, 9, 1);
    }

    juce::Image expected (juce::Image::ARGB, 9, 7, true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        juce::DropShadow (juce::Colours::black, 2, {}).drawForImage (g, drawing);
    }

    EXPECT_TRUE (samePixels (shadowOf (drawing, 2), expected));

    // One pixel alone along a side keeps (255 + 1) / 3 = 85, then 28. The blurred values are
    // drawn as JUCE draws any mask in the colour.
    const struct
    {
        // The alpha is what four blur steps leave, two along each side. For 1 x 2: 255 gives 85
        // and 28 across the single pixel, then (28 + 28 + 1) / 3 = 19 and (19 + 19 + 1) / 3 = 13
        // along the pair. For 1 x 1: 85, 28, 9, 3.
        int width, height, alpha;
    } tiny[] = { { 2, 2, 50 }, { 1, 2, 13 }, { 2, 1, 13 }, { 1, 1, 3 } };

    for (const auto& c : tiny)
    {
        // Created without clearing, so its content is undefined until the next line fills it.
        juce::Image mask (juce::Image::SingleChannel, c.width, c.height, false, juce::SoftwareImageType());
        // The cast picks the overload that takes 0 to 255; the float one expects 0 to 1.
        mask.clear (mask.getBounds(), juce::Colours::black.withAlpha ((juce::uint8) c.alpha));
        juce::Image drawn (juce::Image::ARGB, c.width, c.height, true, juce::SoftwareImageType());
        {
            juce::Graphics g (drawn);
            g.setColour (juce::Colours::black);
            // The last argument makes the mask a stencil for the current colour instead of a
            // picture of its own.
            g.drawImageAt (mask, 0, 0, true);
        }

        EXPECT_TRUE (samePixels (shadowOf (opaque (c.width, c.height), 1), drawn)) << c.width << " x " << c.height;
    }
}
} // namespace norvo::test
