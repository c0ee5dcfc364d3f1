#pragma once

#include "panels/ProcessorConnection.h"

namespace norvo
{
/** The output of one time-variant modulation (an LFO, an envelope, a modulator chain) scrolling
    in a plotter. The plotter is attached to the modulation while it is the content and detaches
    itself when it goes. Message thread. */
class PlotterPanel : public PanelWithProcessorConnection
{
public:
    explicit PlotterPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override;
    juce::Identifier getProcessorTypeId() const override;

    // The time-variant modulations of the tree, parents before children.
    juce::StringArray fillModuleList() override;

    // Always a plotter; attached and in the panel's colours while a modulation is connected.
    std::unique_ptr<juce::Component> createContentComponent (int index) override;
};
} // namespace norvo
