/*
 * Changes the pixels of an image in place, by four routes. Sepia, gamma and the hue adjustment
 * hand a small function to a shared loop that unpremultiplies each pixel, lets the function
 * rewrite its colour and stores it with the old alpha. Sharpen and soften share a 3 × 3 filter
 * that works on the raw bytes and reads from a full copy. The box blur runs a sliding sum over
 * rows and then columns, while the gradient map and the vignette have pixel loops of their own.
 * Parameters are checked or limited before any pixel is touched.
 */
#include "ui/toolkit/views/ImageEffects.h"

#include <cmath>
#include <vector>

namespace norvo
{
namespace
{
bool isSupported (const juce::Image& image)
{
    return image.isValid() && (image.getFormat() == juce::Image::ARGB || image.getFormat() == juce::Image::RGB);
}

// Calls f with the pixel's unpremultiplied colour channels (0 to 255 as floats) and stores what
// f leaves there, premultiplied again by the unchanged alpha.
template <typename F>
void forEachColour (juce::Image& image, F&& f)
{
    if (! isSupported (image))
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour (x, y);

            // A fully transparent pixel has no colour to recover from its premultiplied bytes, so
            // it is left alone.
            if (c.getAlpha() == 0)
                continue;

            float rgb[3] = { (float) c.getRed(), (float) c.getGreen(), (float) c.getBlue() };
            f (rgb);
            // The callback may leave values outside 0 to 255; they are limited here before
            // rounding, so the effects need no limits of their own.
            const auto channel = [] (float v) { return (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 255.0f, v)); };
            data.setPixelColour (x, y, juce::Colour (channel (rgb[0]), channel (rgb[1]), channel (rgb[2]), c.getAlpha()));
        }
    }
}

// The 3 × 3 neighbourhood filter on every byte of the pixels, from a copy of the image, with the
// colour kept at or below the alpha so that premultiplied pixels stay valid.
void applyKernel (juce::Image& image, const float (&kernel)[3][3])
{
    if (! isSupported (image))
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const auto stride = (size_t) data.pixelStride;
    // The copy is packed without the padding that the image's lines may have, so its rows are
    // width * stride bytes apart. Filtering straight from the image would mix pixels already
    // filtered into their neighbours' sums.
    std::vector<juce::uint8> source ((size_t) (data.width * data.height) * stride);

    for (int y = 0; y < data.height; ++y)
        std::memcpy (source.data() + (size_t) (y * data.width) * stride, data.getLinePointer (y), (size_t) data.width * stride);

    const auto at = [&] (int x, int y, size_t channel) {
        x = juce::jlimit (0, data.width - 1, x);
        y = juce::jlimit (0, data.height - 1, y);
        return (float) source[((size_t) (y * data.width + x)) * stride + channel];
    };

    const bool hasAlpha = data.pixelFormat == juce::Image::ARGB;

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            auto* p = data.getPixelPointer (x, y);
            // There is room for four channels, so the pixel stride must not exceed 4.
            float values[4] = {};

            // All sums are finished before any byte is stored, because the colour limit further
            // down needs the filtered alpha.
            for (size_t channel = 0; channel < stride; ++channel)
            {
                float sum = 0.0f;

                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += kernel[dy + 1][dx + 1] * at (x + dx, y + dy, channel);

                values[channel] = juce::jlimit (0.0f, 255.0f, sum);
            }

            // JUCE keeps ARGB pixels as B, G, R, A in memory on little-endian machines.
            const float limit = hasAlpha ? values[juce::PixelARGB::indexA] : 255.0f;

            for (size_t channel = 0; channel < stride; ++channel)
            {
                const bool isAlpha = hasAlpha && (int) channel == juce::PixelARGB::indexA;
                // The limit is applied before rounding, so a colour cannot round to more than its
                // alpha.
                p[channel] = (juce::uint8) juce::roundToInt (isAlpha ? values[channel] : juce::jmin (limit, values[channel]));
            }
        }
    }
}

// One line of one channel through a sliding sum of 2 × radius + 1 pixels.
void boxBlurLine (juce::uint8* line, int length, int stride, int radius, std::vector<juce::uint32>& copy)
{
    copy.resize ((size_t) length);

    for (int i = 0; i < length; ++i)
        copy[(size_t) i] = line[i * stride];

    // Positions past either end read the end pixel, so a radius longer than the line still works.
    const auto at = [&] (int i) { return copy[(size_t) juce::jlimit (0, length - 1, i)]; };
    const auto window = (juce::uint32) (2 * radius + 1);
    juce::uint32 sum = 0;

    for (int k = -radius; k <= radius; ++k)
        sum += at (k);

    for (int i = 0; i < length; ++i)
    {
        line[i * stride] = (juce::uint8) ((sum + window / 2) / window);
        sum += at (i + radius + 1);
        sum -= at (i - radius);
    }
}

float smoothStep (float edge0, float edge1, float x)
{
    // Equal edges, as from a falloff of 0, make a hard step here and keep the division below from
    // dividing by zero.
    if (edge1 <= edge0)
        return x < edge0 ? 0.0f : 1.0f;

    const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}
} // namespace

void ImageEffects::applySepia (juce::Image& image)
{
    forEachColour (image, [] (float* c) {
        // All three channels are read before the first is written, because each result needs the
        // old values. White comes out as 344, 307 and 239, which the shared loop limits to 255,
        // 255 and 239.
        const auto r = c[0], g = c[1], b = c[2];
        c[0] = 0.393f * r + 0.769f * g + 0.189f * b;
        c[1] = 0.349f * r + 0.686f * g + 0.168f * b;
        c[2] = 0.272f * r + 0.534f * g + 0.131f * b;
    });
}

void ImageEffects::applySharpen (juce::Image& image)
{
    // The weights add up to 1, so even areas keep their value. A byte of 100 among four neighbours
    // of 90 becomes 500 - 360 = 140.
    static const float kernel[3][3] = { { 0.0f, -1.0f, 0.0f }, { -1.0f, 5.0f, -1.0f }, { 0.0f, -1.0f, 0.0f } };
    applyKernel (image, kernel);
}

void ImageEffects::applySoften (juce::Image& image)
{
    constexpr float n = 1.0f / 9.0f;
    static const float kernel[3][3] = { { n, n, n }, { n, n, n }, { n, n, n } };
    applyKernel (image, kernel);
}

void ImageEffects::applyGamma (juce::Image& image, float gamma)
{
    // Written as a negated comparison so that a gamma that is not a number is refused as well.
    if (! (gamma > 0.0f) || ! std::isfinite (gamma))
        return;

    float table[256];

    // The power is worked out once for each byte value and not for each pixel. The entries keep
    // their fractions until the shared loop rounds them: gamma 2 turns 64 into about 127.7, stored
    // as 128.
    for (int i = 0; i < 256; ++i)
        table[i] = 255.0f * std::pow ((float) i / 255.0f, 1.0f / gamma);

    forEachColour (image, [&table] (float* c) {
        for (int i = 0; i < 3; ++i)
            c[i] = table[juce::jlimit (0, 255, (int) c[i])];
    });
}

void ImageEffects::applyHueSaturationLightness (juce::Image& image, float hue, float saturation, float lightness)
{
    if (! std::isfinite (hue) || ! std::isfinite (saturation) || ! std::isfinite (lightness))
        return;

    const auto hueTurn = hue / 360.0f;
    const auto saturationFactor = juce::jmax (0.0f, saturation / 100.0f);
    const auto lightnessMove = juce::jlimit (-1.0f, 1.0f, lightness / 100.0f);

    forEachColour (image, [=] (float* c) {
        const auto colour = juce::Colour::fromFloatRGBA (c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
        float h, s, l;
        colour.getHSL (h, s, l);
        h = h + hueTurn;
        // Wraps the hue into one turn in either direction: 0.1 moved by -90 degrees is -0.15 and
        // becomes 0.85.
        h -= std::floor (h);
        s = juce::jlimit (0.0f, 1.0f, s * saturationFactor);
        // The move covers a share of the distance left to white or black, so it cannot overshoot.
        // From 0.4, a move of 50 percent gives 0.7 and one of -50 percent gives 0.2.
        l = lightnessMove >= 0.0f ? l + (1.0f - l) * lightnessMove : l * (1.0f + lightnessMove);
        const auto result = juce::Colour::fromHSL (h, s, juce::jlimit (0.0f, 1.0f, l), 1.0f);
        c[0] = (float) result.getRed();
        c[1] = (float) result.getGreen();
        c[2] = (float) result.getBlue();
    });
}

void ImageEffects::applyGradientMap (juce::Image& image, juce::Colour dark, juce::Colour light)
{
    if (! isSupported (image))
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            const auto luma = (0.299f * (float) c.getRed() + 0.587f * (float) c.getGreen() + 0.114f * (float) c.getBlue()) / 255.0f;
            const auto t = juce::jlimit (0.0f, 1.0f, luma);
            // Works when the second value is the smaller one too: from 200 to 100 at t = 0.25
            // gives 175.
            const auto mix = [t] (juce::uint8 a, juce::uint8 b) { return (juce::uint8) juce::roundToInt ((float) a + ((float) b - (float) a) * t); };
            const juce::Colour mapped (mix (dark.getRed(), light.getRed()), mix (dark.getGreen(), light.getGreen()), mix (dark.getBlue(), light.getBlue()),
                                       mix (dark.getAlpha(), light.getAlpha()));
            // The two colours may be translucent themselves, so the alpha can change here, which
            // the shared colour loop would not allow. A transparent pixel stays transparent.
            data.setPixelColour (x, y, mapped.withMultipliedAlpha (c.getFloatAlpha()));
        }
    }
}

void ImageEffects::applyBoxBlur (juce::Image& image, int radius)
{
    if (! image.isValid() || radius < 1)
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    std::vector<juce::uint32> copy;

    // Every byte of the pixel is blurred alike, alpha included. Colour and alpha go through the
    // same window and rounding, so a colour at or below its alpha stays so without a separate
    // limit.
    for (int y = 0; y < data.height; ++y)
        for (int c = 0; c < data.pixelStride; ++c)
            boxBlurLine (data.getLinePointer (y) + c, data.width, data.pixelStride, radius, copy);

    // Runs on the result of the row pass, and the two together give the square mean. The line
    // stride is the step between pixels here, and the copy buffer is resized for the column
    // length.
    for (int x = 0; x < data.width; ++x)
        for (int c = 0; c < data.pixelStride; ++c)
            boxBlurLine (data.getPixelPointer (x, 0) + c, data.height, data.lineStride, radius, copy);
}

void ImageEffects::applyVignette (juce::Image& image, float amount, float radius, float falloff)
{
    if (! isSupported (image) || ! std::isfinite (amount) || ! std::isfinite (radius) || ! std::isfinite (falloff))
        return;

    amount = juce::jlimit (0.0f, 1.0f, amount);
    radius = juce::jlimit (0.0f, 1.0f, radius);
    falloff = juce::jlimit (0.0f, 1.0f, falloff);

    if (amount == 0.0f)
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const auto cx = (float) data.width * 0.5f, cy = (float) data.height * 0.5f;
    const auto halfDiagonal = std::hypot (cx, cy);

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            // Measured from the pixel's centre and divided by the distance to a corner, so 1 is
            // the corner itself.
            const auto d = std::hypot ((float) x + 0.5f - cx, (float) y + 0.5f - cy) / halfDiagonal;
            // With amount, radius and falloff all 0.5, a distance of 0.75 is halfway up the step,
            // so the factor is 1 - 0.5 * 0.5 = 0.75 and a byte of 200 becomes 150.
            const auto factor = 1.0f - amount * smoothStep (radius, radius + falloff, d);

            if (factor >= 1.0f)
                continue;

            // Premultiplied colour scales straight: darker, with the same coverage.
            auto* p = data.getPixelPointer (x, y);

            for (int c = 0; c < data.pixelStride; ++c)
                if (data.pixelFormat != juce::Image::ARGB || c != juce::PixelARGB::indexA)
                    p[c] = (juce::uint8) juce::roundToInt ((float) p[c] * factor);
        }
    }
}
} // namespace norvo
