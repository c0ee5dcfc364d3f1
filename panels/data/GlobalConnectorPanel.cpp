#include "panels/data/GlobalConnectorPanel.h"

#include "engine/core/controller/MainController.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/sampler/ModulatorSampler.h"
#include "panels/FloatingTile.h"
#include "panels/FloatingTileContainer.h"
#include "panels/PanelIds.h"

namespace norvo
{
GlobalConnectorPanel::GlobalConnectorPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    if (auto* mc = getMainController())
        mc->getLockFreeDispatcher().addPresetLoadListener (this);
}

GlobalConnectorPanel::~GlobalConnectorPanel()
{
    if (auto* mc = getMainController())
        mc->getLockFreeDispatcher().removePresetLoadListener (this);
}

juce::Identifier GlobalConnectorPanel::getPanelTypeId() const
{
    return PanelIds::GlobalConnectorStreamingSampler;
}

juce::StringArray GlobalConnectorPanel::fillModuleList()
{
    juce::StringArray ids;
    Processor::Iterator<ModulatorSampler> it (getRootProcessor());

    while (auto* s = it.getNextProcessor())
        ids.add (s->getId());

    return ids;
}

void GlobalConnectorPanel::contentChanged()
{
    auto* tile = getParentShell();
    auto* container = tile != nullptr ? tile->getParentContainer() : nullptr;
    auto* holder = container != nullptr ? container->getParentShell() : nullptr;

    if (holder == nullptr)
        return;

    // Collected first: each hand-on rebuilds that panel's content.
    juce::Array<juce::Component::SafePointer<PanelWithProcessorConnection>> panels;

    holder->forEachPanel ([&] (FloatingTileContent* c) {
        auto* p = dynamic_cast<PanelWithProcessorConnection*> (c);

        if (p != nullptr && p != this && p->getProcessorTypeId() == SynthTypeIds::StreamingSampler)
            panels.add (p);

        return false;
    });

    for (auto& p : panels)
        if (p != nullptr)
            p->setContentWithUndo (getConnectedProcessor(), juce::jmax (0, p->getCurrentIndex()));
}

void GlobalConnectorPanel::newNorvoPresetLoaded()
{
    Processor::Iterator<ModulatorSampler> it (getRootProcessor());

    if (auto* first = it.getNextProcessor())
        setContentWithUndo (first, getCurrentIndex());
}
} // namespace norvo
