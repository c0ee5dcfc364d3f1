#pragma once

#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace norvo
{
class MainController;

/** The settings view of the plug-in: a column of rows, each a label with a selector or a
    full-width button, for the UI zoom, OpenGL, streaming mode, maximum voices, the MIDI-learn
    assignments, the sample folder and debug logging, plus rows for the audio device, buffer size,
    sample rate and tempo, which a plug-in leaves to its host and so shows empty. The values live
    in the instance's global settings; changes stay in memory until the instance ends. Every row
    can be hidden. Message thread. */
class CustomSettingsWindow : public juce::Component,
                             private juce::ComboBox::Listener,
                             private juce::Button::Listener
{
public:
    enum Row
    {
        Driver = 0,
        Device,
        Output,
        BufferSize,
        SampleRate,
        GlobalBPM,
        ScaleFactor,
        UseOpenGL,
        StreamingMode,
        VoiceAmountMultiplier,
        ClearMidiCC,
        SampleLocation,
        DebugMode,
        numRows
    };

    static constexpr int numSelectors = ClearMidiCC;
    static constexpr int rowHeight = 40;
    static constexpr int controlHeight = 30;
    static constexpr int defaultWidth = 320;
    static constexpr int defaultHeight = 400;

    // The window's text colour.
    static constexpr int textColourId = 0xF1244;

    CustomSettingsWindow (MainController& mc, bool fillSelectorsNow);
    ~CustomSettingsWindow() override;

    /** The key that shows or hides a row in a layout; ScaleFactorList after the rows. */
    static const juce::Identifier& getRowKey (int row);
    static const juce::Identifier& getScaleFactorListKey();

    bool isRowShown (int row) const { return rowShown[(size_t) row]; }
    void setRowShown (int row, bool shouldShow) { rowShown[(size_t) row] = shouldShow; }
    int getNumRowsShown() const;

    const juce::Array<juce::var>& getScaleFactors() const noexcept { return scaleFactors; }

    /** The largest zoom offered: sixteen times is past any screen, and a layout's 1e30 would
        neither make a label nor a window. */
    static constexpr double maxScaleFactor = 16.0;

    /** Non-positive, non-numeric and non-finite entries, and those past maxScaleFactor, are
        skipped. */
    void setScaleFactors (const juce::Array<juce::var>& factors);

    /** Shows the current settings in the zoom, OpenGL, streaming, voice and tempo selectors. */
    void refillSelectors();
    void refillScaleFactorSelector();

    void setFont (const juce::Font& f) { font = f; }
    juce::ComboBox& getSelector (int row) { return *selectors[(size_t) row]; }
    juce::TextButton& getButton (int row) { return *buttons[(size_t) (row - ClearMidiCC)]; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* b) override;

    void chooseSampleFolder();
    void toggleDebugMode();

    GlobalNorvoLookAndFeel defaultLookAndFeel;
    juce::Font font;
    std::array<bool, numRows> rowShown;
    juce::Array<juce::var> scaleFactors;
    MainController& mc;
    std::unique_ptr<juce::LookAndFeel> scriptedLookAndFeel;
    std::array<std::unique_ptr<juce::ComboBox>, numSelectors> selectors;
    std::array<std::unique_ptr<juce::TextButton>, numRows - numSelectors> buttons;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CustomSettingsWindow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSettingsWindow)
};
} // namespace norvo
