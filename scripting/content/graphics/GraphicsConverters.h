#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
// Script values to geometry and back. Numbers read by the rectangle, point and stroke readers are
// narrowed to floats and sanitised: zero, denormal, infinite and not-a-number values become 0, and
// the rest is held within +-2^24, which the drawing code's integer rectangles can take.
// A reader given a result slot sets it to ok on success and to its message on failure, and a
// failure returns all zeros. Any thread; a success allocates nothing.

/** An array of four numbers [x, y, width, height]. */
juce::Rectangle<float> rectangleFromVar (const juce::var& value, juce::Result* result = nullptr);

/** The same with each element truncated towards zero. */
juce::Rectangle<int> intRectangleFromVar (const juce::var& value, juce::Result* result = nullptr);

/** Whether a shape with these bounds can be filled: finite and within +-2^24 on both axes (beyond
    that the renderer's integer rectangles overflow). */
bool isDrawableArea (juce::Rectangle<float> bounds) noexcept;

/** Whether every entry of the transform is a finite number: a scale to fit a side too thin for
    its float quotient gives infinities, and a path placed by it loses its points. */
bool isFiniteTransform (const juce::AffineTransform& t) noexcept;

/** One coordinate or size, sanitised and held as the readers do. */
float coordinateFromVar (const juce::var& value);

/** A count or radius from a script: truncated towards zero and held to [lowest, highest]; what is
    no finite number gives lowest. */
int limitedIntFromVar (const juce::var& value, int lowest, int highest);

/** An array of two numbers [x, y]. */
juce::Point<float> pointFromVar (const juce::var& value, juce::Result* result = nullptr);

/** [x, y, width, height] as doubles. */
juce::var rectangleToVar (juce::Rectangle<float> r);

/** A thickness, or an object with "Thickness", "JointStyle" ("mitered", "curved", "beveled")
    and "EndCapStyle" ("butt", "square", "rounded"). A style that is none of these is the first. */
juce::PathStrokeType strokeTypeFromVar (const juce::var& value);

/** The flags of a justification name ("left" ... "bottomRight", compared exactly); an unknown
    name gives centred (36) and the message. */
int getJustification (const juce::String& name, juce::Result* result = nullptr);

/** The eleven justification names, in the order of their flags' table. */
juce::StringArray getJustificationNames();
} // namespace norvo
