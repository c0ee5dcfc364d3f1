/*
 * Composites one image over another in place, with a separable blend formula picked at run time.
 * The public entry point checks the images, limits the opacity and uses the mode number as an
 * index into a compile-time table of row loops, one for each mode. Each loop gathers 16 pixels of
 * both images, splits them into planes of unpremultiplied colour and alpha, mixes channel by
 * channel and writes premultiplied words back over the destination. The order of the mode enum
 * ties the formulas, the loop table and the name list together, so a change to one must be made in
 * all.
 */
#include "ui/toolkit/views/ImageBlendModes.h"

#include "engine/core/util/WidestVectors.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>

namespace norvo
{
namespace
{
// The formulas choose by selection rather than by branch, so that a row of pixels runs through
// them in vector registers; a value computed for the side not chosen is discarded.
forcedinline float colourDodge (float b, float s) noexcept
{
    // Both sides of the selection below are computed, so the divisor is held above zero even where
    // s is 1. For b = 0.25 and s = 0.5 this gives 0.25 / 0.5 = 0.5.
    const float dodged = std::min (1.0f, b / std::max (1.0f - s, 1.0e-7f));
    // The test on b comes first: a black backdrop stays black even under a source of 1.
    return b <= 0.0f ? 0.0f : (s >= 1.0f ? 1.0f : dodged);
}

forcedinline float colourBurn (float b, float s) noexcept
{
    // The mirror of the dodge: b = 0.75 with s = 0.5 gives 1 - 0.25 / 0.5 = 0.5. A white backdrop
    // stays white, even where s is 0.
    const float burnt = 1.0f - std::min (1.0f, (1.0f - b) / std::max (s, 1.0e-7f));
    return b >= 1.0f ? 1.0f : (s <= 0.0f ? 0.0f : burnt);
}

forcedinline float hardLight (float b, float s) noexcept
{
    const float low = 2.0f * b * s;
    const float high = 1.0f - 2.0f * (1.0f - b) * (1.0f - s);
    // The halves meet at s = 0.5, where both formulas give b, so there is no jump between them.
    return s <= 0.5f ? low : high;
}

forcedinline float vividLight (float b, float s) noexcept
{
    // Each half of the source range is stretched to 0..1 for its own formula. The half not chosen
    // gets an s above 1 or below 0, which the guarded divisors keep finite.
    const float burnt = colourBurn (b, 2.0f * s);
    const float dodged = colourDodge (b, 2.0f * (s - 0.5f));
    return s <= 0.5f ? burnt : dodged;
}

forcedinline float reflect (float b, float s) noexcept
{
    const float reflected = std::min (1.0f, b * b / std::max (1.0f - s, 1.0e-7f));
    // A source of 1 gives 1 for every backdrop, including 0.
    return s >= 1.0f ? 1.0f : reflected;
}

forcedinline float softLight (float b, float s) noexcept
{
    const float low = b - (1.0f - 2.0f * s) * b * (1.0f - b);
    // The polynomial and the square root meet at b = 0.25, where both give 0.5.
    const float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : std::sqrt (b);
    const float high = b + (2.0f * s - 1.0f) * (d - b);
    return s <= 0.5f ? low : high;
}

constexpr float byteScale = 1.0f / 255.0f;

template <ImageBlendModes::Mode M>
float mixChannel (float b, float s) noexcept
{
    using BM = ImageBlendModes;

    // The mode is a template argument, so only the chosen formula is compiled into each instance
    // and no test is left for each pixel. Overlay and Glow are HardLight and Reflect with the
    // arguments swapped. The last branch returns the source itself and serves Normal, as well as a
    // newly added mode that has no branch of its own.
    if constexpr (M == BM::Lighten)
        return std::max (b, s);
    else if constexpr (M == BM::Darken)
        return std::min (b, s);
    else if constexpr (M == BM::Multiply)
        return b * s;
    else if constexpr (M == BM::Average)
        return 0.5f * (b + s);
    else if constexpr (M == BM::Add || M == BM::LinearDodge)
        return std::min (1.0f, b + s);
    else if constexpr (M == BM::Subtract)
        return std::max (0.0f, b - s);
    else if constexpr (M == BM::Difference)
        return std::abs (b - s);
    else if constexpr (M == BM::Negation)
        return 1.0f - std::abs (1.0f - b - s);
    else if constexpr (M == BM::Screen)
        return b + s - b * s;
    else if constexpr (M == BM::Exclusion)
        return b + s - 2.0f * b * s;
    else if constexpr (M == BM::Overlay)
        return hardLight (s, b);
    else if constexpr (M == BM::SoftLight)
        return softLight (b, s);
    else if constexpr (M == BM::HardLight)
        return hardLight (b, s);
    else if constexpr (M == BM::ColorDodge)
        return colourDodge (b, s);
    else if constexpr (M == BM::ColorBurn)
        return colourBurn (b, s);
    else if constexpr (M == BM::LinearBurn)
        return std::max (0.0f, b + s - 1.0f);
    else if constexpr (M == BM::LinearLight)
        return std::clamp (b + 2.0f * s - 1.0f, 0.0f, 1.0f);
    else if constexpr (M == BM::VividLight)
        return vividLight (b, s);
    else if constexpr (M == BM::PinLight)
        return s <= 0.5f ? std::min (b, 2.0f * s) : std::max (b, 2.0f * s - 1.0f);
    else if constexpr (M == BM::HardMix)
        return vividLight (b, s) < 0.5f ? 0.0f : 1.0f;
    else if constexpr (M == BM::Reflect)
        return reflect (b, s);
    else if constexpr (M == BM::Glow)
        return reflect (s, b);
    else if constexpr (M == BM::Phoenix)
        return std::min (b, s) - std::max (b, s) + 1.0f;
    else
        return s;
}

// Pixels go through the formulas in runs of this many, as planes of floats.
constexpr int runLength = 16;

// Structure of arrays: c[0], c[1] and c[2] hold red, green and blue. Sixteen floats fill 64 bytes,
// which is also the alignment.
struct Planes
{
    alignas (64) float a[runLength];
    alignas (64) float c[3][runLength];
};

// The row loops read and write each pixel as one 32-bit word, which holds only while a pixel has
// that size.
static_assert (sizeof (juce::PixelARGB) == sizeof (juce::uint32));

// Premultiplied ARGB words to colours in 0..1 and the alpha in 0..1.
forcedinline void unpack (const juce::uint32* p, float alphaScale, Planes& out) noexcept
{
    // Red 64 under alpha 128 becomes 64 / 128 = 0.5. At alpha 0 the divisor is 1 instead, and a
    // colour above its alpha is cut to 1. The scale touches the alpha alone, so opacity changes
    // coverage and not colour.
    for (int i = 0; i < runLength; ++i)
    {
        const auto v = p[i];
        const float alpha = (float) (int) (v >> 24);
        const float toColour = 1.0f / std::max (alpha, 1.0f);
        out.a[i] = alpha * byteScale * alphaScale;
        out.c[0][i] = std::min (1.0f, (float) (int) ((v >> 16) & 0xff) * toColour);
        out.c[1][i] = std::min (1.0f, (float) (int) ((v >> 8) & 0xff) * toColour);
        out.c[2][i] = std::min (1.0f, (float) (int) (v & 0xff) * toColour);
    }
}

forcedinline juce::uint32 toByte (float v) noexcept
{
    // Adding 0.5 before the cut to an integer rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    return (juce::uint32) (int) (std::clamp (v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// One row loop per mode, so the mode's formula is inlined into it.
template <ImageBlendModes::Mode M>
NORVO_WIDEST_VECTORS void blendPixels (const juce::Image::BitmapData& in, const juce::Image::BitmapData& out, int w, int h, float opacity)
{
    Planes source, backdrop;
    alignas (64) juce::uint32 sourceWords[runLength], backdropWords[runLength], resultWords[runLength];

    for (int y = 0; y < h; ++y)
    {
        // The pixels as the native ARGB words they hold.
        const auto* s = reinterpret_cast<const juce::uint32*> (in.getLinePointer (y));
        auto* d = reinterpret_cast<juce::uint32*> (out.getLinePointer (y));

        for (int x = 0; x < w; x += runLength)
        {
            // A short last run repeats its last pixel; only its own pixels are written back.
            const int n = std::min (runLength, w - x);

            for (int i = 0; i < runLength; ++i)
            {
                // With w = 20 the second run starts at 16 with n = 4, so entries 4 to 15 repeat
                // pixel 19. The inner loops can then keep a fixed count of 16 without reading past
                // the row.
                sourceWords[i] = s[x + std::min (i, n - 1)];
                backdropWords[i] = d[x + std::min (i, n - 1)];
            }

            unpack (sourceWords, opacity, source);
            unpack (backdropWords, 1.0f, backdrop);

            for (int i = 0; i < runLength; ++i)
            {
                const float as = source.a[i], ab = backdrop.a[i];

                const auto channel = [as, ab] (float cs, float cb) {
                    // The formula counts only as far as the backdrop covers the pixel; over a
                    // transparent backdrop the source colour passes unmixed. The result is already
                    // premultiplied: Multiply with as = 0.5, ab = 1, cs = 1 and cb = 0.5 gives 0.5
                    // * 0.5 + 0.5 * 1 * 0.5 = 0.5.
                    const float mixed = (1.0f - ab) * cs + ab * mixChannel<M> (cb, cs);
                    return toByte (as * mixed + (1.0f - as) * ab * cb);
                };

                resultWords[i] = (toByte (as + ab * (1.0f - as)) << 24) | (channel (source.c[0][i], backdrop.c[0][i]) << 16)
                                 | (channel (source.c[1][i], backdrop.c[1][i]) << 8) | channel (source.c[2][i], backdrop.c[2][i]);
            }

            std::copy (resultWords, resultWords + n, d + x);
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
    // A name's position is its mode number, because indexOf returns the position as the mode.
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

    // A source in another format is converted into a new image, so the caller's source stays as it
    // was.
    auto src = source.getFormat() == juce::Image::ARGB ? source : source.convertedToFormat (juce::Image::ARGB);
    const int w = std::min (destination.getWidth(), src.getWidth());
    const int h = std::min (destination.getHeight(), src.getHeight());
    const float opacityFactor = std::clamp (opacity, 0.0f, 1.0f);

    const juce::Image::BitmapData in (src, 0, 0, w, h, juce::Image::BitmapData::readOnly);
    // Opened for reading as well as writing, since the destination is also the backdrop.
    const juce::Image::BitmapData out (destination, 0, 0, w, h, juce::Image::BitmapData::readWrite);

    // A lookup by name can give -1; such a mode leaves the destination's pixels as they were
    // instead of indexing outside the table.
    if (juce::isPositiveAndBelow ((int) mode, (int) numModes))
        pixelLoops[(size_t) mode](in, out, w, h, opacityFactor);
}
} // namespace norvo
