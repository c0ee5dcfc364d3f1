#pragma once

#include "norvoscript/ScriptValueHolder.h"
#include "norvoscript/ScriptValueKeepers.h"
#include "norvoscript/WeakCallbackHolder.h"
#include "engine/core/threading/SpinReadWriteLock.h"

#include <atomic>
#include <mutex>

namespace norvo::ScriptingObjects
{
/** "BackgroundTask": runs a script function, or an external program whose output comes back
    line by line, on a thread of its own; or a function on the sample-loading thread while the
    voices are silenced. It shares progress, a status text and properties between the script
    and the worker, forwards them to the loading display on request, and stops when the script
    aborts it, when its engine goes and when it is destroyed.

    Stopping never ends the thread by force, which would leave the interpreter and its locks
    half-way: the thread is told to exit, a running program is killed, and the script waits at
    most the task's time-out for the thread; a new job is refused with a script error while the
    old one still runs. A function that ignores shouldAbort is ended by the interpreter's
    time-out, which shouldAbort stops extending once the task is told to exit. The engine's end
    waits the task's time-out for the thread; one that goes on past it is named on the console
    and keeps the task and the engine alive until it ends, as it holds both. Progress is atomic;
    the status text, the properties and the background function are read and written under a
    spin lock, so the worker and the script may use them at once. */
class ScriptBackgroundTask : public ConstScriptingObject,
                             public ScriptValueHolder,
                             public juce::Thread
{
public:
    ScriptBackgroundTask (Processor* owner, const juce::String& name);
    ~ScriptBackgroundTask() override;

    juce::Identifier getObjectName() const override { return "BackgroundTask"; }

    // A property may hold the task itself.
    void visitScriptValues (const std::function<void (const juce::var&)>& visit) const override;
    void releaseScriptValues() override;

    /** A command line's arguments: split at blanks outside double or single quotes, the quotes
        taken off, empty entries dropped and every entry trimmed. */
    static juce::StringArray splitArguments (const juce::String& text);

    /** A blocking abort from the task's own thread only tells the thread to exit. */
    void sendAbortSignal (bool blockUntilStopped);
    bool shouldAbort();

    /** A script's property by its name; the name is compared with those the task holds, as an
        identifier made from it would wait on the shared name pool's lock (a MIDI callback calls these). */
    void setProperty (const juce::String& name, const juce::var& value);
    juce::var getProperty (const juce::String& name) const;

    void runProcess (const juce::var& command, const juce::var& arguments, const juce::var& logFunction);
    void setFinishCallback (const juce::var& function);
    void callOnBackgroundThread (const juce::var& function);
    bool killVoicesAndCall (const juce::var& function);

    double getProgress() const noexcept { return progress.load(); }
    void setProgress (double p);
    // A negative time would make every stop wait without end.
    void setTimeOut (int ms) noexcept { timeOut.store (juce::jmax (0, ms)); }
    void setStatusMessage (const juce::String& m);
    juce::String getStatusMessage() const;
    void setForwardStatusToLoadingThread (bool shouldForward) noexcept { forwardStatus.store (shouldForward); }

    /** The debugger's view of the task with a button that cancels it; the interface layer
        defines and registers it. */
    class TaskViewer;

private:
    void run() override;

    // Tells the thread to exit, kills its program and, unless called on the thread itself,
    // waits at most waitMs. Whether the thread has ended.
    bool stop (int waitMs);

    // The engine's end: a thread past the time-out is left running and named on the console.
    void stopForEngineEnd();

    // Stops the previous job before a new one starts; throws when it does not end in time.
    void stopBeforeNewJob();

    WeakCallbackHolder makeBackgroundFunction (const juce::var& function, int numArguments);
    void setBackgroundFunction (WeakCallbackHolder f);
    WeakCallbackHolder getBackgroundFunction() const;

    void runProgram (const juce::StringArray& arguments, WeakCallbackHolder& log);
    void extendEngineTimeOut();
    int timeOutExtension() const noexcept;
    void callFinish (bool isFinished, bool wasCancelled);
    void start();
    bool isCallable (const juce::var& function) const;

    std::atomic<bool> forwardStatus { false };
    std::atomic<double> progress { 0.0 };
    std::atomic<int> timeOut { 500 };

    mutable SpinReadWriteLock lock { true };
    juce::String statusMessage;
    juce::NamedValueSet properties;

    WeakCallbackHolder backgroundFunction, finishCallback;
    juce::WeakReference<NorvoJavascriptEngine> engine;
    // What it lets go of is dropped beside that engine's runs.
    std::shared_ptr<ScriptValueKeepers> engineKeepers;

    // Set on the script's thread before the task's thread starts, taken by that thread.
    struct PendingProgram
    {
        juce::StringArray arguments;
        WeakCallbackHolder log { nullptr, nullptr, {}, 3 };
    };

    std::unique_ptr<PendingProgram> pendingProgram;

    // Held from a start to the end of its run and let go on the message thread, so the task
    // is never destroyed on its own thread, which could not wait for itself.
    juce::var keepAlive;

    // Taken with the start on the script's thread, while the engine surely lives, and let go by
    // the task's thread at the end of its run.
    std::unique_ptr<NorvoJavascriptEngine::WorkerToken> workerToken;

    // The id of the program the thread runs, for an abort from another thread to kill.
    std::mutex runningLock;
    int runningPid = 0;
};
} // namespace norvo::ScriptingObjects
