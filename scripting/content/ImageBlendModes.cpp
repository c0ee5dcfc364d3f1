/*
 * Blends a source image onto a destination in place, one colour channel at a time. Premultiplied
 * bytes become plain colours between 0 and 1, are mixed by the formula of the chosen mode,
 * weighted by both alphas and written back premultiplied. The formulas take the backdrop as b and
 * the source as s, and some reuse others with the two swapped or the source range split in half.
 */
#include "scripting/content/ImageBlendModes.h"

#include <algorithm>
#include <cmath>

namespace norvo
{
namespace
{
float clamp01 (float v) noexcept
{
    return std::clamp (v, 0.0f, 1.0f);
}

float colourDodge (float b, float s) noexcept
{
    // Black is tested before the source, so b = 0 with s = 1 gives 0 and not the 1 of the next
    // line. That line divides only while 1 - s is above zero: b = 0.25 and s = 0.5 give 0.5.
    if (b <= 0.0f)
        return 0.0f;

    return s >= 1.0f ? 1.0f : std::min (1.0f, b / (1.0f - s));
}

float colourBurn (float b, float s) noexcept
{
    if (b >= 1.0f)
        return 1.0f;

    return s <= 0.0f ? 0.0f : 1.0f - std::min (1.0f, (1.0f - b) / s);
}

float hardLight (float b, float s) noexcept
{
    return s <= 0.5f ? 2.0f * b * s : 1.0f - 2.0f * (1.0f - b) * (1.0f - s);
}

float vividLight (float b, float s) noexcept
{
    // Each half of the source range is stretched to 0..1: s = 0.25 burns with 0.5 and s = 0.75
    // dodges with 0.5. At s = 0.5 the burn gets 1 and returns b unchanged.
    return s <= 0.5f ? colourBurn (b, 2.0f * s) : colourDodge (b, 2.0f * (s - 0.5f));
}

float reflect (float b, float s) noexcept
{
    return s >= 1.0f ? 1.0f : std::min (1.0f, b * b / (1.0f - s));
}

float softLight (float b, float s) noexcept
{
    if (s <= 0.5f)
        return b - (1.0f - 2.0f * s) * b * (1.0f - b);

    // Both branches give d = 0.5 at b = 0.25, so the curve has no step there.
    const float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : std::sqrt (b);
    return b + (2.0f * s - 1.0f) * (d - b);
}

// Premultiplied channel back to its colour, given the pixel's alpha.
float straight (juce::uint8 premultiplied, float alpha) noexcept
{
    // A fully transparent pixel has no colour to recover, so it counts as black instead of
    // dividing by zero. Byte 64 at alpha 128 / 255 gives 0.5, and the clamp catches a byte above
    // its alpha.
    return alpha > 0.0f ? clamp01 ((float) premultiplied / 255.0f / alpha) : 0.0f;
}

juce::uint8 toByte (float v) noexcept
{
    return (juce::uint8) juce::roundToInt (clamp01 (v) * 255.0f);
}
} // namespace

const juce::StringArray& ImageBlendModes::getNames()
{
    static const juce::StringArray names { "Normal", "Lighten", "Darken", "Multiply", "Average", "Add", "Subtract",
                                           "Difference", "Negation", "Screen", "Exclusion", "Overlay", "SoftLight",
                                           "HardLight", "ColorDodge", "ColorBurn", "LinearDodge", "LinearBurn",
                                           "LinearLight", "VividLight", "PinLight", "HardMix", "Reflect", "Glow",
                                           "Phoenix" };
    return names;
}

float ImageBlendModes::blendChannel (Mode mode, float b, float s) noexcept
{
    switch (mode)
    {
        case Normal:      return s;
        case Lighten:     return std::max (b, s);
        case Darken:      return std::min (b, s);
        case Multiply:    return b * s;
        case Average:     return 0.5f * (b + s);
        case Add:
        case LinearDodge: return std::min (1.0f, b + s);
        case Subtract:    return std::max (0.0f, b - s);
        case Difference:  return std::abs (b - s);
        case Negation:    return 1.0f - std::abs (1.0f - b - s);
        case Screen:      return b + s - b * s;
        case Exclusion:   return b + s - 2.0f * b * s;
        case Overlay:     return hardLight (s, b);
        case SoftLight:   return softLight (b, s);
        case HardLight:   return hardLight (b, s);
        case ColorDodge:  return colourDodge (b, s);
        case ColorBurn:   return colourBurn (b, s);
        case LinearBurn:  return std::max (0.0f, b + s - 1.0f);
        case LinearLight: return clamp01 (b + 2.0f * s - 1.0f);
        case VividLight:  return vividLight (b, s);
        case PinLight:    return s <= 0.5f ? std::min (b, 2.0f * s) : std::max (b, 2.0f * s - 1.0f);
        case HardMix:     return vividLight (b, s) < 0.5f ? 0.0f : 1.0f;
        case Reflect:     return reflect (b, s);
        case Glow:        return reflect (s, b);
        case Phoenix:     return std::min (b, s) - std::max (b, s) + 1.0f;
        case numModes:    break;
    }

    return s;
}

void ImageBlendModes::blend (juce::Image& destination, const juce::Image& source, Mode mode, float opacity)
{
    // Nothing is drawn unless the destination is ARGB, as the loop writes its pixels as PixelARGB.
    // A source in another format is converted below instead.
    if (! destination.isValid() || ! source.isValid() || destination.getFormat() != juce::Image::ARGB)
        return;

    auto src = source.getFormat() == juce::Image::ARGB ? source : source.convertedToFormat (juce::Image::ARGB);
    const int w = std::min (destination.getWidth(), src.getWidth());
    const int h = std::min (destination.getHeight(), src.getHeight());
    const float opacityFactor = clamp01 (opacity);

    const juce::Image::BitmapData in (src, 0, 0, w, h, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (destination, 0, 0, w, h, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto* s = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (x, y));
            auto* d = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));

            const float as = (float) s->getAlpha() / 255.0f * opacityFactor;
            const float ab = (float) d->getAlpha() / 255.0f;
            // Kept apart from as: the stored bytes were premultiplied with the pixel's own alpha,
            // so the opacity must not enter when the colour is recovered.
            const float sourceAlpha = (float) s->getAlpha() / 255.0f;
            const float outAlpha = as + ab * (1.0f - as);

            const auto channel = [&] (juce::uint8 sc, juce::uint8 dc) {
                const float cs = straight (sc, sourceAlpha);
                const float cb = straight (dc, ab);
                // Where the backdrop is transparent there is nothing to blend with, so the plain
                // source colour counts by 1 - ab. In Normal mode as = 0.5, ab = 1, cs = 0.8 and cb
                // = 0.2 add up to 0.4 + 0.1 = 0.5.
                const float mixed = (1.0f - ab) * cs + ab * blendChannel (mode, cb, cs);
                return toByte (as * mixed + (1.0f - as) * ab * cb);
            };

            const auto r = channel (s->getRed(), d->getRed());
            const auto g = channel (s->getGreen(), d->getGreen());
            const auto b = channel (s->getBlue(), d->getBlue());
            // The channels already carry the alpha weight, so they are stored as they are.
            d->setARGB (toByte (outAlpha), r, g, b);
        }
    }
}
} // namespace norvo
