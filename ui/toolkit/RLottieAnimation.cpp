#include "ui/toolkit/RLottieAnimation.h"

#include "codec/zstd/ZCompressor.h"

#include <rlottie.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvo
{
RLottieAnimation::RLottieAnimation (RLottieManager* m, const juce::String& jsonText) : manager (m)
{
    if (jsonText.isEmpty())
        return;

    // No cache: the library would keep every text it ever parsed.
    animation = rlottie::Animation::loadFromData (jsonText.toStdString(), {}, {}, false);

    // A rate of none, or below, gives no time between frames: such a text is no animation.
    if (animation == nullptr || ! (std::isfinite (animation->frameRate()) && animation->frameRate() > 0.0))
    {
        animation.reset();
        return;
    }

    // A text may claim more frames than an int holds.
    numFrames = (int) std::min (animation->totalFrame(), (size_t) std::numeric_limits<int>::max());
    frameRate = animation->frameRate();

    size_t w = 0, h = 0;
    animation->size (w, h);
    setSize ((int) w, (int) h);
}

RLottieAnimation::~RLottieAnimation() = default;

juce::String RLottieAnimation::decompressAnimationData (const juce::String& text)
{
    if (text.startsWithChar ('{'))
        return text;

    juce::MemoryOutputStream packed;

    if (! juce::Base64::convertFromBase64 (packed, text.trim()))
        return text;

    juce::String json;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;

    if (compressor.expand (packed.getMemoryBlock(), json).failed())
        return text;

    return json;
}

bool RLottieAnimation::hasRenderer() const
{
    auto* m = manager.get();
    return m != nullptr && m->getInitResult().wasOk();
}

void RLottieAnimation::setFrame (int frame) noexcept
{
    currentFrame.store (juce::jlimit (0, juce::jmax (0, numFrames - 1), frame));
}

void RLottieAnimation::setScaleFactor (float newScaleFactor)
{
    const juce::ScopedLock sl (renderLock);
    scaleFactor = juce::jmax (0.01f, newScaleFactor);
}

void RLottieAnimation::setSize (int width, int height)
{
    const juce::ScopedLock sl (renderLock);
    bounds = { juce::jmax (0, width), juce::jmax (0, height) };
}

juce::Rectangle<int> RLottieAnimation::getBounds() const
{
    const juce::ScopedLock sl (renderLock);
    return bounds;
}

juce::Image RLottieAnimation::renderCurrentFrame()
{
    const juce::ScopedLock sl (renderLock);

    if (! isValid() || bounds.isEmpty())
        return {};

    const int w = juce::roundToInt ((float) bounds.getWidth() * scaleFactor);
    const int h = juce::roundToInt ((float) bounds.getHeight() * scaleFactor);

    if (w <= 0 || h <= 0)
        return {};

    // Made anew only when size times scale gives another pixel size.
    if (! canvas.isValid() || canvas.getWidth() != w || canvas.getHeight() != h)
    {
        canvas = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        lastRenderedFrame = -1;
    }

    // A view repaints far more often than the frame moves.
    if (const int frame = currentFrame.load(); frame != lastRenderedFrame)
    {
        canvas.clear (canvas.getBounds());

        // Both keep premultiplied ARGB in native 32-bit words.
        const juce::Image::BitmapData data (canvas, juce::Image::BitmapData::writeOnly);
        rlottie::Surface surface (reinterpret_cast<uint32_t*> (data.data), (size_t) w, (size_t) h, (size_t) data.lineStride);
        animation->renderSync ((size_t) frame, surface);
        lastRenderedFrame = frame;
        ++numRenders;
    }

    return canvas.createCopy();
}

} // namespace norvo
