#pragma once

#include "engine/core/controller/LockFreeDispatcher.h"
#include "panels/ProcessorConnection.h"

namespace norvo
{
/** A thin bar connected to a sampler that hands its connection on to the sampler panels of its
    container, and connects to the tree's first sampler after every preset load. Message thread. */
class GlobalConnectorPanel : public PanelWithProcessorConnection, public MainController::LockFreeDispatcher::PresetLoadListener
{
public:
    explicit GlobalConnectorPanel (FloatingTile* parent);
    ~GlobalConnectorPanel() override;

    juce::Identifier getPanelTypeId() const override;
    bool showsTitleByDefault() const override { return false; }
    int getHeightHint() const override { return 18; }

    // No connector feeds another: none of them serves a module type.
    juce::Identifier getProcessorTypeId() const override { return "Skip"; }

    // The samplers of the tree, depth first.
    juce::StringArray fillModuleList() override;

    // An empty bar.
    std::unique_ptr<juce::Component> createContentComponent (int) override { return std::make_unique<juce::Component>(); }

    // Connects every sampler panel in and below the container of its tile to its sampler.
    void contentChanged() override;

    // A preset without samplers leaves the connection as it was.
    void newNorvoPresetLoaded() override;
};
} // namespace norvo
