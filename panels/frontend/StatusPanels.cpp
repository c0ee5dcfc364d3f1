/*
 * Implements three status tiles built on one pattern: the constructor sets default panel colours,
 * and fromDynamicObject lets the base class read the object before the tile updates its own
 * members or child component. The activity light and the performance label poll the main
 * controller from timers, so nothing has to notify them, and both cope with having no controller.
 * The tooltip tile hands its colours, font and scope on to its bar.
 */
#include "panels/frontend/StatusPanels.h"

#include "panels/InterfaceContentPanel.h"

#include "base/StoredPathData.h"
#include "engine/core/controller/MainController.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/resources/Expansion.h"
#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/ResourceHost.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/views/DrawingHelpers.h"

#include <cmath>

namespace norvo
{
namespace
{
// A null handler, a missing pool collection or a pool of another type counts as 0 bytes, so
// callers can add up results without checks.
juce::int64 sampleMemoryOf (const FileHandlerBase* handler)
{
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;
    auto* pool = pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolForType (FileHandlerBase::Samples)) : nullptr;
    return pool != nullptr ? pool->getMemoryUsageForAllSamples() : 0;
}

// The project's samples and those of every listed expansion.
juce::int64 sampleMemoryOf (MainController& mc)
{
    // The controller reaches its file handlers through the ResourceHost interface; one that does
    // not implement it reports 0.
    auto* host = dynamic_cast<ResourceHost*> (&mc);

    if (host == nullptr)
        return 0;

    auto bytes = sampleMemoryOf (host->getProjectFileHandler());

    if (auto* expansions = host->getExpansionHandler())
        for (auto* e : expansions->getListedExpansions())
            bytes += sampleMemoryOf (e);

    return bytes;
}
} // namespace

namespace K = PanelIds::LedKeys;

//==============================================================================
ActivityLedPanel::ActivityLedPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    // The default background has zero alpha, so the tile behind shows through until a layout sets
    // another colour.
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0x00000000));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff008000));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xff000000));
    startTimer (intervalMs);
}

juce::var ActivityLedPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    // The stored shape is the text as it was read, not a re-encoding of the path, so text that
    // gives no drawable shape still survives a save.
    storePropertyInObject (object, ShowMidiLabel, showLabel);
    storePropertyInObject (object, MidiLabel, label);
    storePropertyInObject (object, UseMidiPath, usePath);
    storePropertyInObject (object, Base64MidiPath, pathText);
    return object;
}

void ActivityLedPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    showLabel = (bool) getPropertyWithDefault (object, ShowMidiLabel);
    label = getPropertyWithDefault (object, MidiLabel).toString();
    usePath = (bool) getPropertyWithDefault (object, UseMidiPath);
    pathText = getPropertyWithDefault (object, Base64MidiPath).toString();

    // A second read would otherwise draw the old shape under the new one; data that is no sound
    // path draws none.
    path.clear();

    if (pathText.isNotEmpty())
        loadCheckedPathText (path, pathText);

    // Called by hand because reading a layout need not change the size, and the newly loaded path
    // has not been fitted to the bounds yet.
    resized();
    repaint();
}

juce::var ActivityLedPanel::getDefaultProperty (int index) const
{
    // Indexes below ShowMidiLabel belong to the base class and go there through the default
    // branch; a new property needs a case here and in getDefaultablePropertyId.
    switch (index)
    {
        case ShowMidiLabel: return true;
        case MidiLabel: return "MIDI";
        case UseMidiPath: return false;
        case Base64MidiPath: return juce::String();
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::Identifier ActivityLedPanel::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case ShowMidiLabel: return K::ShowMidiLabel;
        case MidiLabel: return K::MidiLabel;
        case UseMidiPath: return K::UseMidiPath;
        case Base64MidiPath: return K::Base64MidiPath;
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

void ActivityLedPanel::timerCallback()
{
    auto* mc = getMainController();
    // The flag is taken once a tick and kept in a member, so that repaints between ticks show the
    // same state. Without a controller the light is off.
    on = mc != nullptr && mc->takeMidiInputFlag();
    repaint();
}

void ActivityLedPanel::resized()
{
    // Leaves a margin of one pixel on each side: a 60 by 20 panel fits the shape into 58 by 18 at
    // (1, 1). The lower limit of 0 keeps a panel under two pixels from asking for a negative size.
    scalePathToFit (path, { 1.0f, 1.0f }, { (float) juce::jmax (0, getWidth() - 2), (float) juce::jmax (0, getHeight() - 2) });
}

void ActivityLedPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
    // One colour serves both the label and the light, so the text changes with the MIDI state too.
    g.setColour (getStyleColour (on ? ColourHolder::itemColour1 : ColourHolder::itemColour2));

    if (showLabel)
    {
        g.setFont (getFont());
        g.drawText (label, getLocalBounds(), juce::Justification::centredLeft, false);
    }

    // The round light is as wide as the panel is high and sits at the right edge: at 100 by 20 it
    // starts at x = 80. The custom shape is placed by resized() instead.
    if (usePath)
        g.fillPath (path);
    else
        g.fillEllipse ((float) (getWidth() - getHeight()), 0.0f, (float) getHeight(), (float) getHeight());
}

//==============================================================================
PerformanceLabelPanel::PerformanceLabelPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0x00000000));
    label.setEditable (false);
    // Label paints with its own colour and font, not the panel's, so these hold until
    // fromDynamicObject copies the panel's values in.
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setFont (ToolkitFonts::latoBold (14.0f));
    addAndMakeVisible (label);
    startTimer (intervalMs);
}

void PerformanceLabelPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    label.setColour (juce::Label::textColourId, getStyleColour (ColourHolder::textColour));
    label.setFont (getFont());
}

juce::String PerformanceLabelPanel::createText (float cpuLoad, juce::int64 memoryBytes, int numVoices)
{
    // The load is cut to a whole number and the memory shown in units of 1024 * 1024 bytes: 3.9f,
    // 1572864 and 2 give "CPU: 3%, RAM: 1.5MB , Voices: 2".
    const auto megabytes = (double) memoryBytes / 1024.0 / 1024.0;
    return "CPU: " + juce::String ((int) cpuLoad) + "%, RAM: " + juce::String (megabytes, 1) + "MB , Voices: " + juce::String (numVoices);
}

void PerformanceLabelPanel::refresh()
{
    auto* mc = getMainController();

    // Leaves the last text standing when there is no controller to ask.
    if (mc == nullptr)
        return;

    // A main chain that is not a ModulatorSynth counts as no voices.
    auto* chain = dynamic_cast<ModulatorSynth*> (mc->getMainSynthChain());
    const int voices = chain != nullptr ? chain->getNumActiveVoices() : 0;
    label.setText (createText (mc->getCpuUsage(), sampleMemoryOf (*mc), voices), juce::dontSendNotification);
}

void PerformanceLabelPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

//==============================================================================
TooltipPanel::TooltipPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff383838));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xccffffff));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0x33ffffff));
    addAndMakeVisible (bar);
}

void TooltipPanel::parentHierarchyChanged()
{
    // Looked up again on each change of parent, so the scope follows the panel when it moves.
    // Outside an interface the search gives nullptr.
    bar.setScope (findParentComponentOfClass<InterfaceContentPanel>());
}

void TooltipPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    // The bar draws with its own colour ids, so the panel's colours are copied over on each read.
    // The font is assigned as a plain member, and the repaint at the end makes it show.
    bar.setColour (TooltipBar::backgroundColour, getStyleColour (ColourHolder::bgColour));
    bar.setColour (TooltipBar::iconColour, getStyleColour (ColourHolder::itemColour1));
    bar.setColour (TooltipBar::textColour, getStyleColour (ColourHolder::textColour));
    bar.font = getFont();
    bar.repaint();
}
} // namespace norvo
