#include "panels/AudioAnalyserPanel.h"

#include "engine/data/ComplexDataFactory.h"
#include "engine/data/EditorRegistry.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "panels/PanelIds.h"

namespace norvo
{
namespace
{
template <typename View>
std::unique_ptr<juce::Component> viewOf (AnalyserEffect& fx)
{
    auto v = std::make_unique<View>();
    v->setEditedObject (fx.getRingBuffer());
    return v;
}
} // namespace

AudioAnalyserPanel::AudioAnalyserPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    // Faint fills and bright lines on the tile's background.
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0x0dffffff));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xe6ffffff));
}

juce::Identifier AudioAnalyserPanel::getPanelTypeId() const
{
    return PanelIds::AudioAnalyser;
}

juce::Identifier AudioAnalyserPanel::getProcessorTypeId() const
{
    return EffectTypeIds::Analyser;
}

juce::StringArray AudioAnalyserPanel::fillModuleList()
{
    return getIdsOfModules<AnalyserEffect>();
}

std::unique_ptr<juce::Component> AudioAnalyserPanel::createContentComponent (int index)
{
    auto* p = getConnectedProcessor();

    if (auto* fx = dynamic_cast<AnalyserEffect*> (p))
    {
        switch (index)
        {
            case GoniometerView: return viewOf<Goniometer> (*fx);
            case OscilloscopeView: return viewOf<Oscilloscope> (*fx);
            case SpectrumView: return viewOf<FFTDisplay> (*fx);
            default: return nullptr;
        }
    }

    auto* holder = dynamic_cast<ProcessorWithExternalData*> (p);

    if (holder == nullptr || index < 0 || index >= holder->getNumDataObjects (ComplexDataType::DisplayBuffer))
        return nullptr;

    auto editor = EditorRegistry::createEditor (holder->getDisplayBuffer (index));
    auto* c = dynamic_cast<juce::Component*> (editor.get());

    if (c == nullptr)
        return nullptr;

    editor.release();
    c->setColour (0, getBackgroundColour());
    c->setColour (1, getItemColour());
    c->setColour (2, getItemColour2());
    return std::unique_ptr<juce::Component> (c);
}
} // namespace norvo
