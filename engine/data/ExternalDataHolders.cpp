#include "engine/data/ExternalDataHolders.h"

#include "base/SaturatingCast.h"

#include "engine/core/processors/ControlledObject.h"
#include "engine/core/processors/Processor.h"
#include "engine/data/ReplacedSlotTeller.h"

#include <functional>
#include <optional>
#include <tuple>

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

using ObjectList = juce::ReferenceCountedArray<ComplexDataUIBase>;
using ObjectLists = std::array<ObjectList, (size_t) ComplexDataType::numDataTypes>;

// The list with the object at the index, built aside (empty entries fill the gap); replaced is
// the place's object when the list had another one there.
ObjectList listWith (const ObjectList& list, int index, ComplexDataUIBase* object, ComplexDataUIBase::Ptr& replaced)
{
    ObjectList next (list);

    while (next.size() <= index)
        next.add (nullptr);

    if (auto* previous = next.getObjectPointer (index); previous != object)
        replaced = previous;

    next.set (index, object);
    return next;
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

// Audio thread too: no reference is counted.
ComplexDataUIBase* ProcessorWithStaticExternalData::getDataObject (ComplexDataType t, int index)
{
    return isStoredType (t) ? objects[slot (t)].getObjectPointer (index) : nullptr;
}

bool ProcessorWithStaticExternalData::replaceDataObject (ComplexDataType t, int index, ComplexDataUIBase* newObject)
{
    if (! isStoredType (t) || ! juce::isPositiveAndBelow (index, objects[slot (t)].size()) || ! fitsType (t, newObject))
        return false;

    // The link that calls this holds the audio lock and the hold lock, so the list is built from
    // what no other change alters meanwhile.
    ObjectList next (objects[slot (t)]);
    next.set (index, newObject);
    swapInWhileAudioWaits (objects[slot (t)], next);
    return true;
}

ComplexDataUIBase::Ptr ProcessorWithStaticExternalData::holdDataObject (ComplexDataType t, int index) const
{
    return isStoredType (t) ? holdFrom (objects[slot (t)], index) : nullptr;
}

bool ProcessorWithStaticExternalData::onAudioThread() noexcept
{
    return isAudioOrExportThread (getDataOwner().getModelHost());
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
namespace
{
// Both instances' audio locks, the one at the lower address first, so that an exchange the other
// way round at once takes them in the same order; one lock when both holders share an instance.
void whileBothAudioLocksAreHeld (ProcessorModelHost* first, ProcessorModelHost* second, const std::function<void()>& change)
{
    if (first == nullptr || first == second)
    {
        first = second;
        second = nullptr;
    }

    if (first != nullptr && second != nullptr && std::less<ProcessorModelHost*>() (second, first))
        std::swap (first, second);

    std::optional<ScopedModelLock> firstLock, secondLock;

    if (first != nullptr)
        firstLock.emplace (*first, ProcessorModelHost::LockType::AudioLock, true);

    if (second != nullptr)
        secondLock.emplace (*second, ProcessorModelHost::LockType::AudioLock, true);

    change();
}
} // namespace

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

    if (auto* existing = objects[slot (t)].getObjectPointer (index))
        return existing;

    return holdOrMakeDataObject (t, index).get();
}

ComplexDataUIBase::Ptr ProcessorWithDynamicExternalData::holdDataObject (ComplexDataType t, int index) const
{
    return isStoredType (t) ? holdFrom (objects[slot (t)], index) : nullptr;
}

ComplexDataUIBase::Ptr ProcessorWithDynamicExternalData::holdOrMakeDataObject (ComplexDataType t, int index)
{
    if (auto held = holdDataObject (t, index); held != nullptr || ! juce::isPositiveAndBelow (index, maxObjectsPerType))
        return held;

    // Two threads asking at once both find the object the first one stored.
    const ComplexDataUIBase::Ptr made (createExternalData (t));
    store (t, index, made.get(), true);
    return holdDataObject (t, index);
}

void ProcessorWithDynamicExternalData::storeDataObject (ComplexDataType t, int index, ComplexDataUIBase* object)
{
    store (t, index, object, false);
}

void ProcessorWithDynamicExternalData::store (ComplexDataType t, int index, ComplexDataUIBase* object, bool onlyIntoAnEmptyPlace)
{
    if (! isStoredType (t) || index < 0)
        return;

    // The replaced object lives on until all that followed the slot left it, after the lock.
    ComplexDataUIBase::Ptr replaced;

    changeWhileAudioWaits ([&] {
        {
            // Built from the list under its lock, so a change made meanwhile on another thread is kept.
            const std::lock_guard sl (getHoldLock());

            if (onlyIntoAnEmptyPlace && objects[slot (t)][index] != nullptr)
                return;

            auto next = listWith (objects[slot (t)], index, object, replaced);
            objects[slot (t)].swapWith (next);
        }

        // A compiled network binds the slot for the audio thread: no block reads the old object.
        if (replaced != nullptr)
            linkedDataChanged (t, index);
    });

    if (replaced == nullptr)
        return;

    if (onObjectReplaced)
        onObjectReplaced (t, index);

    ReplacedSlotTeller::tell (*this, getDataOwner().getMainController(), t, index, *replaced);
}

void ProcessorWithDynamicExternalData::swapDataObjects (ProcessorWithDynamicExternalData& other)
{
    // With itself there is nothing to exchange, and its lock would be taken twice.
    if (&other == this)
        return;

    // Both sides' objects as they were, kept until each side's followers moved off them. Each
    // side now holds what the other held, so the replaced ones are told from the copies alone.
    ObjectLists before, otherBefore;

    whileBothAudioLocksAreHeld (getDataOwner().getModelHost(), other.getDataOwner().getModelHost(), [&] {
        before = objects;
        otherBefore = other.objects;
        const std::scoped_lock sl (getHoldLock(), other.getHoldLock());
        std::swap (objects, other.objects);
    });

    for (auto [holder, old, now] : { std::tuple (this, &before, &otherBefore), std::tuple (&other, &otherBefore, &before) })
        for (int t = 0; t < (int) ComplexDataType::numDataTypes; ++t)
            for (int i = 0; i < (*old)[(size_t) t].size(); ++i)
                if (auto* o = (*old)[(size_t) t].getObjectPointer (i); o != nullptr && o != (*now)[(size_t) t].getObjectPointer (i))
                    ReplacedSlotTeller::tell (*holder, holder->getDataOwner().getMainController(), (ComplexDataType) t, i, *o);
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

    // A link's own caller moves the slot's followers, outside the audio lock it holds here, and
    // tells of the replacement (linkReplacedObject) outside the hold locks; it holds the hold lock
    // while the list is built here.
    ComplexDataUIBase::Ptr replaced;
    auto next = listWith (objects[slot (t)], index, newObject, replaced);
    swapInWhileAudioWaits (objects[slot (t)], next);
    return true;
}

void ProcessorWithDynamicExternalData::linkReplacedObject (ComplexDataType t, int index)
{
    if (onObjectReplaced)
        onObjectReplaced (t, index);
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
    for (int i = 0; i < numTables; ++i)
        tables.add (dynamic_cast<SampleLookupTable*> (getDataObject (ComplexDataType::Table, i)));
}

LookupTableProcessor::~LookupTableProcessor() = default;

juce::ReferenceCountedObjectPtr<SampleLookupTable> LookupTableProcessor::holdLookupTable (int index) const
{
    return dynamic_cast<SampleLookupTable*> (holdDataObject (ComplexDataType::Table, index).get());
}

bool LookupTableProcessor::replaceDataObject (ComplexDataType t, int index, ComplexDataUIBase* newObject)
{
    auto* table = dynamic_cast<SampleLookupTable*> (newObject);

    if (t == ComplexDataType::Table && table == nullptr)
        return false;

    // The replaced table outlives the lock: a block may have read its pointer from the list.
    ComplexDataUIBase::Ptr replaced = getDataObject (t, index);
    bool done = false;

    changeWhileAudioWaits ([&] {
        done = ProcessorWithSingleStaticExternalData::replaceDataObject (t, index, newObject);

        if (done && t == ComplexDataType::Table)
            tables.set (index, table);
    });

    return done;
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
