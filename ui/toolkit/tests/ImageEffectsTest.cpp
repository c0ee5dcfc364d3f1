/*
 * Checks image filters that change an image in place and a shadow that is kept between draws, by
 * working on small images and reading single pixels back. The filter tests compare exact values
 * where the integer rounding can be followed and use thresholds where alpha costs precision. The
 * shadow tests read a render count to tell a reused shadow from one made anew, then sample pixels
 * on both sides of an edge or clip. Each test builds its own images, so their order does not
 * matter.
 */
#include "ui/toolkit/views/CachedShadow.h"
#include "ui/toolkit/views/ImageEffects.h"

#include <gtest/gtest.h>

namespace norvo::test
{
TEST (ImageEffectsTest, TheBoxBlurSpreadsAPixelEvenlyOverItsWindowInBothDirections)
{
    // Radius 2: a window of 5; along the rows (255 + 2) / 5 = 51, then down the columns
    // (51 + 2) / 5 = 10, in every channel over the 5 × 5 square around the pixel.
    juce::Image image (juce::Image::ARGB, 11, 11, true);
    image.setPixelAt (5, 5, juce::Colours::white);
    // The window around pixel 5 covers 3 to 7 in an image of 0 to 10, so the blur's treatment of
    // the borders plays no part in the result.
    ImageEffects::applyBoxBlur (image, 2);

    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
        {
            const bool inside = std::abs (x - 5) <= 2 && std::abs (y - 5) <= 2;
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), inside ? 10 : 0) << x << ", " << y;
        }
}

TEST (ImageEffectsTest, NeighbourhoodFiltersKeepFlatAreasAndColourEffectsKeepTheAlpha)
{
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        juce::Image flat (format, 8, 8, false);
        flat.clear (flat.getBounds(), juce::Colour (0xFF406080));
        ImageEffects::applySharpen (flat);
        ImageEffects::applySoften (flat);
        // A corner pixel has neighbours outside the image: counted as black they would darken it,
        // which the centre pixel alone would not show.
        EXPECT_EQ (flat.getPixelAt (0, 0), juce::Colour (0xFF406080)) << format;
        EXPECT_EQ (flat.getPixelAt (4, 4), juce::Colour (0xFF406080)) << format;
    }

    juce::Image translucent (juce::Image::ARGB, 2, 2, true);
    translucent.clear (translucent.getBounds(), juce::Colour (0x80FF0000));
    // A hue turn of 120 degrees takes red to green, so the colour must change while the alpha
    // stays.
    ImageEffects::applyHueSaturationLightness (translucent, 120.0f, 100.0f, 0.0f);
    EXPECT_EQ (translucent.getPixelAt (1, 1).getAlpha(), 0x80);
    // Premultiplied at alpha 0x80 the channels keep 7 bits, so pure green reads back near 255.
    EXPECT_GT (translucent.getPixelAt (1, 1).getGreen(), 245);
    EXPECT_LT (translucent.getPixelAt (1, 1).getRed(), 5);

    juce::Image mask (juce::Image::SingleChannel, 4, 4, true);
    mask.clear (mask.getBounds(), juce::Colours::white);
    ImageEffects::applySepia (mask);
    ImageEffects::applyVignette (mask, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ (mask.getPixelAt (0, 0).getAlpha(), 255) << "single-channel images are left as they are";
}

TEST (CachedShadowTest, AnInnerShadowStaysInsideItsShapeAndADropShadowSpillsOutside)
{
    juce::Path square;
    square.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);

    const auto shade = [&] (bool inner) {
        CachedShadow shadow ({ juce::Colours::black, 3, { 2, 2 }, 0, inner });
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        shadow.renderForPath (g, square);
        // The same path and clip again must reuse the first shadow, so the count stays at 1.
        shadow.renderForPath (g, square);
        EXPECT_EQ (shadow.getNumRenders(), 1);
        return image;
    };

    const auto inner = shade (true);
    const auto drop = shade (false);

    EXPECT_EQ (inner.getPixelAt (8, 20).getAlpha(), 0);
    EXPECT_EQ (inner.getPixelAt (33, 20).getAlpha(), 0);
    // The offset of 2 moves the square from 10..30 to 12..32, which leaves a strip at 10..12 where
    // the inner shade is strongest; pixel 11 lies in it.
    EXPECT_GT (inner.getPixelAt (11, 20).getAlpha(), 0) << "shade inside the left edge, away from the offset";
    EXPECT_EQ (inner.getPixelAt (28, 20).getAlpha(), 0) << "no shade at the far side of the offset";

    // Pixel 31 is outside the square, which ends at 30, but still under its copy moved to 12..32.
    EXPECT_GT (drop.getPixelAt (31, 20).getAlpha(), 0) << "the drop shadow spills past the right edge";
    EXPECT_EQ (drop.getPixelAt (5, 20).getAlpha(), 0);
}
// A shape far larger than any image (a scripted rectangle of 1e9 px) gets the shadow of the
// part that shows, made again when another part shows; one that shows nowhere makes none.
TEST (CachedShadowTest, AShadowOfAHugeShapeIsMadeForTheVisiblePart)
{
    struct Case
    {
        juce::Rectangle<float> shape;
        bool shows;
    };

    const Case cases[] = { { { -1.0e9f, 10.0f, 2.0e9f, 20.0f }, true },
                           { { 1.0e9f, 1.0e9f, 2.0e9f, 2.0e9f }, false } };

    for (const auto& c : cases)
    {
        juce::Path path;
        path.addRectangle (c.shape);
        CachedShadow shadow ({ juce::Colours::black, 3, { 0, 0 }, 0, false });
        juce::Image image (juce::Image::ARGB, 40, 40, true);

        {
            juce::Graphics g (image);
            g.reduceClipRegion (0, 0, 20, 40);
            shadow.renderForPath (g, path);
        }

        {
            // A fresh Graphics is needed for the second half: clips only shrink, so reducing the
            // first one again would leave nothing to draw in.
            juce::Graphics g (image);
            g.reduceClipRegion (20, 0, 20, 40);
            shadow.renderForPath (g, path);
        }

        // Both rows expect one render per clip, so the pixels, not the count, tell whether a
        // shadow showed.
        EXPECT_EQ (shadow.getNumRenders(), 2) << c.shape.toString();
        EXPECT_EQ (image.getPixelAt (15, 20).getAlpha() > 0, c.shows) << c.shape.toString();
        EXPECT_EQ (image.getPixelAt (35, 20).getAlpha() > 0, c.shows) << c.shape.toString() << ": the second clip's part";
    }
}
} // namespace norvo::test
