/*
 * Builds one data slot for each complex data object an opaque node declares and translates between
 * per-type slot indices and the single running index the opaque node is called with. The
 * constructor creates the slots type by type, then initialises them with the parent node. Views go
 * outwards through bindExternalData, while the typed getters look up a slot and cast what it
 * holds. The node's counts are read again on later calls, so they must stay as they were when the
 * slots were made.
 */
#include "patchgraph/core/OpaqueNodeDataHolder.h"

namespace patchgraph
{
OpaqueNodeDataHolder::OpaqueNodeDataHolder (OpaqueNode& node, NodeBase* parent) : opaqueNode (node)
{
    for (int t = 0; t < plexo::ExternalData::numDataTypes; ++t)
        createSlotsOfType ((DataType) t);

    // A second pass, so the slot list is complete before a slot is initialised and could lead back
    // to this holder.
    for (auto& s : slots)
        s->initialise (parent);
}

OpaqueNodeDataHolder::~OpaqueNodeDataHolder()
{
    // The slots were created with a reference to this holder, so they end while its members and
    // weak references still stand.
    slots.clear();
    masterReference.clear();
}

void OpaqueNodeDataHolder::createSlotsOfType (DataType t)
{
    for (int i = 0; i < opaqueNode.numDataObjects[(size_t) t]; ++i)
        slots.push_back (data::dynamic::createSlot (t, *this, i));
}

void OpaqueNodeDataHolder::bindExternalData (const plexo::ExternalData& data, int index)
{
    auto absoluteIndex = index;

    // With counts 2, 1, 0, 0, 0, index 0 of type number 2 becomes 0 + 2 + 1 = 3. The upper limit
    // keeps an unknown type from reading past the counts.
    for (int t = 0; t < juce::jmin ((int) data.dataType, plexo::ExternalData::numDataTypes); ++t)
        absoluteIndex += opaqueNode.numDataObjects[(size_t) t];

    opaqueNode.bindExternalData (data, absoluteIndex);
}

int OpaqueNodeDataHolder::getNumDataObjects (DataType t) const
{
    return juce::isPositiveAndBelow ((int) t, plexo::ExternalData::numDataTypes) ? opaqueNode.numDataObjects[(size_t) t] : 0;
}

data::pimpl::dynamic_base* OpaqueNodeDataHolder::getSlot (int index) const
{
    return juce::isPositiveAndBelow (index, getNumSlots()) ? slots[(size_t) index].get() : nullptr;
}

data::pimpl::dynamic_base* OpaqueNodeDataHolder::getSlot (DataType t, int index) const
{
    for (const auto& s : slots)
        if (s->getDataType() == t && s->getSlotIndex() == index)
            return s.get();

    return nullptr;
}

norvo::ComplexDataUIBase* OpaqueNodeDataHolder::getBoundObject (DataType t, int index) const
{
    // Read under the slot's lock, as a script's thread may swap it; the holder's plain pointer
    // stays good while the slot binds the object.
    auto* s = getSlot (t, index);
    return s != nullptr ? s->holdCurrentData().get() : nullptr;
}

norvo::Table* OpaqueNodeDataHolder::getTable (int index)
{
    // A missing slot, an unbound slot and an object of another class end alike: the cast yields
    // null.
    return dynamic_cast<norvo::Table*> (getBoundObject (DataType::Table, index));
}

norvo::SliderPackData* OpaqueNodeDataHolder::getSliderPack (int index)
{
    return dynamic_cast<norvo::SliderPackData*> (getBoundObject (DataType::SliderPack, index));
}

norvo::MultiChannelAudioBuffer* OpaqueNodeDataHolder::getAudioFile (int index)
{
    return dynamic_cast<norvo::MultiChannelAudioBuffer*> (getBoundObject (DataType::AudioFile, index));
}

norvo::FilterDataObject* OpaqueNodeDataHolder::getFilterData (int index)
{
    return dynamic_cast<norvo::FilterDataObject*> (getBoundObject (DataType::FilterCoefficients, index));
}

norvo::SimpleRingBuffer* OpaqueNodeDataHolder::getDisplayBuffer (int index)
{
    return dynamic_cast<norvo::SimpleRingBuffer*> (getBoundObject (DataType::DisplayBuffer, index));
}
} // namespace patchgraph
