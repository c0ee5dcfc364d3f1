#pragma once

#include "engine/resources/SharedPoolBase.h"
#include "scripting/content/ScriptingApiContent.h"

namespace norvo::ScriptingApi
{
/** How interface components reach the image pools of their instance: the pool of the expansion
    a reference points into, else the project's. An instance without pools gives no images. */
struct ContentImagePool
{
    /** The reference as the pools resolve it; invalid without pools. */
    static PoolHelpers::Reference makeReference (const Content& c, const juce::String& referenceText);

    /** The pooled image, decoded on first use; an empty handle when there is none. */
    static ImagePool::ManagedEntryPtr load (const Content& c, const PoolHelpers::Reference& ref);

    /** The reference names of the images in the project's pool. */
    static juce::StringArray getReferenceNames (const Content& c);
};
} // namespace norvo::ScriptingApi
