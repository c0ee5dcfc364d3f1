/*
 * Builds the display for the module the panel is connected to, choosing by the module's type. An
 * AnalyserEffect gives its ring buffer to one of three views; a module of another type gives the
 * display buffer at the index to the editor registered for it. No module, an index without a view,
 * or no ring buffer at another module's index yields null.
 */
#include "panels/AudioAnalyserPanel.h"

#include "engine/data/ComplexDataFactory.h"
#include "engine/data/DataObjectsRead.h"
#include "engine/data/EditorRegistry.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "panels/PanelIds.h"

namespace norvo
{
namespace
{
template <typename View>
std::unique_ptr<juce::Component> viewOf (const SimpleRingBuffer::Ptr& buffer)
{
    auto v = std::make_unique<View>();
    v->setEditedObject (buffer.get());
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

    if (p == nullptr)
        return nullptr;

    if (auto* fx = dynamic_cast<AnalyserEffect*> (p))
    {
        SimpleRingBuffer::Ptr buffer;

        {
            // A link of the analyser's buffer swaps its pointer under the read's lock.
            const DataObjectsRead read (*fx);
            // The counted pointer keeps the buffer alive once the read has ended, so the view can
            // be built outside the lock.
            buffer = fx->getRingBuffer();
        }

        switch (index)
        {
            case GoniometerView: return viewOf<Goniometer> (buffer);
            case OscilloscopeView: return viewOf<Oscilloscope> (buffer);
            case SpectrumView: return viewOf<FFTDisplay> (buffer);
            default: return nullptr;
        }
    }

    const auto shown = DataObjectsRead (*p).holdObject (ComplexDataType::DisplayBuffer, index);

    if (dynamic_cast<SimpleRingBuffer*> (shown.get()) == nullptr)
        return nullptr;

    auto editor = EditorRegistry::createEditor (shown.get());
    auto* c = dynamic_cast<juce::Component*> (editor.get());

    if (c == nullptr)
        return nullptr;

    // Editor and component are one object seen through two types, so ownership moves over only
    // after the cast has succeeded; on the return above, the first pointer still deletes it.
    editor.release();
    c->setColour (0, getBackgroundColour());
    c->setColour (1, getItemColour());
    c->setColour (2, getItemColour2());
    return std::unique_ptr<juce::Component> (c);
}
} // namespace norvo
