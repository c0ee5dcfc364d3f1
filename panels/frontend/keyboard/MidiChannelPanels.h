#pragma once

#include "panels/FloatingTileContent.h"
#include "panels/frontend/SmallPanelIds.h"
#include "panels/frontend/settings/ToggleButtonList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** A scrolled toggle-button list in a panel, drawn by the script look when the instance has
    one. The two MIDI lists below are its kinds. Message thread. */
class ToggleListPanel : public juce::Component, public FloatingTileContent, public ToggleButtonList::Listener
{
public:
    ToggleListPanel (FloatingTile* parent, const juce::StringArray& names);
    ~ToggleListPanel() override;

    ToggleButtonList& getList() noexcept { return *list; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** The viewport fills the tile's content area less 5 pixels a side. */
    void resized() override;

private:
    std::unique_ptr<juce::LookAndFeel> scriptLook;
    juce::Viewport viewport;
    std::unique_ptr<ToggleButtonList> list;
};

/** "MidiChannelList": "All Channels" and the 16 channels, switching the master chain's channel
    filter directly. The buttons show the filter as it was when the panel was made. */
class MidiChannelPanel : public ToggleListPanel
{
public:
    explicit MidiChannelPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return PanelIds::MidiChannelList; }

    void onToggle (ToggleButtonList& list, int index, bool state) override;
    void onPeriodicCheck (ToggleButtonList&) override {}

    static juce::StringArray getChannelNames();
};

/** "MidiSources": the MIDI inputs of a standalone program's device manager. The plug-in has
    none, so the list stays empty and a toggle changes nothing. */
class MidiSourcePanel : public ToggleListPanel
{
public:
    static constexpr int checkIntervalMs = 4000;

    explicit MidiSourcePanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return PanelIds::MidiSources; }
    bool showsTitleByDefault() const override { return false; }

    /** Switches the input of the button's index, when there is a device manager to do it. */
    void onToggle (ToggleButtonList& list, int index, bool state) override;
    void onPeriodicCheck (ToggleButtonList&) override {}
};
} // namespace norvo
