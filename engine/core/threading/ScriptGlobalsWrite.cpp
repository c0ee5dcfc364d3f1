/*
 * Sends writes to the script globals through one shared hook, or runs them directly while none is
 * installed; clearing swaps the properties into a temporary object and releases them last.
 */
#include "engine/core/threading/ScriptGlobalsWrite.h"

#include "base/NestedValueRelease.h"

#include <atomic>
#include <utility>

namespace norvo
{
namespace
{
std::atomic<ScriptGlobalsWrite::CountedWrite> installed { nullptr };
}

void ScriptGlobalsWrite::install (CountedWrite counted) noexcept
{
    installed.store (counted);
}

void ScriptGlobalsWrite::write (const juce::DynamicObject& object, const std::function<void()>& write)
{
    // Loaded once, so the pointer tested is the pointer called.
    if (auto* counted = installed.load())
        counted (object, write);
    else
        write();
}

void clearScriptGlobals (juce::DynamicObject& globals, const OutsideScriptRuns& outsideRuns)
{
    // the values' release may reach script objects' ends: it goes outside the count and the lock
    juce::DynamicObject::Ptr taken (new juce::DynamicObject());
    const auto take = [&] { ScriptGlobalsWrite::write (globals, [&] { std::swap (taken->getProperties(), globals.getProperties()); }); };

    // outsideRuns must call take before it returns, as take refers to locals, and only once: a
    // second swap would put the old values back.
    if (outsideRuns != nullptr)
        outsideRuns (take);
    else
        take();

    clearReleasingNestedValues (*taken);
}
} // namespace norvo
