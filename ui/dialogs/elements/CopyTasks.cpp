#include "ui/dialogs/elements/CopyTasks.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/ContainedPath.h"
#include "ui/dialogs/elements/Tasks.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
constexpr int blockSize = 65536;

// A short run of the bar, so that a quick copy is seen to happen.
void showClosingProgress (BackgroundTask::WaitJob& job, int steps, int stepMs)
{
    for (int i = 0; i < steps && ! job.shouldStop(); ++i)
    {
        job.getProgress() = (double) i / (double) steps;
        waitOnJobThread (stepMs);
    }

    job.getProgress() = 1.0;
}
} // namespace

juce::Result writeInBlocks (juce::InputStream& in, const juce::File& target, BackgroundTask::WaitJob& job, double progressStart, double progressEnd)
{
    if (! target.getParentDirectory().isDirectory() && target.getParentDirectory().createDirectory().failed())
        return juce::Result::fail ("Can't create directory " + target.getParentDirectory().getFullPathName());

    const juce::TemporaryFile temp (target);
    const auto total = in.getTotalLength();
    juce::int64 written = 0;

    {
        // Unbuffered: every block's write reports its own failure, and no sync to the disk per
        // file slows a thousand small entries down.
        juce::FileOutputStream out (temp.getFile(), 0);

        if (! out.openedOk())
            return juce::Result::fail ("Error at writing file: " + out.getStatus().getErrorMessage());

        juce::HeapBlock<char> buffer (blockSize);

        for (;;)
        {
            if (job.shouldStop())
                return juce::Result::fail ("File write operation failed at " + juce::String (written / 1024) + "kb. Disk full?");

            const auto numRead = in.read (buffer.get(), blockSize);

            if (numRead <= 0)
                break;

            if (! out.write (buffer.get(), (size_t) numRead))
                return juce::Result::fail ("File write operation failed at " + juce::String (written / 1024) + "kb. Disk full?");

            written += numRead;

            if (total > 0)
                job.getProgress() = progressStart + (progressEnd - progressStart) * (double) written / (double) total;
        }

        if (out.getStatus().failed())
            return juce::Result::fail ("Write error: " + target.getFullPathName());
    }

    if (total >= 0 && written != total)
        return juce::Result::fail ("Write error: " + target.getFullPathName());

    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Error at writing file " + target.getFullPathName());

    return juce::Result::ok();
}

//==============================================================================
CopySiblingFile::CopySiblingFile (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    if (job != nullptr)
        job->task = performTaskStatic;
}

juce::Result CopySiblingFile::performTaskStatic (WaitJob& job)
{
    const auto source = job.readFile (D::Source);
    const auto target = job.readFile (D::Target);

    if (! target.isDirectory())
        return juce::Result::fail ("Target is not a directory");

    const auto copyOne = [&job] (const juce::File& from, const juce::File& to) {
        juce::FileInputStream in (from);

        if (! in.openedOk())
            return juce::Result::fail ("Can't read " + from.getFullPathName());

        return writeInBlocks (in, to, job);
    };

    // Names inside the target follow the rule of every extraction: none leads out of it.
    const auto targetFor = [&target] (const juce::String& name, juce::File& to) {
        auto r = ContainedPath::resolve (target, name, to);
        return r.wasOk() ? r : juce::Result::fail ("Can't copy to " + name + ": " + r.getErrorMessage());
    };

    juce::File to;

    if (source.existsAsFile())
    {
        if (auto r = targetFor (source.getFileName(), to); r.failed())
            return r;

        if (auto r = copyOne (source, to); r.failed())
            return juce::Result::fail ("Can't copy file to target: " + r.getErrorMessage());

        return juce::Result::ok();
    }

    if (source.isDirectory())
    {
        const auto files = source.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
        juce::File top;

        if (auto r = targetFor (source.getFileName(), top); r.failed())
            return r;

        if (top.createDirectory().failed())
            return juce::Result::fail ("Can't create directory " + top.getFullPathName());

        for (const auto& f : files)
        {
            if (job.shouldStop())
                return juce::Result::fail (cancelMessage);

            if (auto r = targetFor (f.getRelativePathFrom (source.getParentDirectory()), to); r.failed())
                return r;

            if (auto r = copyOne (f, to); r.failed())
                return juce::Result::fail ("Error at writing file " + to.getFullPathName() + ": " + r.getErrorMessage());
        }

        showClosingProgress (job, 30, 30);
        return juce::Result::ok();
    }

    return juce::Result::fail ("Can't find source file " + source.getFullPathName());
}

//==============================================================================
CopyAsset::CopyAsset (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    if (job != nullptr)
        job->task = performTaskStatic;
}

juce::Result CopyAsset::performTaskStatic (WaitJob& job)
{
    auto asset = job.findSourceAsset();

    if (asset == nullptr)
        return juce::Result::fail ("Can't find asset");

    auto name = asset->filename;

    if (name.startsWith ("~") || name.startsWith ("/"))
        name = juce::File::createFileWithoutCheckingPath (name).getFileName();

    const auto folder = job.readFile (D::Target);

    if (folder == juce::File())
        throw juce::Result::fail ("No target directory specified");

    juce::File target;

    if (auto r = ContainedPath::resolve (folder, name, target); r.failed())
        throw juce::Result::fail ("Skipped asset file " + name + ": " + r.getErrorMessage() + " " + folder.getFullPathName());

    job.state->logMessage (FileOperation, "Trying to write asset " + asset->id + " to " + target.getFullPathName());

    if (! folder.isDirectory())
    {
        job.state->addWrittenFile (folder);

        if (folder.createDirectory().failed())
            throw juce::Result::fail ("Can't create directory " + folder.getFullPathName());
    }

    const auto start = juce::Time::getMillisecondCounter();

    if (! asset->isForThisSystem() || asset->missing)
        throw juce::Result::fail ("Trying to access an asset that isn't included in the current OS");

    juce::MemoryInputStream in (asset->data, false);

    if (auto r = writeInBlocks (in, target, job); r.failed())
        throw r;

    if (juce::Time::getMillisecondCounter() - start < 500)
        showClosingProgress (job, 100, 10);

    job.state->addWrittenFile (target);
    job.state->logMessage (FileOperation, "... Done");
    return juce::Result::ok();
}
} // namespace norvo::multipage::factory
