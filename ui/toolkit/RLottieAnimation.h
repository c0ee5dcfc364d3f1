#pragma once

#include "engine/core/controller/RLottieManager.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

namespace rlottie
{
class Animation;
}

namespace norvo
{
/** A Lottie animation and the canvas its current frame is rendered into, at the animation's
    size times its scale factor. The script side sets the frame and the size while a view
    renders: both go through the animation's lock. */
class RLottieAnimation
{
public:
    /** Parses the animation's JSON text. A text that is no animation gives one that is not
        loaded; without a ready manager nothing renders. */
    RLottieAnimation (RLottieManager* manager, const juce::String& jsonText);
    ~RLottieAnimation();

    /** JSON text as it is; otherwise Base64 of a zstd frame of the JSON, expanded. A text that is
        neither is given back unchanged. */
    static juce::String decompressAnimationData (const juce::String& text);

    bool isLoaded() const noexcept { return animation != nullptr; }
    bool hasRenderer() const;
    bool isValid() const { return isLoaded() && hasRenderer(); }

    int getNumFrames() const noexcept { return numFrames; }
    double getFrameRate() const noexcept { return frameRate; }
    int getCurrentFrame() const noexcept { return currentFrame.load(); }

    /** Below 0 gives 0, past the end the last frame. */
    void setFrame (int frame) noexcept;

    void setScaleFactor (float newScaleFactor);
    float getScaleFactor() const noexcept { return scaleFactor; }

    /** The size drawn at; the canvas is made anew when this size times the scale factor gives
        another pixel size. */
    void setSize (int width, int height);
    juce::Rectangle<int> getBounds() const;

    /** Renders the current frame into the canvas, unless the canvas holds it already, and gives
        a copy of it (what a view draws at the animation's size); a null image while there is
        nothing to render. */
    juce::Image renderCurrentFrame();

    /** How often a frame was rendered into the canvas. */
    int getNumRenders() const noexcept { return numRenders.load(); }

private:
    juce::WeakReference<RLottieManager> manager;
    std::unique_ptr<rlottie::Animation> animation;
    int numFrames = 0;
    double frameRate = 0.0;
    std::atomic<int> currentFrame { 0 };

    juce::CriticalSection renderLock;
    float scaleFactor = 1.0f;
    juce::Rectangle<int> bounds;
    juce::Image canvas;
    int lastRenderedFrame = -1;
    std::atomic<int> numRenders { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (RLottieAnimation)
    JUCE_DECLARE_NON_COPYABLE (RLottieAnimation)
};
} // namespace norvo
