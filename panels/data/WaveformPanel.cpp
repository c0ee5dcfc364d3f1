/*
 * Shows one waveform of the connected module. The content is built for any processor that is a
 * WaveformBroadcaster, although the module list offers wavetable synthesisers only.
 */
#include "panels/data/WaveformPanel.h"

#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "panels/PanelIds.h"
#include "ui/toolkit/panels/WaveformComponent.h"

namespace norvo
{
WaveformPanel::WaveformPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Identifier WaveformPanel::getPanelTypeId() const
{
    return PanelIds::Waveform;
}

juce::Identifier WaveformPanel::getProcessorTypeId() const
{
    return SynthTypeIds::WavetableSynth;
}

juce::StringArray WaveformPanel::fillModuleList()
{
    return getIdsOfModules<WavetableSynth>();
}

WaveformComponent* WaveformPanel::getWaveform() const
{
    return dynamic_cast<WaveformComponent*> (getContentComponent());
}

std::unique_ptr<juce::Component> WaveformPanel::createContentComponent (int index)
{
    auto* broadcaster = dynamic_cast<WaveformBroadcaster*> (getConnectedProcessor());
    // An index of -1 stands for the first waveform. With two displays, -1 and 0 show the first, 1
    // the second, and 2 gives no content.
    const int shown = index == -1 ? 0 : index;

    if (broadcaster == nullptr || shown < 0 || shown >= broadcaster->getDisplayCount())
        return nullptr;

    auto w = std::make_unique<WaveformComponent> (broadcaster, shown);
    const auto bg = getBackgroundColour();
    w->setColour (RingBufferComponentBase::backgroundColour, bg);
    w->setColour (RingBufferComponentBase::fillColour, getItemColour());
    w->setColour (RingBufferComponentBase::lineColour, getItemColour2());
    // JUCE does not paint what lies behind an opaque component, so this may be set only when the
    // background has no transparency.
    w->setOpaque (bg.isOpaque());
    return w;
}
} // namespace norvo
