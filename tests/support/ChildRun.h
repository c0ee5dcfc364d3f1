/*
 * Starts the running executable again with posix_spawn and follows the child to its end. The
 * constructor builds the arguments and environment and spawns at once. After that, isRunning()
 * polls without blocking and kill() ends the child by force, and both pass the wait status to
 * record(), which fills the outcome. The outcome therefore changes only through those two calls,
 * so poll until isRunning() is false before reading it.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brindle::test
{
/** This test executable started again as a child process, its output going to a file, so that a
    test can run work that may crash or hang and still tell what happened. The child gets the
    environment of this process with the given variables added, and the given working folder. */
class ChildRun
{
public:
    struct Outcome
    {
        bool started = false, exited = false, signalled = false, killed = false;
        int exitCode = -1, signal = 0;

        bool succeeded() const noexcept { return exited && exitCode == 0; }
    };

    ChildRun (const juce::StringArray& arguments, const juce::StringPairArray& extraEnvironment, const juce::File& workingFolder,
              const juce::File& outputFile)
    {
        juce::StringArray argumentTexts, environmentTexts;
        argumentTexts.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
        argumentTexts.addArray (arguments);

        for (auto** e = environ; *e != nullptr; ++e)
        {
            const auto entry = juce::String (juce::CharPointer_UTF8 (*e));

            // A variable that is also in the extra set is left out here and added below, so the
            // child sees one value for it: with HOME among the extras, the inherited "HOME=..."
            // entry is dropped.
            if (! extraEnvironment.containsKey (entry.upToFirstOccurrenceOf ("=", false, false)))
                environmentTexts.add (entry);
        }

        for (const auto& key : extraEnvironment.getAllKeys())
            environmentTexts.add (key + "=" + extraEnvironment[key]);

        // These arrays borrow the characters of the strings above, so both string lists must be
        // complete before this point and outlive the spawn.
        std::vector<char*> argv, envp;

        for (auto& a : argumentTexts)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));

        for (auto& e : environmentTexts)
            envp.push_back (const_cast<char*> (e.toRawUTF8()));

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto outputPath = outputFile.getFullPathName();
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in the order they are added: standard output must already be the file
        // when standard error is made a copy of it. Sharing one open file keeps the two streams
        // from overwriting each other.
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np (&actions, workingFolder.getFullPathName().toRawUTF8());
        outcome.started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~ChildRun()
    {
        if (isRunning())
            kill();
    }

    ChildRun (const ChildRun&) = delete;
    ChildRun& operator= (const ChildRun&) = delete;

    bool isRunning()
    {
        if (! outcome.started || finished)
            return false;

        int status = 0;

        // With WNOHANG this gives 0 while the child runs. Once it gives the pid the child is
        // reaped, and the finished flag prevents another wait on that number.
        if (waitpid (pid, &status, WNOHANG) != pid)
            return true;

        record (status);
        return false;
    }

    // Stops the child for good and waits for it.
    void kill()
    {
        // This check also reaps a child that has already ended, so the signal never goes to a pid
        // the system may have given to another process.
        if (! isRunning())
            return;

        ::kill (pid, SIGKILL);
        int status = 0;
        waitpid (pid, &status, 0);
        record (status);
        outcome.killed = true;
    }

    const Outcome& getOutcome() const noexcept { return outcome; }

private:
    void record (int status)
    {
        finished = true;
        outcome.exited = WIFEXITED (status);
        // The code and the signal are valid only for their own kind of ending: exit code 3 gives
        // exitCode 3 and signal 0, a crash gives exitCode -1 and the signal's number.
        outcome.exitCode = outcome.exited ? WEXITSTATUS (status) : -1;
        outcome.signalled = WIFSIGNALED (status);
        outcome.signal = outcome.signalled ? WTERMSIG (status) : 0;
    }

    pid_t pid = 0;
    bool finished = false;
    Outcome outcome;
};
} // namespace brindle::test
