#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"

#include <array>

namespace norvo
{
class ControlledObject;

// The kinds of complex data, in the order the node graph numbers them.
enum class ComplexDataType
{
    Table = 0,
    SliderPack,
    AudioFile,
    Filter,
    DisplayBuffer,
    numDataTypes
};

struct ComplexDataFactory
{
    // A new object of the type's class, or null; the caller takes it into a counted pointer.
    static ComplexDataUIBase* createForDataType(ComplexDataType t);

    // The same, wired to an instance's pooled UI timer and undo manager.
    static ComplexDataUIBase* createWired(ComplexDataType t, PooledUIUpdater* updater, juce::UndoManager* undoManager);
};

// The mix-in of processors that own complex data: every object it creates loads its files
// through the instance and reports its events on the instance's UI timer.
class ProcessorWithExternalData
{
public:
    explicit ProcessorWithExternalData(ControlledObject& owner);
    virtual ~ProcessorWithExternalData();

    ComplexDataUIBase* createExternalData(ComplexDataType t);

private:
    ControlledObject& owner;
};

// The data objects a script made: counted per type so that a stored state can make them again.
class ProcessorWithDynamicExternalData : public ProcessorWithExternalData
{
public:
    // Stored counts come from outside; more than this per type is refused.
    static constexpr int maxObjectsPerType = 128;

    using ProcessorWithExternalData::ProcessorWithExternalData;

    int getNumDataObjects(ComplexDataType t) const noexcept { return objects[(size_t)t].size(); }
    ComplexDataUIBase* getDataObject(ComplexDataType t, int index) const noexcept { return objects[(size_t)t][index].get(); }

    // The object at the index, made together with every missing one before it; null for an index
    // outside 0 ... maxObjectsPerType - 1.
    ComplexDataUIBase* getOrCreateDataObject(ComplexDataType t, int index);

private:
    std::array<juce::ReferenceCountedArray<ComplexDataUIBase>, (size_t)ComplexDataType::numDataTypes> objects;
};
} // namespace norvo
