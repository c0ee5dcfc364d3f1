#pragma once

#include "engine/resources/SharedPoolBase.h"

namespace norvo
{
class MainController;

/** How script objects reach the image pools of their instance: the pool of the expansion a
    reference points into, else the project's. An instance without pools gives no images. */
struct ScriptImagePool
{
    /** The reference as the pools resolve it; invalid without pools or for an empty text. */
    static PoolHelpers::Reference makeReference (MainController* mc, const juce::String& referenceText);

    /** The pooled image, decoded on first use; an empty handle when there is none (a file that
        does not decode counts as none). */
    static ImagePool::ManagedEntryPtr load (MainController* mc, const PoolHelpers::Reference& ref,
                                            PoolHelpers::LookupMode mode = PoolHelpers::FindOrLoadWeak);
};
} // namespace norvo
