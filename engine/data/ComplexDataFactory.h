#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"

#include <array>
#include <functional>
#include <mutex>

namespace norvo
{
class ControlledObject;
class MainController;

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

/** Makes the complex data object of a type, bare or wired to an instance. */
struct ComplexDataFactory
{
    // A new object of the type's class, or null; the caller takes it into a counted pointer.
    static ComplexDataUIBase* createForDataType (ComplexDataType t);

    // The same, wired to an instance's pooled UI timer and undo manager.
    static ComplexDataUIBase* createWired (ComplexDataType t, PooledUIUpdater* updater, juce::UndoManager* undoManager);

    // The same for an instance (null: unwired): its UI timer, its undo manager and, for audio
    // files, the providers of an instance that is an AudioFileProviderSource.
    static ComplexDataUIBase* createForInstance (ComplexDataType t, MainController* mc);
};

class Table;
class SliderPackData;
class SimpleRingBuffer;

/** The mix-in of processors that own complex data: every object it creates loads its files
    through the instance and reports its events on the instance's UI timer. The holders below
    keep the objects; this base hands them out by type and index and links them across modules. */
class ProcessorWithExternalData
{
public:
    explicit ProcessorWithExternalData (ControlledObject& owner);
    virtual ~ProcessorWithExternalData();

    ComplexDataUIBase* createExternalData (ComplexDataType t);

    virtual int getNumDataObjects (ComplexDataType t) const;

    // The object, or null outside 0 .. count - 1.
    virtual ComplexDataUIBase* getDataObject (ComplexDataType t, int index);

    Table* getTable (int index);
    SliderPackData* getSliderPack (int index);
    SimpleRingBuffer* getDisplayBuffer (int index);

    /** Any thread but the audio thread: the object of the fixed or growable holders' lists (or
        null, also where none was made yet), counted under a lock its replacement takes too, so it
        lives on while held though a link lets it go meanwhile. */
    virtual ComplexDataUIBase::Ptr holdDataObject (ComplexDataType t, int index) const;

    juce::ReferenceCountedObjectPtr<Table> holdTable (int index) const;
    juce::ReferenceCountedObjectPtr<SliderPackData> holdSliderPack (int index) const;

    // Shares the other holder's object at otherIndex in place of the own one at ownIndex (when
    // both exist), records the link on both sides and calls linkedDataChanged(). Any thread but
    // the audio thread: the other object is read, the own one replaced and the link recorded under
    // both holders' hold locks, so links made at once on two threads, either way round, end as one
    // order of them would leave both holders.
    void linkTo (ComplexDataType t, ProcessorWithExternalData& other, int otherIndex, int ownIndex);

    // Whether the own object at the index is another holder's.
    bool isLinked (ComplexDataType t, int ownIndex) const;

    // The live holders that share the own object at the index through their linkTo().
    juce::Array<ProcessorWithExternalData*> getBorrowers (ComplexDataType t, int ownIndex) const;

    // Called under the audio lock after an own object was replaced (by a link or a store);
    // modules take their table or slider pack again.
    virtual void linkedDataChanged (ComplexDataType t, int index) {}

protected:
    using ObjectList = juce::ReferenceCountedArray<ComplexDataUIBase>;

    ControlledObject& getDataOwner() noexcept { return owner; }

    // Puts the object in the own slot; false when the slot does not exist. Called by linkTo() only,
    // under the audio lock and both holders' hold locks.
    virtual bool replaceDataObject (ComplexDataType t, int index, ComplexDataUIBase* newObject);

    // The object as holdDataObject() gives it, made first where the holder makes its objects when
    // first asked for. Not under a hold lock: making one takes the audio lock.
    virtual ComplexDataUIBase::Ptr holdOrMakeDataObject (ComplexDataType t, int index);

    // After a link put another object in place of one the slot had, under the audio lock but
    // outside the hold locks, before linkedDataChanged().
    virtual void linkReplacedObject (ComplexDataType t, int index) {}

    // Runs the change while no block renders: under the instance's audio lock, which the audio
    // thread holds for each block it renders. Not on an audio thread.
    void changeWhileAudioWaits (const std::function<void()>& change);

    // Swaps a list built aside into place under the audio lock. The replaced list is left in
    // next, so what only it held goes when the caller drops it, after the lock.
    void swapInWhileAudioWaits (ObjectList& list, ObjectList& next);

    // Every change of the holder's lists is made under it, and the counted reads take it. It is
    // taken inside the audio lock, never the other way round, and never on the audio thread; a
    // link holds it over its replacement, so the replacement takes it again.
    std::recursive_mutex& getHoldLock() const noexcept { return holdLock; }

    // The list's entry, counted under the hold lock.
    ComplexDataUIBase::Ptr holdFrom (const ObjectList& list, int index) const;

private:
    struct BothHoldLocks;

    // Forgets the own outgoing link at the index, on both sides; under the records' lock.
    void dropOutgoingLink (ComplexDataType t, int ownIndex);

    struct Link
    {
        ComplexDataType type;
        int ownIndex;
        juce::WeakReference<ProcessorWithExternalData> other;
        int otherIndex;
        bool incoming;
    };

    ControlledObject& owner;
    // A link changes the records of three holders (the old lender's too): every holder's are read
    // and written under one lock, taken last and alone.
    juce::Array<Link> links;
    mutable std::recursive_mutex holdLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorWithExternalData)
};
} // namespace norvo
