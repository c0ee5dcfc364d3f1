#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/updates/ComplexDataUIBase.h"
#include "engine/core/updates/ComplexDataUIUpdaterBase.h"
#include "tests/support/DeadlockWatchdog.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace norvo::test
{
/** Hears the first replacement of a data object and, from inside that announcement, waits until
    a builder's retire marked the module, then looks the module up as a job: what a listener that
    takes a job on its module does while the module goes on another thread. */
struct ListenerLooksTheModuleUp : public ComplexDataUIUpdaterBase::EventListener
{
    explicit ListenerLooksTheModuleUp (Processor* m) : module (m) {}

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

    /** Listens to data while call runs on a thread of its own and, once the announcement is
        heard there, retire runs on a builder's thread. Answers whether the announcement came; the
        watchdog ends the test if the two threads wait for each other. */
    bool hearWhileABuilderRetires (ComplexDataUIBase& data, const char* what, const std::function<void()>& call,
                                   const std::function<void()>& retire)
    {
        data.addEventListener (this);
        bool entered = false;

        {
            const brindle::test::DeadlockWatchdog watchdog (what, std::chrono::seconds (60));
            std::thread caller (call);
            entered = inside.wait (20000);
            std::thread builder (retire);
            builder.join();
            caller.join();
        }

        data.removeEventListener (this);
        return entered;
    }

    juce::WeakReference<Processor> module;
    std::atomic<bool> asked { false }, foundModule { true };
    juce::WaitableEvent inside;
};
} // namespace norvo::test
