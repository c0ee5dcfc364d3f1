#pragma once

#include "panels/ProcessorConnection.h"
#include "ui/toolkit/displays/AnalyserDisplays.h"

namespace norvo
{
/** The analyser views: a display of the toolkit over an analyser's ring buffer that repaints
    every 30 ms and takes its colours from the analyser panel it sits in (0xff555555 items
    without one). Message thread. */
template <typename Display>
class AudioAnalyserView : public Display, private juce::Timer
{
public:
    // The view keeps its ring buffer, never its module, which may go on another thread.
    AudioAnalyserView()
    {
        Display::setColour (Display::bgColour, juce::Colours::transparentBlack);
        startTimer (30);
    }

    juce::Colour getColourForAnalyserBase (int colourId) override;

private:
    void timerCallback() override { Display::repaint(); }
};

using Goniometer = AudioAnalyserView<GoniometerDisplay>;
using Oscilloscope = AudioAnalyserView<OscilloscopeDisplay>;
using FFTDisplay = AudioAnalyserView<SpectrumDisplay>;

/** The panel that shows one analyser effect as a goniometer, an oscilloscope or a spectrum; a
    module of another kind shows its display buffer at the index through the editor its display
    class registered. Message thread. */
class AudioAnalyserPanel : public PanelWithProcessorConnection
{
public:
    enum Views
    {
        GoniometerView = 0,
        OscilloscopeView,
        SpectrumView,
        numViews
    };

    explicit AudioAnalyserPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override;

    juce::Identifier getProcessorTypeId() const override;

    // The analysers of the tree, depth first.
    juce::StringArray fillModuleList() override;

    bool usesIndexSelector() const override { return true; }
    juce::StringArray fillIndexList() override { return { "Goniometer", "Oscilloscope", "Spectral Analyser" }; }

    std::unique_ptr<juce::Component> createContentComponent (int index) override;
};

template <typename Display>
juce::Colour AudioAnalyserView<Display>::getColourForAnalyserBase (int colourId)
{
    if (auto* panel = Display::template findParentComponentOfClass<AudioAnalyserPanel>())
    {
        switch (colourId)
        {
            case RingBufferComponentBase::backgroundColour: return panel->getBackgroundColour();
            case RingBufferComponentBase::fillColour: return panel->getItemColour();
            case RingBufferComponentBase::lineColour: return panel->getItemColour2();
            default: return juce::Colours::transparentBlack;
        }
    }

    switch (colourId)
    {
        case RingBufferComponentBase::backgroundColour: return Display::findColour (Display::bgColour);
        case RingBufferComponentBase::fillColour:
        case RingBufferComponentBase::lineColour: return juce::Colour (0xff555555);
        default: return juce::Colours::transparentBlack;
    }
}
} // namespace norvo
