#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo::simple_css
{
/** What a length is measured against: percentages of the width (horizontal) or the height,
    and the size of one em. */
struct LengthContext
{
    bool horizontal = true;
    juce::Rectangle<float> area;
    float fontSize = 16.0f;
};

/** The number a length text stands for: a token with its unit (px, %, em, vh, deg) or a calc,
    min, max or clamp expression, calc with the usual precedence of * and / over + and -. A text
    that fails to parse gives one em; a result that is not a normal finite number gives 0. */
float evaluateLength (const juce::String& text, const LengthContext& context);

/** One token with its unit ("auto" gives the reference size). */
float evaluateLengthToken (const juce::String& token, const LengthContext& context);

/** The text itself when it is valid UTF-8, else its ASCII characters: walking malformed
    UTF-8 could step past the end of the text. */
juce::String toValidText (const juce::String& text);

/** a × (1 − t) + b × t. */
inline float interpolateLinear (float a, float b, float t) { return a * (1.0f - t) + b * t; }
} // namespace norvo::simple_css
