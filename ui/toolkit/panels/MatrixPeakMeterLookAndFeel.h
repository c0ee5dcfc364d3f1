#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The drawing of the peak meters of a module's routing matrix, which look-and-feels implement so
    that one look draws every meter below it. The meter panel names it as its own
    `MatrixPeakMeter::LookAndFeelMethods`. On the message thread inside the meter's paint. */
class MatrixPeakMeterLookAndFeelMethods
{
public:
    virtual ~MatrixPeakMeterLookAndFeelMethods() = default;

    /** One strip per channel, peaks 0..1 (more draws full, less or no number empty). The meter's
        colour 0 fills it, 1 is the unlit track, 2 the level and 3 the held maximum; without max
        peaks none is drawn. A segment size of 1 or more draws segments, anything less a
        continuous bar. A padding below zero, or no number, is none. */
    virtual void drawMatrixPeakMeter (juce::Graphics& g, const float* peaks, const float* maxPeaks, int numChannels,
                                      bool isVertical, float segmentSize, float paddingSize, juce::Component& meter);
};
} // namespace norvo
