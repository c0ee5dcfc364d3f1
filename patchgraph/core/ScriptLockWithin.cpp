#include "patchgraph/core/ScriptLockWithin.h"

#include "engine/core/controller/MainController.h"

#include <thread>

namespace patchgraph
{
ScriptLockWithin::ScriptLockWithin (norvo::MainController* mc, int waitMs)
{
    if (mc == nullptr)
    {
        held = true;
        return;
    }

    auto& lock = mc->getScriptLock();
    const auto end = juce::Time::getMillisecondCounterHiRes() + waitMs;

    while (! lock.tryEnter())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return;

        std::this_thread::yield();
    }

    taken = &lock;
    held = true;
}

ScriptLockWithin::~ScriptLockWithin()
{
    if (taken != nullptr)
        taken->exit();
}
} // namespace patchgraph
