#include "engine/data/ComplexDataFactory.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/data/FileAudioDataProvider.h"
#include "engine/data/FilterDataObject.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

namespace norvo
{
ComplexDataUIBase* ComplexDataFactory::createForDataType(ComplexDataType t)
{
    switch (t)
    {
    case ComplexDataType::Table: return new SampleLookupTable();
    case ComplexDataType::SliderPack: return new SliderPackData();
    case ComplexDataType::AudioFile: return new MultiChannelAudioBuffer();
    case ComplexDataType::Filter: return new FilterDataObject();
    case ComplexDataType::DisplayBuffer: return new SimpleRingBuffer();
    case ComplexDataType::numDataTypes: break;
    }

    return nullptr;
}

ComplexDataUIBase* ComplexDataFactory::createWired(ComplexDataType t, PooledUIUpdater* updater,
                                                   juce::UndoManager* undoManager)
{
    auto* d = createForDataType(t);

    if (d == nullptr)
        return nullptr;

    // Until the audio-file pool provides them, files load by path.
    if (auto* audio = dynamic_cast<MultiChannelAudioBuffer*>(d))
        audio->setProvider(new FileAudioDataProvider());

    d->setGlobalUIUpdater(updater);
    d->setUndoManager(undoManager);
    return d;
}

ProcessorWithExternalData::ProcessorWithExternalData(ControlledObject& o) : owner(o)
{
}

ProcessorWithExternalData::~ProcessorWithExternalData() = default;

ComplexDataUIBase* ProcessorWithExternalData::createExternalData(ComplexDataType t)
{
    auto* mc = owner.getMainController();

    if (mc == nullptr)
        return ComplexDataFactory::createWired(t, nullptr, nullptr);

    return ComplexDataFactory::createWired(t, mc->getGlobalUIUpdater(), mc->getUndoManager());
}

ComplexDataUIBase* ProcessorWithDynamicExternalData::getOrCreateDataObject(ComplexDataType t, int index)
{
    if (!juce::isPositiveAndBelow(index, maxObjectsPerType) || t == ComplexDataType::numDataTypes)
        return nullptr;

    auto& list = objects[(size_t)t];

    while (list.size() <= index)
        list.add(createExternalData(t));

    return list[index].get();
}
} // namespace norvo
