/*
 * Renders paint routines that open a layer and apply an effect to it, then checks the pixels.
 * Blurs and sharpness are judged by comparing whole pictures, the colour effects, masks and
 * vignette by single pixels whose values can be worked out by hand. An effect changes what its
 * layer holds at that moment, so the scripts draw first, apply the effect and then end the layer.
 * The last test turns to the noise maps, which are kept in a shared, bounded store and must come
 * out the same when they are made again.
 */
#include "scripting/content/graphics/ScriptedPostDrawActions.h"
#include "scripting/content/tests/GraphicsTestSupport.h"
#include "tests/support/ImageCompare.h"

namespace norvo::test
{
namespace
{
namespace SPDA = ScriptedPostDrawActions;
using brindle::test::samePixels;
using GraphicsLayersTest = GraphicsTest;

// A white bar one pixel wide at x = 10 on black, in a layer with the effect.
juce::String barWith (const juce::String& effect)
{
    // The effect stands after the drawing and before the end of the layer, so it finds the
    // finished bar. With no effect the same script gives the plain picture that others are
    // compared with.
    return "g.beginLayer(false);\ng.fillAll(0xFF000000);\ng.setColour(0xFFFFFFFF);\ng.fillRect([10, 0, 1, 10]);\n" + effect + "\ng.endLayer();";
}
} // namespace

TEST_F (GraphicsLayersTest, BlurAmountsAreLimitedAndNeedALayer)
{
    const auto at150 = paintAndRender (barWith ("g.gaussianBlur(150);"), 30, 10);
    const auto at100 = paintAndRender (barWith ("g.gaussianBlur(100);"), 30, 10);
    const auto at3 = paintAndRender (barWith ("g.gaussianBlur(3);"), 30, 10);
    const auto belowZero = paintAndRender (barWith ("g.gaussianBlur(-5);"), 30, 10);
    const auto none = paintAndRender (barWith (""), 30, 10);

    EXPECT_TRUE (samePixels (at150, at100)) << "150 is taken as 100";
    // Shows that the amount matters at all; otherwise the equality of 150 and 100 would prove
    // nothing.
    EXPECT_FALSE (samePixels (at3, at100));
    EXPECT_TRUE (samePixels (belowZero, none)) << "below 0 is taken as 0, which blurs nothing";
    EXPECT_EQ (none.getPixelAt (10, 5), juce::Colours::white);

    // With no layer open, the effects must leave the black fill as it was.
    const auto outside = paintAndRender ("g.fillAll(0xFF000000);\ng.boxBlur(3);\ng.desaturate();\ng.applySepia();", 30, 10);
    EXPECT_EQ (outside.getPixelAt (0, 0), juce::Colours::black);
    EXPECT_TRUE (consoleShows ("P: g.boxBlur(): You need to create a layer for box blur"));
    EXPECT_TRUE (consoleShows ("P: g.desaturate(): You need to create a layer for desaturating"));
}

TEST_F (GraphicsLayersTest, ABoxBlurIsTheSameStackBlurAsTheGaussianBlur)
{
    // Radius 0 is the edge where neither blur may change a pixel; the check after the loop
    // compares it with the plain bar.
    for (const auto radius : { 0, 2, 7 })
    {
        const auto box = paintAndRender (barWith ("g.boxBlur(" + juce::String (radius) + ");"), 30, 10);
        EXPECT_TRUE (samePixels (box, paintAndRender (barWith ("g.gaussianBlur(" + juce::String (radius) + ");"), 30, 10))) << radius;
    }

    EXPECT_TRUE (samePixels (paintAndRender (barWith ("g.boxBlur(0);"), 30, 10), paintAndRender (barWith (""), 30, 10)));
}

TEST_F (GraphicsLayersTest, DesaturatingSumsTheThirdsOfTheColourBytesAndKeepsTheAlpha)
{
    const auto image = paintAndRender ("g.beginLayer(false);\ng.fillAll(0xFFC86432);\ng.desaturate();\ng.endLayer();", 10, 10);
    // The bytes of 0xFFC86432 are 200, 100 and 50. Each is divided by three and cut off before the
    // sum: 66 + 33 + 16 = 115. Dividing the sum 350 would give 116.
    EXPECT_EQ (image.getPixelAt (4, 4), juce::Colour (115, 115, 115));
}

TEST_F (GraphicsLayersTest, AMaskKeepsTheLayerInsideThePathAndTheInvertedMaskOutsideIt)
{
    // A square of size 1 that applyMask stretches into the area it is given, here the left half of
    // a 100 × 50 picture.
    const juce::String maskPath ("const m = Content.createPath();\nm.addRectangle([0, 0, 1, 1]);");

    const auto mask = [this, &maskPath] (bool invert) {
        return paintAndRender ("g.beginLayer(false);\ng.fillAll(0xFFFF0000);\ng.applyMask(m, [0, 0, 50, 50], "
                                   + juce::String (invert ? "true" : "false") + ");\ng.endLayer();",
                               100, 50, 1.0f, maskPath);
    };

    const auto plain = mask (false);
    const auto inverted = mask (true);

    // Columns 49 and 50 are the last inside and the first outside the mask, so an edge that is off
    // by one pixel fails.
    for (const auto& [x, inside] : { std::pair { 10, true }, { 49, true }, { 50, false }, { 90, false } })
    {
        EXPECT_EQ (plain.getPixelAt (x, 20).getAlpha(), inside ? 255 : 0) << x;
        EXPECT_EQ (inverted.getPixelAt (x, 20).getAlpha(), inside ? 0 : 255) << x;
    }

    // At scale 2 the picture is twice as wide in pixels: column 98 stands for x = 49 and column
    // 102 for x = 51, either side of the mask's edge.
    const auto atScale2 = paintAndRender ("g.beginLayer(false);\ng.fillAll(0xFFFF0000);\ng.applyMask(m, [0, 0, 50, 50], false);\ng.endLayer();", 100, 50,
                                          2.0f, maskPath);
    EXPECT_EQ (atScale2.getPixelAt (98, 40).getAlpha(), 255) << "the mask covers the same half at scale 2";
    EXPECT_EQ (atScale2.getPixelAt (102, 40).getAlpha(), 0);
}

TEST_F (GraphicsLayersTest, AVignetteDarkensTheCornersAndLeavesTheCentre)
{
    // 100 × 50: the corner pixel lies at 0.988 of the half diagonal, past 0.5 + 0.3, so it
    // takes the full amount: 255 × (1 - 0.5) = 127.5, rounded to 128.
    const auto image = paintAndRender ("g.beginLayer(false);\ng.fillAll(0xFFFFFFFF);\ng.applyVignette(0.5, 0.5, 0.3);\ng.endLayer();", 100, 50);

    EXPECT_EQ (image.getPixelAt (50, 25), juce::Colours::white);
    // This pixel lies about 0.2 of the half diagonal from the centre, well short of 0.5, so it
    // stays untouched.
    EXPECT_EQ (image.getPixelAt (40, 20), juce::Colours::white);

    for (const auto& [x, y] : { std::pair { 0, 0 }, { 99, 0 }, { 0, 49 }, { 99, 49 } })
    {
        const auto c = image.getPixelAt (x, y);
        EXPECT_EQ (c.getRed(), 128) << x << ", " << y;
        // The vignette darkens the colour and must not make the layer transparent.
        EXPECT_EQ (c.getAlpha(), 255);
    }
}

TEST_F (GraphicsLayersTest, ColourEffectsChangeTheLayerInPlace)
{
    // The gradient map of a mid grey (luma 128 / 255) from black to pure red: red 128.
    const auto mapped = paintAndRender ("g.beginLayer(false);\ng.fillAll(0xFF808080);\ng.applyGradientMap(0xFF000000, 0xFFFF0000);\ng.endLayer();", 10, 10);
    EXPECT_EQ (mapped.getPixelAt (5, 5), juce::Colour (128, 0, 0));

    // Gamma 2 takes 64 / 255 to its square root: 255 × sqrt (64 / 255) = 127.75, 128.
    const auto gamma = paintAndRender ("g.beginLayer(false);\ng.fillAll(0xFF404040);\ng.applyGamma(2);\ng.endLayer();", 10, 10);
    EXPECT_EQ (gamma.getPixelAt (5, 5), juce::Colour (128, 128, 128));

    // A hue turn of 120 degrees takes pure red to pure green.
    const auto hue = paintAndRender ("g.beginLayer(false);\ng.fillAll(0xFFFF0000);\ng.applyHSL(120, 100, 0);\ng.endLayer();", 10, 10);
    EXPECT_EQ (hue.getPixelAt (5, 5), juce::Colour (0, 255, 0));

    // Sepia of white is limited to 255 in red and green; blue is 0.937 of 255, 238.9.
    const auto sepia = paintAndRender ("g.beginLayer(false);\ng.fillAll(0xFFFFFFFF);\ng.applySepia();\ng.endLayer();", 10, 10);
    EXPECT_EQ (sepia.getPixelAt (5, 5), juce::Colour (255, 255, 239));

    const auto unchanged = paintAndRender (barWith ("g.applySharpness(0);"), 30, 10);
    const auto softened = paintAndRender (barWith ("g.applySharpness(-1);"), 30, 10);
    // An amount of 0 must not change a pixel.
    EXPECT_TRUE (samePixels (unchanged, paintAndRender (barWith (""), 30, 10)));
    // Column 9 touches the bar at column 10, so three of the nine pixels around it are white and
    // six are black.
    EXPECT_EQ (softened.getPixelAt (9, 5).getRed(), 85) << "the 3 × 3 mean next to the bar: 3 × 255 / 9";
}

TEST_F (GraphicsLayersTest, NoiseMapsAreSharedPerSizeAndKindAndBoundedWithTheSamePatternForTheSameSize)
{
    // Scaled by 0.5, x runs from 0.5 to 50.5. The map covers the whole pixels from 0 to 51, so it
    // is 51 wide, while the same width starting at 0 needs just 50.
    const SPDA::addNoise coarse (SPDA::NoiseMaps::getShared(), 0.5f, 0.5f, { 1, 0, 100, 40 }, false);
    EXPECT_EQ (coarse.getMapSize(), juce::Rectangle<int> (51, 20));
    const SPDA::addNoise atZero (SPDA::NoiseMaps::getShared(), 0.5f, 0.5f, { 0, 0, 100, 40 }, false);
    EXPECT_EQ (atZero.getMapSize(), juce::Rectangle<int> (50, 20));

    auto maps = SPDA::NoiseMaps::getShared();
    const auto first = maps->get (7, 5, false);
    // A juce::Image is a handle to shared pixels. The deep copy keeps the pattern for the later
    // comparison, whatever becomes of the stored map.
    const auto copyOfFirst = first.createCopy();
    // Equal pixel data pointers mean the same map, not just an equal one.
    EXPECT_EQ (maps->get (7, 5, false).getPixelData(), first.getPixelData()) << "the same map is reused";
    EXPECT_NE (maps->get (7, 5, true).getPixelData(), first.getPixelData()) << "the other kind has its own map";

    // Asks for 20 further sizes to press the store against its limit, which may push out the 7 × 5
    // map.
    for (int w = 1; w <= 20; ++w)
        maps->get (w, 3, false);

    EXPECT_LE (maps->size(), SPDA::NoiseMaps::maxMaps);
    // Compares pixels and not pointers, since the map may have been built anew.
    EXPECT_TRUE (samePixels (maps->get (7, 5, false), copyOfFirst)) << "a map made again shows the same grain";

    const auto quiet = paintAndRender ("g.fillAll(0xFF336699);\ng.addNoise({\"alpha\": 0, \"area\": [0, 0, 20, 10]});", 20, 10);
    EXPECT_EQ (quiet.getPixelAt (3, 3), juce::Colour (0xFF336699)) << "alpha 0 leaves the picture as it is";
    const auto grainy = paintAndRender ("g.fillAll(0xFF336699);\ng.addNoise(0.5);", 20, 10);
    EXPECT_FALSE (samePixels (quiet, grainy));
}
} // namespace norvo::test
