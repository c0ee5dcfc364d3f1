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
        case ComplexDataType::numDataTypes: break;
    }

    return nullptr;
}

ComplexDataUIBase* ComplexDataFactory::createWired (ComplexDataType t, PooledUIUpdater* updater,
                                                    juce::UndoManager* undoManager)
{
    auto* d = createForDataType (t);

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

    if (host == nullptr)
    {
        change();
        return;
    }

    const ScopedModelLock sl (*host, ProcessorModelHost::LockType::AudioLock, true);
    change();
}

void ProcessorWithExternalData::swapInWhileAudioWaits (ObjectList& list, ObjectList& next)
{
    changeWhileAudioWaits ([&] {
        const std::lock_guard<std::mutex> sl (holdLock);
        list.swapWith (next);
    });
}

ComplexDataUIBase::Ptr ProcessorWithExternalData::holdFrom (const ObjectList& list, int index) const
{
    const std::lock_guard<std::mutex> sl (holdLock);
    return list[index];
}

ComplexDataUIBase::Ptr ProcessorWithExternalData::holdDataObject (ComplexDataType, int) const
{
    return nullptr;
}

juce::ReferenceCountedObjectPtr<Table> ProcessorWithExternalData::holdTable (int index) const
{
    return dynamic_cast<Table*> (holdDataObject (ComplexDataType::Table, index).get());
}

juce::ReferenceCountedObjectPtr<SliderPackData> ProcessorWithExternalData::holdSliderPack (int index) const
{
    return dynamic_cast<SliderPackData*> (holdDataObject (ComplexDataType::SliderPack, index).get());
}

void ProcessorWithExternalData::linkTo (ComplexDataType t, ProcessorWithExternalData& other, int otherIndex, int ownIndex)
{
    ComplexDataUIBase::Ptr shared = other.getDataObject (t, otherIndex);

    if (shared == nullptr || &other == this)
        return;

    // The module takes the shared object in place of its own under the same lock, and the
    // replaced object lives on until after it: no block reads a pointer to it once it goes.
    ComplexDataUIBase::Ptr replaced = juce::isPositiveAndBelow (ownIndex, getNumDataObjects (t)) ? getDataObject (t, ownIndex)
                                                                                                 : nullptr;
    bool linked = false;

    changeWhileAudioWaits ([&] {
        linked = replaceDataObject (t, ownIndex, shared.get());

        if (linked)
            linkedDataChanged (t, ownIndex);
    });

    if (! linked)
        return;

    dropOutgoingLink (t, ownIndex);
    links.add ({ t, ownIndex, &other, otherIndex, false });
    other.links.add ({ t, otherIndex, this, ownIndex, true });
}

void ProcessorWithExternalData::dropOutgoingLink (ComplexDataType t, int ownIndex)
{
    const auto isOutgoing = [t, ownIndex] (const Link& l) { return ! l.incoming && l.type == t && l.ownIndex == ownIndex; };

    for (const auto& l : links)
        if (auto* lender = isOutgoing (l) ? l.other.get() : nullptr)
            lender->links.removeIf ([&l, this] (const Link& in) {
                return in.incoming && in.type == l.type && in.ownIndex == l.otherIndex && in.other.get() == this;
            });

    links.removeIf (isOutgoing);
}

bool ProcessorWithExternalData::isLinked (ComplexDataType t, int ownIndex) const
{
    for (const auto& l : links)
        if (! l.incoming && l.type == t && l.ownIndex == ownIndex && l.other != nullptr)
            return true;

    return false;
}

juce::Array<ProcessorWithExternalData*> ProcessorWithExternalData::getBorrowers (ComplexDataType t, int ownIndex) const
{
    juce::Array<ProcessorWithExternalData*> borrowers;

    for (const auto& l : links)
        if (l.incoming && l.type == t && l.ownIndex == ownIndex)
            if (auto* b = l.other.get())
                borrowers.add (b);

    return borrowers;
}
} // namespace norvo
