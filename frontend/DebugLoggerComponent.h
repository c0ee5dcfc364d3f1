#pragma once

#include "engine/core/debug/DebugLogger.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class MainController;

/** The strip the editor lays over its interface while debug logging is on: it shows how many
    errors were written and flashes red when new ones arrive, sets the performance-warning level,
    opens the log folder, or stops logging and shows the log file. Its buttons and box take the
    script's look-and-feel when the instance has one at construction, else the alert windows'
    one. Message thread. */
class DebugLoggerComponent : public juce::Component,
                             public DebugLogger::Listener,
                             private juce::Button::Listener,
                             private juce::ComboBox::Listener,
                             private juce::Timer
{
public:
    DebugLoggerComponent (DebugLogger& logger, MainController& mc);
    ~DebugLoggerComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void loggingStarted() override { setVisible (true); }
    void loggingStopped() override { setVisible (false); }
    void errorsWritten() override;

    bool isHighlighted() const noexcept { return errorHighlight; }
    juce::ComboBox& getWarningLevelBox() noexcept { return warningLevelBox; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }

    // "# Errors: 3, Last Error Type: ClickLeft"
    juce::String getStatusText() const;

private:
    void buttonClicked (juce::Button* b) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void timerCallback() override;

    DebugLogger& logger;
    bool errorHighlight = false;

    const std::unique_ptr<juce::LookAndFeel> laf;
    juce::TextButton openFolderButton { "Open log folder" };
    juce::TextButton stopButton { "Stop & show file" };
    juce::ComboBox warningLevelBox { "Warning Level" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugLoggerComponent)
};
} // namespace norvo
