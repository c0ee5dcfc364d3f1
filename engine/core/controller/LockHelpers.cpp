#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/LockWithin.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/MessageThreadPark.h"
#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/core/controller/WorkerMessageLock.h"
#include "engine/core/dispatch/Signal.h"
#include "engine/core/updates/ListenerCalls.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace norvo
{
namespace
{
using Type = LockHelpers::Type;
using Error = LockHelpers::Error;

enum class Entry
{
    Taken,
    GoOnUnlocked,
    TimedOut
};

// Inside a call into a listener (a dispatch delivery, a listed listener's call) the lock is
// only tried: a thread that holds it while it removes that listener waits for the call, and
// neither could go on. Nobody else takes the lock while its holder waits, so the call goes on as
// if it held it. A wait of waitMs or more gives up; below 0 it has no bound.
Entry enterUnlessItsHolderWaitsForThisThread (juce::CriticalSection& lock, const std::atomic<std::thread::id>& holder, int waitMs)
{
    using Delivery = dispatch::signals::Deliveries::Call;
    using ListedCall = ListenerCalls::Call;

    const bool insideACall = Delivery::isInsideOne() || ListedCall::isInsideOne();

    if (! insideACall && waitMs < 0)
    {
        lock.enter();
        return Entry::Taken;
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (waitMs, 0));

    while (! lock.tryEnter())
    {
        if (insideACall)
        {
            const auto h = holder.load();

            if (Delivery::leftBy (h) || ListedCall::removedBy (h))
                return Entry::GoOnUnlocked;
        }

        if (waitMs >= 0 && std::chrono::steady_clock::now() >= end)
            return Entry::TimedOut;

        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    return Entry::Taken;
}

// The bound a LockWithin sets for the enter it makes on this thread (below 0: none), and what
// that enter found: the lock held elsewhere through the wait.
thread_local int enterWaitMs = -1;
thread_local bool enterTimedOut = false;

bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// Our own record first; the message manager's answer, which reads its record of the message thread
// unguarded (see WorkerMessageLock), only for a lock a plug-in wrapper took itself.
bool holdsMessageManagerLock()
{
    if (WorkerMessageLock::isHeldByThisThread())
        return true;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->currentThreadHasLockedMessageManager();
}

thread_local int workerMessageLocks = 0;

// The engine's own threads are known by its kill-state handler; on them the message manager is not
// asked (see WorkerMessageLock).
bool isEngineThread (const MainController& mc)
{
    using Target = MainController::KillStateHandler::TargetThread;
    const auto t = mc.getKillStateHandler().getCurrentThread();
    return t == Target::ScriptingThread || t == Target::SampleLoadingThread || t == Target::AudioThread;
}

// Lock types outside the engine's five all share this one.
juce::CriticalSection& getSpareLock()
{
    static juce::CriticalSection spare;
    return spare;
}
} // namespace

WorkerMessageLock::WorkerMessageLock (juce::Thread* threadToCheckForExitSignal, SectionReach reach)
{
    if (isHeldByThisThread())
    {
        held = Held::already;
        ++workerMessageLocks;
        return;
    }

    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    auto* exitCheck = threadToCheckForExitSignal;

    if (exitCheck != nullptr)
        exitCheck->addListener (this);

    // A wait for the message thread ends when it takes the lock, when the thread is asked to exit,
    // or when the message thread parks admitting this section (an abort), after which the park is
    // taken instead.
    for (;;)
    {
        const auto turn = MessageThreadPark::enterOrList (lock, reach, exitCheck);

        if (turn == MessageThreadPark::Turn::gaveUp)
            break;

        if (turn == MessageThreadPark::Turn::inPark)
        {
            held = Held::park;
            break;
        }

        const bool gained = lock.tryEnter();
        MessageThreadPark::unlist (lock);

        if (gained)
        {
            held = Held::messageManager;
            break;
        }
    }

    if (exitCheck != nullptr)
        exitCheck->removeListener (this);

    if (held != Held::nothing)
        ++workerMessageLocks;
}

WorkerMessageLock::~WorkerMessageLock()
{
    if (held == Held::messageManager)
        lock.exit();
    else if (held == Held::park)
        MessageThreadPark::leave();

    if (held != Held::nothing)
        --workerMessageLocks;
}

void WorkerMessageLock::exitSignalSent()
{
    lock.abort();
    MessageThreadPark::wakeWaiters();
}

bool WorkerMessageLock::isHeldByThisThread() noexcept
{
    return workerMessageLocks > 0;
}

juce::String LockHelpers::getLockName (Type t)
{
    switch (t)
    {
        case Type::MessageLock: return "MessageLock";
        case Type::ScriptLock: return "ScriptLock";
        case Type::SampleLock: return "SampleLock";
        case Type::IteratorLock: return "IteratorLock";
        case Type::AudioLock: return "AudioLock";
        case Type::numLockTypes: break;
    }

    return {};
}

juce::String LockHelpers::getErrorName (Error e)
{
    switch (e)
    {
        case Error::LockedBySameThread: return "LockedBySameThread";
        case Error::WhyULockMessageThread: return "WhyULockMessageThread";
        case Error::MessageThreadIsLocked: return "MessageThreadIsLocked";
        case Error::PossibleDeadlock: return "PossibleDeadlock";
        case Error::SampleLockWhileIterating: return "SampleLockWhileIterating";
        case Error::numErrors: break;
    }

    return {};
}

juce::String LockHelpers::BadLockException::getErrorMessage() const
{
    return "Error at acquiring " + getLockName (lockType) + ": " + getErrorName (error);
}

bool LockHelpers::isLockedBySameThread (const MainController& mc, Type t)
{
    if (t == Type::MessageLock)
        return isMessageThread() || holdsMessageManagerLock();

    if ((int) t < 0 || t >= Type::numLockTypes)
        return false;

    return mc.getKillStateHandler().currentThreadHoldsLock (t);
}

juce::CriticalSection& LockHelpers::getLockChecked (const MainController& mc, Type t)
{
    if (isLockedBySameThread (mc, t))
        throw BadLockException (t, Error::LockedBySameThread);

    if (t == Type::MessageLock)
        throw BadLockException (t, Error::WhyULockMessageThread);

    if (isEngineThread (mc) ? WorkerMessageLock::isHeldByThisThread() : (! isMessageThread() && holdsMessageManagerLock()))
        throw BadLockException (t, Error::MessageThreadIsLocked);

    if (t == Type::IteratorLock)
    {
        if (isLockedBySameThread (mc, Type::SampleLock))
            throw BadLockException (t, Error::SampleLockWhileIterating);

        return mc.getIteratorLock();
    }

    if ((int) t < 0 || t >= Type::numLockTypes)
        return getSpareLock();

    for (int later = (int) t + 1; later < (int) Type::numLockTypes; ++later)
        if (isLockedBySameThread (mc, (Type) later))
            throw BadLockException (t, Error::PossibleDeadlock);

    switch (t)
    {
        case Type::ScriptLock: return mc.getScriptLock();
        case Type::SampleLock: return mc.getSampleLock();
        case Type::AudioLock: return mc.getLock();
        case Type::MessageLock:
        case Type::IteratorLock:
        case Type::numLockTypes: break;
    }

    return getSpareLock();
}

bool readUnderScriptLock (const MainController* mc, const std::function<void()>& read)
{
    std::optional<juce::ScopedTryLock> scriptScope;

    if (mc != nullptr)
    {
        scriptScope.emplace (mc->getScriptLock());

        if (! scriptScope->isLocked())
            return false;
    }

    read();
    return true;
}

juce::CriticalSection* LockHelpers::enterChecked (const MainController& mc, Type t)
{
    const bool tracked = (int) t >= 0 && t < Type::numLockTypes;
    const auto waitMs = std::exchange (enterWaitMs, -1);
    enterTimedOut = false;

    if (tracked && mc.getKillStateHandler().currentThreadHoldsLock (t))
        return nullptr;

    try
    {
        auto& lock = getLockChecked (mc, t);

        if (! tracked)
        {
            lock.enter();
            return &lock;
        }

        auto entry = Entry::Taken;

        if (! lock.tryEnter())
        {
            // The message thread waits for the script lock inside any message, so only the
            // sections that touch no view get in meanwhile (a dialog's values, which the lock's
            // holder may wait to reach between messages). A bounded wait gives up on its own.
            std::optional<MessageThreadPark> park;

            if (t == Type::ScriptLock && waitMs < 0)
                park.emplace (MessageThreadPark::Admits::sectionsTouchingNoView);

            entry = enterUnlessItsHolderWaitsForThisThread (lock, mc.getKillStateHandler().lockHolders[(size_t) t].thread, waitMs);
        }

        switch (entry)
        {
            case Entry::Taken: break;
            case Entry::GoOnUnlocked: return nullptr;
            case Entry::TimedOut: enterTimedOut = true; return nullptr;
        }

        mc.getKillStateHandler().setLockHolder (t);
        return &lock;
    }
    catch (const BadLockException&)
    {
        return nullptr;
    }
}

void LockHelpers::exit (const MainController& mc, Type t, juce::CriticalSection& lock)
{
    if ((int) t >= 0 && t < Type::numLockTypes)
        mc.getKillStateHandler().clearLockHolder (t);

    lock.exit();
}

LockHelpers::SafeLock::SafeLock (const MainController& mc, Type t, bool useLock)
    : controller (mc), type (t), lock (useLock ? enterChecked (mc, t) : nullptr)
{
    locked = lock != nullptr;
}

LockHelpers::SafeLock::~SafeLock()
{
    if (locked)
        exit (controller, type, *lock);
}

LockWithin::LockWithin (const MainController& mc, LockHelpers::Type t, int waitMs) : controller (mc), type (t)
{
    enterWaitMs = waitMs;
    lock = LockHelpers::enterChecked (mc, t);
    timedOut = std::exchange (enterTimedOut, false);
}

LockWithin::~LockWithin()
{
    if (lock != nullptr)
        LockHelpers::exit (controller, type, *lock);
}
} // namespace norvo
