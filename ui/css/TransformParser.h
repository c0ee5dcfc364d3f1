#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace norvo::simple_css
{
/** The "transform" value: a list of translate, scale, rotate and skew steps acting about the
    centre of the area, in written order. */
struct TransformParser
{
    struct TransformData
    {
        static std::vector<TransformData> parse (const juce::String& text, juce::Rectangle<float> area);
        static juce::AffineTransform toTransform (const std::vector<TransformData>& steps, juce::Point<float> centre);
        static juce::String toString (const std::vector<TransformData>& steps);
        static std::vector<TransformData> interpolate (const std::vector<TransformData>& a,
                                                       const std::vector<TransformData>& b, float t);

        static float getDefault (int type);

        int type = 0;
        float values[2] = { 0.0f, 0.0f };
        int numValues = 0;
    };
};
} // namespace norvo::simple_css
