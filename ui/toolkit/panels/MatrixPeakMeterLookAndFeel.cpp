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
    auto area = meter.getLocalBounds().toFloat().reduced (paddingSize);
    g.fillAll (meter.findColour (0));

    if (numChannels <= 0)
        return;

    const float cross = isVertical ? area.getWidth() : area.getHeight();
    const float channelSize = (cross - (float) (numChannels - 1) * paddingSize) / (float) numChannels;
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
        const float* maxPeak = maxPeaks != nullptr ? maxPeaks + c : nullptr;

        if (! segmented)
        {
            drawContinuous (g, strip, length, peaks[c], maxPeak, isVertical, meter);
            continue;
        }

        const int count = roundToEven (length / (segmentSize + paddingSize));
        const int numLit = roundToEven ((float) count * peaks[c]);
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
