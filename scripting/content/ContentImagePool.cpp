/*
 * Routes the image requests of interface components to the pools behind their main controller, and
 * keeps the filmstrip a component is drawn from. Making a reference and loading it are handed on
 * to ScriptImagePool, while the list of names walks the project's pool directly.
 * FilmstripImage::set swaps a new handle in under the spin lock that get also takes, so a view
 * reads the handle and its flag as a pair.
 */
#include "scripting/content/ContentImagePool.h"

#include "engine/core/controller/MainController.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/api/ScriptImagePool.h"

namespace norvo::ScriptingApi
{
namespace
{
ResourceHost* hostOf (const Content& c)
{
    return dynamic_cast<ResourceHost*> (c.getMainController());
}
} // namespace

PoolHelpers::Reference ContentImagePool::makeReference (const Content& c, const juce::String& referenceText)
{
    return ScriptImagePool::makeReference (c.getMainController(), referenceText);
}

ImagePool::ManagedEntryPtr ContentImagePool::load (const Content& c, const PoolHelpers::Reference& ref, PoolHelpers::LookupMode mode)
{
    return ScriptImagePool::load (c.getMainController(), ref, mode);
}

juce::StringArray ContentImagePool::getReferenceNames (const Content& c)
{
    juce::StringArray names;
    auto* host = hostOf (c);
    auto* handler = host != nullptr ? host->getProjectFileHandler() : nullptr;
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;

    // A null at one of the steps above ends here with an empty list. The names come from files the
    // pool has already loaded.
    if (auto* pool = pools != nullptr ? pools->getTypedPool<juce::Image>() : nullptr)
        for (int i = 0; i < pool->getNumLoadedFiles(); ++i)
            names.add (pool->getReference (i).reference);

    return names;
}
//==============================================================================
bool FilmstripImage::set (const Content::ScriptComponent& owner, const juce::String& referenceText)
{
    // Lives until the function returns, so the old handle swapped into it is destroyed after the
    // lock is gone. It stays empty when the owner has no content, and the answer is still true
    // then.
    ImagePool::ManagedEntryPtr next;
    const bool usesImage = referenceText.isNotEmpty() && referenceText != defaultSkin;

    if (usesImage)
    {
        if (auto* c = owner.getContent())
            next = ContentImagePool::load (*c, ContentImagePool::makeReference (*c, referenceText), PoolHelpers::FindOrLoadStrong);
    }
    else
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        next = image;
        next.clearStrongReference();
    }

    // What the views let go of is released outside the lock.
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (image, next);
        shown = usesImage;
    }

    return usesImage;
}

juce::Image FilmstripImage::get() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // While shown is false a handle that still reaches its image is ignored, so the default skin
    // gives an invalid image.
    auto* data = shown ? image.getData() : nullptr;
    return data != nullptr ? *data : juce::Image();
}

juce::StringArray FilmstripImage::getOptions (const Content::ScriptComponent& owner)
{
    juce::StringArray options { "Load new File", defaultSkin };

    if (auto* c = owner.getContent())
        options.addArray (ContentImagePool::getReferenceNames (*c));

    return options;
}
} // namespace norvo::ScriptingApi
