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

/** Any thread but the one stopped: asks t to stop and returns once it has ended. A thread still
    running after the time given is named in the log and waited for on: killed, it would leave its
    locks held, or run on, uncancelled, in what its owner deletes next. With the thread's own end,
    the wait returns as its run returns. */
inline void stopThreadWithoutKilling (juce::Thread& t, int timeoutMs, ThreadEnd* end = nullptr)
{
    t.signalThreadShouldExit();
    t.notify();

    if (! (end != nullptr ? end->waitForEnd (t, timeoutMs) : t.waitForThreadToExit (timeoutMs)))
    {
        juce::Logger::writeToLog ("The thread \"" + t.getThreadName() + "\" did not stop within " + juce::String (timeoutMs)
                                  + " ms; waiting for it");
        t.waitForThreadToExit (-1);
    }

    t.stopThread (0);
}
} // namespace norvo
