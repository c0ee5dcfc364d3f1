#pragma once

#include "base/SaturatingCast.h"

#include <juce_core/juce_core.h>

namespace norvo
{
/** How a script's delivery argument reads: SyncNotification (911) is synchronous,
    AsyncNotification (912) and AsyncHiPriorityNotification (913) are not, and any other value
    counts as a bool (true is synchronous). */
inline bool isSynchronousNotification (const juce::var& mode)
{
    if (mode.isInt() || mode.isInt64() || mode.isDouble())
    {
        const auto n = saturatingInt (mode);

        if (n == 911)
            return true;

        if (n == 912 || n == 913)
            return false;
    }

    return (bool) mode;
}
} // namespace norvo
