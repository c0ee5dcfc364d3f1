#include "scripting/api/ScriptBackgroundTask.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SampleManager.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/api/ModuleHandler.h"
#include "norvoscript/ScriptValueRelease.h"
#include "norvoscript/interpreter/RootObject.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace norvo::ScriptingObjects
{
namespace
{
ScriptBackgroundTask& self (ApiClass& c) { return static_cast<ScriptBackgroundTask&> (c); }

/** One external program, started with an argument list (no shell), its standard output and
    error in one pipe. The exit status is its own: a program that cannot start, or that a
    signal ends, is told apart from one that exits with 0. */
class ChildProgram
{
public:
    ~ChildProgram()
    {
        if (fd >= 0)
            ::close (fd);

        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool start (const juce::StringArray& arguments)
    {
        int fds[2];

        if (::pipe2 (fds, O_CLOEXEC) != 0)
        {
            problem = std::strerror (errno);
            return false;
        }

        std::vector<std::string> texts;
        std::vector<char*> argv;

        for (auto& a : arguments)
            texts.push_back (a.toStdString());

        for (auto& t : texts)
            argv.push_back (t.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);

        const auto error = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);

        if (error != 0)
        {
            ::close (fds[0]);
            pid = 0;
            problem = std::strerror (error);
            return false;
        }

        fd = fds[0];
        return true;
    }

    // Waits at most the time for output: the bytes read, 0 at the end of the output, -1 for
    // none yet.
    int read (char* destination, int maxBytes, int waitMs)
    {
        pollfd p { fd, POLLIN, 0 };

        if (::poll (&p, 1, waitMs) <= 0)
            return -1;

        const auto n = ::read (fd, destination, (size_t) maxBytes);
        return n < 0 ? (errno == EINTR || errno == EAGAIN ? -1 : 0) : (int) n;
    }

    // Whether the program has ended, without waiting for it.
    bool hasEnded()
    {
        if (pid > 0 && ::waitpid (pid, &status, WNOHANG) == pid)
            pid = 0;

        return pid <= 0;
    }

    // The exit code, or -1 with the reason when a signal ended the program.
    int waitForExit (juce::String& reason)
    {
        if (pid > 0)
        {
            if (::waitpid (pid, &status, 0) != pid)
            {
                reason = std::strerror (errno);
                return -1;
            }

            pid = 0;
        }

        if (WIFEXITED (status))
            return WEXITSTATUS (status);

        reason = "ended by signal " + juce::String (WTERMSIG (status));
        return -1;
    }

    int getPid() const noexcept { return pid; }

    juce::String problem;

private:
    pid_t pid = 0;
    int fd = -1;
    int status = 0;
};
} // namespace

ScriptBackgroundTask::ScriptBackgroundTask (Processor* owner, const juce::String& name)
    : ConstScriptingObject (owner, 0),
      Thread (name),
      backgroundFunction (owner, nullptr, {}, 1),
      finishCallback (owner, nullptr, {}, 2),
      engine (getScriptEngineOf (owner)),
      engineKeepers (engine != nullptr ? engine->getValueKeepers() : nullptr)
{
    using A = const juce::var*;

    if (auto* e = engine.get())
        e->getEndBroadcaster().addListener<ConstScriptingObject> (
            *this, [] (ConstScriptingObject& o, bool) { static_cast<ScriptBackgroundTask&> (o).stopForEngineEnd(); }, false);

    addFunction ("sendAbortSignal", 1, [] (ApiClass& c, A a) -> juce::var { self (c).sendAbortSignal ((bool) a[0]); return {}; });
    addFunction ("shouldAbort", 0, [] (ApiClass& c, A) -> juce::var { return self (c).shouldAbort(); });
    addFunction ("setProperty", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setProperty (a[0].toString(), a[1]); return {}; });
    addFunction ("getProperty", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getProperty (a[0].toString()); });
    addFunction ("runProcess", 3, [] (ApiClass& c, A a) -> juce::var { self (c).runProcess (a[0], a[1], a[2]); return {}; });
    addFunction ("setFinishCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptBackgroundTask> (c, "setFinishCallback").setFinishCallback (a[0]); return {}; });
    addFunction ("callOnBackgroundThread", 1, [] (ApiClass& c, A a) -> juce::var { self (c).callOnBackgroundThread (a[0]); return {}; });
    addFunction ("killVoicesAndCall", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).killVoicesAndCall (a[0]); });
    addFunction ("getProgress", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getProgress(); });
    addFunction ("setProgress", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setProgress ((double) a[0]); return {}; });
    addFunction ("setTimeOut", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setTimeOut (saturatingInt (a[0])); return {}; });
    addFunction ("setStatusMessage", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setStatusMessage (a[0].toString()); return {}; });
    addFunction ("getStatusMessage", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getStatusMessage(); });
    addFunction ("setForwardStatusToLoadingThread", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setForwardStatusToLoadingThread ((bool) a[0]); return {}; });
}

ScriptBackgroundTask::~ScriptBackgroundTask()
{
    if (auto* e = engine.get())
        e->getEndBroadcaster().removeListener<ConstScriptingObject> (*this);

    // The run holds the task until it returns, so only the thread's last steps remain here.
    stop (timeOut.load());
}

void ScriptBackgroundTask::stopForEngineEnd()
{
    const auto waitMs = timeOut.load();

    if (stop (waitMs) || getCurrentThreadId() == getThreadId())
        return;

    reportScriptError (getOwningProcessor(), "BackgroundTask ", getThreadName(), ": the function did not stop within ", waitMs, " ms of its engine's end; it goes on, and the task and the engine are kept until it ends");
}

juce::StringArray ScriptBackgroundTask::splitArguments (const juce::String& text)
{
    juce::StringArray result;
    juce::String current;
    juce::juce_wchar quote = 0;
    bool inToken = false;

    // The characters since the last quote or blank go in at once: an argument built a character
    // at a time is copied again for every character.
    auto runStart = text.getCharPointer();
    const auto takeRunUpTo = [&] (juce::String::CharPointerType end) { current += juce::String (runStart, end); };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c != quote)
                continue;

            takeRunUpTo (p);
            quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            takeRunUpTo (p);
            quote = c;
            inToken = true;
        }
        else if (c == ' ')
        {
            takeRunUpTo (p);

            if (inToken)
                result.add (current);

            current.clear();
            inToken = false;
        }
        else
        {
            inToken = true;
            continue;
        }

        runStart = p + 1;
    }

    takeRunUpTo (text.getCharPointer().findTerminatingNull());

    if (inToken)
        result.add (current);

    result.trim();
    result.removeEmptyStrings (true);
    return result;
}

bool ScriptBackgroundTask::isCallable (const juce::var& function) const
{
    return ! WeakCallbackHolder (getOwningProcessor(), engine.get(), function, 0).isEmpty();
}

// The task's time-out may be the largest int.
int ScriptBackgroundTask::timeOutExtension() const noexcept
{
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), (juce::int64) timeOut.load() + 10);
}

void ScriptBackgroundTask::extendEngineTimeOut()
{
    auto* e = engine.get();

    if (e == nullptr || e->getRootObject() == nullptr)
        signalThreadShouldExit();
    else if (! threadShouldExit())
        e->getRootObject()->extendTimeOut (timeOutExtension());
}

bool ScriptBackgroundTask::stop (int waitMs)
{
    signalThreadShouldExit();

    {
        const std::lock_guard<std::mutex> sl (runningLock);

        if (runningPid > 0)
            ::kill (runningPid, SIGKILL);
    }

    if (getCurrentThreadId() == getThreadId())
        return false;

    return waitForThreadToExit (waitMs);
}

void ScriptBackgroundTask::sendAbortSignal (bool blockUntilStopped)
{
    if (! isThreadRunning())
        return;

    if (! blockUntilStopped || getCurrentThreadId() == getThreadId())
    {
        // the thread cannot wait for itself: it is asked to stop and its function goes on
        signalThreadShouldExit();

        if (blockUntilStopped)
            reportScriptError (getOwningProcessor(), "Can't stop with blocking on the worker thread");

        return;
    }

    if (auto* e = engine.get(); e != nullptr && e->getRootObject() != nullptr)
        e->getRootObject()->extendTimeOut (timeOutExtension());

    stop (timeOut.load());
}

void ScriptBackgroundTask::stopBeforeNewJob()
{
    if (getCurrentThreadId() == getThreadId())
        throw juce::String ("A task can't start a new job from its own thread");

    if (! stop (timeOut.load()))
        throw juce::String ("The task's previous job did not stop within " + juce::String (timeOut.load()) + " ms");
}

void ScriptBackgroundTask::setBackgroundFunction (WeakCallbackHolder f)
{
    const SpinReadWriteLock::WriteScope sl (lock);
    backgroundFunction = std::move (f);
}

WeakCallbackHolder ScriptBackgroundTask::getBackgroundFunction() const
{
    const SpinReadWriteLock::ReadScope sl (lock);
    return backgroundFunction;
}

WeakCallbackHolder ScriptBackgroundTask::makeBackgroundFunction (const juce::var& function, int numArguments)
{
    WeakCallbackHolder f (getOwningProcessor(), engine.get(), function, numArguments);
    f.keepCountedReference();
    f.registerAsSource (this, "backgroundFunction");
    return f;
}

bool ScriptBackgroundTask::shouldAbort()
{
    extendEngineTimeOut();
    return threadShouldExit();
}

namespace
{
int indexOfName (const juce::NamedValueSet& properties, const juce::String& name)
{
    for (int i = 0; i < properties.size(); ++i)
        if (properties.getName (i) == juce::StringRef (name))
            return i;

    return -1;
}
} // namespace

void ScriptBackgroundTask::setProperty (const juce::String& name, const juce::var& value)
{
    if (name.isEmpty())
        return;

    juce::var old;
    bool stored = false;

    {
        const SpinReadWriteLock::WriteScope sl (lock);

        if (const int i = indexOfName (properties, name); i >= 0)
        {
            old = std::exchange (*properties.getVarPointerAt (i), value);
            stored = true;
        }
    }

    // a new name joins the pool outside the task's lock
    if (! stored)
    {
        const juce::Identifier id (name);
        const SpinReadWriteLock::WriteScope sl (lock);

        if (auto* slot = properties.getVarPointer (id))
            old = std::exchange (*slot, value);
        else
            properties.set (id, value);
    }

    // the old value may hold itself
    releaseStoredOverValue (old);
}

void ScriptBackgroundTask::visitScriptValues (const std::function<void (const juce::var&)>& visit) const
{
    juce::Array<juce::var> held;

    {
        const SpinReadWriteLock::ReadScope sl (lock);

        for (const auto& p : properties)
            held.add (p.value);
    }

    for (const auto& v : held)
        visit (v);
}

void ScriptBackgroundTask::releaseScriptValues()
{
    juce::NamedValueSet dropped;

    {
        const SpinReadWriteLock::WriteScope sl (lock);
        std::swap (dropped, properties);
    }

    for (int i = 0; i < dropped.size(); ++i)
        dropScriptValue (*dropped.getVarPointerAt (i), engineKeepers);
}

juce::var ScriptBackgroundTask::getProperty (const juce::String& name) const
{
    const SpinReadWriteLock::ReadScope sl (lock);
    const int i = name.isNotEmpty() ? indexOfName (properties, name) : -1;
    return i >= 0 ? properties.getValueAt (i) : juce::var::undefined();
}

void ScriptBackgroundTask::callFinish (bool isFinished, bool wasCancelled)
{
    const juce::var args[2] = { isFinished, wasCancelled };

    WeakCallbackHolder f (nullptr, nullptr, {}, 2);

    {
        const SpinReadWriteLock::ReadScope sl (lock);
        f = finishCallback;
    }

    // Every caller holds a count of the task (the script's call, or the run's hold), so the call
    // handed over takes one too: the last one may go on the message thread meanwhile, and a weak
    // "this" read in that end would count the task up again.
    if (! f.isEmpty())
    {
        f.setThisValue (juce::var (this));
        f.call (args, 2);
    }
}

void ScriptBackgroundTask::runProcess (const juce::var& command, const juce::var& arguments, const juce::var& logFunction)
{
    if (! isCallable (logFunction))
        return;

    callFinish (false, false);
    stopBeforeNewJob();
    setBackgroundFunction (WeakCallbackHolder (getOwningProcessor(), nullptr, {}, 1));

    auto program = std::make_unique<PendingProgram>();
    program->arguments.add (command.toString());

    if (auto* list = arguments.getArray())
    {
        juce::Array<juce::var> ordered;

        for (auto& a : SharedArrays::forWalk (*list, ordered))
            program->arguments.add (a.toString());
    }
    else
    {
        program->arguments.addArray (splitArguments (arguments.toString()));
    }

    program->arguments.trim();
    program->arguments.removeEmptyStrings (true);
    program->log = WeakCallbackHolder (getOwningProcessor(), engine.get(), logFunction, 3);
    program->log.keepCountedReference();
    program->log.markHighPriority();

    pendingProgram = std::move (program);
    start();
}

void ScriptBackgroundTask::start()
{
    keepAlive = juce::var (this);

    if (auto* e = engine.get())
        workerToken = std::make_unique<NorvoJavascriptEngine::WorkerToken> (*e);

    startThread (Priority::high);
}

void ScriptBackgroundTask::setFinishCallback (const juce::var& function)
{
    if (! isCallable (function))
        return;

    WeakCallbackHolder f (getOwningProcessor(), engine.get(), function, 2);
    f.keepCountedReference();
    f.registerAsSource (this, "onTaskFinish");

    const SpinReadWriteLock::WriteScope sl (lock);
    finishCallback = f;
}

void ScriptBackgroundTask::callOnBackgroundThread (const juce::var& function)
{
    if (! isCallable (function))
        return;

    callFinish (false, false);
    stopBeforeNewJob();
    pendingProgram.reset();
    setBackgroundFunction (makeBackgroundFunction (function, 1));
    start();
}

bool ScriptBackgroundTask::killVoicesAndCall (const juce::var& function)
{
    auto* owner = getOwningProcessor();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    if (mc == nullptr || ! isCallable (function))
        return false;

    stop (timeOut.load());

    // The job calls the function it was queued with: a later job may set another one on the
    // script's thread before this one runs on the loading thread.
    auto f = makeBackgroundFunction (function, 0);
    setBackgroundFunction (f);

    juce::WeakReference<ConstScriptingObject> weakTask (this);
    juce::WeakReference<NorvoJavascriptEngine> weakEngine (engine);

    // The token keeps an engine that ends meanwhile from being deleted before the job ran.
    std::shared_ptr<NorvoJavascriptEngine::WorkerToken> token;

    if (auto* e = engine.get())
        token = std::make_shared<NorvoJavascriptEngine::WorkerToken> (*e);

    return mc->getKillStateHandler().deferToThread (
        owner, [weakTask, weakEngine, token, f] (Processor* p) mutable {
            if (weakTask != nullptr && weakEngine != nullptr && ! weakEngine->hasEnded())
                if (const auto r = f.callSync (nullptr, 0); r.failed())
                    reportScriptError (p, r.getErrorMessage());

            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

void ScriptBackgroundTask::setProgress (double p)
{
    if (std::isnan (p))
        p = 0.0;

    progress.store (juce::jlimit (0.0, 1.0, p));

    auto* owner = getOwningProcessor();

    if (forwardStatus.load() && owner != nullptr && owner->getMainController() != nullptr)
        owner->getMainController()->getSampleManager().setPreloadProgress (p);
}

void ScriptBackgroundTask::setStatusMessage (const juce::String& m)
{
    {
        const SpinReadWriteLock::WriteScope sl (lock);
        statusMessage = m;
    }

    auto* owner = getOwningProcessor();

    if (forwardStatus.load() && owner != nullptr && owner->getMainController() != nullptr)
        owner->getMainController()->getSampleManager().setCurrentPreloadMessage (m);
}

juce::String ScriptBackgroundTask::getStatusMessage() const
{
    const SpinReadWriteLock::ReadScope sl (lock);
    return statusMessage;
}

void ScriptBackgroundTask::runProgram (const juce::StringArray& arguments, WeakCallbackHolder& log)
{
    const juce::var task (this);

    // The log function is script code: it runs on the script's thread under its lock, never
    // beside the script's other callbacks. Waiting for each line keeps a busy program at the
    // log's pace; an exit request ends the wait, so a blocking abort, whose thread would run the
    // call, never waits on it.
    const auto stopWaiting = [this] { return threadShouldExit(); };

    auto sendLine = [&] (const juce::String& text) {
        const juce::var args[3] = { task, false, text };
        log.callOnScriptThreadAndWait (args, 3, stopWaiting);
    };

    auto finish = [&] (int exitCode) {
        const juce::var args[3] = { task, true, exitCode };
        log.callOnScriptThreadAndWait (args, 3, stopWaiting);
    };

    if (arguments.isEmpty())
        return;

    ChildProgram program;

    if (! program.start (arguments))
    {
        sendLine ("Cannot start " + arguments[0] + ": " + program.problem);
        finish (-1);
        return;
    }

    {
        const std::lock_guard<std::mutex> sl (runningLock);
        runningPid = program.getPid();
    }

    // An abort that came before the pid was known.
    if (threadShouldExit())
        ::kill (program.getPid(), SIGKILL);

    juce::String line;
    char buffer[256];

    const auto append = [&] (int n) {
        for (int i = 0; i < n; ++i)
        {
            if (buffer[i] == '\n' || buffer[i] == '\r')
            {
                if (const auto text = line.trim(); text.isNotEmpty())
                    sendLine (text);

                line.clear();
            }
            else
            {
                line << juce::String::fromUTF8 (buffer + i, 1);
            }
        }
    };

    // The loop ends with the program: an abort kills it, and one that has ended leaves even
    // when a program it started still holds the output open.
    for (;;)
    {
        extendEngineTimeOut();

        if (threadShouldExit())
        {
            if (program.getPid() > 0)
                ::kill (program.getPid(), SIGKILL);

            break;
        }

        if (program.hasEnded())
            break;

        const auto n = program.read (buffer, (int) sizeof (buffer), 10);

        if (n == 0)
            break;

        append (n);
    }

    // What is left in the pipe comes at once, at most one pipe's worth, so a writer left
    // behind cannot keep the task reading.
    for (int total = 0, n; total < 65536 && (n = program.read (buffer, (int) sizeof (buffer), 0)) > 0; total += n)
        append (n);

    if (line.isNotEmpty())
        sendLine (line);

    juce::String reason;
    const auto exitCode = program.waitForExit (reason);

    {
        const std::lock_guard<std::mutex> sl (runningLock);
        runningPid = 0;
    }

    if (exitCode < 0)
        sendLine (arguments[0] + " " + reason);

    finish (exitCode);
}

void ScriptBackgroundTask::run()
{
    // Declared first, so it goes last, once the run uses nothing of the engine any more.
    const auto token = std::move (workerToken);
    auto program = std::move (pendingProgram);
    auto* owner = getOwningProcessor();
    auto* sampleManager = owner != nullptr && owner->getMainController() != nullptr ? &owner->getMainController()->getSampleManager() : nullptr;
    const bool forward = forwardStatus.load() && sampleManager != nullptr;

    const auto releaseOnMessageThread = [this] { juce::MessageManager::callAsync ([held = std::move (keepAlive)] {}); };

    auto function = getBackgroundFunction();

    if (program == nullptr && (function.isEmpty() || engine == nullptr))
    {
        callFinish (true, threadShouldExit());
        releaseOnMessageThread();
        return;
    }

    if (forward && ! sampleManager->isPreloading())
        sampleManager->setPreloadFlag();

    if (program != nullptr)
    {
        runProgram (program->arguments, program->log);
    }
    else
    {
        // nothing waits for this thread's result: its error is the script's to see
        const juce::var task (this);

        if (const auto r = function.callSync (&task, 1); r.failed())
            reportScriptError (owner, r.getErrorMessage());
    }

    if (forward)
    {
        sampleManager->setPreloadProgress (0.0);
        sampleManager->clearPreloadFlag();
    }

    callFinish (true, threadShouldExit());
    releaseOnMessageThread();
}
} // namespace norvo::ScriptingObjects
