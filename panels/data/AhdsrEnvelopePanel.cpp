/*
 * Builds the graph for the connected module when that is an envelope with a display buffer, and
 * hands the buffer to the graph as its edited object. The script look is made once in the
 * constructor and lent to each graph, so the destructor has to take it off the content before the
 * look is destroyed.
 */
#include "panels/data/AhdsrEnvelopePanel.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "panels/PanelIds.h"
#include "ui/toolkit/displays/AhdsrGraph.h"

namespace norvo
{
AhdsrEnvelope::Panel::Panel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    if (auto* mc = getMainController(); mc != nullptr && mc->getScriptLookAndFeel() != nullptr)
        scriptLook = std::make_unique<ScriptingObjects::Laf> (mc);
}

// The base deletes the content after the script look is gone.
AhdsrEnvelope::Panel::~Panel()
{
    if (auto* c = getContentComponent())
        c->setLookAndFeel (nullptr);
}

juce::Identifier AhdsrEnvelope::Panel::getPanelTypeId() const
{
    return PanelIds::AHDSRGraph;
}

juce::Identifier AhdsrEnvelope::Panel::getProcessorTypeId() const
{
    return ModulatorTypeIds::AHDSR;
}

juce::StringArray AhdsrEnvelope::Panel::fillModuleList()
{
    return getIdsOfModules<AhdsrEnvelope>();
}

std::unique_ptr<juce::Component> AhdsrEnvelope::Panel::createContentComponent (int)
{
    auto* env = dynamic_cast<AhdsrEnvelope*> (getConnectedProcessor());

    if (env == nullptr || env->getDisplayBuffer() == nullptr)
        return nullptr;

    auto graph = std::make_unique<AhdsrGraph>();
    const int colours[] = { ColourHolder::bgColour, ColourHolder::itemColour1, ColourHolder::itemColour2, ColourHolder::itemColour3 };

    // Colour ids 0 to 3 are matched to the array by position, background first, so its order
    // matters.
    for (int i = 0; i < 4; ++i)
        graph->setColour (i, getStyleColour (colours[i]));

    // JUCE paints nothing behind an opaque component, so the flag is set only when the background
    // has full alpha.
    graph->setOpaque (getStyleColour (ColourHolder::bgColour).isOpaque());

    if (scriptLook != nullptr)
        graph->setLookAndFeel (scriptLook.get());

    graph->setEditedObject (env->getDisplayBuffer());
    return graph;
}
} // namespace norvo
