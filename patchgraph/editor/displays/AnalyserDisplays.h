#pragma once

#include "ui/toolkit/displays/RingBufferComponentBase.h"

namespace patchgraph::analyse::ui
{
/** The look the analyser nodes give their pictures: a dark grey background, white fills at
    70 % and white lines. */
template <typename DisplayBase>
class node_display : public DisplayBase, public juce::Component
{
public:
    juce::Colour getColourForAnalyserBase (int colourId) override
    {
        switch (colourId)
        {
            case norvo::RingBufferComponentBase::backgroundColour: return juce::Colour (0xff333333);
            case norvo::RingBufferComponentBase::fillColour: return juce::Colour (0xb2ffffff);
            case norvo::RingBufferComponentBase::lineColour: return juce::Colour (0xffffffff);
            default: return juce::Colours::transparentBlack;
        }
    }

    void refresh() override { repaint(); }
};

/** The spectrum inside the "fft" node, framed even while there is nothing to draw. */
class simple_fft_display : public node_display<norvo::FFTDisplayBase>
{
public:
    simple_fft_display() { setBounds (getFixedBounds()); }

    static juce::Rectangle<int> getFixedBounds() { return { 0, 0, 512, 256 }; }

    /** The attached buffer's rate, 44.1 kHz without one. */
    double getSampleRate() const;

    void paint (juce::Graphics& g) override;
};

/** The waveform inside the "oscilloscope" node. */
class simple_osc_display : public node_display<norvo::OscilloscopeBase>
{
public:
    simple_osc_display() { setBounds (getFixedBounds()); }

    static juce::Rectangle<int> getFixedBounds() { return { 0, 0, 512, 200 }; }

    void paint (juce::Graphics& g) override { drawWaveform (g); }
};

/** The stereo correlation inside the "goniometer" node. */
class simple_gon_display : public node_display<norvo::GoniometerBase>
{
public:
    simple_gon_display() { setBounds (getFixedBounds()); }

    static juce::Rectangle<int> getFixedBounds() { return { 0, 0, 256, 256 }; }

    /** The node look, or with the own-colours flag the colours set on this component. */
    juce::Colour getColourForAnalyserBase (int colourId) override;

    void paint (juce::Graphics& g) override;
};

/** The node display of an analyser node's buffer, attached to it; null for a buffer of
    another display class. The panels keep the data editors' own analyser displays. */
std::unique_ptr<norvo::RingBufferComponentBase> createDisplayFor (norvo::SimpleRingBuffer* rb);
} // namespace patchgraph::analyse::ui
