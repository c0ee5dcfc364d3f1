#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"
#include "engine/core/updates/ListenerCalls.h"

namespace norvo
{
class Table;
class SliderPackData;
class MultiChannelAudioBuffer;
class FilterDataObject;
class SimpleRingBuffer;
} // namespace norvo

namespace plexo
{
/** A plain view of one complex data object as DSP code reads it: raw pointers and sizes, no
    reference counting, no virtual calls. Nodes get a new one whenever their slot is rebound and
    read the object's data through it under the object's data lock.
*/
struct ExternalData
{
    enum class DataType
    {
        Table = 0,
        SliderPack,
        AudioFile,
        FilterCoefficients,
        DisplayBuffer,
        numDataTypes,
        ConstantLookUp
    };

    static constexpr int numDataTypes = (int) DataType::numDataTypes;

    /** An empty view: no type, no data. */
    ExternalData() = default;

    /** Reads the object under its data lock (waits while another thread writes it). */
    explicit ExternalData (norvo::ComplexDataUIBase* object);

    struct ReadLockHeld
    {
    };

    /** Reads an object whose data lock the caller holds for reading already: taking it again
        could wait behind a writer that waits for the caller. */
    ExternalData (norvo::ComplexDataUIBase* object, ReadLockHeld);

    bool isEmpty() const noexcept { return dataType == DataType::numDataTypes; }

    /** The kind of an object by its class; numDataTypes for null and any other class. */
    static DataType getDataTypeOf (const norvo::ComplexDataUIBase* object);

    /** "Table", "SliderPacks", ...; empty for numDataTypes and anything unknown. */
    static juce::String typeName (DataType t, bool plural);

    /** "NumTables", "NumSliderPacks", ...: the key of a stored object count. */
    static juce::Identifier getNumIdentifier (DataType t);

    DataType dataType = DataType::numDataTypes;
    int numSamples = 0;
    int numChannels = 0;
    int isXYZ = 0;

    /** Tables and slider packs: the values; audio files: the channel pointers, or the array of
        sources for a multi-source object; ring buffers: the channel pointers; null for filters. */
    void* data = nullptr;

    norvo::ComplexDataUIBase* obj = nullptr;
    double sampleRate = 0.0;

private:
    void readObject();
};

/** An owner of complex data objects by type and index: a module hosting a network, or a node's
    own data slot.
*/
class ExternalDataHolder
{
public:
    using DataType = ExternalData::DataType;

    virtual ~ExternalDataHolder() = default;

    virtual int getNumDataObjects (DataType t) const = 0;

    virtual norvo::Table* getTable (int index) = 0;
    virtual norvo::SliderPackData* getSliderPack (int index) = 0;
    virtual norvo::MultiChannelAudioBuffer* getAudioFile (int index) = 0;
    virtual norvo::FilterDataObject* getFilterData (int index) = 0;
    virtual norvo::SimpleRingBuffer* getDisplayBuffer (int index) = 0;

    /** The position of the object when all objects are counted in type order. */
    int getAbsoluteIndex (DataType t, int index) const;

    /** The object through the type's getter; null for numDataTypes and above. */
    norvo::ComplexDataUIBase* getComplexBaseType (DataType t, int index);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ExternalDataHolder)
};

/** A holder that tells the data slots bound to it when one of them changed the binding of an
    index, so that the others choose their object again. Slots come and go on the message thread
    or a script's, while a script's link sends on its thread: the list is read and written under
    its lock, and each listener is called outside it only while still listed.
*/
class ExternalDataHolderWithForcedUpdate : public ExternalDataHolder
{
public:
    class ForcedUpdateListener
    {
    public:
        virtual ~ForcedUpdateListener() = default;
        virtual void onForcedUpdate (ExternalDataHolderWithForcedUpdate* source, DataType t, int index) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ForcedUpdateListener)
    };

    ~ExternalDataHolderWithForcedUpdate() override;

    /** Adds the listener unless it is listed already. */
    void addForcedUpdateListener (ForcedUpdateListener* l);

    /** Once this returns no call on another thread is inside the listener, so it may go; a
        listener may remove itself inside its call. */
    void removeForcedUpdateListener (ForcedUpdateListener* l);

    /** Tells every listener but the sender that is still listed when its turn comes, in list
        order, outside the list's lock: a listener may add or remove listeners. */
    void sendForcedUpdate (ForcedUpdateListener* sender, DataType t, int index);

private:
    juce::CriticalSection forcedUpdateLock;
    juce::Array<juce::WeakReference<ForcedUpdateListener>> forcedUpdateListeners;
    norvo::ListenerCalls forcedUpdateCalls;
};
} // namespace plexo
