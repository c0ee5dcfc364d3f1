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
    if (auto* counted = installed.load())
        counted (object, write);
    else
        write();
}

void clearScriptGlobals (juce::DynamicObject& globals)
{
    // the values' release may reach script objects' ends: it goes outside the count
    juce::DynamicObject::Ptr taken (new juce::DynamicObject());
    ScriptGlobalsWrite::write (globals, [&] { std::swap (taken->getProperties(), globals.getProperties()); });
    clearReleasingNestedValues (*taken);
}
} // namespace norvo
