#pragma once

#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "panels/ProcessorConnection.h"

#include <memory>

namespace norvo
{
/** The graph of one AHDSR envelope of the tree, drawn in the panel's colours, through the
    instance's script look when it has one. Message thread. */
class AhdsrEnvelope::Panel : public PanelWithProcessorConnection
{
public:
    explicit Panel (FloatingTile* parent);
    ~Panel() override;

    juce::Identifier getPanelTypeId() const override;
    juce::String getTitleText() const override { return "AHDSR"; }
    juce::Identifier getProcessorTypeId() const override;

    // The AHDSR envelopes of the tree, depth first.
    juce::StringArray fillModuleList() override;

    // Null unless the module is an AHDSR envelope with its display buffer.
    std::unique_ptr<juce::Component> createContentComponent (int index) override;

private:
    std::unique_ptr<juce::LookAndFeel> scriptLook;
};
} // namespace norvo
