#include "ui/dialogs/elements/ExternalTasks.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/elements/Tasks.h"

#include <thread>

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
constexpr int pollIntervalMs = 100;

juce::String formatSize (juce::int64 bytes)
{
    if (bytes >= 1048576)
        return juce::String (bytes / 1048576) + "MB";

    return juce::String (juce::jmax ((juce::int64) 0, bytes) / 1024) + "kB";
}
bool programExists (const juce::String& program)
{
    if (program.containsChar ('/'))
        return juce::File::isAbsolutePath (program) ? juce::File (program).existsAsFile() : juce::File::getCurrentWorkingDirectory().getChildFile (program).existsAsFile();

    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        if (juce::File::isAbsolutePath (folder) && juce::File (folder).getChildFile (program).existsAsFile())
            return true;

    return false;
}
juce::Result receive (const juce::URL& url, bool usePost, const juce::String& headers, const juce::File& file, BackgroundTask::WaitJob& job)
{
    juce::WebInputStream stream (url, usePost);
    stream.withExtraHeaders (headers);
    const CancelStreamOnStop canceller (stream);

    if (job.shouldStop())
        return juce::Result::fail ("Aborted");

    const bool connected = stream.connect (nullptr);

    if (job.shouldStop())
        return juce::Result::fail ("Aborted");

    if (! connected)
        return juce::Result::fail ("The download of " + url.toString (true) + " could not be started");

    if (const auto status = stream.getStatusCode(); status < 200 || status >= 300)
        return juce::Result::fail ("Download failed");

    const auto total = stream.getTotalLength();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
        return juce::Result::fail ("Can't write " + file.getFullPathName());

    juce::HeapBlock<char> buffer (65536);
    juce::int64 done = 0;
    auto lastReport = juce::Time::getMillisecondCounter() - (juce::uint32) pollIntervalMs;

    while (! stream.isExhausted())
    {
        if (job.shouldStop())
            return juce::Result::fail ("Aborted");

        const auto n = stream.read (buffer.get(), 65536);

        if (n < 0 || stream.isError())
            return juce::Result::fail ("Download failed");

        if (n == 0)
            break;

        if (! out.write (buffer.get(), (size_t) n))
            return juce::Result::fail ("Can't write " + file.getFullPathName());

        done += n;

        if (const auto now = juce::Time::getMillisecondCounter(); now - lastReport >= (juce::uint32) pollIntervalMs)
        {
            lastReport = now;

            if (total > 0)
                job.getProgress() = (double) done / (double) total;

            job.setMessage (DownloadTask::formatProgress (done, total));
        }
    }

    if (job.shouldStop())
        return juce::Result::fail ("Aborted");

    if (total > 0 && done != total)
        return juce::Result::fail ("Download failed");

    out.flush();
    return out.getStatus().wasOk() ? juce::Result::ok() : juce::Result::fail ("Can't write " + file.getFullPathName());
}
} // namespace

//==============================================================================
DownloadTask::DownloadTask (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    if (job != nullptr)
        job->task = performTaskStatic;
}

juce::String DownloadTask::formatProgress (juce::int64 downloaded, juce::int64 total)
{
    return formatSize (downloaded) + " / " + formatSize (total);
}

juce::Result DownloadTask::performTaskStatic (WaitJob& job)
{
    auto* s = job.state;
    const auto& p = job.parameters;
    const auto idText = job.readText (D::ID);
    const bool usePost = (bool) p.getProperty (D::UsePost, false);
    const auto headers = p.getProperty (D::ExtraHeaders, {}).toString();
    auto target = job.readFile (D::Target);

    if (target != juce::File() && target.isDirectory())
        throw juce::Result::fail ("Target must not be a directory");

    const auto source = job.readText (D::Source);

    if (source.isEmpty() || ! juce::URL::isProbablyAWebsiteURL (source))
        return simulateWork (job, "Empty download, simulating...", "Aborted");

    // A temporary file's name is its own: the ID is text from outside, and its ".." steps would
    // lead the file anywhere.
    const bool keepTemporary = target == juce::File();
    auto temporary = keepTemporary ? std::make_unique<juce::TemporaryFile>() : std::make_unique<juce::TemporaryFile> (target);

    if (keepTemporary)
        target = temporary->getFile();

    if (auto r = target.getParentDirectory().createDirectory(); r.failed())
        throw r;

    juce::URL url (source);
    s->logMessage (Network, "Download " + url.toString (true));
    s->logMessage (Network, "Target file: " + target.getFullPathName());

    // The bytes arrive in the temporary file: the target only ever holds a whole download.
    if (auto r = receive (url, usePost, headers, temporary->getFile(), job); r.failed())
        throw r;

    s->logMessage (Network, "Download complete");

    if (keepTemporary)
    {
        s->logMessage (Network, "Keep temporary file: " + target.getFullPathName());
        s->keepTemporaryFile (std::move (temporary));
    }
    else if (! temporary->overwriteTargetFileWithTemporary())
    {
        throw juce::Result::fail ("Can't write " + target.getFullPathName());
    }

    if (idText.isNotEmpty())
        job.storeValue (juce::Identifier (idText), target.getFullPathName());

    return juce::Result::ok();
}

//==============================================================================
CommandLineTask::CommandLineTask (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    if (auto* o = description.getDynamicObject(); o != nullptr && ! o->hasProperty (D::Code))
        o->setProperty (D::Code, juce::String());

    if (job != nullptr)
        job->task = performTaskStatic;
}

juce::Result CommandLineTask::performTaskStatic (WaitJob& job)
{
    const auto code = job.parameters.getProperty (D::Code, {}).toString();

    if (code.trim().isEmpty())
        return juce::Result::fail ("Command is empty");

    juce::StringArray tokens;
    tokens.addTokens (code, " \n\r\t", "\"");
    tokens.removeEmptyStrings();

    for (auto& t : tokens)
        t = t.unquoted();

    juce::ChildProcess process;

    // A program that is not there still forks: it is looked for first.
    if (! programExists (tokens[0]) || ! process.start (tokens, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return juce::Result::fail ("command wasn't found");

    // The output is read beside the wait, so that a child that writes much never blocks on a
    // full pipe while this thread watches for a stop.
    juce::String output;
    std::thread reader ([&] { output = process.readAllProcessOutput(); });

    const auto timeout = timeoutMilliseconds.load();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeout;
    bool stopped = false, timedOut = false;

    while (process.isRunning())
    {
        stopped = job.shouldStop();
        timedOut = ! stopped && juce::Time::getMillisecondCounterHiRes() >= deadline;

        if (stopped || timedOut)
        {
            process.kill();
            break;
        }

        waitOnJobThread (2);
    }

    reader.join();

    if (stopped)
        return juce::Result::fail ("Aborted: the command was stopped");

    if (timedOut)
    {
        job.state->logMessage (ActionEvent, output);
        return juce::Result::fail (timeoutMessage (timeout));
    }

    job.state->logMessage (ActionEvent, output);

    if (const auto exitCode = process.getExitCode(); exitCode != 0)
        return juce::Result::fail (output.isEmpty() ? juce::String ("Unknown Error") : output);

    return juce::Result::ok();
}

juce::String CommandLineTask::timeoutMessage (int milliseconds)
{
    return "The command was still running after " + juce::String (milliseconds) + " ms and was stopped";
}
} // namespace norvo::multipage::factory
