#pragma once

#include "scripting/api/JavascriptProcessor.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace norvo::test
{
/** What a compilation reported, kept by its callback as much as by the test: a compilation that
    ends after the wait gave up (a loaded machine) writes here, not into a gone stack frame. */
struct CompilationOutcome
{
    // Any thread; written before done.
    JavascriptProcessor::SnippetResult result;
    std::thread::id reportThread;
    std::atomic<bool> done { false };
};

using SharedCompilationOutcome = std::shared_ptr<CompilationOutcome>;

/** Asks for the compilation from the calling thread; its report lands in the outcome. */
inline void compileInto (JavascriptProcessor& p, const SharedCompilationOutcome& outcome)
{
    p.compileScript ([outcome] (const JavascriptProcessor::SnippetResult& r) {
        outcome->result = r;
        outcome->reportThread = std::this_thread::get_id();
        outcome->done = true;
    });
}

inline SharedCompilationOutcome startCompiling (JavascriptProcessor& p)
{
    auto outcome = std::make_shared<CompilationOutcome>();
    compileInto (p, outcome);
    return outcome;
}

/** Compilations counted as they report, the count kept by their callbacks as much as by the test. */
using SharedCompilationCount = std::shared_ptr<std::atomic<int>>;

inline SharedCompilationCount makeCompilationCount()
{
    return std::make_shared<std::atomic<int>> (0);
}

/** Asks for one more compilation from the calling thread; its report adds one to the count. */
inline void compileCounted (JavascriptProcessor& p, const SharedCompilationCount& count)
{
    p.compileScript ([count] (const JavascriptProcessor::SnippetResult&) { count->fetch_add (1); });
}

/** Message thread. Runs the message loop until the compilation reported, a minute at most, calling
    eachTurn (when given) before each look. Answers whether it reported. */
inline bool waitForCompilation (const CompilationOutcome& outcome, const std::function<void()>& eachTurn = {})
{
    return brindle::test::runMessageLoopUntil (
        [&] {
            if (eachTurn)
                eachTurn();

            return outcome.done.load();
        },
        60000);
}

/** Message thread. Runs the message loop until the count reached n, a minute at most. */
inline bool waitForCompilations (const std::atomic<int>& count, int n)
{
    return brindle::test::runMessageLoopUntil ([&] { return count.load() == n; }, 60000);
}
} // namespace norvo::test
