/*
 * Serves nodes from a table of entries and keeps the one process-wide creator that makes such a
 * library. Lookups go through getEntry, which gives null for an index out of range, and the
 * callers turn that into an empty or zero result. The creator slot has its own mutex, so it can be
 * set and used from different threads.
 */
#include "patchgraph/core/StaticLibraryHostFactory.h"

#include <mutex>

namespace patchgraph::dll
{
namespace
{
struct CreatorSlot
{
    std::mutex mutex;
    FactoryBase::Creator creator;
};

// Built on first use, so it also works when called during static initialisation.
CreatorSlot& getCreatorSlot()
{
    static CreatorSlot slot;
    return slot;
}
} // namespace

void FactoryBase::setProjectLibraryCreator (Creator c)
{
    auto& slot = getCreatorSlot();
    const std::lock_guard<std::mutex> l (slot.mutex);
    slot.creator = std::move (c);
}

std::shared_ptr<FactoryBase> FactoryBase::createProjectLibrary()
{
    Creator c;

    {
        auto& slot = getCreatorSlot();
        const std::lock_guard<std::mutex> l (slot.mutex);
        // Copied so that the creator runs without the mutex and may itself install another one.
        c = slot.creator;
    }

    return c ? c() : nullptr;
}

//==============================================================================
const StaticLibraryHostFactory::Entry* StaticLibraryHostFactory::getEntry (int index) const noexcept
{
    // One comparison covers both ends: -1 becomes 4294967295, which is past the table.
    return (size_t) (unsigned int) index < entries.size() ? &entries[(size_t) index] : nullptr;
}

juce::String StaticLibraryHostFactory::getNodeId (int index) const
{
    auto* e = getEntry (index);
    return e != nullptr ? e->id : juce::String();
}

bool StaticLibraryHostFactory::buildIntoOpaqueNode (OpaqueNode* node, int index, bool polyphonicIfPossible) const
{
    auto* e = getEntry (index);

    if (e == nullptr || node == nullptr)
        return false;

    // A polyphonic request falls back to the mono function when the entry has no polyphonic one.
    if (polyphonicIfPossible && e->polyCreate)
        e->polyCreate (node);
    else if (e->monoCreate)
        e->monoCreate (node);
    else
        return false;

    // Tells what the entry offers, not what was built: it is set after a mono build too.
    if (e->polyCreate)
        node->canBePolyphonic = true;

    node->numDataObjects = e->numDataSlots;
    return true;
}

int StaticLibraryHostFactory::countDataSlots (int index, int dataType) const
{
    auto* e = getEntry (index);

    if (e == nullptr || ! juce::isPositiveAndBelow (dataType, OpaqueNode::numDataTypes))
        return 0;

    return e->numDataSlots[(size_t) dataType];
}

int StaticLibraryHostFactory::getWrapperType (int index) const
{
    auto* e = getEntry (index);
    return e != nullptr ? (int) e->wrapperType : 0;
}

juce::String StaticLibraryHostFactory::getNetworkData (int index) const
{
    auto* e = getEntry (index);
    return e != nullptr ? e->networkData : juce::String();
}
} // namespace patchgraph::dll
