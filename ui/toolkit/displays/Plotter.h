#pragma once

#include "engine/core/modulation/ModulationPlotter.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"
#include "ui/toolkit/views/ComponentWithDefinedSize.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"

namespace norvo
{
class PooledUIUpdater;

/** Plots the values of one modulation over the last seconds as a filled curve with value labels
    and a readout under the mouse, in a one-channel ring buffer of its own. A menu freezes the
    curve and sets a length of one, two or four seconds (lengths the buffer cannot hold are
    disabled). addValues runs on the audio thread and neither allocates nor waits for more than
    the destructor's release of the buffer; everything else runs on the message thread. */
class Plotter : public juce::Component,
                public RingBufferComponentBase,
                public juce::SettableTooltipClient,
                public ModulationPlotter
{
public:
    enum ColourIds
    {
        backgroundColour = 256,
        pathColour = 1,
        pathColour2 = 2,
        textColour = 3
    };

    enum MenuItems
    {
        OneSecond = 1,
        TwoSeconds = 2,
        FourSeconds = 4,
        Freeze = 1024
    };

    explicit Plotter (PooledUIUpdater* updater);
    ~Plotter() override;

    void addValues (const float* data, int startSample, int numSamples) override;
    void setPlotterMode (int modulationMode) override { mode = modulationMode; }
    void setValueToText (std::function<juce::String (float)> f) override;
    void setDeletionCallback (std::function<void (ModulationPlotter&)> f) override { deletionCallback = std::move (f); }

    void refresh() override;

    // The labels' and the readout's font.
    void setFont (const juce::Font& f) { font = f; }
    const juce::Font& getFont() const noexcept { return font; }

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The right-click menu as it stands now, and what choosing an item of it does.
    juce::PopupMenu createMenu() const;
    void handleMenuResult (int result);

    // The buffer length a length item sets, at the writer's rate (44.1 kHz until one is known).
    int getLengthForItem (int seconds) const;

    bool isFrozen() const noexcept { return ! active; }
    juce::String getTopLabel() const;
    juce::String getBottomLabel() const;
    const juce::Path& getCurve() const noexcept { return curve; }

private:
    SpinReadWriteLock bufferLock;
    std::function<void (ModulationPlotter&)> deletionCallback;
    juce::Font font;
    juce::Path curve;
    juce::Point<int> hoverPosition;
    bool hoverLocked = false;
    std::function<juce::String (float)> valueToText;
    int mode = 0;
    bool active = true;
    PopupLookAndFeel menuLook;
};

/** The compact display of modulation values: one pixel column per group of samples, scaled to the
    range the signal has reached (bipolar once it went below 0). Message thread. */
class ModPlotter : public juce::Component, public RingBufferComponentBase, public ComponentWithDefinedSize
{
public:
    enum ColourIds
    {
        backgroundColour = 0,
        pathColour = 1,
        lineColour = 2
    };

    ModPlotter();

    void refresh() override;
    void paint (juce::Graphics& g) override;
    juce::Colour getColourForAnalyserBase (int colourId) override;

    // The size the node editors give it.
    juce::Rectangle<int> getFixedBounds() const override { return { 0, 0, 256, 80 }; }

    bool isBipolar() const noexcept { return bipolar; }
    juce::Range<float> getValueRange() const noexcept { return valueRange; }
    const juce::Path& getCurve() const noexcept { return curve; }

private:
    bool bipolar = false;
    juce::Range<float> valueRange { 0.0f, 1.0f };
    juce::Path curve;
};
} // namespace norvo
