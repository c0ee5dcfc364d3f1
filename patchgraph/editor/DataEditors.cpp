/*
 * Connects complex data objects to the widgets that display and edit them, by filling
 * EditorRegistry with factories. Three kinds of key are in use: the data type itself, the class
 * index of a ring buffer's property object, and the id of an XYZ provider. Where default
 * construction is enough, make() supplies the factory; the other entries are lambdas that
 * configure the widget or look at the data object first.
 */
#include "patchgraph/editor/DataEditors.h"

#include "engine/data/DataIdentifiers.h"
#include "engine/data/EditorRegistry.h"
#include "engine/data/FilterDataObject.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/dsp/AhdsrBase.h"
#include "engine/sampler/XYZSampleMapProvider.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"
#include "ui/toolkit/dataeditors/FilterGraphLookAndFeel.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/displays/AnalyserDisplays.h"
#include "ui/toolkit/displays/Plotter.h"
#include "ui/toolkit/displays/SampleMapDisplay.h"
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"

namespace norvo
{
namespace
{
// The factory ignores the data object it is handed and default-constructs the editor, so
// EditorType needs a default constructor and must convert to EditorBase. The caller owns the
// result.
template <typename EditorType>
EditorRegistry::Factory make()
{
    return [] (ComplexDataUIBase*) -> std::unique_ptr<ComplexDataUIBase::EditorBase> { return std::make_unique<EditorType>(); };
}
} // namespace

void registerDataEditors()
{
    static bool registered = false;

    if (registered)
        return;

    // Set before the registrations below, so a second call returns at the check above and adds
    // nothing.
    registered = true;

    // Every table kind, the sound envelope tables among them, shows in the one table editor.
    EditorRegistry::registerEditor<Table> (make<TableEditor>());
    EditorRegistry::registerEditor<SliderPackData> (make<SliderPack>());
    EditorRegistry::registerEditor<FilterDataObject> ([] (ComplexDataUIBase*) -> std::unique_ptr<ComplexDataUIBase::EditorBase> {
        auto graph = std::make_unique<FilterGraph>();
        graph->setEditorLookAndFeel (new FilterGraphLookAndFeel(), true);
        return graph;
    });

    // A buffer that may only hold a single sample needs no mode buttons.
    EditorRegistry::registerEditor<MultiChannelAudioBuffer> ([] (ComplexDataUIBase* o) -> std::unique_ptr<ComplexDataUIBase::EditorBase> {
        // A null object, or one of another type, fails the cast and ends up with the XYZ editor
        // below. The plain display is chosen just for a real buffer that lists no providers.
        auto* b = dynamic_cast<MultiChannelAudioBuffer*> (o);

        if (b != nullptr && b->getAvailableXYZProviders().isEmpty())
            return std::make_unique<MultiChannelAudioBufferDisplay>();

        return std::make_unique<XYZMultiChannelAudioBufferEditor>();
    });

    EditorRegistry::registerEditor<SimpleRingBuffer> (make<ModPlotter>());
    // Ring buffers share one data type, so the property object's class index picks the display.
    EditorRegistry::registerRingBufferEditor (ModPlotterPropertyObject::classIndex, make<ModPlotter>());
    EditorRegistry::registerRingBufferEditor (patchgraph::envelope::pimpl::ahdsr_base::propertyClassIndex, make<AhdsrGraph>());
    namespace analysers = patchgraph::analyse::Helpers;
    EditorRegistry::registerRingBufferEditor (analysers::FFT::classIndex, make<SpectrumDisplay>());
    EditorRegistry::registerRingBufferEditor (analysers::Oscilloscope::classIndex, make<OscilloscopeDisplay>());
    EditorRegistry::registerRingBufferEditor (analysers::GonioMeter::classIndex, make<GoniometerDisplay>());

    EditorRegistry::registerXYZEditor (XYZProviderIds::SampleMap, [] (MultiChannelAudioBuffer* b) -> std::unique_ptr<ComplexDataUIBase::EditorBase> {
        // Without a buffer, without a provider or with a provider of another kind, the editor is
        // built with a null provider.
        auto p = b != nullptr ? b->getXYZProvider() : nullptr;
        return std::make_unique<SampleMapProviderEditor> (dynamic_cast<XYZSampleMapProvider*> (p.get()));
    });

    EditorRegistry::registerXYZEditor (XYZProviderIds::SFZ, [] (MultiChannelAudioBuffer*) -> std::unique_ptr<ComplexDataUIBase::EditorBase> {
        return std::make_unique<SfzProviderEditor>();
    });
}
} // namespace norvo
