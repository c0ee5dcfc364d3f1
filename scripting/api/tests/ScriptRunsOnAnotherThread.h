#pragma once

#include "norvoscript/NorvoJavascriptEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvo::test
{
/** Calls a script function with no arguments again and again on a thread of its own, outside
    the script lock, as runs on other threads than the scripting thread are, so that the ends of
    its runs make the engine's ring passes there; until it goes. A failing run fails the test.
    Its runs are counted with relaxed steps, which order nothing with the test's own threads. */
class ScriptRunsOnAnotherThread
{
public:
    ScriptRunsOnAnotherThread (NorvoJavascriptEngine& engine, const juce::var& function)
        : thread ([this, &engine, function] {
              while (running.load())
              {
                  juce::Result r = juce::Result::ok();
                  engine.callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
                  EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
                  numRuns.fetch_add (1, std::memory_order_relaxed);
              }
          })
    {
    }

    ~ScriptRunsOnAnotherThread() { stop(); }

    /** Ends the runs once the one under way is done. */
    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    int getNumRuns() const noexcept { return numRuns.load (std::memory_order_relaxed); }

private:
    std::atomic<bool> running { true };
    std::atomic<int> numRuns { 0 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (ScriptRunsOnAnotherThread)
};
} // namespace norvo::test
