/*
 * Shows the output of a connected modulation in a Plotter. The base class supplies the connected
 * processor, and createContentComponent attaches a new plotter to it and passes on the panel's
 * font and colours.
 */
#include "panels/data/PlotterPanel.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/modulation/TimeModulation.h"
#include "panels/PanelIds.h"
#include "ui/toolkit/displays/Plotter.h"

namespace norvo
{
PlotterPanel::PlotterPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    // The colours are ARGB: the background starts fully transparent, and the two path colours are
    // white at about half and a quarter opacity.
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0x00000000));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xffffffff));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0x88ffffff));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0x44ffffff));
    setDefaultPanelColour (ColourHolder::itemColour3, juce::Colour (0x00ffffff));
}

juce::Identifier PlotterPanel::getPanelTypeId() const
{
    return PanelIds::Plotter;
}

juce::Identifier PlotterPanel::getProcessorTypeId() const
{
    return ModulatorTypeIds::LFO;
}

juce::StringArray PlotterPanel::fillModuleList()
{
    // Wider than the LFO type named above: each TimeModulation in the tree can be chosen.
    return getIdsOfModules<TimeModulation>();
}

std::unique_ptr<juce::Component> PlotterPanel::createContentComponent (int)
{
    auto* mc = getMainController();
    auto plotter = std::make_unique<Plotter> (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr);

    if (auto* m = dynamic_cast<Modulation*> (getConnectedProcessor()))
    {
        // The modulation gets a plain pointer, while ownership goes to the caller with the return
        // value. Without a modulation the plotter keeps its own default colours.
        m->setPlotter (plotter.get());
        plotter->setColour (Plotter::backgroundColour, getStyleColour (ColourHolder::bgColour));
        plotter->setColour (Plotter::pathColour, getStyleColour (ColourHolder::itemColour1));
        plotter->setColour (Plotter::pathColour2, getStyleColour (ColourHolder::itemColour2));
        plotter->setColour (Plotter::textColour, getStyleColour (ColourHolder::textColour));
        plotter->setFont (getFont());
    }

    return plotter;
}
} // namespace norvo
