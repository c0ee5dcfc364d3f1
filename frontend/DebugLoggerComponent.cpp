/*
 * Ties a translucent strip to the logger it listens to. An error callback turns the strip red and
 * starts a timer whose first tick turns it black again and stops. In the other direction, the box
 * and buttons act on the logger directly. The error count and type are read from the logger at
 * each paint, so a repaint is all it takes to refresh them.
 */
#include "frontend/DebugLoggerComponent.h"

#include "engine/core/controller/MainController.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/lookandfeel/AlertWindowLookAndFeel.h"

namespace norvo
{
namespace
{
std::unique_ptr<juce::LookAndFeel> createStripLookAndFeel (MainController& mc)
{
    if (mc.getScriptLookAndFeel() != nullptr)
        return std::make_unique<ScriptingObjects::Laf> (&mc);

    return std::make_unique<AlertWindowLookAndFeel>();
}
} // namespace

DebugLoggerComponent::DebugLoggerComponent (DebugLogger& l, MainController& mc) : logger (l), laf (createStripLookAndFeel (mc))
{
    for (auto* b : { &openFolderButton, &stopButton })
    {
        addAndMakeVisible (b);
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->setLookAndFeel (laf.get());
    }

    warningLevelBox.addItemList ({ "Low", "Mid", "High" }, 1);
    // Item ids start at 1, as JUCE keeps 0 for no selection, but indices start at 0: index 2 is
    // "High".
    warningLevelBox.setSelectedItemIndex (2, juce::dontSendNotification);
    warningLevelBox.setLookAndFeel (laf.get());
    addAndMakeVisible (warningLevelBox);

    logger.addListener (this);

    warningLevelBox.addListener (this);
    openFolderButton.addListener (this);
    stopButton.addListener (this);

    startTimer (30);
}

DebugLoggerComponent::~DebugLoggerComponent()
{
    logger.removeListener (this);

    // The controls refer to the look-and-feel without owning it, so they let go before it is
    // deleted.
    for (auto* c : std::initializer_list<juce::Component*> { &openFolderButton, &stopButton, &warningLevelBox })
        c->setLookAndFeel (nullptr);
}

void DebugLoggerComponent::errorsWritten()
{
    errorHighlight = true;
    repaint();
    // Restarts a running countdown: errors at 0 and 80 ms keep the strip red until about 180 ms.
    startTimer (100);
}

void DebugLoggerComponent::timerCallback()
{
    errorHighlight = false;
    stopTimer();
    repaint();
}

void DebugLoggerComponent::buttonClicked (juce::Button* b)
{
    if (b == &openFolderButton)
    {
        DebugLogger::getLogFolder().revealToUser();
        return;
    }

    // Taken before the stop, so the file shown does not depend on what stopping changes in the
    // logger.
    const auto file = logger.getLogFile();
    logger.stopLogging();
    file.revealToUser();
}

void DebugLoggerComponent::comboBoxChanged (juce::ComboBox* box)
{
    logger.setPerformanceWarningLevel (box->getSelectedItemIndex());
}

juce::String DebugLoggerComponent::getStatusText() const
{
    return "# Errors: " + juce::String (logger.getErrorCount()) + ", Last Error Type: " + logger.getLastErrorType();
}

void DebugLoggerComponent::resized()
{
    const int w = getWidth();
    openFolderButton.setBounds (w - 120, 5, 100, 20);
    stopButton.setBounds (w - 120, 35, 100, 20);
    warningLevelBox.setBounds (w - 280, 25, 140, 30);
}

void DebugLoggerComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const juce::Rectangle<int> textArea (20, 20, juce::jmax (0, w - 200), juce::jmax (0, h - 40));

    // The cast picks the overload that counts alpha from 0 to 255: 0xCC is 80 % opaque.
    g.fillAll ((errorHighlight ? juce::Colours::red : juce::Colours::black).withAlpha ((juce::uint8) 0xCC));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
    g.drawLine (0.0f, 0.0f, (float) w, 0.0f, 2.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
    g.setFont (juce::Font (40.0f));
    g.drawText ("DEBUG LOG ENABLED", textArea, juce::Justification::centred);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f));
    g.drawText (getStatusText(), textArea, juce::Justification::centredLeft);
    // Placed from the box's left edge, ending at y = 25 where the box begins.
    g.drawText ("Warning Level:", juce::Rectangle<int> (warningLevelBox.getX(), 5, 140, 20), juce::Justification::centred);
}
} // namespace norvo
