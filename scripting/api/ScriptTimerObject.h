#pragma once

#include "engine/core/controller/ScriptLockedRead.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/SharedCallbackSlot.h"
#include "scripting/api/MessageThreadTicker.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace norvo::ScriptingObjects
{
/** "Timer": a script's own periodic timer and millisecond stopwatch. It ticks on the message
    thread; each tick queues one call of the script's function for the scripting thread, with
    the timer as "this". A tick that finds the function or its engine gone stops the timer, and
    so does its destruction, which the engine's end brings about when the script holds it. The
    script thread starts and stops it; the message thread ticks it. */
class TimerObject : public ConstScriptingObject
{
public:
    explicit TimerObject (Processor* owner);
    ~TimerObject() override;

    juce::Identifier getObjectName() const override { return "Timer"; }

    /** The stopwatch ("%PARENT%.durationSinceReset", 0 once the timer is gone) and the callback,
        whose entry reads the function the script sets under the script lock when it is free. */
    int getNumChildElements() const override { return 2; }
    DebugInformationBase::Ptr getChildElement (int index) override;

    bool isTimerRunning() const { return internalTimer->isTimerRunning(); }

    /** Throws the script error for 10 ms or less. */
    void startTimer (int intervalMs);
    void stopTimer() { internalTimer->stopTimer(); }
    void setTimerCallback (const juce::var& function);
    void resetCounter() noexcept { counterStart.store (juce::Time::getMillisecondCounter()); }
    juce::int64 getMilliSecondsSinceCounterReset() const noexcept;

private:
    // Called under the ticker's lock; the ticker goes on the message thread, and the object
    // leaves it first.
    std::function<void()> tick();

    // Reset on the script's thread, read by the debugger's stopwatch entry on the message thread.
    std::atomic<juce::uint32> counterStart { 0 };
    std::shared_ptr<MessageThreadTicker> internalTimer;
    // Set on the script's thread, called from the message thread's ticks.
    SharedCallbackSlot timerCallback;
    LastScriptRead<DebugInformationBase::Ptr> callbackEntry;
};
} // namespace norvo::ScriptingObjects
