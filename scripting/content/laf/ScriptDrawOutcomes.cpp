/*
 * Keeps a list of the components whose last scripted draw call failed to draw; a later success
 * takes the component off again.
 */
#include "scripting/content/laf/ScriptDrawOutcomes.h"

#include <algorithm>

namespace norvo
{
void ScriptDrawOutcomes::record (juce::Component& c, bool drewThroughScript)
{
    // Removing the old entry first keeps at most one per component, and drops deleted ones on the
    // way.
    fallenBack.erase (std::remove_if (fallenBack.begin(), fallenBack.end(),
                                      [&c] (const auto& p) { return p == nullptr || p.getComponent() == &c; }),
                      fallenBack.end());

    if (! drewThroughScript)
        fallenBack.emplace_back (&c);
}

bool ScriptDrawOutcomes::fellBack (const juce::Component& c) const
{
    return std::any_of (fallenBack.begin(), fallenBack.end(), [&c] (const auto& p) { return p.getComponent() == &c; });
}
} // namespace norvo
