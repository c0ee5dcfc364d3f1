/*
 * Checks image blending against a second, plain implementation of the modes in double precision.
 * The formula table is indexed by mode number, so its order has to match the mode enum and the
 * name list, and the first test guards their lengths. The later tests build up from there: opaque
 * single pixels prove the formulas, clear and half-strength pixels prove the compositing, and
 * whole rows are compared with the same pixels blended one at a time.
 */
#include "ui/toolkit/views/ImageBlendModes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace norvo::test
{
namespace
{
using BM = ImageBlendModes;
using Formula = std::function<double (double b, double s)>;

double clip (double v) { return std::min (1.0, std::max (0.0, v)); }
// Black is tested before the division, so dodge (0, 1) is 0 and not 0/0. A full source over any
// other backdrop gives 1 without dividing by zero.
double dodge (double b, double s) { return b == 0.0 ? 0.0 : (s >= 1.0 ? 1.0 : std::min (1.0, b / (1.0 - s))); }
// The mirror image of dodge: white is tested first, so burn (1, 0) stays 1, while burn (0.5, 0) is
// 0.
double burn (double b, double s) { return b >= 1.0 ? 1.0 : (s <= 0.0 ? 0.0 : 1.0 - std::min (1.0, (1.0 - b) / s)); }
double multiply (double b, double s) { return b * s; }
double screen (double b, double s) { return b + s - b * s; }
// The two halves meet at s = 0.5, where both multiply (b, 1) and screen (b, 0) give b.
double hard (double b, double s) { return s <= 0.5 ? multiply (b, 2.0 * s) : screen (b, 2.0 * s - 1.0); }
double vivid (double b, double s) { return s <= 0.5 ? burn (b, 2.0 * s) : dodge (b, 2.0 * s - 1.0); }
// Unlike dodge, a full source wins even over black: reflect (0, 1) is 1. The early return also
// keeps the divisor above zero.
double reflect (double b, double s) { return s >= 1.0 ? 1.0 : std::min (1.0, b * b / (1.0 - s)); }

double soft (double b, double s)
{
    if (s <= 0.5)
        return b - (1.0 - 2.0 * s) * b * (1.0 - b);

    // The polynomial and the square root join at b = 0.25, where both give 0.5, so the curve has
    // no step there.
    const double d = b <= 0.25 ? ((16.0 * b - 12.0) * b + 4.0) * b : std::sqrt (b);
    return b + (2.0 * s - 1.0) * (d - b);
}

// The usual separable formulas, backdrop b and source s, in the order of the mode names.
const std::vector<Formula>& formulas()
{
    // The position in this list is the mode number, so a new or moved mode needs its formula at
    // the same index. Swapped arguments reuse a formula with the roles of backdrop and source
    // exchanged, as hard (s, b) does at index 11.
    static const std::vector<Formula> f {
        [] (double, double s) { return s; },
        [] (double b, double s) { return std::max (b, s); },
        [] (double b, double s) { return std::min (b, s); },
        multiply,
        [] (double b, double s) { return (b + s) / 2.0; },
        [] (double b, double s) { return clip (b + s); },
        [] (double b, double s) { return clip (b - s); },
        [] (double b, double s) { return std::abs (b - s); },
        [] (double b, double s) { return 1.0 - std::abs (1.0 - b - s); },
        screen,
        [] (double b, double s) { return b + s - 2.0 * b * s; },
        [] (double b, double s) { return hard (s, b); },
        soft,
        hard,
        dodge,
        burn,
        [] (double b, double s) { return clip (b + s); },
        [] (double b, double s) { return clip (b + s - 1.0); },
        [] (double b, double s) { return clip (b + 2.0 * s - 1.0); },
        vivid,
        [] (double b, double s) { return s <= 0.5 ? std::min (b, 2.0 * s) : std::max (b, 2.0 * s - 1.0); },
        [] (double b, double s) { return vivid (b, s) < 0.5 ? 0.0 : 1.0; },
        reflect,
        [] (double b, double s) { return reflect (s, b); },
        [] (double b, double s) { return std::min (b, s) - std::max (b, s) + 1.0; },
    };
    return f;
}

juce::Image onePixel (juce::Colour c)
{
    // The last argument clears the pixel memory, so the image starts out transparent.
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    image.setPixelAt (0, 0, c);
    return image;
}

int expectedChannel (int mode, juce::uint8 b, juce::uint8 s)
{
    // Channels are scaled to 0..1, run through the formula, clipped and scaled back. With
    // multiply, b = 128 and s = 16 give 128 * 16 / 255 = 8.03, so 8.
    return juce::roundToInt (clip (formulas()[(size_t) mode](b / 255.0, s / 255.0)) * 255.0);
}
} // namespace

TEST (BlendModesTest, NamesAreTheTwentyFiveModesInOrder)
{
    // These are assertions that end the test, because the checks after them index into the names.
    ASSERT_EQ (BM::getNames().size(), (int) BM::numModes);
    ASSERT_EQ ((int) formulas().size(), (int) BM::numModes);
    EXPECT_EQ (BM::getNames()[0], "Normal");
    // The first, a middle and the last name are pinned to their index, so an insertion or removal
    // between them shows up as a shift.
    EXPECT_EQ (BM::getNames()[11], "Overlay");
    EXPECT_EQ (BM::getNames()[24], "Phoenix");
    EXPECT_EQ (BM::indexOf ("HardMix"), (int) BM::HardMix);
    // The lookup is case-sensitive and reports an unknown name as -1.
    EXPECT_EQ (BM::indexOf ("hardmix"), -1);
}

// Opaque pixel pairs: every channel is the mode's formula of backdrop and source.
TEST (BlendModesTest, OpaquePixelsFollowTheSeparableFormulas)
{
    // The black and white pairs reach the branches that avoid a division by zero. The backdrop
    // 7F8081 lies just below and just above one half, where the piecewise formulas change sides.
    const std::pair<juce::Colour, juce::Colour> pairs[] = {
        { juce::Colour (0xFF000000), juce::Colour (0xFFFFFFFF) },
        { juce::Colour (0xFFFFFFFF), juce::Colour (0xFF000000) },
        { juce::Colour (0xFF204080), juce::Colour (0xFFC08010) },
        { juce::Colour (0xFF7F8081), juce::Colour (0xFF3FBFFF) },
        { juce::Colour (0xFFE0E0E0), juce::Colour (0xFF404040) },
        { juce::Colour (0xFF101010), juce::Colour (0xFF8F9F70) },
    };

    for (int mode = 0; mode < BM::numModes; ++mode)
    {
        for (const auto& [backdrop, source] : pairs)
        {
            // blend writes its result into the first image, so each pair needs a fresh backdrop.
            auto dest = onePixel (backdrop);
            BM::blend (dest, onePixel (source), (BM::Mode) mode, 1.0f);
            const auto result = dest.getPixelAt (0, 0);
            const auto where = BM::getNames()[mode] + " " + backdrop.toString() + " " + source.toString();

            EXPECT_EQ (result.getAlpha(), 255) << where;
            EXPECT_NEAR (result.getRed(), expectedChannel (mode, backdrop.getRed(), source.getRed()), 1) << where;
            EXPECT_NEAR (result.getGreen(), expectedChannel (mode, backdrop.getGreen(), source.getGreen()), 1) << where;
            EXPECT_NEAR (result.getBlue(), expectedChannel (mode, backdrop.getBlue(), source.getBlue()), 1) << where;
        }
    }
}

// Coverage: a clear backdrop takes the source as it is; half a source mixes half of the mode in.
TEST (BlendModesTest, AlphaCompositesSourceOver)
{
    const juce::Colour source (0xFFC08010), backdrop (0xFF204080);

    for (int mode = 0; mode < BM::numModes; ++mode)
    {
        auto clear = onePixel (juce::Colours::transparentBlack);
        BM::blend (clear, onePixel (source), (BM::Mode) mode, 1.0f);
        // The comparison is exact and covers modes such as multiply, which would turn black if the
        // colour of a fully transparent backdrop took part.
        EXPECT_EQ (clear.getPixelAt (0, 0).getARGB(), source.getARGB()) << BM::getNames()[mode];

        auto dest = onePixel (backdrop);
        BM::blend (dest, onePixel (source), (BM::Mode) mode, 0.5f);
        const auto result = dest.getPixelAt (0, 0);
        // Opacity 0.5 gives the mean of the mode's result and the backdrop. In Normal mode, red 32
        // under red 192 becomes (192 + 32) / 2 = 112.
        const auto half = [mode] (juce::uint8 b, juce::uint8 s) { return juce::roundToInt ((expectedChannel (mode, b, s) + b) / 2.0); };

        EXPECT_EQ (result.getAlpha(), 255);
        EXPECT_NEAR (result.getRed(), half (backdrop.getRed(), source.getRed()), 1) << BM::getNames()[mode];
        EXPECT_NEAR (result.getBlue(), half (backdrop.getBlue(), source.getBlue()), 1) << BM::getNames()[mode];
    }
}

// Rows run in groups of pixels: every pixel of a row, the short last group's too, comes out as
// that pixel blended alone, and what lies outside the source stays.
TEST (BlendModesTest, EachPixelOfARowBlendsAsItDoesAlone)
{
    // Produces repeatable, scattered colours; the unsigned arithmetic wraps by definition. Setting
    // bit 0x10 keeps the alpha at 16 or more, so no pixel is fully transparent before its alpha is
    // scaled.
    const auto pixel = [] (int x, int y, juce::uint32 seed) {
        const auto v = (juce::uint32) (x * 2654435761u + (juce::uint32) y * 40503u + seed);
        return juce::Colour ((juce::uint8) (v >> 24 | 0x10), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) (v >> 24 | 0x10));
    };

    // A width of 37 is odd, so groups of any even size leave a shorter one at the end. The
    // backdrop is 3 pixels wider, which leaves columns 37 to 39 outside the source.
    juce::Image source (juce::Image::ARGB, 37, 2, true), backdrop (juce::Image::ARGB, 40, 2, true);

    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            backdrop.setPixelAt (x, y, pixel (x, y, 7));

            if (x < 37)
                source.setPixelAt (x, y, pixel (x, y, 99).withMultipliedAlpha (x % 3 == 0 ? 1.0f : 0.6f));
        }
    }

    // The stored premultiplied pixel: a colour read back would be premultiplied again.
    const auto storedPixel = [] (const juce::Image& image, int x, int y) {
        juce::Image one (juce::Image::ARGB, 1, 1, true);
        const juce::Image::BitmapData from (image, x, y, 1, 1), to (one, 0, 0, 1, 1, juce::Image::BitmapData::writeOnly);
        std::memcpy (to.getPixelPointer (0, 0), from.getPixelPointer (0, 0), 4);
        return one;
    };

    for (const auto mode : { BM::Multiply, BM::SoftLight, BM::ColorDodge, BM::HardMix })
    {
        // juce::Image shares its pixels when copied by value. Without createCopy the blend would
        // change the backdrop that the single pixels are taken from below.
        auto dest = backdrop.createCopy();
        BM::blend (dest, source, mode, 0.8f);

        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 40; ++x)
            {
                auto alone = storedPixel (backdrop, x, y);

                if (x < 37)
                    BM::blend (alone, storedPixel (source, x, y), mode, 0.8f);

                // Both sides go through the same blend code, so they have to agree exactly, with
                // no rounding allowance. From column 37 on, the single pixel is the unblended
                // backdrop.
                EXPECT_EQ (dest.getPixelAt (x, y).getARGB(), alone.getPixelAt (0, 0).getARGB())
                    << BM::getNames()[mode] << " " << x << ", " << y;
            }
        }
    }
}
} // namespace norvo::test
