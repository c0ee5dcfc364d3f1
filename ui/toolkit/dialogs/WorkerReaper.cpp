#include "ui/toolkit/dialogs/WorkerReaper.h"

namespace norvo
{
JUCE_IMPLEMENT_SINGLETON (WorkerReaper)

WorkerReaper::~WorkerReaper()
{
    stopTimer();

    // Each object stops its own thread when it goes; the threads were asked long ago.
    for (auto& e : waiting)
        while (! e.hasEnded())
            juce::Thread::sleep (5);

    waiting.clear();
    clearSingletonInstance();
}

void WorkerReaper::keepUntilEnded (std::shared_ptr<void> object, std::function<bool()> hasEnded)
{
    if (object == nullptr)
        return;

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

    if (waiting.empty())
        stopTimer();

    ended.clear();
}
} // namespace norvo
