#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"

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
} // namespace norvo
