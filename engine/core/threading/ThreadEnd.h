#pragma once

#include <juce_core/juce_core.h>

#include <thread>

namespace norvo
{
/** Tells whoever stops a thread the moment its run() returns. JUCE's stop looks whether the thread
    has ended every 2 ms, so each stop of a thread that was still busy for a moment took 2 ms. */
class ThreadEnd
{
public:
    // Made at the top of run(): the run is going until it returns.
    class RunScope
    {
    public:
        explicit RunScope (ThreadEnd& e) : end (e) { end.ended.reset(); }
        ~RunScope() { end.ended.signal(); }

    private:
        ThreadEnd& end;
        JUCE_DECLARE_NON_COPYABLE (RunScope)
    };

    /** Any thread but the one waited for. Waits until the thread has ended, at most the time
        given (-1 waits for good); false when it is still running then. */
    bool waitForEnd (juce::Thread& t, int timeoutMs)
    {
        if (! t.isThreadRunning())
            return true;

        if (! ended.wait (timeoutMs))
            return ! t.isThreadRunning();

        // The framework lets go of the thread a few instructions after run() returns.
        const auto deadline = juce::Time::getMillisecondCounter() + 50;

        while (t.isThreadRunning() && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();

        return t.waitForThreadToExit (timeoutMs);
    }

private:
    juce::WaitableEvent ended { true };
};
} // namespace norvo
