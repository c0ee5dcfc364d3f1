/*
 * Unpacks a zip archive into a folder and keeps a script callback informed. extractZipFile packs
 * its arguments into a job that walks the entries in order, resolves each name inside the target
 * folder and passes it to extractEntry, which leaves the copying to copyEntry. While a large entry
 * is copied, an atomic fraction carries progress from the copying loop to a PartUpdater ticking on
 * the message thread. Reports have Status 0 before the first entry, 1 during the work and 2 at the
 * end, and a cancel request is looked for after an entry is done.
 */
#include "scripting/api/ScriptFile.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SampleManager.h"
#include "base/ContainedPath.h"
#include "base/TextValidation.h"
#include "scripting/api/MessageThreadTicker.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace norvo::ScriptingObjects
{
namespace
{
namespace Report
{
// These names are what a callback sees on the report object. Cancel is the one the script is meant
// to write; the others are filled in here.
const juce::Identifier Status ("Status");
const juce::Identifier Progress ("Progress");
const juce::Identifier TotalBytesWritten ("TotalBytesWritten");
const juce::Identifier Cancel ("Cancel");
const juce::Identifier Target ("Target");
const juce::Identifier CurrentFile ("CurrentFile");
const juce::Identifier Error ("Error");
const juce::Identifier SkippedEntries ("SkippedEntries");
} // namespace Report

// Entries this large report their progress from a timer while they are copied.
constexpr juce::int64 largeEntryBytes = 209715200;
// Up to 499 entries, each small entry gets its own report before it is extracted; from 500 on,
// small entries go unreported and only large ones call back.
constexpr int maxEntriesWithReports = 499;

/** Calls a function on the message thread every 200 ms while it exists; its destructor waits
    for a running call. */
// Made and deleted on the extracting thread, ticks on the message thread: a tick the timer
// already picked before the stop finds the updater left and does nothing.
class PartUpdater
{
public:
    // The ticker's function captures this, so an updater must stay where it was made. The timer
    // starts in the body, when both members are ready.
    explicit PartUpdater (std::function<void()> f)
        : function (std::move (f)), ticker (MessageThreadTicker::create ([this] {
              function();
              return std::function<void()>();
          }))
    {
        ticker->startTimer (200);
    }

    ~PartUpdater() { ticker->leave(); }

private:
    // Declared before ticker so that it is built first and destroyed last, as the ticker's
    // function calls it.
    std::function<void()> function;
    std::shared_ptr<MessageThreadTicker> ticker;
};

// Entries below largeEntryBytes are streamed in one go and leave fraction alone; larger ones are
// copied in steps that publish it. The result is judged once, from the stream's status at the end.
juce::Result copyEntry (juce::InputStream& in, const juce::File& target, juce::int64 size, std::atomic<double>& fraction)
{
    juce::FileOutputStream out (target, 16384);

    if (! out.openedOk())
        return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

    if (size < largeEntryBytes)
    {
        out << in;
    }
    else
    {
        constexpr int stepBytes = 32768;
        juce::HeapBlock<char> block (8192);

        for (juce::int64 step = 0; ! in.isExhausted(); ++step)
        {
            // For an entry of 209715200 bytes, step 3200 gives 3200 * 32768 / 209715200 = 0.5.
            // Step 0 resets what an earlier entry left behind, and jmin holds the value at 1 if
            // the stream delivers more than the size the archive lists.
            fraction.store (juce::jmin (1.0, (double) (step * stepBytes) / (double) size));

            for (int done = 0; done < stepBytes && ! in.isExhausted();)
            {
                const auto n = in.read (block, 8192);

                if (n <= 0)
                    break;

                out.write (block, (size_t) n);
                done += n;
            }
        }
    }

    // Buffered bytes are written out first, so that a full disk, say, shows up in the status
    // tested next.
    out.flush();
    return out.getStatus().wasOk() ? juce::Result::ok() : juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());
}

juce::Result extractEntry (juce::ZipFile& zip, int index, const juce::File& target, bool overwrite, std::atomic<double>& fraction)
{
    const auto* entry = zip.getEntry (index);

    // A trailing slash marks a folder entry. Backslashes are turned first because some archives
    // use them as separators.
    if (entry->filename.replaceCharacter ('\\', '/').endsWithChar ('/'))
        return target.createDirectory();

    // The stream is opened before the existing target is deleted, so an entry that cannot be
    // opened leaves the old file standing.
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

    if (in == nullptr)
        return juce::Result::fail ("Failed to open the zip file for reading");

    if (target.exists())
    {
        // Keeping an existing file counts as success, so the extraction carries on with the next
        // entry.
        if (! overwrite)
            return juce::Result::ok();

        // a file entry never takes the place of a folder, not even an empty one, nor of a read-only file
        if (! ScriptFile::mayReplace (target) || ! target.deleteFile())
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());
    }

    // An archive need not list its folders, or may list them after their files, so the parent is
    // created for each file.
    if (! target.getParentDirectory().createDirectory())
        return juce::Result::fail ("Failed to create target folder: " + target.getParentDirectory().getFullPathName());

    if (auto r = copyEntry (*in, target, entry->uncompressedSize, fraction); r.failed())
        return r;

    // Done after copyEntry has closed its stream, as writing would set the modification time anew.
    // A time of 0 is taken as none given, and the file keeps the current one.
    if (entry->fileTime != juce::Time (0))
    {
        target.setLastModificationTime (entry->fileTime);
        target.setLastAccessTime (entry->fileTime);
    }

    return juce::Result::ok();
}

// An archive whose end record cannot be found: JUCE's reader then lists no entries, as it does
// for an archive that is empty.
bool hasEndRecord (const juce::File& archive)
{
    juce::FileInputStream in (archive);

    if (! in.openedOk())
        return false;

    // The end record takes 22 bytes and may be followed by a comment of up to 65535, so it starts
    // within the last 65557 bytes. A shorter archive is searched whole.
    const auto tail = juce::jmin ((juce::int64) 65557, in.getTotalLength());
    in.setPosition (in.getTotalLength() - tail);
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) tail);
    auto* bytes = static_cast<const juce::uint8*> (data.getData());

    // Written as i + 4 <= size so that data shorter than four bytes ends the loop at once, where
    // size - 4 would wrap round.
    for (size_t i = 0; i + 4 <= data.getSize(); ++i)
        if (juce::ByteOrder::littleEndianInt (bytes + i) == 0x06054b50)
            return true;

    return false;
}

// Gives a report a snapshot of its own, so that later changes to the working object do not show in
// one the script has kept.
juce::var copyOf (const juce::DynamicObject::Ptr& o)
{
    return juce::var (o->clone().get());
}

// What the script may have set on a report: read under the script lock, which the scripting
// thread holds while it runs the callback that writes it.
bool isCancelled (Processor* owner, juce::DynamicObject& report)
{
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    if (mc == nullptr)
        return (bool) report.getProperty (Report::Cancel);

    const LockHelpers::SafeLock sl (*mc, LockHelpers::Type::ScriptLock);
    return (bool) report.getProperty (Report::Cancel);
}
} // namespace

int ScriptFile::getNumZippedItems() const
{
    juce::ZipFile zip (file);
    // Folder entries count too, and an archive that cannot be read gives 0.
    return zip.getNumEntries();
}

void ScriptFile::extractZipFile (const juce::var& target, bool overwrite, const juce::var& callback)
{
    juce::File targetFolder;

    // Any target that is neither such a string nor a file object leaves targetFolder empty; the
    // job then extracts nothing and puts an error in its final report.
    if (target.isString() && (target.toString().startsWithChar ('/') || target.toString().startsWithChar ('~')))
        targetFolder = juce::File (target.toString());
    else if (auto* f = fromVar (target))
        targetFolder = f->getFile();

    // Holds a counted reference to this object, so it survives until the job has run even if the
    // script drops it.
    juce::var keepAlive (this);
    auto* owner = getOwningProcessor();
    auto* engine = getScriptEngineOf (owner);

    SafeFunctionCall::Function job = [keepAlive, targetFolder, overwrite, callback, engine] (Processor* p) {
        auto* self = fromVar (keepAlive);
        const auto& archiveFile = self->getFile();
        juce::ZipFile zip (archiveFile);

        juce::DynamicObject::Ptr progress (new juce::DynamicObject());
        progress->setProperty (Report::Status, 0);
        progress->setProperty (Report::Progress, 0.0);
        progress->setProperty (Report::TotalBytesWritten, 0);
        progress->setProperty (Report::Cancel, false);
        progress->setProperty (Report::Target, targetFolder.getFullPathName());
        progress->setProperty (Report::CurrentFile, "");
        progress->setProperty (Report::Error, "");

        WeakCallbackHolder holder (self->getOwningProcessor(), engine, callback, 1);
        holder.keepCountedReference();

        auto report = [&holder] (const juce::var& r) {
            if (! holder.isEmpty())
                holder.call (&r, 1);
        };

        report (copyOf (progress));
        progress->setProperty (Report::Status, 1);

        const auto numEntries = zip.getNumEntries();
        juce::int64 total = 0, written = 0;
        juce::Array<juce::var> skipped;
        std::atomic<double> fraction { 0.0 };
        auto* sampleManager = p != nullptr && p->getMainController() != nullptr ? &p->getMainController()->getSampleManager() : nullptr;

        for (int i = 0; i < numEntries; ++i)
            total += zip.getEntry (i)->uncompressedSize;

        // Names resolve from the target folder; without one they would resolve from the root.
        if (targetFolder == juce::File())
            progress->setProperty (Report::Error, "No target folder to extract into");
        else if (numEntries == 0 && ! hasEndRecord (archiveFile))
            progress->setProperty (Report::Error, "Failed to open the zip file " + archiveFile.getFullPathName());

        for (int i = 0; i < numEntries && targetFolder != juce::File(); ++i)
        {
            // When the thread is asked to stop, the job ends at once, without the final report.
            if (auto* thread = juce::Thread::getCurrentThread(); thread != nullptr && thread->threadShouldExit())
                return SafeFunctionCall::Status::OK;

            const auto* entry = zip.getEntry (i);
            const auto share = (double) i / (double) numEntries;

            // A name that is no UTF-8 cannot be used as a path or handed to the script.
            if (! isValidUtf8 (entry->filename))
            {
                // The index stands in for the name, so "#3" is the fourth entry.
                skipped.add ("#" + juce::String (i));
                continue;
            }

            if (sampleManager != nullptr)
                sampleManager->setPreloadProgress (share);

            // Each entry gets its own clone, so a script that keeps or changes one report does not
            // alter the next.
            juce::DynamicObject::Ptr entryReport (progress->clone().get());
            entryReport->setProperty (Report::Progress, share);
            entryReport->setProperty (Report::TotalBytesWritten, written);
            entryReport->setProperty (Report::CurrentFile, entry->filename);

            if (entry->filename.isEmpty())
                continue;

            // Links could point anywhere, and so could names outside the target: neither is written.
            juce::File entryTarget;

            if (entry->isSymbolicLink || ContainedPath::resolve (targetFolder, entry->filename, entryTarget).failed())
            {
                skipped.add (entry->filename);
                continue;
            }

            std::unique_ptr<PartUpdater> updater;
            const auto entrySize = entry->uncompressedSize;

            if (entrySize <= largeEntryBytes)
            {
                // The object itself is passed, not a copy, so that a Cancel the script sets on it
                // can be read by isCancelled below.
                if (numEntries <= maxEntriesWithReports)
                    report (juce::var (entryReport.get()));
            }
            else
            {
                // written is captured by value because this thread goes on changing it, while
                // fraction is atomic and shared. With 100 of 1000 bytes written and an entry of
                // 400 half done, done is (400 * 0.5 + 100) / 1000 = 0.3.
                updater = std::make_unique<PartUpdater> ([&, entrySize, written] {
                    const auto done = ((double) entrySize * fraction.load() + (double) written) / (double) total;

                    if (sampleManager != nullptr)
                        sampleManager->setPreloadProgress (done);

                    auto copy = copyOf (entryReport);
                    copy.getDynamicObject()->setProperty (Report::Progress, done);
                    report (copy);
                });
            }

            const auto result = extractEntry (zip, i, entryTarget, overwrite, fraction);
            // Stops the updater and waits for a running tick, which reads entryReport and
            // fraction; only then may entryReport be changed below.
            updater.reset();
            // Adds the size the archive lists, even for an entry whose existing file was kept.
            written += entrySize;

            // Cancelling takes effect between entries: the one just extracted stays on disk.
            if (result.failed() || isCancelled (p, *entryReport))
            {
                const auto error = result.failed() ? (result.getErrorMessage().isNotEmpty() ? result.getErrorMessage() : "Unknown Error") : juce::String ("User abort");

                {
                    // The script may keep this report from its call before the entry and write
                    // into it on its own thread: the last report is made from a copy taken here.
                    const ScopedScriptValueChange change (p != nullptr ? p->getMainController() : nullptr, p);
                    entryReport->setProperty (Report::Error, error);
                    // Replacing progress carries the error over into the final report, which is
                    // still sent after the break.
                    progress = entryReport->clone();
                }

                report (juce::var (entryReport.get()));
                break;
            }
        }

        auto finalReport = copyOf (progress);
        auto* o = finalReport.getDynamicObject();
        // Status 2 and a Progress of 1 mean only that the job has ended; the Error text tells
        // whether it failed or was aborted.
        o->setProperty (Report::Status, 2);
        o->setProperty (Report::Progress, 1.0);
        o->setProperty (Report::TotalBytesWritten, written);
        o->setProperty (Report::CurrentFile, "");

        // The property exists only when something was skipped, so a callback has to test for it.
        if (! skipped.isEmpty())
            o->setProperty (Report::SkippedEntries, skipped);

        report (finalReport);
        return SafeFunctionCall::Status::OK;
    };

    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    // Without a main controller there is no thread to hand the job to: it runs here, before this
    // method returns, with a null processor, which is why the job tests p.
    if (mc != nullptr)
        mc->getKillStateHandler().deferToThread (owner, job, MainController::KillStateHandler::TargetThread::SampleLoadingThread);
    else
        job (nullptr);
}
} // namespace norvo::ScriptingObjects
