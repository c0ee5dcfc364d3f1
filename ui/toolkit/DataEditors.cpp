#include "ui/toolkit/DataEditors.h"

#include "engine/data/DataIdentifiers.h"
#include "engine/data/EditorRegistry.h"
#include "engine/dsp/AhdsrBase.h"
#include "engine/sampler/XYZSampleMapProvider.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/displays/AnalyserDisplays.h"
#include "ui/toolkit/displays/Plotter.h"
#include "ui/toolkit/displays/SampleMapDisplay.h"

namespace norvo
{
namespace
{
template <typename EditorType>
EditorRegistry::Factory make()
{
    return [] (ComplexDataUIBase*) -> std::unique_ptr<ComplexDataUIBase::EditorBase> { return std::make_unique<EditorType>(); };
}

// The class indices of the analyser property objects of the node library.
enum AnalyserClassIndex
{
    spectrumClass = 3001,
    oscilloscopeClass = 3002,
    goniometerClass = 3003
};
} // namespace

void registerDataEditors()
{
    EditorRegistry::registerEditor<SimpleRingBuffer> (make<ModPlotter>());
    EditorRegistry::registerRingBufferEditor (ModPlotterPropertyObject::classIndex, make<ModPlotter>());
    EditorRegistry::registerRingBufferEditor (patchgraph::envelope::pimpl::ahdsr_base::propertyClassIndex, make<AhdsrGraph>());
    EditorRegistry::registerRingBufferEditor (spectrumClass, make<SpectrumDisplay>());
    EditorRegistry::registerRingBufferEditor (oscilloscopeClass, make<OscilloscopeDisplay>());
    EditorRegistry::registerRingBufferEditor (goniometerClass, make<GoniometerDisplay>());

    EditorRegistry::registerXYZEditor (XYZProviderIds::SampleMap, [] (MultiChannelAudioBuffer* b) -> std::unique_ptr<ComplexDataUIBase::EditorBase> {
        auto p = b != nullptr ? b->getXYZProvider() : nullptr;
        return std::make_unique<SampleMapProviderEditor> (dynamic_cast<XYZSampleMapProvider*> (p.get()));
    });

    EditorRegistry::registerXYZEditor (XYZProviderIds::SFZ, [] (MultiChannelAudioBuffer*) -> std::unique_ptr<ComplexDataUIBase::EditorBase> {
        return std::make_unique<SfzProviderEditor>();
    });
}
} // namespace norvo
