#pragma once

#include "panels/ProcessorConnection.h"

namespace norvo
{
class WaveformComponent;

/** The current waveform of a wavetable synthesiser (or of any module that offers waveforms) as
    a line across the panel. An index the module does not offer shows nothing. Message thread. */
class WaveformPanel : public PanelWithProcessorConnection
{
public:
    explicit WaveformPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override;
    juce::Identifier getProcessorTypeId() const override;

    // The wavetable synthesisers of the tree, depth first.
    juce::StringArray fillModuleList() override;

    std::unique_ptr<juce::Component> createContentComponent (int index) override;

    WaveformComponent* getWaveform() const;
};
} // namespace norvo
