/*
 * Reads data objects under the audio lock, which the constructor takes and the destructor
 * releases. A module that is no data holder casts to null and then counts 0 objects.
 */
#include "engine/data/DataObjectsRead.h"

#include "engine/core/processors/Processor.h"

namespace norvo
{
DataObjectsRead::DataObjectsRead (Processor& module)
    : DataObjectsRead (dynamic_cast<ProcessorWithExternalData*> (&module), module.getModelHost())
{
}

DataObjectsRead::DataObjectsRead (ProcessorWithExternalData* h, ProcessorModelHost* host) : holder (h)
{
    // Without a holder there is nothing to protect, so the lock stays empty and rendering isn't
    // held up.
    if (host != nullptr && holder != nullptr)
        audioLock.emplace (*host, ProcessorModelHost::LockType::AudioLock, true);
}

int DataObjectsRead::getNumObjects (ComplexDataType t) const
{
    return holder != nullptr ? holder->getNumDataObjects (t) : 0;
}

ComplexDataUIBase::Ptr DataObjectsRead::holdObject (ComplexDataType t, int index) const
{
    return juce::isPositiveAndBelow (index, getNumObjects (t)) ? ComplexDataUIBase::Ptr (holder->getDataObject (t, index)) : nullptr;
}
} // namespace norvo
