#include "engine/data/ExternalDataHolders.h"

#include "base/SaturatingCast.h"

#include "engine/core/processors/ControlledObject.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
namespace
{
constexpr size_t slot (ComplexDataType t) noexcept { return (size_t) t; }

bool isStoredType (ComplexDataType t) noexcept
{
    return t >= ComplexDataType::Table && t < ComplexDataType::numDataTypes;
}

// Only an object of the slot's kind may take the slot.
bool fitsType (ComplexDataType t, ComplexDataUIBase* o)
{
    switch (t)
    {
        case ComplexDataType::Table: return dynamic_cast<Table*> (o) != nullptr;
        case ComplexDataType::SliderPack: return dynamic_cast<SliderPackData*> (o) != nullptr;
        default: return o != nullptr;
    }
}
} // namespace

ProcessorWithStaticExternalData::ProcessorWithStaticExternalData (ControlledObject& o, int numTables, int numSliderPacks,
                                                                  int numAudioFiles, int numDisplayBuffers)
    : ProcessorWithExternalData (o)
{
    const std::pair<ComplexDataType, int> counts[] = { { ComplexDataType::Table, numTables },
                                                       { ComplexDataType::SliderPack, numSliderPacks },
                                                       { ComplexDataType::AudioFile, numAudioFiles },
                                                       { ComplexDataType::DisplayBuffer, numDisplayBuffers } };

    for (const auto& [type, count] : counts)
        for (int i = 0; i < count; ++i)
            objects[slot (type)].add (createExternalData (type));
}

ProcessorWithStaticExternalData::~ProcessorWithStaticExternalData() = default;

int ProcessorWithStaticExternalData::getNumDataObjects (ComplexDataType t) const
{
    return isStoredType (t) ? objects[slot (t)].size() : 0;
}

ComplexDataUIBase* ProcessorWithStaticExternalData::getDataObject (ComplexDataType t, int index)
{
    return isStoredType (t) ? objects[slot (t)][index].get() : nullptr;
}

bool ProcessorWithStaticExternalData::replaceDataObject (ComplexDataType t, int index, ComplexDataUIBase* newObject)
{
    if (! isStoredType (t) || ! juce::isPositiveAndBelow (index, objects[slot (t)].size()) || ! fitsType (t, newObject))
        return false;

    objects[slot (t)].set (index, newObject);
    return true;
}

ProcessorWithSingleStaticExternalData::ProcessorWithSingleStaticExternalData (ControlledObject& o, ComplexDataType t,
                                                                              int count)
    : ProcessorWithStaticExternalData (o, t == ComplexDataType::Table ? count : 0,
                                       t == ComplexDataType::SliderPack ? count : 0,
                                       t == ComplexDataType::AudioFile ? count : 0,
                                       t == ComplexDataType::DisplayBuffer ? count : 0)
{
}

//==============================================================================
ProcessorWithDynamicExternalData::ProcessorWithDynamicExternalData (ControlledObject& o) : ProcessorWithExternalData (o)
{
}

ProcessorWithDynamicExternalData::~ProcessorWithDynamicExternalData() = default;

int ProcessorWithDynamicExternalData::getNumDataObjects (ComplexDataType t) const
{
    return isStoredType (t) ? objects[slot (t)].size() : 0;
}

ComplexDataUIBase* ProcessorWithDynamicExternalData::getDataObject (ComplexDataType t, int index)
{
    if (! isStoredType (t) || ! juce::isPositiveAndBelow (index, maxObjectsPerType))
        return nullptr;

    if (auto* existing = objects[slot (t)][index].get())
        return existing;

    storeDataObject (t, index, createExternalData (t));
    return objects[slot (t)][index].get();
}

void ProcessorWithDynamicExternalData::storeDataObject (ComplexDataType t, int index, ComplexDataUIBase* object)
{
    if (! isStoredType (t) || index < 0)
        return;

    auto& list = objects[slot (t)];

    while (list.size() <= index)
        list.add (nullptr);

    list.set (index, object);
}

void ProcessorWithDynamicExternalData::registerExternalObject (ComplexDataType t, int index, ComplexDataUIBase* object)
{
    // Callers hand over objects they just created; one the list refuses goes with this reference.
    const ComplexDataUIBase::Ptr handedOver (object);
    storeDataObject (t, index, object);
}

bool ProcessorWithDynamicExternalData::replaceDataObject (ComplexDataType t, int index, ComplexDataUIBase* newObject)
{
    if (! isStoredType (t) || index < 0 || ! fitsType (t, newObject))
        return false;

    storeDataObject (t, index, newObject);
    return true;
}

const juce::Identifier& ProcessorWithDynamicExternalData::getAmountKey (ComplexDataType t)
{
    static const juce::Identifier keys[] = { "NumTables", "NumSliderPacks", "NumAudioFiles", "NumFilters",
                                             "NumDisplayBuffers" };
    return keys[slot (t)];
}

void ProcessorWithDynamicExternalData::saveComplexDataTypeAmounts (juce::ValueTree& v) const
{
    for (int i = 0; i < (int) ComplexDataType::numDataTypes; ++i)
    {
        const auto t = (ComplexDataType) i;

        if (const int n = getNumDataObjects (t); n > 0)
            v.setProperty (getAmountKey (t), n, nullptr);
    }
}

void ProcessorWithDynamicExternalData::restoreComplexDataTypes (const juce::ValueTree& v)
{
    for (int i = 0; i < (int) ComplexDataType::numDataTypes; ++i)
    {
        const auto t = (ComplexDataType) i;
        const int n = juce::jlimit (0, maxObjectsPerType, saturatingInt (v.getProperty (getAmountKey (t), 0)));

        for (int j = 0; j < n; ++j)
            getDataObject (t, j);
    }
}

//==============================================================================
LookupTableProcessor::LookupTableProcessor (ControlledObject& o, int numTables)
    : ProcessorWithSingleStaticExternalData (o, ComplexDataType::Table, numTables), ownConverter (floatToPercentText)
{
    refreshTablePointers();
}

LookupTableProcessor::~LookupTableProcessor() = default;

void LookupTableProcessor::refreshTablePointers()
{
    tables.clearQuick();

    for (int i = 0; i < getNumDataObjects (ComplexDataType::Table); ++i)
        tables.add (dynamic_cast<SampleLookupTable*> (getDataObject (ComplexDataType::Table, i)));
}

bool LookupTableProcessor::replaceDataObject (ComplexDataType t, int index, ComplexDataUIBase* newObject)
{
    if (t == ComplexDataType::Table && dynamic_cast<SampleLookupTable*> (newObject) == nullptr)
        return false;

    if (! ProcessorWithSingleStaticExternalData::replaceDataObject (t, index, newObject))
        return false;

    refreshTablePointers();
    return true;
}

void LookupTableProcessor::addYValueConverter (const Table::ValueTextConverter& converter, Processor* converterOwner)
{
    if (converterOwner == dynamic_cast<Processor*> (&getDataOwner()))
    {
        ownConverter = converter;
    }
    else
    {
        registrations.removeIf (
            [converterOwner] (const Registration& r) { return r.owner == nullptr || r.owner.get() == converterOwner; });
        registrations.add ({ converter, converterOwner });
    }

    updateYValueConverters();
}

void LookupTableProcessor::removeGoneYValueConverters()
{
    registrations.removeIf ([] (const Registration& r) { return r.owner == nullptr; });
}

void LookupTableProcessor::updateYValueConverters()
{
    const auto& c = registrations.size() == 1 ? registrations.getReference (0).converter : ownConverter;

    for (auto* t : tables)
        if (t != nullptr)
            t->setYTextConverter (c);
}

SliderPackProcessor::SliderPackProcessor (ControlledObject& o, int numPacks)
    : ProcessorWithSingleStaticExternalData (o, ComplexDataType::SliderPack, numPacks)
{
}
} // namespace norvo
