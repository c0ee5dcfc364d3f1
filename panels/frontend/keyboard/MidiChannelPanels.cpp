/*
 * Shows two lists of toggle buttons in scrolling panels and passes their clicks on, one to the
 * master chain's MIDI channel filter, the other to the device manager's MIDI inputs. The shared
 * base class owns the list, the viewport and an optional scripted look, and lays them out. A click
 * arrives in onToggle as a button index, and that index alone tells what to switch. The targets
 * are looked up again on each click, and without one the click changes nothing.
 */
#include "panels/frontend/keyboard/MidiChannelPanels.h"

#include "engine/core/controller/MainController.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/resources/GlobalSettingManager.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "panels/FloatingTile.h"

namespace norvo
{
namespace
{
ModulatorSynthChain* masterChainOf (MainController* mc)
{
    return mc != nullptr ? dynamic_cast<ModulatorSynthChain*> (mc->getMainSynthChain()) : nullptr;
}
} // namespace

ToggleListPanel::ToggleListPanel (FloatingTile* parent, const juce::StringArray& names) : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black);
    setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);

    addAndMakeVisible (viewport);
    list = std::make_unique<ToggleButtonList> (names, this);
    // The false leaves ownership with the list pointer; the viewport merely shows it.
    viewport.setViewedComponent (list.get(), false);
    viewport.setScrollBarsShown (true, false);

    if (auto* mc = getMainController(); mc != nullptr && mc->getScriptLookAndFeel() != nullptr)
    {
        scriptLook = std::make_unique<ScriptingObjects::Laf> (mc);
        viewport.setLookAndFeel (scriptLook.get());
        list->setLookAndFeel (scriptLook.get());
    }
}

// The viewport lets go of the list before it is deleted. The scripted look is declared first among
// the members, so it is destroyed last and outlives both components that use it.
ToggleListPanel::~ToggleListPanel()
{
    viewport.setViewedComponent (nullptr, false);
    viewport.setLookAndFeel (nullptr);
    list = nullptr;
}

void ToggleListPanel::resized()
{
    auto* tile = getParentShell();
    const auto content = tile != nullptr ? tile->getContentBounds() : getLocalBounds();
    viewport.setBounds (content.reduced (5));

    const int scrollBar = viewport.isVerticalScrollBarShown() ? viewport.getScrollBarThickness() : 0;
    // The list keeps its own height, and the viewport scrolls what does not fit. The width stops
    // at 0 in a very narrow tile.
    list->setSize (juce::jmax (0, content.getWidth() - 5 - scrollBar), list->getHeight());

    auto& look = list->getButtonLookAndFeel();
    look.textColour = getStyleColour (ColourHolder::textColour);
    look.font = getFont();
}

//==============================================================================
juce::StringArray MidiChannelPanel::getChannelNames()
{
    // The order is relied on elsewhere: index 0 stands for all channels, and from 1 on the index
    // equals the MIDI channel.
    juce::StringArray names { "All Channels" };

    for (int i = 1; i <= 16; ++i)
        names.add ("Channel " + juce::String (i));

    return names;
}

MidiChannelPanel::MidiChannelPanel (FloatingTile* parent) : ToggleListPanel (parent, getChannelNames())
{
    if (auto* chain = masterChainOf (getMainController()))
    {
        // The channel's own flag, not whether it passes: that is every channel while all do.
        const auto& filter = chain->getChannelFilter();
        getList().setValue (0, filter.areAllChannelsEnabled());

        // Buttons count channels from 1 and the flags from 0, so button 10 shows
        // activeChannels[9].
        for (int c = 1; c <= 16; ++c)
            getList().setValue (c, filter.activeChannels[(size_t) (c - 1)].load (std::memory_order_relaxed));
    }
}

void MidiChannelPanel::onToggle (ToggleButtonList&, int index, bool state)
{
    auto* chain = masterChainOf (getMainController());

    if (chain == nullptr)
        return;

    // The index goes on unchanged, as setEnableMidiChannel takes channels counted from 1, unlike
    // the flag array read in the constructor.
    if (index == 0)
        chain->getChannelFilter().setEnableAllChannels (state);
    else if (juce::isPositiveAndNotGreaterThan (index, 16))
        chain->getChannelFilter().setEnableMidiChannel (index, state);
}

//==============================================================================
MidiSourcePanel::MidiSourcePanel (FloatingTile* parent) : ToggleListPanel (parent, {})
{
    getList().startTimer (checkIntervalMs);
}

void MidiSourcePanel::onToggle (ToggleButtonList&, int index, bool state)
{
    auto* driver = dynamic_cast<AudioProcessorDriver*> (getMainController());

    // The plug-in leaves the MIDI devices to its host.
    if (driver == nullptr || driver->deviceManager == nullptr)
        return;

    // The devices are listed afresh on each click, and an index past the end of that list is
    // ignored.
    const auto devices = juce::MidiInput::getAvailableDevices();

    if (juce::isPositiveAndBelow (index, devices.size()))
        driver->deviceManager->setMidiInputDeviceEnabled (devices[index].identifier, state);
}
} // namespace norvo
