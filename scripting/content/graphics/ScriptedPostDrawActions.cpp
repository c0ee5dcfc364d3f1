/*
 * Carries out a script's recorded image effects and draws its noise. Each apply() changes the
 * layer handed to it in place, so the effects of a layer build on one another in the order they
 * run. Some walk the pixels through the bitmap here; the others pass the image and their stored
 * arguments to the shared blur and image effect functions. Noise is an ordinary draw action
 * instead: it fetches a pattern from a store shared across the process and paints it with the
 * context's opacity.
 */
#include "scripting/content/graphics/ScriptedPostDrawActions.h"

#include "scripting/content/graphics/GraphicsConverters.h"
#include "ui/toolkit/views/ImageEffects.h"
#include "ui/toolkit/views/StackBlur.h"

namespace norvo::ScriptedPostDrawActions
{
void gaussianBlur::apply (Data& d)
{
    StackBlur::apply (d.image, radius);
}

void desaturate::apply (Data& d)
{
    auto& b = d.bitmap;

    // Fewer than three bytes per pixel means there are no separate colour bytes to average, so
    // such a layer stays as it is.
    if (b.pixelStride < 3)
        return;

    for (int y = 0; y < b.height; ++y)
    {
        for (int x = 0; x < b.width; ++x)
        {
            auto* p = b.getPixelPointer (x, y);
            // Dividing before adding keeps the sum within a byte: 255, 255, 255 gives 85 + 85 + 85
            // = 255. The truncation can darken slightly, so a grey of 100 becomes 99.
            const auto v = (juce::uint8) (p[0] / 3 + p[1] / 3 + p[2] / 3);
            p[juce::PixelARGB::indexR] = p[juce::PixelARGB::indexG] = p[juce::PixelARGB::indexB] = v;
        }
    }
}

void applyMask::apply (Data& d)
{
    auto& b = d.bitmap;

    if (b.width <= 0 || b.height <= 0)
        return;

    // The path is rendered only for a first, resized or rescaled layer; other replays reuse the
    // stored coverage. The new mask starts cleared, so an empty path leaves zero everywhere: the
    // layer vanishes, or stays unchanged when inverted.
    if (! mask.isValid() || mask.getWidth() != b.width || mask.getHeight() != b.height || maskScale != d.scaleFactor)
    {
        mask = juce::Image (juce::Image::SingleChannel, b.width, b.height, true);
        maskScale = d.scaleFactor;

        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);

        // A mask scaled past what the renderer takes masks everything out.
        const auto toImage = juce::AffineTransform::scale (d.scaleFactor);

        if (! path.isEmpty() && isDrawableArea (path.getBoundsTransformed (toImage)))
            g.fillPath (path, toImage);
    }

    const juce::Image::BitmapData m (mask, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < b.height; ++y)
    {
        for (int x = 0; x < b.width; ++x)
        {
            auto f = (float) *m.getPixelPointer (x, y) / 255.0f;

            if (invert)
                f = 1.0f - f;

            auto* p = b.getPixelPointer (x, y);

            // Every byte is scaled, alpha included, because ARGB pixels hold premultiplied colour.
            // With coverage 128, f is about 0.502 and a byte of 200 becomes 100; inverted it
            // becomes 99.
            for (int c = 0; c < b.pixelStride; ++c)
                p[c] = (juce::uint8) juce::jlimit (0, 255, (int) ((float) p[c] * f));
        }
    }
}

void applyHSL::apply (Data& d)
{
    ImageEffects::applyHueSaturationLightness (d.image, hue, saturation, lightness);
}

void applyGamma::apply (Data& d)
{
    ImageEffects::applyGamma (d.image, gamma);
}

void applyGradientMap::apply (Data& d)
{
    ImageEffects::applyGradientMap (d.image, first, second);
}

void applySharpness::apply (Data& d)
{
    // At most one of the two loops runs: 3 sharpens three times, -2 softens twice, 0 does neither.
    for (int i = 0; i < amount; ++i)
        ImageEffects::applySharpen (d.image);

    for (int i = 0; i < -amount; ++i)
        ImageEffects::applySoften (d.image);
}

void applySepia::apply (Data& d)
{
    ImageEffects::applySepia (d.image);
}

void applyVignette::apply (Data& d)
{
    ImageEffects::applyVignette (d.image, amount, radius, falloff);
}

//==============================================================================
NoiseMaps::Ptr NoiseMaps::getShared()
{
    static juce::SpinLock lock;
    // Being weak, this pointer doesn't keep the store alive; the actions holding a Ptr do. The
    // lock guards only this pointer, not the maps inside the store.
    static std::weak_ptr<NoiseMaps> shared;

    const juce::SpinLock::ScopedLockType sl (lock);
    auto p = shared.lock();

    if (p == nullptr)
    {
        p = std::make_shared<NoiseMaps>();
        shared = p;
    }

    return p;
}

juce::Image NoiseMaps::get (int width, int height, bool monochromatic)
{
    ++useCounter;

    for (auto& m : maps)
    {
        if (m.width == width && m.height == height && m.monochromatic == monochromatic)
        {
            m.lastUse = useCounter;
            return m.image;
        }
    }

    // The null image returned here is what addNoise::draw() tests for.
    if (width <= 0 || height <= 0)
        return {};

    // The seed is the map's size and kind, so a map made again shows the same grain.
    juce::Random random (((juce::int64) width << 33) ^ ((juce::int64) height << 1) ^ (monochromatic ? 1 : 0));
    // Left uncleared because the loops below write every pixel. Their order is part of the
    // pattern: each pixel takes the next random value, row by row.
    juce::Image image (juce::Image::ARGB, width, height, false);

    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                if (monochromatic)
                {
                    auto level = random.nextFloat();

                    if (level >= 1.0f)
                        level = 0.9999999f;

                    data.setPixelColour (x, y, juce::Colours::white.withBrightness (level));
                }
                else
                {
                    // All 32 random bits are used, so the opacity varies from pixel to pixel as
                    // well, unlike the opaque greys above.
                    data.setPixelColour (x, y, juce::Colour ((juce::uint32) random.nextInt()));
                }
            }
        }
    }

    if (maps.size() >= maxMaps)
    {
        // Dropping a map is harmless to a caller still using its image, since juce images share
        // their pixels by reference count.
        auto oldest = std::min_element (maps.begin(), maps.end(), [] (const Map& a, const Map& b) { return a.lastUse < b.lastUse; });
        maps.erase (oldest);
    }

    maps.push_back ({ width, height, monochromatic, image, useCounter });
    return image;
}

juce::Rectangle<int> addNoise::getMapSize() const
{
    if (scaleFactor == 1.0f)
        return { area.getWidth(), area.getHeight() };

    // The position is scaled too, so it can affect the size: at scale 1.5, a width of 2 spans 0 to
    // 3 at x = 0, giving 3 columns, but 1.5 to 4.5 at x = 1, giving 4.
    const auto scaled = area.toFloat().transformedBy (juce::AffineTransform::scale (scaleFactor)).getSmallestIntegerContainer();
    return { scaled.getWidth(), scaled.getHeight() };
}

void addNoise::draw (juce::Graphics& g)
{
    const auto size = getMapSize();
    const auto image = maps->get (size.getWidth(), size.getHeight(), monochromatic);

    if (! image.isValid())
        return;

    // Colour and resampling quality would otherwise carry over to the actions that follow. The
    // colour matters only for its alpha, which juce applies to drawn images.
    g.saveState();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (alpha * 255.0f))));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    const auto x = (float) area.getX(), y = (float) area.getY();

    if (scaleFactor == 1.0f)
        g.drawImageTransformed (image, juce::AffineTransform::translation (x, y));
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale ((float) area.getWidth() / (float) image.getWidth(),
                                                                     (float) area.getHeight() / (float) image.getHeight())
                                           .translated (x, y));

    g.restoreState();
}
} // namespace norvo::ScriptedPostDrawActions
