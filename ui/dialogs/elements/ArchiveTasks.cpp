/*
 * Runs two background tasks that unpack archives into a target folder, one for ZIP files and one
 * for VEXA archives. Each constructor only hands its static work function to the job; the work
 * then reads all it needs from that job's parameters and sends its messages to the job's state.
 * Failures leave either as a returned or as a thrown juce::Result, so a caller has to handle both.
 * In both tasks the source is deleted last, and only on request, after the extraction went through
 * without a reported problem.
 */
#include "ui/dialogs/elements/ArchiveTasks.h"

#include "codec/vexa/VexaArchiver.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/ContainedPath.h"
#include "ui/dialogs/elements/CopyTasks.h"
#include "ui/dialogs/elements/Tasks.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
// True only for direct children of a "Contents/MacOS" folder: "X.app/Contents/MacOS/X" matches,
// "X.app/Contents/MacOS/lib/y" does not.
bool isInsideBundleExecutables (const juce::File& f)
{
    const auto parent = f.getParentDirectory();
    return parent.getFileName() == "MacOS" && parent.getParentDirectory().getFileName() == "Contents";
}
} // namespace

//==============================================================================
UnzipTask::UnzipTask (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    // The base class may leave no job behind, so the pointer is tested first. The function is
    // static and reaches everything through the WaitJob it is given, not through this component.
    if (job != nullptr)
        job->task = performTaskStatic;
}

// Writes a WAV beside the FLAC and then deletes the FLAC. On every failure the FLAC stays, and a
// WAV that was already there is not touched before the final swap.
juce::Result UnzipTask::decodeFlacToWav (const juce::File& flacFile)
{
    juce::FlacAudioFormat flac;
    // The flag makes the format delete the stream when it can't open it; otherwise the reader owns
    // it, so the file stays open as long as the reader lives.
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::FileInputStream (flacFile), true));

    if (reader == nullptr)
        return juce::Result::fail ("Can't read " + flacFile.getFullPathName() + " as FLAC");

    const auto wavFile = ContainedPath::withExtension (flacFile, "wav");
    // Samples go to a temporary file first, which its destructor removes on each early return, so
    // a half-written WAV never appears under the real name.
    const juce::TemporaryFile temp (wavFile);

    {
        // The inner block ends the writer's life before the swap below: its destructor completes
        // the WAV header and closes the file.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::FileOutputStream> out (temp.getFile().createOutputStream());

        if (out == nullptr)
            return juce::Result::fail ("Can't write " + wavFile.getFullPathName());

        // The source's bit depth is kept. WAV takes 8, 16, 24 or 32 bits, so a 20-bit FLAC gets no
        // writer and ends in the error below.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (out.get(), reader->sampleRate, reader->numChannels, (int) reader->bitsPerSample, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("Can't write " + wavFile.getFullPathName() + " at " + juce::String (reader->bitsPerSample) + " bits");

        // A created writer owns the stream, so the unique_ptr must let go or it would be deleted
        // twice. When no writer was made, the unique_ptr still frees it.
        out.release();

        if (! writer->writeFromAudioReader (*reader, 0, reader->lengthInSamples))
            return juce::Result::fail ("Can't write " + wavFile.getFullPathName());
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Can't write " + wavFile.getFullPathName());

    // Closes the FLAC before deleting it, as Windows refuses to delete a file that is open.
    reader.reset();
    flacFile.deleteFile();
    return juce::Result::ok();
}

juce::Result UnzipTask::performTaskStatic (WaitJob& job)
{
    auto* s = job.state;
    const auto& p = job.parameters;
    // Overwriting is the default: only a property that is present and false turns it off.
    const bool overwrite = p.getDynamicObject() == nullptr || ! p.getDynamicObject()->hasProperty (D::Overwrite) || (bool) p[D::Overwrite];
    const auto target = job.readFile (D::Target);
    const auto source = job.readFile (D::Source);

    if (target == juce::File())
        throw juce::Result::fail ("No target directory specified");

    // A pipe is no archive: opened, it would wait for a writer for ever.
    const bool sourceIsFile = ContainedPath::isRegularFile (source);
    const bool skipIfNoSource = (bool) p.getProperty (D::SkipIfNoSource, false);
    std::unique_ptr<juce::ZipFile> zip;

    if (! sourceIsFile)
    {
        // Without a regular source file the archive may come from an asset. It is accepted by its
        // file name, compared case-sensitively, not by its Type.
        auto asset = job.findSourceAsset();

        if (asset == nullptr || ! asset->filename.endsWith (".zip"))
        {
            // Covers a missing asset as well as one that is not named ".zip". It returns before
            // the target folder is created, so a skipped task leaves nothing on disk.
            if (skipIfNoSource)
            {
                s->logMessage (FileOperation, "Skip extracting of nonexistent source " + source.getFullPathName());
                return juce::Result::ok();
            }

            throw juce::Result::fail (asset == nullptr ? "No source archive specified" : "Asset type is not an archive");
        }

        s->logMessage (FileOperation, "Open zip file from asset with filename " + asset->filename);
        // The stream reads the asset's bytes in place without copying them, so they must stay
        // alive and unchanged while the zip is used. The zip owns the stream.
        zip = std::make_unique<juce::ZipFile> (new juce::MemoryInputStream (asset->data, false), true);
    }

    s->logMessage (FileOperation, "Create directory " + target.getFullPathName());

    if (! target.isDirectory() && target.createDirectory().failed())
        throw juce::Result::fail ("Can't create directory " + target.getFullPathName());

    if (sourceIsFile)
    {
        zip = std::make_unique<juce::ZipFile> (source);
        s->logMessage (FileOperation, "Open zip file from " + source.getFullPathName());
    }

    // The reader finds no entries in what is no archive; only an empty archive (its 22-byte end
    // record alone) really has none.
    constexpr juce::int64 emptyArchiveSize = 22;
    const auto archiveSize = sourceIsFile ? source.getSize() : (juce::int64) job.findSourceAsset()->data.getSize();

    // A 500-byte text file yields no entries and fails here instead of passing for a successful
    // extraction of 0 files.
    if (zip->getNumEntries() == 0 && archiveSize != emptyArchiveSize)
        throw juce::Result::fail ("Not a readable ZIP archive: " + (sourceIsFile ? source.getFullPathName() : p[D::Source].toString()));

    const bool skipFirstFolder = (bool) p.getProperty (D::SkipFirstFolder, false);
    const bool decodeFlac = (bool) p.getProperty (D::DecodeFlac, false);
    const int numEntries = zip->getNumEntries();
    // A bad entry does not stop the rest: it is noted in one of these lists, and all of them are
    // reported together after the loop.
    juce::StringArray outside, failed, links, replacing;

    // Unpacked into its own folder, an entry of the archive's name would replace the archive
    // while its later entries are read from it.
    const auto sourcePath = sourceIsFile ? ContainedPath::realPath (source) : juce::String();
    // For an asset sourcePath is empty and this is always false. Comparing real paths also catches
    // the archive when it is reached through another spelling or a link.
    const auto isTheArchive = [&] (const juce::File& f) {
        return sourcePath.isNotEmpty() && (f == source || ContainedPath::realPath (f) == sourcePath);
    };

    for (int i = 0; i < numEntries; ++i)
    {
        if (job.shouldStop())
            throw juce::Result::fail ("Aborted");

        // Counts entries, not bytes, and includes skipped ones: entry 3 of 12 sets 0.25.
        job.getProgress() = (double) i / (double) numEntries;
        const auto* entry = zip->getEntry (i);
        auto name = entry->filename.replaceCharacter ('\\', '/');

        // "Pack/Samples/a.wav" becomes "Samples/a.wav". The folder entry "Pack/" and a top-level
        // "readme.txt" both become empty and are passed over silently, without counting as a
        // problem.
        if (skipFirstFolder)
            name = name.containsChar ('/') ? name.fromFirstOccurrenceOf ("/", false, false) : juce::String();

        if (name.isEmpty())
            continue;

        // A link's bytes are its target's path: written out they make a file of that text, and
        // made as a link it could lead out of the target.
        if (entry->isSymbolicLink)
        {
            links.add (entry->filename);
            continue;
        }

        juce::File file;

        if (ContainedPath::resolve (target, name, file).failed())
        {
            outside.add (entry->filename);
            continue;
        }

        if (isTheArchive (file))
        {
            replacing.add (entry->filename);
            continue;
        }

        if (name.endsWithChar ('/'))
        {
            file.createDirectory();
            continue;
        }

        // A file kept this way is not a problem either, so the archive may still be deleted by
        // Cleanup.
        if (file.exists() && ! overwrite)
            continue;

        std::unique_ptr<juce::InputStream> in (zip->createStreamForEntry (i));

        if (in == nullptr)
        {
            failed.add (entry->filename);
            continue;
        }

        if (auto r = writeInBlocks (*in, file, job, job.getProgress(), job.getProgress()); r.failed())
        {
            // A write cut short by a stop request also comes back as a failure; it must end the
            // task rather than be listed as a broken entry.
            if (job.shouldStop())
                throw juce::Result::fail ("Aborted");

            failed.add (entry->filename + " (" + r.getErrorMessage() + ")");
            continue;
        }

        // Records what is really on disk: the WAV after a successful decode, the FLAC when
        // decoding failed. The extension test is case-sensitive, so ".FLAC" files stay as they
        // are.
        auto written = file;

        if (decodeFlac && file.getFileExtension() == ".flac")
        {
            if (auto r = decodeFlacToWav (file); r.failed())
                failed.add (entry->filename + " (" + r.getErrorMessage() + ")");
            else
                written = ContainedPath::withExtension (file, "wav");
        }

        // The entry was written as plain bytes, which carries over no execute permission, and a
        // bundle's program can't start without it.
        if (isInsideBundleExecutables (file))
        {
            file.setExecutePermission (true);
            s->logMessage (FileOperation, "  Setting execution permissions for  " + file.getFullPathName());
        }

        s->addWrittenFile (written);

        // An archive of 9 entries pauses after each file written, one of 10 never does.
        if (numEntries < 10)
            waitOnJobThread (100);
    }

    // The loop looks for a stop only before each entry, so one that arrives during the last entry
    // is caught here, before the archive can be deleted.
    if (job.shouldStop())
        throw juce::Result::fail ("Aborted");

    s->logMessage (FileOperation, "Unzip operation complete (" + juce::String (numEntries) + " files)");

    juce::StringArray problems;

    if (! outside.isEmpty())
        problems.add ("Skipped entries outside the target directory: " + outside.joinIntoString (", "));

    if (! replacing.isEmpty())
        problems.add ("Skipped entries that would replace the archive: " + replacing.joinIntoString (", "));

    if (! links.isEmpty())
        problems.add ("Skipped link entries, which are not unpacked: " + links.joinIntoString (", "));

    if (! failed.isEmpty())
        problems.add ("Entries that could not be extracted: " + failed.joinIntoString (", "));

    // The archive stays while any of it is missing from the target.
    if (! problems.isEmpty())
        throw juce::Result::fail (problems.joinIntoString ("\n"));

    if (sourceIsFile && (bool) p.getProperty (D::Cleanup, false) && ! source.deleteFile())
        throw juce::Result::fail ("Can't delete source archive");

    return juce::Result::ok();
}

//==============================================================================
VexaDecoder::VexaDecoder (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    if (job != nullptr)
        job->task = performTaskStatic;
}

juce::Result VexaDecoder::performTaskStatic (WaitJob& job)
{
    // Texts go to the state's log; each status also moves the bar on.
    struct Reporter : public vexa::VexaArchiver::Listener
    {
        Reporter (WaitJob& j, bool total) : job (j), useTotal (total) {}

        // With part progress at 0.5 and total progress at 0.1 the bar shows 0.5, or 0.1 when
        // UseTotalProgress is set.
        void update() { job.getProgress() = useTotal ? totalProgress.load() : partProgress.load(); }

        void reportStatus (const juce::String& text) override
        {
            job.state->reportStatus (text);
            update();
        }

        void reportDetail (const juce::String& text) override
        {
            job.state->reportDetail (text);
            update();
        }

        void reportError (const juce::String& text) override { job.state->reportError (text); }

        WaitJob& job;
        const bool useTotal;
        std::atomic<double> progress { 0.0 }, partProgress { 0.0 }, totalProgress { 0.0 };
    };

    const auto& p = job.parameters;
    // Declared before the archiver, and so destroyed after it, because the archiver and the
    // request hold pointers into it.
    Reporter reporter (job, (bool) p.getProperty (D::UseTotalProgress, false));

    const auto source = job.readFile (D::Source);
    const auto target = job.readFile (D::Target);

    if (target != juce::File() && ! target.isDirectory())
        target.createDirectory();

    if (source == juce::File())
        return juce::Result::fail ("No source archive specified");

    if (target == juce::File())
        return juce::Result::fail ("No target directory specified");

    // Null on a thread that juce::Thread did not start, the message thread included; the archiver
    // needs a reference to a real one.
    auto* thread = juce::Thread::getCurrentThread();

    if (thread == nullptr)
        return juce::Result::fail ("The archive is extracted on the dialog's task thread only");

    vexa::VexaArchiver archiver (&reporter, *thread);
    vexa::VexaArchiver::ExtractionRequest request;
    // The mode is fixed: unlike the ZIP task, this one does not read the Overwrite property.
    request.overwriteMode = vexa::VexaArchiver::OverwriteIfNewer;
    request.supportFullDynamics = (bool) p.getProperty (D::SupportFullDynamics, false);
    request.sourceFile = source;
    request.targetDirectory = target;
    request.progress = &reporter.progress;
    request.partProgress = &reporter.partProgress;
    request.totalProgress = &reporter.totalProgress;

    if (! archiver.extractSampleData (request))
        return juce::Result::fail ("VEXA extraction failed");

    // Takes over the final value, which may have changed since the last status or detail text.
    reporter.update();

    // Only the archive's own parts go: other files of the same base name stay.
    if ((bool) p.getProperty (D::Cleanup, false))
        for (const auto& part : vexa::VexaArchiver::getPartFiles (source))
            part.deleteFile();

    return juce::Result::ok();
}
} // namespace norvo::multipage::factory
