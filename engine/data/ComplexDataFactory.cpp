/*
 * Builds complex data objects and lets processors share them. Creation goes in steps: a bare
 * object by type, then the UI updater and undo manager, then the instance's providers for audio
 * buffers. The base holder has no objects, so its virtual methods answer 0, null or false; derived
 * holders supply the lists that the typed getters, the counted reads and linkTo() work on. Locks
 * nest in one order: audio lock, hold locks, link records.
 */
#include "engine/data/ComplexDataFactory.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/data/AudioFileProviderSource.h"
#include "engine/data/FilterDataObject.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

namespace norvo
{
ComplexDataUIBase* ComplexDataFactory::createForDataType (ComplexDataType t)
{
    switch (t)
    {
        case ComplexDataType::Table: return new SampleLookupTable();
        case ComplexDataType::SliderPack: return new SliderPackData();
        case ComplexDataType::AudioFile: return new MultiChannelAudioBuffer();
        case ComplexDataType::Filter: return new FilterDataObject();
        case ComplexDataType::DisplayBuffer: return new SimpleRingBuffer();
        // Listed in place of a default, so a compiler that checks enum switches can point out a
        // new type without a case.
        case ComplexDataType::numDataTypes: break;
    }

    return nullptr;
}

ComplexDataUIBase* ComplexDataFactory::createWired (ComplexDataType t, PooledUIUpdater* updater,
                                                    juce::UndoManager* undoManager)
{
    auto* d = createForDataType (t);

    // A type without a class stops here, before the setters below would dereference null.
    if (d == nullptr)
        return nullptr;

    d->setGlobalUIUpdater (updater);
    d->setUndoManager (undoManager);
    return d;
}

ComplexDataUIBase* ComplexDataFactory::createForInstance (ComplexDataType t, MainController* mc)
{
    if (mc == nullptr)
        return createWired (t, nullptr, nullptr);

    auto* d = createWired (t, mc->getGlobalUIUpdater(), mc->getUndoManager());

    // Both casts must succeed: other data types need no provider, and an instance that is no
    // AudioFileProviderSource leaves the buffer without one.
    if (auto* audio = dynamic_cast<MultiChannelAudioBuffer*> (d))
        if (auto* source = dynamic_cast<AudioFileProviderSource*> (mc))
            source->attachBuffer (*audio);

    return d;
}

ProcessorWithExternalData::ProcessorWithExternalData (ControlledObject& o) : owner (o)
{
}

ProcessorWithExternalData::~ProcessorWithExternalData() = default;

ComplexDataUIBase* ProcessorWithExternalData::createExternalData (ComplexDataType t)
{
    return ComplexDataFactory::createForInstance (t, owner.getMainController());
}

int ProcessorWithExternalData::getNumDataObjects (ComplexDataType) const
{
    return 0;
}

ComplexDataUIBase* ProcessorWithExternalData::getDataObject (ComplexDataType, int)
{
    return nullptr;
}

bool ProcessorWithExternalData::replaceDataObject (ComplexDataType, int, ComplexDataUIBase*)
{
    return false;
}

Table* ProcessorWithExternalData::getTable (int index)
{
    return dynamic_cast<Table*> (getDataObject (ComplexDataType::Table, index));
}

SliderPackData* ProcessorWithExternalData::getSliderPack (int index)
{
    return dynamic_cast<SliderPackData*> (getDataObject (ComplexDataType::SliderPack, index));
}

SimpleRingBuffer* ProcessorWithExternalData::getDisplayBuffer (int index)
{
    return dynamic_cast<SimpleRingBuffer*> (getDataObject (ComplexDataType::DisplayBuffer, index));
}

void ProcessorWithExternalData::changeWhileAudioWaits (const std::function<void()>& change)
{
    auto* host = owner.getModelHost();

    // Without a host there is no audio lock to take, so the change runs at once on the calling
    // thread.
    if (host == nullptr)
    {
        change();
        return;
    }

    const ScopedModelLock sl (*host, ProcessorModelHost::LockType::AudioLock, true);
    change();
}

// Only the two lists' contents change places under the locks. No object is released here, because
// the old entries stay counted in next.
void ProcessorWithExternalData::swapInWhileAudioWaits (ObjectList& list, ObjectList& next)
{
    changeWhileAudioWaits ([&] {
        const std::lock_guard sl (holdLock);
        list.swapWith (next);
    });
}

ComplexDataUIBase::Ptr ProcessorWithExternalData::holdFrom (const ObjectList& list, int index) const
{
    const std::lock_guard sl (holdLock);
    // The array's operator[] checks the range, so -1 or an index past the end gives null. The
    // returned pointer has counted the object before the lock is released.
    return list[index];
}

ComplexDataUIBase::Ptr ProcessorWithExternalData::holdDataObject (ComplexDataType, int) const
{
    return nullptr;
}

juce::ReferenceCountedObjectPtr<Table> ProcessorWithExternalData::holdTable (int index) const
{
    // The temporary counted pointer lives until the end of the return statement, when the result
    // has already counted the object, so it can't go in between. An object of another class gives
    // null.
    return dynamic_cast<Table*> (holdDataObject (ComplexDataType::Table, index).get());
}

juce::ReferenceCountedObjectPtr<SliderPackData> ProcessorWithExternalData::holdSliderPack (int index) const
{
    return dynamic_cast<SliderPackData*> (holdDataObject (ComplexDataType::SliderPack, index).get());
}

ComplexDataUIBase::Ptr ProcessorWithExternalData::holdOrMakeDataObject (ComplexDataType t, int index)
{
    return holdDataObject (t, index);
}

namespace
{
std::mutex& linkRecordsLock()
{
    // One mutex for all holders, made on first use; the initialisation of a local static is
    // thread-safe.
    static std::mutex lock;
    return lock;
}
} // namespace

// Two holders' hold locks, the one at the lower address first, so two links the other way round
// at once take them in the same order.
struct ProcessorWithExternalData::BothHoldLocks
{
    // std::less orders unrelated pointers reliably, which a plain < does not promise. With holders
    // at 0x100 and 0x200, both (x, y) and (y, x) lock the one at 0x100 first.
    BothHoldLocks (const ProcessorWithExternalData& x, const ProcessorWithExternalData& y)
        : first (std::less<const void*>() (&x, &y) ? x.holdLock : y.holdLock),
          second (std::less<const void*>() (&x, &y) ? y.holdLock : x.holdLock)
    {
    }

    // Members are initialised in this order, so first is locked before second whatever the
    // initialiser list says.
    const std::lock_guard<std::recursive_mutex> first, second;
};

void ProcessorWithExternalData::linkTo (ComplexDataType t, ProcessorWithExternalData& other, int otherIndex, int ownIndex)
{
    // Asking the lender here lets it make a missing object before any hold lock is taken. A holder
    // can't link to itself, not even between two different slots.
    if (&other == this || other.holdOrMakeDataObject (t, otherIndex) == nullptr)
        return;

    // The module takes the shared object in place of its own under the same lock, and the
    // replaced object lives on until after it: no block reads a pointer to it once it goes.
    ComplexDataUIBase::Ptr shared, replaced;
    bool linked = false;

    changeWhileAudioWaits ([&] {
        {
            const BothHoldLocks locks (*this, other);
            // Read again under the locks, as another thread may have replaced the object since the
            // check above.
            shared = other.holdDataObject (t, otherIndex);

            if (shared == nullptr)
                return;

            replaced = holdDataObject (t, ownIndex);
            linked = replaceDataObject (t, ownIndex, shared.get());

            if (linked)
            {
                const std::lock_guard records (linkRecordsLock());
                // The slot's earlier outgoing link goes before the new one is added, so isLinked()
                // answers for the current lender only.
                dropOutgoingLink (t, ownIndex);
                // The two records mirror each other: if own table 0 borrows the lender's table 2,
                // this side stores 0, 2 and incoming false, the lender 2, 0 and incoming true.
                links.add ({ t, ownIndex, &other, otherIndex, false });
                other.links.add ({ t, otherIndex, this, ownIndex, true });
            }
        }

        if (! linked)
            return;

        // An empty slot that was filled, or a repeated link to the same object, replaced nothing,
        // so only linkedDataChanged() follows.
        if (replaced != nullptr && replaced != shared)
            linkReplacedObject (t, ownIndex);

        linkedDataChanged (t, ownIndex);
    });
}

void ProcessorWithExternalData::dropOutgoingLink (ComplexDataType t, int ownIndex)
{
    const auto isOutgoing = [t, ownIndex] (const Link& l) { return ! l.incoming && l.type == t && l.ownIndex == ownIndex; };

    // The own list is only read in this loop and shrinks after it. A lender is never this holder,
    // so removing its records can't shift the list being walked. A lender that is gone gives null
    // and is skipped.
    for (const auto& l : links)
        if (auto* lender = isOutgoing (l) ? l.other.get() : nullptr)
            lender->links.removeIf ([&l, this] (const Link& in) {
                return in.incoming && in.type == l.type && in.ownIndex == l.otherIndex && in.other.get() == this;
            });

    links.removeIf (isOutgoing);
}

bool ProcessorWithExternalData::isLinked (ComplexDataType t, int ownIndex) const
{
    const std::lock_guard records (linkRecordsLock());

    // A link whose lender was destroyed no longer counts, though the slot may still hold the
    // shared object.
    for (const auto& l : links)
        if (! l.incoming && l.type == t && l.ownIndex == ownIndex && l.other != nullptr)
            return true;

    return false;
}

juce::Array<ProcessorWithExternalData*> ProcessorWithExternalData::getBorrowers (ComplexDataType t, int ownIndex) const
{
    juce::Array<ProcessorWithExternalData*> borrowers;
    const std::lock_guard records (linkRecordsLock());

    // One entry per incoming record: a holder that borrows the object for two of its slots is
    // listed twice. The pointers are plain and keep no borrower alive.
    for (const auto& l : links)
        if (l.incoming && l.type == t && l.ownIndex == ownIndex)
            if (auto* b = l.other.get())
                borrowers.add (b);

    return borrowers;
}
} // namespace norvo
