#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace norvo::test
{
/** The part of a test listener that notes a call found inside it after its removal returned. */
struct RemovalWitness
{
    void witnessCall()
    {
        if (removed.load())
            ++lateCalls;

        std::this_thread::yield();

        if (removed.load())
            ++lateCalls;
    }

    std::atomic<bool> removed { false };
    std::atomic<int> lateCalls { 0 };
};

/** Adds and removes listeners one after another while another thread keeps calling them, as a
    display that goes on the message thread while the data changes elsewhere. The listeners stay
    alive to the end, so a late call shows in their count instead of in freed memory. The calls
    that came into a listener after its removal had returned. */
template <typename Listener>
int countLateCalls (const std::function<void()>& callAll, const std::function<void (Listener&)>& add,
                    const std::function<void (Listener&)>& remove)
{
    std::atomic<bool> calling { true }, called { false };
    std::thread caller ([&] {
        while (calling.load())
        {
            callAll();
            called = true;
        }
    });

    // A caller still starting while every listener comes and goes would show nothing.
    while (! called.load())
        std::this_thread::yield();

    std::vector<std::unique_ptr<Listener>> gone;

    for (int i = 0; i < 3000; ++i)
    {
        auto l = std::make_unique<Listener>();
        add (*l);
        std::this_thread::yield();
        remove (*l);
        l->removed = true;
        gone.push_back (std::move (l));
    }

    calling = false;
    caller.join();

    int late = 0;

    for (auto& l : gone)
        late += l->lateCalls.load();

    return late;
}

/** Runs the remover on another thread, as a script's builder deletes a module on its own, and
    tells whether the module was still whole once the remover was done: for a read that must hold
    the module it is made from. */
inline bool removedElsewhereLeftWhole (const std::function<void()>& remover, const juce::WeakReference<Processor>& module)
{
    std::atomic<bool> removed { false };
    std::thread builder ([&] {
        remover();
        removed = true;
    });

    // The builder does not wait for the reader; the ceiling is only for one that hangs.
    for (int i = 0; i < 4000 && ! removed.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    builder.join();
    bool whole = false;
    ModuleJobGate::whileNoJobLooksUp ([&] { whole = module.get() != nullptr; });
    return whole;
}

/** True once the module is deleted, not only marked for it (read inside the gate). */
inline bool isDeleted (const juce::WeakReference<Processor>& module)
{
    bool gone = false;
    ModuleJobGate::whileNoJobLooksUp ([&] { gone = module.get() == nullptr; });
    return gone;
}
} // namespace norvo::test
