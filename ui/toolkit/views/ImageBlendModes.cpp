#include "ui/toolkit/views/ImageBlendModes.h"

#include <algorithm>
#include <array>
#include <utility>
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

    const float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : std::sqrt (b);
    return b + (2.0f * s - 1.0f) * (d - b);
}

juce::uint8 toByte (float v) noexcept
{
    return (juce::uint8) juce::roundToInt (clamp01 (v) * 255.0f);
}

constexpr float byteScale = 1.0f / 255.0f;

float mixChannel (ImageBlendModes::Mode mode, float b, float s) noexcept
{
    using BM = ImageBlendModes;

    switch (mode)
    {
        case BM::Normal: return s;
        case BM::Lighten: return std::max (b, s);
        case BM::Darken: return std::min (b, s);
        case BM::Multiply: return b * s;
        case BM::Average: return 0.5f * (b + s);
        case BM::Add:
        case BM::LinearDodge: return std::min (1.0f, b + s);
        case BM::Subtract: return std::max (0.0f, b - s);
        case BM::Difference: return std::abs (b - s);
        case BM::Negation: return 1.0f - std::abs (1.0f - b - s);
        case BM::Screen: return b + s - b * s;
        case BM::Exclusion: return b + s - 2.0f * b * s;
        case BM::Overlay: return hardLight (s, b);
        case BM::SoftLight: return softLight (b, s);
        case BM::HardLight: return hardLight (b, s);
        case BM::ColorDodge: return colourDodge (b, s);
        case BM::ColorBurn: return colourBurn (b, s);
        case BM::LinearBurn: return std::max (0.0f, b + s - 1.0f);
        case BM::LinearLight: return clamp01 (b + 2.0f * s - 1.0f);
        case BM::VividLight: return vividLight (b, s);
        case BM::PinLight: return s <= 0.5f ? std::min (b, 2.0f * s) : std::max (b, 2.0f * s - 1.0f);
        case BM::HardMix: return vividLight (b, s) < 0.5f ? 0.0f : 1.0f;
        case BM::Reflect: return reflect (b, s);
        case BM::Glow: return reflect (s, b);
        case BM::Phoenix: return std::min (b, s) - std::max (b, s) + 1.0f;
        case BM::numModes: break;
    }

    return s;
}

// A premultiplied channel times this is its colour (0 for a clear pixel).
const std::array<float, 256> inverseAlpha = [] {
    std::array<float, 256> t {};

    for (size_t a = 1; a < t.size(); ++a)
        t[a] = 1.0f / (float) a;

    return t;
}();

// One row loop per mode, so the mode's formula is inlined into it.
template <ImageBlendModes::Mode M>
void blendPixels (const juce::Image::BitmapData& in, const juce::Image::BitmapData& out, int w, int h, float opacity)
{
    for (int y = 0; y < h; ++y)
    {
        const auto* s = reinterpret_cast<const juce::PixelARGB*> (in.getLinePointer (y));
        auto* d = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));

        for (int x = 0; x < w; ++x, ++s, ++d)
        {
            const float ab = (float) d->getAlpha() * byteScale;
            const float as = (float) s->getAlpha() * byteScale * opacity;

            // Premultiplied channels back to colours.
            const float toSource = inverseAlpha[s->getAlpha()];
            const float toBackdrop = inverseAlpha[d->getAlpha()];

            const auto channel = [&] (juce::uint8 sc, juce::uint8 dc) {
                const float cs = clamp01 ((float) sc * toSource);
                const float cb = clamp01 ((float) dc * toBackdrop);
                const float mixed = (1.0f - ab) * cs + ab * mixChannel (M, cb, cs);
                return toByte (as * mixed + (1.0f - as) * ab * cb);
            };

            const auto r = channel (s->getRed(), d->getRed());
            const auto g = channel (s->getGreen(), d->getGreen());
            const auto b = channel (s->getBlue(), d->getBlue());
            d->setARGB (toByte (as + ab * (1.0f - as)), r, g, b);
        }
    }
}

using PixelLoop = void (*) (const juce::Image::BitmapData&, const juce::Image::BitmapData&, int, int, float);

template <size_t... I>
constexpr std::array<PixelLoop, sizeof...(I)> makeLoops (std::index_sequence<I...>)
{
    return { &blendPixels<(ImageBlendModes::Mode) I>... };
}

constexpr auto pixelLoops = makeLoops (std::make_index_sequence<(size_t) ImageBlendModes::numModes>());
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

void ImageBlendModes::blend (juce::Image& destination, const juce::Image& source, Mode mode, float opacity)
{
    if (! destination.isValid() || ! source.isValid() || destination.getFormat() != juce::Image::ARGB)
        return;

    auto src = source.getFormat() == juce::Image::ARGB ? source : source.convertedToFormat (juce::Image::ARGB);
    const int w = std::min (destination.getWidth(), src.getWidth());
    const int h = std::min (destination.getHeight(), src.getHeight());
    const float opacityFactor = clamp01 (opacity);

    const juce::Image::BitmapData in (src, 0, 0, w, h, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (destination, 0, 0, w, h, juce::Image::BitmapData::readWrite);

    if (juce::isPositiveAndBelow ((int) mode, (int) numModes))
        pixelLoops[(size_t) mode](in, out, w, h, opacityFactor);
}
} // namespace norvo
