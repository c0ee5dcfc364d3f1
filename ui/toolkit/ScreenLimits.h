#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace norvo
{
/** The largest size, and the farthest from the origin, in pixels, that a widget, border, radius
    or font is given: more than a screen shows at any scale, and far inside what the framework's
    path filling holds (256 steps a pixel in an int). */
constexpr double maxScreenPixels = 65536.0;

/** A length a screen can show: 0 for one that is no finite number or is negative, at most
    maxScreenPixels. */
inline float screenLength (double pixels) noexcept
{
    return std::isfinite (pixels) ? (float) juce::jlimit (0.0, maxScreenPixels, pixels) : 0.0f;
}

/** A shift either way a screen can show: 0 for one that is no finite number, else within
    maxScreenPixels of 0, so that adding it to a position or size stays far inside an int. */
inline double screenOffset (double pixels) noexcept
{
    return std::isfinite (pixels) ? juce::jlimit (-maxScreenPixels, maxScreenPixels, pixels) : 0.0;
}
} // namespace norvo
