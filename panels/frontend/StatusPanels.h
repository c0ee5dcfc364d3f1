#pragma once

#include "panels/FloatingTileContent.h"
#include "panels/frontend/SmallPanelIds.h"
#include "ui/toolkit/dialogs/TooltipBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** "ActivityLed": a light in the on or off colour for whether MIDI came in during the last
    100 ms, with an optional label and an optional shape of its own in place of the round light.
    Message thread. */
class ActivityLedPanel : public juce::Component, public FloatingTileContent, private juce::Timer
{
public:
    enum LedPropertyId
    {
        ShowMidiLabel = FloatingTileContent::numPropertyIds,
        MidiLabel,
        UseMidiPath,
        Base64MidiPath,
        numLedPropertyIds
    };

    static constexpr int intervalMs = 100;

    explicit ActivityLedPanel (FloatingTile* parent);

    juce::var toDynamicObject() const override;

    /** The shape text is JUCE's path data as Base64 with its byte count; each read replaces the
        shape. */
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numLedPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::Identifier getPanelTypeId() const override { return PanelIds::ActivityLed; }

    const juce::Path& getPath() const noexcept { return path; }
    bool isOn() const noexcept { return on; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    bool showLabel = true;
    bool usePath = false;
    juce::String label;
    juce::String pathText;
    juce::Path path;
    bool on = false;
};

/** "PerformanceLabel": the CPU load, the streaming memory of every sample pool and the active
    voices, refreshed every 200 ms. Message thread. */
class PerformanceLabelPanel : public juce::Component, public FloatingTileContent, private juce::Timer
{
public:
    static constexpr int intervalMs = 200;

    explicit PerformanceLabelPanel (FloatingTile* parent);

    void fromDynamicObject (const juce::var& object) override;
    juce::Identifier getPanelTypeId() const override { return PanelIds::PerformanceLabel; }
    bool showsTitleByDefault() const override { return false; }

    /** "CPU: 3%, RAM: 0.0MB , Voices: 0" (the space before the comma is the display's). */
    static juce::String createText (float cpuLoad, juce::int64 memoryBytes, int numVoices);

    /** Sets the text from the panel's instance. */
    void refresh();

    const juce::Label& getLabel() const noexcept { return label; }

    void paint (juce::Graphics& g) override;
    void resized() override { label.setBounds (getLocalBounds()); }

private:
    void timerCallback() override { refresh(); }

    juce::Label label;
};

/** "TooltipPanel": a tooltip bar in the panel's colours and font. Message thread. */
class TooltipPanel : public juce::Component, public FloatingTileContent
{
public:
    explicit TooltipPanel (FloatingTile* parent);

    void fromDynamicObject (const juce::var& object) override;
    juce::Identifier getPanelTypeId() const override { return PanelIds::TooltipPanel; }
    bool showsTitleByDefault() const override { return false; }
    int getHeightHint() const override { return 30; }

    TooltipBar& getBar() noexcept { return bar; }
    void resized() override { bar.setBounds (getLocalBounds()); }

    /** Inside an interface the bar tells of that interface's controls alone: other tools may
        share its window. */
    void parentHierarchyChanged() override;

private:
    TooltipBar bar;
};
} // namespace norvo
