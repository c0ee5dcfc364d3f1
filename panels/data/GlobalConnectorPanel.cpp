/*
 * Passes one sampler connection through a layout: a content change walks up from the tile to the
 * shell around its container, gathers the panels there that serve streaming samplers, and sets the
 * connected module on each. A preset load searches the module tree and sets this panel's own
 * content to the first sampler met. Registration with the dispatcher spans the panel's lifetime,
 * from constructor to destructor.
 */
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
    // Undoes the constructor's registration, so that no preset load calls a destroyed panel.
    if (auto* mc = getMainController())
        mc->getLockFreeDispatcher().removePresetLoadListener (this);
}

juce::Identifier GlobalConnectorPanel::getPanelTypeId() const
{
    return PanelIds::GlobalConnectorStreamingSampler;
}

juce::StringArray GlobalConnectorPanel::fillModuleList()
{
    return getIdsOfModules<ModulatorSampler>();
}

void GlobalConnectorPanel::contentChanged()
{
    auto* tile = getParentShell();
    auto* container = tile != nullptr ? tile->getParentContainer() : nullptr;
    auto* holder = container != nullptr ? container->getParentShell() : nullptr;

    // A tile outside a container has no neighbours to feed.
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

    // Held, the sampler stays whole while every panel takes it, though a script's builder deletes
    // it on its thread meanwhile.
    const auto job = holdConnectedProcessor();

    // A safe pointer turns null if rebuilding one panel deletes another. Each panel keeps its own
    // index: 3 stays 3, while -1 becomes 0.
    for (auto& p : panels)
        if (p != nullptr)
            p->setContentWithUndo (job.getModule(), juce::jmax (0, p->getCurrentIndex()));
}

void GlobalConnectorPanel::newNorvoPresetLoaded()
{
    forEachHeldModule (getRootProcessor(), [this] (Processor& p) {
        if (dynamic_cast<ModulatorSampler*> (&p) == nullptr)
            return false;

        setContentWithUndo (&p, getCurrentIndex());
        return true;
    });
}
} // namespace norvo
