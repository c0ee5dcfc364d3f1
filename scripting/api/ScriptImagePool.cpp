/*
 * Turns a reference text into a pool reference and that into a pooled image. Both functions reach
 * the resource host by a cast from the main controller, and when a link from host to handler to
 * pool is missing, the result is empty, not an error.
 */
#include "scripting/api/ScriptImagePool.h"

#include "engine/core/controller/MainController.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/ResourceHost.h"

namespace norvo
{
namespace
{
ImagePool* poolFor (ResourceHost& host, const juce::String& referenceText)
{
    auto* handler = getFileHandlerForReference (host, referenceText);
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;
    return pools != nullptr ? pools->getTypedPool<juce::Image>() : nullptr;
}
} // namespace

PoolHelpers::Reference ScriptImagePool::makeReference (MainController* mc, const juce::String& referenceText)
{
    if (auto* host = dynamic_cast<ResourceHost*> (mc); host != nullptr && referenceText.isNotEmpty())
        return PoolHelpers::Reference (*host, referenceText, FileHandlerBase::Images);

    return {};
}

ImagePool::ManagedEntryPtr ScriptImagePool::load (MainController* mc, const PoolHelpers::Reference& ref, PoolHelpers::LookupMode mode)
{
    auto* host = dynamic_cast<ResourceHost*> (mc);
    auto* pool = host != nullptr && ref.isValid() ? poolFor (*host, ref.reference) : nullptr;

    if (pool == nullptr)
        return {};

    auto entry = pool->loadFromReference (ref, mode);

    // An entry can exist without a usable image. Such an entry is dropped here, so a non-empty
    // handle from this function came with a valid image.
    if (entry && (entry.getData() == nullptr || ! entry.getData()->isValid()))
        return {};

    return entry;
}
} // namespace norvo
