/*
 * Turns complex data objects into plain views of raw pointers and sizes, and maps their types to
 * names, positions and getters. A view finds its type by dynamic casts first; readObject then
 * casts the pointer by that type while the object's data lock is held. The holder functions count
 * and fetch objects through the virtual getters. The forced update functions keep a list of weak
 * listener references and call the listeners outside the list's lock.
 */
#include "patchgraph/core/ExternalData.h"

#include "engine/data/FilterDataObject.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

namespace plexo
{
ExternalData::ExternalData (norvo::ComplexDataUIBase* object) : dataType (getDataTypeOf (object)), obj (object)
{
    // A null object already has the type numDataTypes and offers no lock to take, so the view
    // stays empty.
    if (object == nullptr)
        return;

    const norvo::SpinReadWriteLock::ReadScope rs (object->getDataLock());
    readObject();
}

ExternalData::ExternalData (norvo::ComplexDataUIBase* object, ReadLockHeld) : dataType (getDataTypeOf (object)), obj (object)
{
    if (object != nullptr)
        readObject();
}

// Needs a non-null obj, its data lock held, and a dataType that came from getDataTypeOf for this
// very object, as the static casts below rely on it. Fields that a case does not set keep their
// defaults.
void ExternalData::readObject()
{
    auto* object = obj;

    switch (dataType)
    {
        case DataType::Table:
        {
            auto* t = static_cast<norvo::Table*> (object);
            data = t->getWritePointer();
            numSamples = t->getTableSize();
            numChannels = 1;
            break;
        }
        case DataType::SliderPack:
        {
            auto* s = static_cast<norvo::SliderPackData*> (object);

            // Read pointers: a write pointer marks the storage not clear, a write beside an edit's
            // on another thread. The pack marks the storage it takes instead.
            if (auto b = s->getDataBuffer())
            {
                data = const_cast<float*> (b->getReadPointer());
                numSamples = b->getSize();
            }

            // Set even when the pack has no buffer: such a view shows one channel, but null data
            // and zero samples, so readers must go by those two.
            numChannels = 1;
            break;
        }
        case DataType::AudioFile:
        {
            auto* a = static_cast<norvo::MultiChannelAudioBuffer*> (object);

            if (a->isXYZ())
            {
                const auto& items = a->getXYZItems();
                isXYZ = 1;
                // Here data points to the array of sources and numSamples counts them: three
                // sources give 3, however long their audio is. Code must look at isXYZ before it
                // casts data.
                data = const_cast<juce::Array<norvo::MultiChannelAudioBuffer::XYZItem>*> (&items);
                numSamples = items.size();
                // Stands when there is no source or the first one has no data; numChannels is then
                // still 0. Otherwise the first source speaks for all of them.
                sampleRate = 44100.0;

                if (! items.isEmpty() && items.getReference (0).data != nullptr)
                {
                    sampleRate = items.getReference (0).data->sampleRate;
                    numChannels = items.getReference (0).data->buffer.getNumChannels();
                }
            }
            else
            {
                const auto& b = a->getBuffer();
                data = const_cast<float**> (b.getArrayOfReadPointers());
                numChannels = b.getNumChannels();
                // The length is that of the current range, not the buffer's own sample count.
                numSamples = a->getCurrentRange().getLength();
                sampleRate = a->getSampleRate();
            }

            break;
        }
        case DataType::DisplayBuffer:
        {
            auto* r = static_cast<norvo::SimpleRingBuffer*> (object);
            data = const_cast<float**> (r->getChannelPointers());
            numSamples = r->getBufferLength();
            numChannels = r->getNumChannels();
            break;
        }
        // A filter view keeps its type and obj but has no data, so isEmpty is false while data is
        // null.
        case DataType::FilterCoefficients:
        case DataType::numDataTypes:
        case DataType::ConstantLookUp:
            break;
    }
}

ExternalData::DataType ExternalData::getDataTypeOf (const norvo::ComplexDataUIBase* object)
{
    if (object == nullptr)
        return DataType::numDataTypes;

    if (dynamic_cast<const norvo::SliderPackData*> (object) != nullptr)
        return DataType::SliderPack;

    if (dynamic_cast<const norvo::Table*> (object) != nullptr)
        return DataType::Table;

    if (dynamic_cast<const norvo::MultiChannelAudioBuffer*> (object) != nullptr)
        return DataType::AudioFile;

    if (dynamic_cast<const norvo::FilterDataObject*> (object) != nullptr)
        return DataType::FilterCoefficients;

    if (dynamic_cast<const norvo::SimpleRingBuffer*> (object) != nullptr)
        return DataType::DisplayBuffer;

    return DataType::numDataTypes;
}

juce::String ExternalData::typeName (DataType t, bool plural)
{
    juce::String name;

    switch (t)
    {
        case DataType::Table: name = "Table"; break;
        case DataType::SliderPack: name = "SliderPack"; break;
        case DataType::AudioFile: name = "AudioFile"; break;
        case DataType::FilterCoefficients: name = "Filter"; break;
        case DataType::DisplayBuffer: name = "DisplayBuffer"; break;
        // Returns before the plural is formed, so this name is the same for both values of plural.
        case DataType::ConstantLookUp: return "ConstantLookup";
        case DataType::numDataTypes:
        default: return {};
    }

    return plural ? name + "s" : name;
}

juce::Identifier ExternalData::getNumIdentifier (DataType t)
{
    const auto name = typeName (t, true);
    // AudioFile gives "NumAudioFiles" and FilterCoefficients gives "NumFilters". ConstantLookUp
    // has a name but no stored count, so it gets the null identifier like an unknown type.
    return name.isNotEmpty() && t != DataType::ConstantLookUp ? juce::Identifier ("Num" + name) : juce::Identifier();
}

//==============================================================================
int ExternalDataHolder::getAbsoluteIndex (DataType t, int index) const
{
    // With two tables and three slider packs, audio file 1 lands at 1 + 2 + 3 = 6. ConstantLookUp
    // lies above numDataTypes in the enum, so the limit keeps the loop to the five types that have
    // objects.
    const auto last = juce::jmin ((int) t, ExternalData::numDataTypes);

    for (int i = 0; i < last; ++i)
        index += getNumDataObjects ((DataType) i);

    return index;
}

norvo::ComplexDataUIBase* ExternalDataHolder::getComplexBaseType (DataType t, int index)
{
    switch (t)
    {
        case DataType::Table: return getTable (index);
        case DataType::SliderPack: return getSliderPack (index);
        case DataType::AudioFile: return getAudioFile (index);
        case DataType::FilterCoefficients: return getFilterData (index);
        case DataType::DisplayBuffer: return getDisplayBuffer (index);
        case DataType::numDataTypes:
        case DataType::ConstantLookUp: break;
    }

    return nullptr;
}

//==============================================================================
ExternalDataHolderWithForcedUpdate::~ExternalDataHolderWithForcedUpdate() = default;

void ExternalDataHolderWithForcedUpdate::addForcedUpdateListener (ForcedUpdateListener* l)
{
    // The search and the add share one hold of the lock, so two threads adding the same listener
    // cannot list it twice.
    const juce::ScopedLock sl (forcedUpdateLock);

    for (const auto& existing : forcedUpdateListeners)
        if (existing.get() == l)
            return;

    forcedUpdateListeners.add (l);
}

void ExternalDataHolderWithForcedUpdate::removeForcedUpdateListener (ForcedUpdateListener* l)
{
    {
        const juce::ScopedLock sl (forcedUpdateLock);

        // Runs backwards so that a removal does not shift entries still to be visited. Entries
        // whose listener has gone are dropped along the way.
        for (int i = forcedUpdateListeners.size(); --i >= 0;)
            if (forcedUpdateListeners.getReference (i).get() == l || forcedUpdateListeners.getReference (i).get() == nullptr)
                forcedUpdateListeners.remove (i);
    }

    // Comes after the removal, so no new call can start for the listener, and outside the lock, as
    // a call still running may need that lock to add or remove a listener.
    forcedUpdateCalls.waitUntilLeft (l, "forced updates");
}

void ExternalDataHolderWithForcedUpdate::sendForcedUpdate (ForcedUpdateListener* sender, DataType t, int index)
{
    // The holder is a module's or a compiled node's part, which no forced update deletes.
    norvo::callListenersOutsideLock (
        forcedUpdateLock, forcedUpdateListeners, forcedUpdateCalls,
        [&] (ForcedUpdateListener& l) {
            // A null sender matches no listener, so then nobody is left out.
            if (&l != sender)
                l.onForcedUpdate (this, t, index);
        },
        [] { return true; });
}
} // namespace plexo
