#include "scripting/api/JavascriptThreadPool.h"

#include "engine/core/controller/LockWithin.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/threading/KeptCalls.h"
#include "norvoscript/interpreter/RootObject.h"
#include "scripting/api/JavascriptProcessor.h"

#include <optional>

namespace norvo
{
using KT = MainController::KillStateHandler::TargetThread;

JavascriptThreadPool::Task::Task (Type t, JavascriptProcessor* p, Function f)
    : type (t), processor (dynamic_cast<Processor*> (p)), function (std::move (f))
{
}

JavascriptThreadPool::Task::Task (Type t, juce::WeakReference<Processor> module, Function f)
    : type (t), processor (std::move (module)), function (std::move (f))
{
}

juce::Result JavascriptThreadPool::Task::callWithResult (JavascriptThreadPool& pool,
                                                         const std::function<void (Processor*, const juce::Result&)>& onFailure) const
{
    const auto fail = [&onFailure] (Processor* p, const juce::Result& r) {
        if (onFailure)
            onFailure (p, r);

        return r;
    };

    // The module may go on another thread while this one runs the task: looked up in the gate.
    const ModuleJobGate::ScopedJob job (processor);
    auto* p = job.getModule();

    if (p == nullptr)
        return fail (nullptr, juce::Result::fail ("Processor deleted"));

    if (pool.threadShouldExit() || pool.stopped.load())
        return fail (p, juce::Result::fail ("Aborted"));

    if (! function)
        return fail (p, juce::Result::fail ("invalid function"));

    const LockHelpers::SafeLock sl (pool.mc, LockHelpers::Type::ScriptLock);

    // A compilation swaps what scripted drawing reads. The render lock comes after the script
    // lock, as for every writer: a script callback holding the script lock takes it too.
    std::optional<SpinReadWriteLock::WriteScope> rendering;

    if (type == Compilation)
        rendering.emplace (*pool.renderLock);

    const auto previous = pool.currentType.exchange (type);
    auto result = juce::Result::ok();

    try
    {
        result = function (dynamic_cast<JavascriptProcessor*> (p));
    }
    catch (juce::Result& r)
    {
        result = r;
    }
    catch (juce::String& s)
    {
        result = juce::Result::fail (s);
    }

    pool.currentType.store (previous);

    if (type != Compilation && result.failed())
        if (auto* jp = dynamic_cast<JavascriptProcessor*> (p))
            jp->reportRuntimeError (result);

    return result.failed() ? fail (p, result) : result;
}

const Processor* JavascriptThreadPool::Task::identifyModule() const
{
    const Processor* p = nullptr;
    ModuleJobGate::whileNoJobLooksUp ([&] { p = processor.get(); });
    return p;
}

//==============================================================================
JavascriptThreadPool& JavascriptThreadPool::getOrCreate (MainController& mc)
{
    auto& t = mc.getOrCreateScriptingThread ([&mc]() -> std::unique_ptr<MainController::ScriptingThread> {
        auto pool = std::make_unique<JavascriptThreadPool> (&mc);
        pool->startThread (juce::Thread::Priority::high);
        return pool;
    });

    return static_cast<JavascriptThreadPool&> (t);
}

JavascriptThreadPool::JavascriptThreadPool (MainController* controller)
    : juce::Thread ("Javascript Thread"), ControlledObject (controller), mc (*controller)
{
}

JavascriptThreadPool::~JavascriptThreadPool()
{
    stopAndFlush();
}

void JavascriptThreadPool::stopAndFlush()
{
    stopped.store (true);
    allowStop.store (false);
    signalThreadShouldExit();
    notify();
    // Script code on the thread ends at its next check; a native call that overruns the second
    // is waited for, as the modules it works on go next.
    stopThreadWithoutKilling (*this, 1000, &end);

    compilationQueue.processAllElements ({});
    highPriorityQueue.processAllElements ({});
    lowPriorityQueue.processAllElements ({});
}

//==============================================================================
void JavascriptThreadPool::addTask (Task::Type type, JavascriptProcessor* p, Task::Function f)
{
    addTask (type, juce::WeakReference<Processor> (dynamic_cast<Processor*> (p)), std::move (f));
}

void JavascriptThreadPool::addTask (Task::Type type, juce::WeakReference<Processor> module, Task::Function f)
{
    Task t (type, std::move (module), std::move (f));
    auto& ksh = mc.getKillStateHandler();

    switch (ksh.getCurrentThread())
    {
        case KT::AudioThread:
        case KT::AudioExportThread:
            // Counted only: the console is reached from the scripting thread.
            droppedAudioThreadTasks.fetch_add (1);
            notify();
            return;

        case KT::MessageThread:
            if (ksh.isAudioRunning())
                enqueueTask (std::move (t));
            else
                runOrQueueFromMessageThread (std::move (t));
            return;

        case KT::SampleLoadingThread:
            if (type == Task::LowPriorityCallbackExecution)
                enqueueTask (std::move (t));
            else
                runNowOrQueue (std::move (t), true);
            return;

        case KT::ScriptingThread:
            if (type != currentType.load() && type == Task::LowPriorityCallbackExecution)
                enqueueTask (std::move (t));
            else
                runNowOrQueue (std::move (t), false);
            return;

        default:
            enqueueTask (std::move (t));
            return;
    }
}

void JavascriptThreadPool::addCompileJob (Processor* p, SafeFunctionCall::Function job)
{
    Task t (Task::Compilation, nullptr, [job, p] (JavascriptProcessor*) {
        job (p);
        return juce::Result::ok();
    });

    t.processor = p;

    if (mc.getKillStateHandler().getCurrentThread() == KT::ScriptingThread)
        runNow (t, false);
    else
        enqueueTask (std::move (t));
}

void JavascriptThreadPool::runOrQueueFromMessageThread (Task t)
{
    // A high-priority callback is wanted done before the caller goes on; it waits for the lock.
    if (t.type != Task::LowPriorityCallbackExecution)
    {
        runNowOrQueue (std::move (t), false);
        return;
    }

    // A paint or another low-priority callback never waits long for a script's thread that keeps
    // the lock (a long callback, a compilation, a script writing without pause): the message loop
    // would stall for as long. It waits its turn on this pool's thread instead, and so does every
    // one after it until the queued ones are done, so they keep their order.
    if (queuedFromMessageThread.load() == 0)
    {
        const LockWithin sl (mc, LockHelpers::Type::ScriptLock, KeptCalls::gestureWaitMs);

        if (sl.mayGoOn())
        {
            runNow (t, false);
            return;
        }
    }

    queueBehindMessageThreadCalls (std::move (t));
}

void JavascriptThreadPool::queueBehindMessageThreadCalls (Task t)
{
    queuedFromMessageThread.fetch_add (1);

    // Counted down when the task's last copy goes, whether it ran, was dropped or went with the pool.
    const std::shared_ptr<void> counted (nullptr, [this] (void*) { queuedFromMessageThread.fetch_sub (1); });
    t.function = [f = std::move (t.function), counted] (JavascriptProcessor* p) { return f (p); };
    enqueueTask (std::move (t));
}

bool JavascriptThreadPool::scriptLockRefusedHere (const MainController& mc)
{
    using LT = LockHelpers::Type;

    if (LockHelpers::isLockedBySameThread (mc, LT::ScriptLock))
        return false;

    for (auto later : { LT::SampleLock, LT::IteratorLock, LT::AudioLock })
        if (LockHelpers::isLockedBySameThread (mc, later))
            return true;

    return false;
}

void JavascriptThreadPool::runNowOrQueue (Task t, bool postFailure)
{
    // Where the script lock would be refused the task waits for this pool's next turn: run here
    // it would run the script unlocked beside this thread.
    if (scriptLockRefusedHere (mc))
        enqueueTask (std::move (t));
    else
        runNow (t, postFailure);
}

bool JavascriptThreadPool::runHereOrInTurn (JavascriptProcessor* p, Task::Function f)
{
    Task t (Task::HiPriorityCallbackExecution, p, std::move (f));

    if (LockHelpers::isLockedBySameThread (mc, LockHelpers::Type::ScriptLock))
    {
        runNow (t, false);
        return true;
    }

    // A call that ran here ahead of one handed over before would come out of order.
    if (queuedFromMessageThread.load() == 0 && ! scriptLockRefusedHere (mc))
    {
        if (mc.getKillStateHandler().getCurrentThread() != KT::MessageThread)
        {
            runNow (t, false);
            return true;
        }

        const LockWithin sl (mc, LockHelpers::Type::ScriptLock, KeptCalls::gestureWaitMs);

        if (sl.mayGoOn())
        {
            runNow (t, false);
            return true;
        }
    }

    queueBehindMessageThreadCalls (std::move (t));
    return false;
}

void JavascriptThreadPool::runNow (const Task& t, bool postFailure)
{
    if (! postFailure)
    {
        t.callWithResult (*this);
        return;
    }

    t.callWithResult (*this, [this] (Processor* p, const juce::Result& r) {
        mc.postConsoleMessage (r.getErrorMessage(), ProcessorModelHost::ConsoleLevel::Error, p);
    });
}

void JavascriptThreadPool::enqueueTask (Task t)
{
    if (t.type == Task::Compilation)
    {
        // A thread held at a breakpoint lets go, so the compilation can run.
        allowStop.store (false);
        compilationQueue.push (CompilationElement (std::move (t), &mc));
    }
    else if (t.type == Task::HiPriorityCallbackExecution)
        highPriorityQueue.push (QueuedTask (std::move (t)));
    else
        lowPriorityQueue.push (QueuedTask (std::move (t)));

    notify();
}

void JavascriptThreadPool::notify()
{
    {
        const std::lock_guard<std::mutex> lock (wakeMutex);
        wakeRequested = true;
    }

    wakeCondition.notify_all();
}

//==============================================================================
void JavascriptThreadPool::run()
{
    const ThreadEnd::RunScope running (end);
    mc.getKillStateHandler().setScriptingThread (std::this_thread::get_id());

    // A script that loops here past the stop would otherwise end only in the kill below.
    NorvoJavascriptEngine::RootObject::setThreadStopFlag (&stopped);

    while (! threadShouldExit())
    {
        executeQueue (Task::LowPriorityCallbackExecution);
        reportDroppedTasks();

        std::unique_lock<std::mutex> lock (wakeMutex);
        wakeCondition.wait_for (lock, std::chrono::milliseconds (500), [this] { return wakeRequested || threadShouldExit(); });
        wakeRequested = false;
    }
}

void JavascriptThreadPool::reportDroppedTasks()
{
    const int numDropped = droppedAudioThreadTasks.load();

    if (numDropped == reportedDroppedTasks)
        return;

    mc.postConsoleMessage (juce::String (numDropped - reportedDroppedTasks)
                               + " script task(s) handed over on the audio thread were dropped",
                           ProcessorModelHost::ConsoleLevel::Warning, nullptr);
    reportedDroppedTasks = numDropped;
}

juce::Result JavascriptThreadPool::executeQueue (Task::Type level)
{
    auto result = runCompilations();

    if (level == Task::Compilation)
        return result;

    juce::Array<const Processor*> failed;

    if (auto r = runCallbacks (highPriorityQueue, failed); r.failed())
        result = r;

    if (! failed.isEmpty())
        discardCallbacksOf (lowPriorityQueue, failed);

    if (level == Task::HiPriorityCallbackExecution)
        return result;

    if (auto r = runCallbacks (lowPriorityQueue, failed); r.failed())
        result = r;

    return result;
}

juce::Result JavascriptThreadPool::runCompilations()
{
    auto result = juce::Result::ok();

    compilationQueue.processAllElements ([this, &result] (CompilationElement& e) {
        // A recompiled module's waiting callbacks belong to the engine that is about to go.
        if (auto* p = e.task.identifyModule())
            discardCallbacksOf (highPriorityQueue, { p }), discardCallbacksOf (lowPriorityQueue, { p });

        auto& ksh = mc.getKillStateHandler();

        if (ksh.isAudioRunning())
        {
            int timeout = 1000;
            ksh.waitForSuspension (&timeout);
        }

        {
            // The ticket suspends the host's blocks, not the offline renderer's, whose callbacks
            // run the engine the compilation replaces.
            const SuspendHelpers::ScopedExportHold hold (&mc);
            result = e.task.function ? e.task.callWithResult (*this) : juce::Result::fail ("Invalid function call");
        }

        e.ticket.release();
        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });

    if (! stopped.load())
        allowStop.store (true);

    return result;
}

juce::Result JavascriptThreadPool::runCallbacks (MultithreadedQueue<QueuedTask>& queue, juce::Array<const Processor*>& failed)
{
    auto result = juce::Result::ok();

    // A failing callback stops only its own module's callbacks behind it in this pass.
    queue.processAllElements ([this, &result, &failed] (QueuedTask& e) {
        for (auto* p : failed)
            if (e.task.belongsTo (p))
                return MultithreadedQueueHelpers::ReturnStatus::Continue;

        // Nobody waits for a queued callback's result: its error goes to the console. A module
        // that is gone, or a pool that stops, has nothing to report.
        const auto r = e.task.callWithResult (*this, [this, &failed] (Processor* p, const juce::Result& failure) {
            if (p == nullptr)
                return;

            failed.addIfNotAlreadyThere (p);

            if (! threadShouldExit() && ! stopped.load())
                mc.postConsoleMessage (failure.getErrorMessage(), ProcessorModelHost::ConsoleLevel::Error, p);
        });

        if (r.failed())
            result = r;

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });

    return result;
}

void JavascriptThreadPool::discardCallbacksOf (MultithreadedQueue<QueuedTask>& queue, const juce::Array<const Processor*>& modules)
{
    std::vector<QueuedTask> kept;

    queue.processAllElements ([&kept, &modules] (QueuedTask& e) {
        for (auto* p : modules)
            if (e.task.belongsTo (p))
                return MultithreadedQueueHelpers::ReturnStatus::Continue;

        kept.push_back (std::move (e));
        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });

    for (auto& e : kept)
        queue.push (std::move (e));
}

//==============================================================================
void JavascriptThreadPool::addBreakpointListener (BreakpointListener* l)
{
    const juce::ScopedLock sl (breakpointListenerLock);
    breakpointListeners.addIfNotAlreadyThere (l);
}

void JavascriptThreadPool::removeBreakpointListener (BreakpointListener* l)
{
    const juce::ScopedLock sl (breakpointListenerLock);
    breakpointListeners.removeAllInstancesOf (l);
}

JavascriptThreadPool::ScopedSleeper::ScopedSleeper (JavascriptThreadPool& p, const juce::Identifier& id, int line)
    : pool (p), callbackId (id), lineNumber (line), wasStopped (p.stoppedAtBreakpoint.load())
{
    if (! pool.isStopAllowed())
        return;

    sendMessage (true);
    pool.stoppedAtBreakpoint.store (true);
    pool.resumeRequested.store (false);

    auto* thread = juce::Thread::getCurrentThread();

    while (pool.isStopAllowed() && ! pool.resumeRequested.load() && thread != nullptr && ! thread->threadShouldExit())
        juce::Thread::sleep (sleepIntervalMs);

    sendMessage (false);
}

JavascriptThreadPool::ScopedSleeper::~ScopedSleeper()
{
    pool.stoppedAtBreakpoint.store (wasStopped);
    sendMessage (false);
}

void JavascriptThreadPool::ScopedSleeper::sendMessage (bool isStopped) const
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    juce::Array<juce::WeakReference<BreakpointListener>> listeners;

    {
        const juce::ScopedLock sl (pool.breakpointListenerLock);
        listeners = pool.breakpointListeners;
    }

    juce::MessageManager::callAsync ([listeners, id = callbackId, line = lineNumber, isStopped] {
        for (auto& l : listeners)
            if (auto* listener = l.get())
                listener->breakpointStateChanged (id, line, isStopped);
    });
}
} // namespace norvo
