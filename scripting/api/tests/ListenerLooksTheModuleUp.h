#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/updates/ComplexDataUIUpdaterBase.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
/** Hears the first replacement of a data object and, from inside that announcement, waits until
    a builder's retire marked the module, then looks the module up as a job: what a listener that
    takes a job on its module does while the module goes on another thread. */
struct ListenerLooksTheModuleUp : public ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var) override
    {
        if (t != ComplexDataUIUpdaterBase::EventType::ContentReplaced || asked.exchange (true))
            return;

        inside.signal();

        // Until the builder's retire marked the module, inside the gate.
        for (int i = 0; i < 20000000 && ModuleJobGate::peek (module) != nullptr; ++i)
            std::this_thread::yield();

        const ModuleJobGate::ScopedJob job (module);
        foundModule = job.getModule() != nullptr;
    }

    juce::WeakReference<Processor> module;
    std::atomic<bool> asked { false }, foundModule { true };
    juce::WaitableEvent inside;
};
} // namespace norvo::test
