#pragma once

#include "ui/toolkit/displays/RingBufferComponentBase.h"

namespace norvo
{
/** The colours of the stand-alone analyser displays that node editors and panels show for a
    display buffer: their colour ids 0, 1 and 2 stand for background, fill and line. */
template <typename DisplayBase>
class ColouredAnalyserDisplay : public DisplayBase, public juce::Component
{
public:
    enum ColourIds
    {
        bgColour = 0,
        itemColour = 1,
        itemColour2 = 2
    };

    ColouredAnalyserDisplay()
    {
        setColour (bgColour, juce::Colours::transparentBlack);
        setColour (itemColour, juce::Colour (0x0dffffff));
        setColour (itemColour2, juce::Colour (0xe6ffffff));
    }

    juce::Colour getColourForAnalyserBase (int colourId) override
    {
        switch (colourId)
        {
            case RingBufferComponentBase::backgroundColour: return findColour (bgColour);
            case RingBufferComponentBase::fillColour: return findColour (itemColour);
            case RingBufferComponentBase::lineColour: return findColour (itemColour2);
            default: return juce::Colours::transparentBlack;
        }
    }

    void refresh() override { repaint(); }
};

/** A display buffer drawn as a waveform. */
class OscilloscopeDisplay : public ColouredAnalyserDisplay<OscilloscopeBase>
{
public:
    void paint (juce::Graphics& g) override { drawWaveform (g); }
};

/** A display buffer drawn as a stereo-phase figure. */
class GoniometerDisplay : public ColouredAnalyserDisplay<GoniometerBase>
{
public:
    void paint (juce::Graphics& g) override { drawGoniometer (g); }
};

/** A display buffer drawn as the spectrum its property object computes. */
class SpectrumDisplay : public ColouredAnalyserDisplay<FFTDisplayBase>
{
public:
    void paint (juce::Graphics& g) override { drawSpectrum (g); }
};
} // namespace norvo
