#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/tests/RemovalRace.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/tests/CompilationWait.h"
#include "tests/support/CountedStep.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace norvo::test
{
using brindle::test::CountedStep;

/** An instance whose message boxes are kept, title and text, in the order they were shown. */
struct MessageCountingController : public SynthTestController, public ResourceHost
{
    FileHandlerBase* getProjectFileHandler() override { return nullptr; }
    void showMessageWindow (const juce::String& title, const juce::String& text, int) override { messages.add (title + ": " + text); }

    juce::StringArray messages;
};

/** A job running on the module on another thread (a sample load, a script callback) until it is
    released: a module deleted meanwhile is marked and kept until then, and goes on that thread. */
inline std::unique_ptr<brindle::test::HeldElsewhere> jobOnAnotherThread (Processor& p)
{
    return std::make_unique<brindle::test::HeldElsewhere> ([module = juce::WeakReference<Processor> (&p)] (const auto& hold) {
        const ModuleJobGate::ScopedJob job (module);
        hold();
    });
}

/** Numbers a layout from outside may hold where a panel reads one, in the order the tables of
    expected readings follow: NaN, +inf, -inf, 1e308, -1e308, INT_MAX, INT_MIN, -5. */
inline const std::array<juce::var, 8>& hostileNumbers()
{
    static const std::array<juce::var, 8> numbers { std::numeric_limits<double>::quiet_NaN(),
                                                    std::numeric_limits<double>::infinity(),
                                                    -std::numeric_limits<double>::infinity(),
                                                    1e308,
                                                    -1e308,
                                                    std::numeric_limits<int>::max(),
                                                    std::numeric_limits<int>::min(),
                                                    -5 };
    return numbers;
}
/** Compiles the script this many times on a thread of its own (without audio a compilation runs
    right on the thread that asks for it) while the message thread runs the read again and again;
    true once every compilation has reported. The message loop runs only after the compilations:
    its ticks would meet the components they let go of on their own queues. */
inline bool readWhileRecompilingElsewhere (JavascriptProcessor& p, int rounds, const std::function<void()>& read)
{
    const auto compiled = makeCompilationCount();
    std::atomic<bool> done { false };
    std::thread recompiler ([&] {
        for (int i = 0; i < rounds; ++i)
            compileCounted (p, compiled);

        done = true;
    });

    while (! done.load())
        read();

    recompiler.join();

    // The results are handed over on the message thread.
    return waitForCompilations (*compiled, rounds);
}
} // namespace norvo::test
