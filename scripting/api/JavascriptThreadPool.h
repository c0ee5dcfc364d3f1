#pragma once

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/threading/MultithreadedQueue.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/threading/ThreadEnd.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace norvo
{
class JavascriptProcessor;

/** The instance's "Javascript Thread": compilations first, then high-priority callbacks, then
    low-priority callbacks, in every pass. Producers on any thread hand it work through addTask,
    which runs, queues or drops the task depending on the calling thread.
*/
class JavascriptThreadPool : public juce::Thread,
                             public ControlledObject,
                             public MainController::ScriptingThread
{
public:
    struct Task
    {
        enum Type
        {
            Compilation,
            HiPriorityCallbackExecution,
            LowPriorityCallbackExecution,
            numTypes
        };

        using Function = std::function<juce::Result (JavascriptProcessor*)>;

        Task() = default;
        Task (Type t, JavascriptProcessor* p, Function f);
        Task (Type t, juce::WeakReference<Processor> module, Function f);

        /** Runs the task while its module stays whole, however another thread deletes it;
            onFailure hears of a failure while it still does (with null for a module gone). */
        juce::Result callWithResult (JavascriptThreadPool& pool,
                                     const std::function<void (Processor*, const juce::Result&)>& onFailure = {}) const;

        /** The task's module, for comparing only, or null when it is gone. */
        const Processor* identifyModule() const;

        // Whether the task belongs to that module (a task whose module died belongs to none).
        bool belongsTo (const Processor* p) const { return p != nullptr && identifyModule() == p; }

        Type type = LowPriorityCallbackExecution;
        juce::WeakReference<Processor> processor;
        Function function;
    };

    /** The pool of the instance, made and started by the first caller. Message or loading thread. */
    static JavascriptThreadPool& getOrCreate (MainController& mc);

    explicit JavascriptThreadPool (MainController* mc);
    ~JavascriptThreadPool() override;

    /** Any thread; see the table in the implementation for what each thread's call does. The
        module must stay whole during the call: a caller whose module may go on another thread
        meanwhile hands over a reference made on the module's own thread instead. */
    void addTask (Task::Type type, JavascriptProcessor* p, Task::Function f);

    /** Any thread: the module is looked up only when the task runs, inside the module job gate. */
    void addTask (Task::Type type, juce::WeakReference<Processor> module, Task::Function f);

    /** For a call a caller wants done before it goes on, which runs script code: runs it here, at
        high priority, where this thread holds the script lock or may take it now (the message
        thread waits only as long as for a gesture, and not while calls it handed over before wait
        their turn), or else queues it behind those. Any thread but an audio thread. Answers
        whether it ran here. */
    bool runHereOrInTurn (JavascriptProcessor* p, Task::Function f);

    /** Whether the calling thread holds a lock the script lock must be taken before, and not the
        script lock itself: a script lock taken there would be refused and the script would run
        unlocked. */
    static bool scriptLockRefusedHere (const MainController& mc);

    /** Runs the queued work of every level up to the given one. Scripting thread, or a test
        thread while the pool's thread is not running. */
    juce::Result executeQueue (Task::Type level);

    void addCompileJob (Processor* p, SafeFunctionCall::Function job) override;

    /** Asks the thread to stop and waits for it without holding the script lock (its task may
        need it), then drops what is still queued. */
    void stopAndFlush() override;

    void controllerHook() override { stopAndFlush(); }

    Task::Type getCurrentTaskType() const noexcept { return currentType.load(); }

    /** Tasks handed over from an audio thread: they are dropped, and counted so the loss is
        reported on the console. */
    int getNumDroppedAudioThreadTasks() const noexcept { return droppedAudioThreadTasks.load(); }

    /** Scripted look-and-feel drawing reads it; every compilation the pool runs holds it for
        writing. Taken after the script lock, never before it, by every writer: one that holds
        it never waits for the script lock, whose holders take it (a callback's restore, a
        look-and-feel's calls). Readers only try both. */
    SpinReadWriteLock& getLookAndFeelRenderLock() noexcept { return *renderLock; }

    /** The same lock, kept alive for a look-and-feel that may outlive this pool. */
    std::shared_ptr<SpinReadWriteLock> shareLookAndFeelRenderLock() const noexcept { return renderLock; }

    void run() override;

    //==============================================================================
    /** Told on the message thread when a script stops at a breakpoint and when it goes on. */
    class BreakpointListener
    {
    public:
        virtual ~BreakpointListener() = default;
        virtual void breakpointStateChanged (const juce::Identifier& callbackId, int lineNumber, bool isStopped) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (BreakpointListener)
    };

    void addBreakpointListener (BreakpointListener* l);
    void removeBreakpointListener (BreakpointListener* l);

    /** Stops are allowed until a compilation is queued or the pool shuts down; the pool allows
        them again once it ran its compilations. */
    bool isStopAllowed() const noexcept { return allowStop.load(); }
    bool isStoppedAtBreakpoint() const noexcept { return stoppedAtBreakpoint.load(); }

    /** Lets a thread held at a breakpoint go on. Any thread. */
    void resumeFromBreakpoint() noexcept { resumeRequested.store (true); }

    /** Holds the calling thread at a breakpoint while stops are allowed, until it is resumed, a
        compilation is queued or the thread is asked to exit, sleeping 200 ms at a time. The
        listeners hear the stop and the end of it. Scripting or sample-loading thread. */
    class ScopedSleeper
    {
    public:
        static constexpr int sleepIntervalMs = 200;

        ScopedSleeper (JavascriptThreadPool& pool, const juce::Identifier& callbackId, int lineNumber);
        ~ScopedSleeper();

    private:
        void sendMessage (bool isStopped) const;

        JavascriptThreadPool& pool;
        const juce::Identifier callbackId;
        const int lineNumber;
        const bool wasStopped;

        JUCE_DECLARE_NON_COPYABLE (ScopedSleeper)
    };

private:
    struct QueuedTask
    {
        QueuedTask() = default;
        explicit QueuedTask (Task t) : task (std::move (t)) {}
        Task task;
    };

    using CompilationElement = SuspendHelpers::Suspended<Task>;

    juce::Result runCompilations();
    juce::Result runCallbacks (MultithreadedQueue<QueuedTask>& queue, juce::Array<const Processor*>& failed);

    // Drops the queued callbacks of those modules and keeps every other module's in order.
    void discardCallbacksOf (MultithreadedQueue<QueuedTask>& queue, const juce::Array<const Processor*>& modules);

    void enqueueTask (Task t);
    void runNow (const Task& t, bool postFailure);
    void runNowOrQueue (Task t, bool postFailure);
    void queueBehindMessageThreadCalls (Task t);
    void runOrQueueFromMessageThread (Task t);
    void notify();
    void reportDroppedTasks();

    MainController& mc;

    // The message thread's low-priority tasks and calls wanted at once, queued while the script
    // lock was taken, and not yet run or dropped. Declared before the queues, which count it down as they drop theirs.
    std::atomic<int> queuedFromMessageThread { 0 };

    MultithreadedQueue<CompilationElement> compilationQueue { 128 };
    MultithreadedQueue<QueuedTask> highPriorityQueue { 2048 };
    MultithreadedQueue<QueuedTask> lowPriorityQueue { 8192 };

    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool wakeRequested = false;
    ThreadEnd end;

    std::atomic<Task::Type> currentType { Task::LowPriorityCallbackExecution };
    std::atomic<int> droppedAudioThreadTasks { 0 };
    int reportedDroppedTasks = 0;
    std::atomic<bool> stopped { false };

    std::atomic<bool> allowStop { true };
    std::atomic<bool> stoppedAtBreakpoint { false };
    std::atomic<bool> resumeRequested { false };
    juce::CriticalSection breakpointListenerLock;
    juce::Array<juce::WeakReference<BreakpointListener>> breakpointListeners;

    const std::shared_ptr<SpinReadWriteLock> renderLock = std::make_shared<SpinReadWriteLock>();

    JUCE_DECLARE_NON_COPYABLE (JavascriptThreadPool)
};
} // namespace norvo
