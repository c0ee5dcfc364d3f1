#pragma once

#include <juce_events/juce_events.h>

namespace norvo
{
/** A message-thread timer that can also be suspended from outside (while no editor is open) and
    remembers its interval across the suspension. */
class SuspendableTimer
{
public:
    /** Implemented by modules whose own suspendable timers follow the editor's visibility. */
    class Manager
    {
    public:
        virtual ~Manager() = default;
        virtual void suspendStateChanged (bool shouldBeSuspended) = 0;
    };

    SuspendableTimer() = default;
    virtual ~SuspendableTimer();

    SuspendableTimer (const SuspendableTimer&) = delete;
    SuspendableTimer& operator= (const SuspendableTimer&) = delete;

    // Message thread.
    void startTimer (int milliseconds);
    void stopTimer();
    void suspendTimer (bool shouldBeSuspended);

    bool isSuspended() const noexcept { return suspended; }
    bool isTimerRunning() const noexcept { return internal.isTimerRunning(); }
    int getTimerInterval() const noexcept { return interval; }

    virtual void timerCallback() = 0;

protected:
    /** Message thread. A resting timer stops its clock but keeps its interval and suspension,
        for an owner that knows no callback would find work until it resumes. */
    void setResting (bool shouldRest);
    bool isResting() const noexcept { return resting; }

private:
    void apply();

    struct Internal : public juce::Timer
    {
        explicit Internal (SuspendableTimer& o) : owner (o) {}
        void timerCallback() override { owner.timerCallback(); }
        SuspendableTimer& owner;
    };

    Internal internal { *this };
    bool suspended = false;
    bool resting = false;
    int interval = -1;
};
} // namespace norvo
