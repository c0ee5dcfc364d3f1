/*
 * Answers a network's requests for data objects from one script module, carrying the kind of data
 * between the two type enumerations as a plain number. News of a replaced object travels the other
 * way, through a callback that stays set for as long as the holder lives.
 */
#include "patchgraph/core/ModuleDataHolder.h"

#include "engine/data/FilterDataObject.h"
#include "engine/data/MultiChannelAudioBuffer.h"

namespace patchgraph
{
namespace
{
using DataType = plexo::ExternalData::DataType;

// The casts below keep the number unchanged, so both enumerations have to count alike; the build
// stops when either of these pairs drifts apart.
static_assert ((int) norvo::ComplexDataType::Filter == (int) DataType::FilterCoefficients
               && (int) norvo::ComplexDataType::DisplayBuffer == (int) DataType::DisplayBuffer);

norvo::ComplexDataType typeOf (DataType t)
{
    return (norvo::ComplexDataType) (int) t;
}
} // namespace

ModuleDataHolder::ModuleDataHolder (norvo::ProcessorWithDynamicExternalData& moduleData) : data (moduleData)
{
    data.onObjectReplaced = [this] (norvo::ComplexDataType t, int index) { sendForcedUpdate (nullptr, (DataType) (int) t, index); };
}

ModuleDataHolder::~ModuleDataHolder()
{
    // The callback captured this holder, and the module's data may live on without it.
    data.onObjectReplaced = nullptr;
}

int ModuleDataHolder::getNumDataObjects (DataType t) const
{
    // Values from numDataTypes up name no kind of data and count as zero objects.
    return t < DataType::numDataTypes ? data.getNumDataObjects (typeOf (t)) : 0;
}

norvo::Table* ModuleDataHolder::getTable (int index)
{
    return data.getTable (index);
}

norvo::SliderPackData* ModuleDataHolder::getSliderPack (int index)
{
    return data.getSliderPack (index);
}

norvo::MultiChannelAudioBuffer* ModuleDataHolder::getAudioFile (int index)
{
    return dynamic_cast<norvo::MultiChannelAudioBuffer*> (data.getDataObject (norvo::ComplexDataType::AudioFile, index));
}

norvo::FilterDataObject* ModuleDataHolder::getFilterData (int index)
{
    return dynamic_cast<norvo::FilterDataObject*> (data.getDataObject (norvo::ComplexDataType::Filter, index));
}

norvo::SimpleRingBuffer* ModuleDataHolder::getDisplayBuffer (int index)
{
    return data.getDisplayBuffer (index);
}
} // namespace patchgraph
