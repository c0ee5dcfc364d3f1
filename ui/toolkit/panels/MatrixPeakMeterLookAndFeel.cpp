#include "ui/toolkit/panels/MatrixPeakMeterLookAndFeel.h"

#include <cmath>

namespace norvo
{
namespace
{
// Halves go to the even neighbour.
int roundToEven (float v)
{
    return (int) std::nearbyint (v);
}

// More than full draws full; less than nothing, or no number, draws nothing.
float withinStrip (float peak)
{
    return peak > 0.0f ? juce::jmin (peak, 1.0f) : 0.0f;
}

// Cuts a piece off the strip at the start of the meter's direction: the left of a horizontal
// meter, the bottom of a vertical one.
juce::Rectangle<float> cutFromStart (juce::Rectangle<float>& strip, float amount, bool isVertical)
{
    return isVertical ? strip.removeFromBottom (juce::jmin (strip.getHeight(), amount))
                      : strip.removeFromLeft (juce::jmin (strip.getWidth(), amount));
}

void drawContinuous (juce::Graphics& g, juce::Rectangle<float> strip, float length, float peak, const float* maxPeak,
                     bool isVertical, juce::Component& meter)
{
    g.setColour (meter.findColour (1));
    g.fillRect (strip);

    const float level = juce::jmin (peak * length, length);
    auto lit = strip;
    g.setColour (meter.findColour (2));
    g.fillRect (cutFromStart (lit, level, isVertical));

    if (maxPeak == nullptr || *maxPeak <= 0.0f)
        return;

    const float m = *maxPeak * length;
    g.setColour (meter.findColour (3));

    if (isVertical)
    {
        g.fillRect (juce::Rectangle<float> (strip.getX(), strip.getBottom() - juce::jmin (strip.getHeight(), m), strip.getWidth(), 2.0f));
        return;
    }

    const float l = juce::jmin (strip.getWidth(), m);
    const float w = juce::jmin (l, 2.0f);
    g.fillRect (juce::Rectangle<float> (strip.getX() + l - w, strip.getY(), w, strip.getHeight()));
}
} // namespace

void MatrixPeakMeterLookAndFeelMethods::drawMatrixPeakMeter (juce::Graphics& g, const float* peaks, const float* maxPeaks,
                                                             int numChannels, bool isVertical, float segmentSize,
                                                             float paddingSize, juce::Component& meter)
{
    // A padding below zero would widen the meter past its bounds and let the segments' step
    // shrink towards nothing, their count past any bound.
    if (! (paddingSize > 0.0f) || ! std::isfinite (paddingSize))
        paddingSize = 0.0f;

    auto area = meter.getLocalBounds().toFloat().reduced (paddingSize);
    g.fillAll (meter.findColour (0));

    if (numChannels <= 0)
        return;

    const float cross = isVertical ? area.getWidth() : area.getHeight();
    const float channelSize = juce::jmax (0.0f, (cross - (float) (numChannels - 1) * paddingSize) / (float) numChannels);
    const bool segmented = segmentSize >= 1.0f;
    juce::RectangleList<float> lit, unlit, held;

    for (int c = 0; c < numChannels; ++c)
    {
        auto strip = isVertical ? area.removeFromLeft (juce::jmin (area.getWidth(), channelSize))
                                : area.removeFromTop (juce::jmin (area.getHeight(), channelSize));

        if (isVertical)
            area.removeFromLeft (juce::jmin (area.getWidth(), paddingSize));
        else
            area.removeFromTop (juce::jmin (area.getHeight(), paddingSize));

        const float length = isVertical ? strip.getHeight() : strip.getWidth();
        const float peak = withinStrip (peaks[c]);
        const float maxPeakValue = maxPeaks != nullptr ? withinStrip (maxPeaks[c]) : 0.0f;
        const float* maxPeak = maxPeaks != nullptr ? &maxPeakValue : nullptr;

        if (! segmented)
        {
            drawContinuous (g, strip, length, peak, maxPeak, isVertical, meter);
            continue;
        }

        // Each step is at least a pixel long, so a strip holds at most as many as its length.
        const int count = roundToEven (length / (segmentSize + paddingSize));
        const int numLit = roundToEven ((float) count * peak);
        const int maxIndex = maxPeak != nullptr ? roundToEven (*maxPeak * (float) count) : -1;

        for (int i = 0; i < count; ++i)
        {
            auto segment = cutFromStart (strip, segmentSize + paddingSize, isVertical);

            // The padding goes on the far side of each segment.
            if (isVertical)
                segment.removeFromTop (juce::jmin (segment.getHeight(), paddingSize));
            else
                segment.removeFromRight (juce::jmin (segment.getWidth(), paddingSize));

            if (segment.getWidth() <= 0.0f || segment.getHeight() <= 0.0f)
                continue;

            (i < numLit ? lit : unlit).addWithoutMerging (segment);

            if (i == maxIndex)
                held.addWithoutMerging (segment);
        }
    }

    if (lit.isEmpty() && unlit.isEmpty())
        return;

    g.setColour (meter.findColour (2));
    g.fillRectList (lit);
    g.setColour (meter.findColour (1));
    g.fillRectList (unlit);
    g.setColour (meter.findColour (3));
    g.fillRectList (held);
}
} // namespace norvo
