/*
 * Gives a script a periodic callback and a stopwatch. Ticks come from a shared MessageThreadTicker
 * that calls tick, which picks up the current holder from timerCallback and returns the call to be
 * made once the ticker's lock is free. Setting a function does not start the timer, and starting
 * it also resets the stopwatch. The stopwatch itself is one atomic start time, independent of
 * whether the timer runs.
 */
#include "scripting/api/ScriptTimerObject.h"

#include "base/SaturatingCast.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/api/ModuleHandler.h"

namespace norvo::ScriptingObjects
{
namespace
{
TimerObject& self (ApiClass& c) { return static_cast<TimerObject&> (c); }
} // namespace

TimerObject::TimerObject (Processor* owner)
    : ConstScriptingObject (owner, 0),
      internalTimer (MessageThreadTicker::create ([this] { return tick(); }))
{
    // An empty holder until the script sets one, for the debugger's entry.
    timerCallback.set (std::make_shared<WeakCallbackHolder> (owner, nullptr, juce::var(), 0));
    using A = const juce::var*;

    addFunction ("isTimerRunning", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isTimerRunning(); });
    // The timer thread's list is the message thread's to change.
    addFunction ("startTimer", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<TimerObject> (c, "startTimer").startTimer (saturatingInt (a[0])); return {}; });
    addFunction ("stopTimer", 0, [] (ApiClass& c, A) -> juce::var { ApiHelpers::registering<TimerObject> (c, "stopTimer").stopTimer(); return {}; });
    addFunction ("setTimerCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<TimerObject> (c, "setTimerCallback").setTimerCallback (a[0]); return {}; });
    // Goes through self rather than registering, since it only stores an atomic and leaves the
    // ticker alone.
    addFunction ("resetCounter", 0, [] (ApiClass& c, A) -> juce::var { self (c).resetCounter(); return {}; });
    addFunction ("getMilliSecondsSinceCounterReset", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getMilliSecondsSinceCounterReset(); });
}

TimerObject::~TimerObject()
{
    // The ticker is shared and its function captures this, so it has to be left before the members
    // that tick uses are destroyed.
    internalTimer->leave();
}

void TimerObject::startTimer (int intervalMs)
{
    // 11 is the smallest interval accepted. The throw comes before the ticker is touched, so a
    // timer already running keeps its interval and its counter.
    if (intervalMs <= 10)
        throw juce::String ("Go easy on the timer");

    internalTimer->startTimer (intervalMs);
    resetCounter();
}

void TimerObject::setTimerCallback (const juce::var& function)
{
    // The holder is set up completely before timerCallback.set publishes it, so a tick gets either
    // the previous holder or a finished new one.
    auto holder = std::make_shared<WeakCallbackHolder> (getOwningProcessor(), getScriptEngineOf (getOwningProcessor()), function, 0);
    holder->keepCountedReference();
    holder->setWeakThisObject (this);
    holder->registerAsSource (this, "onTimerCallback");
    timerCallback.set (std::move (holder));
}

juce::int64 TimerObject::getMilliSecondsSinceCounterReset() const noexcept
{
    // Unsigned 32-bit subtraction stays right when the millisecond counter wraps: a start of
    // 4294967290 and a current count of 10 give 16. Spans of 2^32 ms, about 49.7 days, or more
    // start again from 0.
    return (juce::int64) (juce::uint32) (juce::Time::getMillisecondCounter() - counterStart.load());
}

DebugInformationBase::Ptr TimerObject::getChildElement (int index)
{
    if (index == 0)
    {
        // The debugger's entry may outlive the timer, so it holds it weakly and looks it up at
        // each read.
        juce::WeakReference<ConstScriptingObject> weakTimer (this);

        auto elapsed = [weakTimer]() -> juce::var {
            auto* t = dynamic_cast<TimerObject*> (weakTimer.get());
            return t != nullptr ? t->getMilliSecondsSinceCounterReset() : 0;
        };

        return new LambdaValueInformation (elapsed, "%PARENT%.durationSinceReset", {}, getTypeNumber(), getLocation(), {});
    }

    if (index == 1)
    {
        auto* p = getOwningProcessor();
        return callbackEntry.read (p != nullptr ? p->getMainController() : nullptr, [this] { return timerCallback.get()->createDebugInformation ("timerCallback"); });
    }

    return nullptr;
}

std::function<void()> TimerObject::tick()
{
    const auto holder = timerCallback.get();

    // A timer started before a function is set stops at its first tick, and setting one afterwards
    // needs another startTimer.
    if (holder->isEmpty() || ! holder->hasEngine())
    {
        internalTimer->stopTimer();
        return {};
    }

    // The call may wait for the script lock, which a thread letting the timer go may hold: it
    // runs after the ticker's lock, on its own copy of the function's holder.
    return [holder] { holder->call (nullptr, 0); };
}
} // namespace norvo::ScriptingObjects
