/*
 * Polls stop requests to their end: keepUntilEnded queues an object together with a test for its
 * thread, and a 50 ms timer runs the tests and drops the entries that pass. The timer runs only
 * while something waits. The destructor polls the same list itself, up to a deadline, then sorts
 * what is left.
 */
#include "engine/core/threading/WorkerReaper.h"

namespace norvo
{
JUCE_IMPLEMENT_SINGLETON (WorkerReaper)

namespace
{
// Objects whose threads outlived the shutdown: never deleted, as their threads may still use them.
std::vector<std::shared_ptr<void>>& keptForGood()
{
    // Held by a pointer that is never deleted, so static destruction at exit can't release the
    // objects.
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    return *kept;
}
} // namespace

WorkerReaper::~WorkerReaper()
{
    stopTimer();

    const auto giveUp = juce::Time::getMillisecondCounter() + shutdownWaitMs;
    const auto stillRunning = [this] { return std::any_of (waiting.begin(), waiting.end(), [] (const Entry& e) { return ! e.hasEnded(); }); };

    while (stillRunning() && juce::Time::getMillisecondCounter() < giveUp)
        juce::Thread::sleep (5);

    int numKept = 0;

    for (auto& e : waiting)
    {
        if (! e.hasEnded())
        {
            keptForGood().push_back (std::move (e.object));
            ++numKept;
        }
    }

    if (numKept == 1)
        juce::Logger::writeToLog ("shutdown: 1 worker thread asked to stop still runs; what it uses is kept rather than deleted under it");
    else if (numKept > 1)
        juce::Logger::writeToLog ("shutdown: " + juce::String (numKept)
                                  + " worker threads asked to stop still run; what they use is kept rather than deleted under them");

    // Entries kept above are null by now, so this releases only the objects whose threads ended.
    waiting.clear();
    clearSingletonInstance();
}

void WorkerReaper::keepUntilEnded (std::shared_ptr<void> object, std::function<bool()> hasEnded)
{
    if (object == nullptr)
        return;

    // Nothing is queued here; the object goes on return if this was its last hold.
    if (hasEnded())
        return;

    auto* r = getInstance();
    r->waiting.push_back ({ std::move (object), std::move (hasEnded) });

    if (! r->isTimerRunning())
        r->startTimer (50);
}

int WorkerReaper::getNumWaiting()
{
    auto* r = getInstanceWithoutCreating();
    return r != nullptr ? (int) r->waiting.size() : 0;
}

void WorkerReaper::timerCallback()
{
    // Deleting an object may reach here again through its destructor, so the ended ones are
    // taken out before any of them goes.
    std::vector<Entry> ended;

    for (auto it = waiting.begin(); it != waiting.end();)
    {
        if (it->hasEnded())
        {
            ended.push_back (std::move (*it));
            it = waiting.erase (it);
        }
        else
        {
            ++it;
        }
    }

    // Decided before the deletions: a destructor that queues another object then finds the timer
    // stopped and starts it again.
    if (waiting.empty())
        stopTimer();

    ended.clear();
}
} // namespace norvo
