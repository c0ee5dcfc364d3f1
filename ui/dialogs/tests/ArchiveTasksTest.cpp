/*
 * Runs the archive tasks of a dialog against real files in a scratch folder and checks what lands
 * on disk, what is refused and which message the user gets. Each test builds an archive or copies
 * a prepared one, describes the tasks as JSON with paths below "$home", and starts them through
 * runTask, which pumps the message loop until the task has finished or offers a retry. The tasks
 * use the "OnCall" trigger, so nothing is unpacked before a test asks for it. Several tests plant
 * a file, link or folder beforehand, to show that it is left alone.
 */
#include "codec/vexa/VexaArchiver.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/elements/ArchiveTasks.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"
#include "ui/dialogs/tests/EscapingLinkFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopUntil;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

juce::File testData (const juce::String& name)
{
    // The prepared files lie in "dialogs" below the folder this environment variable names, so it
    // has to be set for the tests that use them.
    return juce::File (juce::SystemStats::getEnvironmentVariable ("BRINDLE_TEST_DATA", {})).getChildFile ("dialogs").getChildFile (name);
}

// Puts the given elements into the list of a single page and stores the scratch folder as "home"
// in the global state, which is what "$home" in the tasks' paths refers to.
juce::var dialogOf (const juce::String& childrenJson, const juce::File& home)
{
    auto d = juce::JSON::parse (R"({"Children": [{"Type": "List", "Children": [)" + childrenJson + "]}]}");
    auto* values = new juce::DynamicObject();
    // Set as a property and not spliced into the JSON text, so the path needs no escaping.
    values->setProperty ("home", home.getFullPathName());
    d.getDynamicObject()->setProperty (D::GlobalState, juce::var (values));
    return d;
}

// Runs the task's job where the dialog's thread would, and waits for what it shows.
juce::Result runTask (ShownDialog& d, const juce::String& id)
{
    auto* task = d.find<F::BackgroundTask> (id);
    EXPECT_NE (task, nullptr) << id;

    if (task == nullptr)
        return juce::Result::fail ("no task");

    task->perform();
    // Success ends in "finished" and failure in a visible retry button. Waiting for just one of
    // them would use up the whole time limit on the other outcome.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return task->finished || task->retryButton.isVisible(); }, 10000));
    // The error is the text shown in the task's help popup, so the tests compare what the user
    // reads. A "?" means that the task failed without such a text.
    return task->finished ? juce::Result::ok() : juce::Result::fail (task->getModalHelp() != nullptr ? task->getModalHelp()->display.text.getText() : "?");
}

// An archive whose entries hold their own names as their bytes.
void writeArchive (const juce::File& archive, const juce::StringArray& names)
{
    juce::ZipFile::Builder builder;

    // The builder takes over each stream and reads it only when the archive is written; the
    // streams keep their own copies of the bytes. Level 0 stores them uncompressed.
    for (const auto& name : names)
        builder.addEntry (new juce::MemoryInputStream (name.toRawUTF8(), name.getNumBytesAsUTF8(), true), 0, name, juce::Time::getCurrentTime());

    juce::FileOutputStream out (archive);
    ASSERT_TRUE (out.openedOk());
    // A file output stream starts at the end of an existing file, so an older archive has to be
    // cut off first.
    out.setPosition (0);
    out.truncate();
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}

// An unreadable file gives an empty buffer and leaves rate and bits as the caller set them.
juce::AudioBuffer<float> readWav (const juce::File& f, double& rate, unsigned int& bits)
{
    juce::WavAudioFormat wav;
    // The flag makes the format delete the stream itself when it cannot create a reader.
    std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (new juce::FileInputStream (f), true));
    juce::AudioBuffer<float> b;

    if (r == nullptr)
        return b;

    rate = r->sampleRate;
    bits = r->bitsPerSample;
    b.setSize ((int) r->numChannels, (int) r->lengthInSamples);
    r->read (&b, 0, (int) r->lengthInSamples, 0, true, true);
    return b;
}
} // namespace

TEST (ArchiveTasksTest, UnzipSkipsNamesOutsideTheTargetDecodesLowerCaseFlacAndMakesBundleExecutablesRunnable)
{
    brindle::test::ScratchHome home;
    const auto archive = home.folder.getChildFile ("installer.zip");
    ASSERT_TRUE (testData ("installer.zip").copyFileTo (archive));

    // The target is two levels deep, so an entry "../evil" would land in "Out", still inside the
    // scratch folder, where the test can look for it.
    ShownDialog d (dialogOf (R"({"Type": "UnzipTask", "ID": "unzip", "EventTrigger": "OnCall", "Source": "$home/installer.zip",
                                "Target": "$home/Out/Inner", "DecodeFlac": true, "Cleanup": true})",
                             home.folder));
    LogRecorder log (*d.state);
    const auto r = runTask (d, "unzip");

    // Everything but the escaping entry is there; the failure names it and the archive stays.
    EXPECT_TRUE (r.getErrorMessage().contains ("../evil")) << r.getErrorMessage();
    // "Cleanup" is on, yet a run that skipped an entry keeps its source.
    EXPECT_TRUE (archive.existsAsFile());

    const auto out = home.folder.getChildFile ("Out/Inner");
    EXPECT_FALSE (home.folder.getChildFile ("Out/evil").exists());
    // Only the lower-case suffix is decoded: "a.flac" gives way to "a.wav", while "b.FLAC" is left
    // as it was packed.
    EXPECT_FALSE (out.getChildFile ("a.flac").exists());
    EXPECT_TRUE (out.getChildFile ("b.FLAC").existsAsFile());
    EXPECT_EQ (out.getChildFile ("Docs/readme.txt").loadFileAsString(), "read me");

    double rate = 0, refRate = 0;
    unsigned int bits = 0, refBits = 0;
    const auto decoded = readWav (out.getChildFile ("a.wav"), rate, bits);
    const auto reference = readWav (testData ("a-ref.wav"), refRate, refBits);
    // Guards the comparison below, which two empty buffers would pass without comparing a sample.
    ASSERT_GT (reference.getNumSamples(), 0);
    ASSERT_EQ (decoded.getNumChannels(), reference.getNumChannels());
    ASSERT_EQ (decoded.getNumSamples(), reference.getNumSamples());
    EXPECT_EQ (rate, refRate);
    EXPECT_EQ (bits, refBits);

    for (int c = 0; c < reference.getNumChannels(); ++c)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            ASSERT_EQ (decoded.getSample (c, i), reference.getSample (c, i)) << c << " " << i;

    struct stat info
    {};
    ASSERT_EQ (stat (out.getChildFile ("App.app/Contents/MacOS/App").getFullPathName().toRawUTF8(), &info), 0);
    // All three execute bits, for owner, group and others, have to be set on the bundle's program;
    // the text file below must have none of them.
    EXPECT_EQ (info.st_mode & 0111, 0111u);
    ASSERT_EQ (stat (out.getChildFile ("Docs/readme.txt").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0111, 0u);

    EXPECT_TRUE (log.contains (multipage::FileOperation, "Unzip operation complete (5 files)"));
    // The decoded file is entered under its new name, not just the entry it came from.
    EXPECT_TRUE (d.state->getWrittenFiles().contains (out.getChildFile ("a.wav")));
}

TEST (ArchiveTasksTest, UnzipOfACorruptOrMissingArchiveFailsAndAMissingOneMaySkip)
{
    brindle::test::ScratchHome home;
    home.folder.getChildFile ("broken.zip").replaceWithText ("PK this is no archive");
    // The elements after the first four are zero by the language's rules for a partly given
    // initialiser.
    const juce::uint8 emptyArchive[22] = { 'P', 'K', 5, 6 };
    ASSERT_TRUE (home.folder.getChildFile ("empty.zip").replaceWithData (emptyArchive, sizeof (emptyArchive)));
    ASSERT_TRUE (testData ("installer.zip").copyFileTo (home.folder.getChildFile ("installer.zip")));
    // Placed where the archive's own "Docs/readme.txt" would go, for the task with "Overwrite"
    // off.
    const auto kept = home.folder.getChildFile ("Out/Docs/readme.txt");
    ASSERT_TRUE (kept.create().wasOk());
    kept.replaceWithText ("mine");

    // Seven independent tasks share one dialog, and each is started by its ID below.
    ShownDialog d (dialogOf (R"({"Type": "UnzipTask", "ID": "broken", "EventTrigger": "OnCall", "Source": "$home/broken.zip", "Target": "$home/Out"},
                                {"Type": "UnzipTask", "ID": "missing", "EventTrigger": "OnCall", "Source": "$home/none.zip", "Target": "$home/Out"},
                                {"Type": "UnzipTask", "ID": "skip", "EventTrigger": "OnCall", "Source": "$home/none.zip", "Target": "$home/Skip", "SkipIfNoSource": true},
                                {"Type": "UnzipTask", "ID": "keep", "EventTrigger": "OnCall", "Source": "$home/installer.zip", "Target": "$home/Out", "Overwrite": false},
                                {"Type": "UnzipTask", "ID": "nowhere", "EventTrigger": "OnCall", "Source": "$home/installer.zip"},
                                {"Type": "UnzipTask", "ID": "empty", "EventTrigger": "OnCall", "Source": "$home/empty.zip", "Target": "$home/Empty"},
                                {"Type": "UnzipTask", "ID": "pipe", "EventTrigger": "OnCall", "Source": "$home/pipe.zip", "Target": "$home/Piped"})",
                             home.folder));

    EXPECT_TRUE (runTask (d, "broken").getErrorMessage().startsWith ("Not a readable ZIP archive: "));
    EXPECT_EQ (runTask (d, "missing").getErrorMessage(), "No source archive specified");
    EXPECT_TRUE (runTask (d, "skip").wasOk());
    // A skipped task does not even create its target folder.
    EXPECT_FALSE (home.folder.getChildFile ("Skip").exists());
    EXPECT_EQ (runTask (d, "nowhere").getErrorMessage(), "No target directory specified");

    // Overwrite off: the existing file stays while the others arrive.
    runTask (d, "keep");
    EXPECT_EQ (kept.loadFileAsString(), "mine");
    EXPECT_TRUE (home.folder.getChildFile ("Out/b.FLAC").existsAsFile());

    // A pipe is no archive: opened, it would wait for a writer for ever. A writer stands by to
    // free a reader that opened it, and tells.
    const auto pipe = home.folder.getChildFile ("pipe.zip").getFullPathName();
    ASSERT_EQ (::mkfifo (pipe.toRawUTF8(), 0600), 0);
    // Atomic because the writer thread and the test thread share them.
    std::atomic<bool> done { false }, opened { false };
    std::thread writer ([&] {
        while (! done)
        {
            // Opening a pipe for writing without blocking fails as long as nobody has it open for
            // reading, so a successful open proves that the task opened it. Without O_NONBLOCK
            // this thread would itself wait for a reader.
            if (const auto fd = ::open (pipe.toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            {
                opened = true;
                ::close (fd);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    EXPECT_EQ (runTask (d, "pipe").getErrorMessage(), "No source archive specified");
    // Set before the join, or the writer's loop would never end.
    done = true;
    writer.join();
    // Read after the join, when the writer can no longer change it.
    EXPECT_FALSE (opened);

    // Attached only now, so that a line from one of the earlier tasks cannot satisfy the check.
    LogRecorder log (*d.state);
    EXPECT_TRUE (runTask (d, "empty").wasOk());
    EXPECT_TRUE (log.contains (multipage::FileOperation, "Unzip operation complete (0 files)"));
}

TEST (ArchiveTasksTest, UnzipWritesNothingThroughALinkInTheTargetThatLeadsOutOfItAndNamesWhatItSkipped)
{
    EscapingLinkFolder folders;
    const auto archive = folders.home.folder.getChildFile ("links.zip");
    // Two entries lead through the link, one directly and one by way of a subfolder; the last is
    // an ordinary file that has to arrive in spite of them.
    writeArchive (archive, { "link/x.txt", "link/sub/y.txt", "kept.txt" });

    ShownDialog d (dialogOf (R"({"Type": "UnzipTask", "ID": "unzip", "EventTrigger": "OnCall", "Source": "$home/links.zip", "Target": "$home/Out"})",
                             folders.home.folder));
    const auto r = runTask (d, "unzip");

    // The refused names appear as they stand in the archive, in its order.
    EXPECT_EQ (r.getErrorMessage(), "Skipped entries outside the target directory: link/x.txt, link/sub/y.txt");
    // Joined into a text so that a failure prints the names of the files that got out.
    EXPECT_EQ (folders.landedElsewhere().joinIntoString (", "), "");
    EXPECT_EQ (folders.target.getChildFile ("kept.txt").loadFileAsString(), "kept.txt");
    EXPECT_TRUE (archive.existsAsFile());
}

// Link entries, one leading out of the target and one to a file beside it, are refused by name:
// neither becomes a file that holds the link's text, nor a link.
TEST (ArchiveTasksTest, UnzipRefusesTheArchivesLinkEntriesAndWritesTheRest)
{
    brindle::test::ScratchHome home;
    const auto packed = home.folder.getChildFile ("Packed");
    ASSERT_TRUE (packed.createDirectory().wasOk());
    ASSERT_TRUE (home.folder.getChildFile ("Elsewhere").createDirectory().wasOk());
    ASSERT_TRUE (packed.getChildFile ("kept.txt").replaceWithText ("kept"));
    // The relative path leads to the same "Elsewhere" from "Packed" and from "Out", since both lie
    // directly in the scratch folder. Unpacked as a link, it would therefore really lead out of
    // the target.
    ASSERT_TRUE (juce::File::createSymbolicLink (packed.getChildFile ("out"), "../Elsewhere", false));
    // This one would stay inside the target, but it is refused all the same: being a link decides,
    // not where it leads.
    ASSERT_TRUE (juce::File::createSymbolicLink (packed.getChildFile ("beside"), "kept.txt", false));

    juce::ZipFile::Builder builder;

    for (const auto* name : { "kept.txt", "out", "beside" })
        builder.addFile (packed.getChildFile (name), 0, name);

    {
        // The stream closes at the end of this block, so the archive is completely written before
        // the task opens it.
        juce::FileOutputStream out (home.folder.getChildFile ("links.zip"));
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    ShownDialog d (dialogOf (R"({"Type": "UnzipTask", "ID": "unzip", "EventTrigger": "OnCall", "Source": "$home/links.zip", "Target": "$home/Out"})", home.folder));
    const auto r = runTask (d, "unzip");

    EXPECT_EQ (r.getErrorMessage(), "Skipped link entries, which are not unpacked: out, beside");
    const auto target = home.folder.getChildFile ("Out");
    EXPECT_EQ (target.getChildFile ("kept.txt").loadFileAsString(), "kept");

    for (const auto* name : { "out", "beside" })
    {
        // Both checks are needed: existsAsFile follows links and is false for one to a folder, so
        // a recreated "out" would show up only in the second.
        EXPECT_FALSE (target.getChildFile (name).existsAsFile()) << name;
        EXPECT_FALSE (target.getChildFile (name).isSymbolicLink()) << name;
    }
}

// Unpacked into its own folder, an entry named like the archive would replace it while its
// later entries are still read from it.
TEST (ArchiveTasksTest, UnzipIntoTheArchivesOwnFolderNeverReplacesTheArchive)
{
    brindle::test::ScratchHome home;
    const auto archive = home.folder.getChildFile ("self.zip");
    // "Sub/../self.zip" names the same file by a detour, so comparing the entry's plain name with
    // the archive's would miss it. "after.txt" comes last to show that unpacking goes on after the
    // refusals.
    writeArchive (archive, { "first.txt", "self.zip", "Sub/../self.zip", "after.txt" });
    juce::MemoryBlock before;
    ASSERT_TRUE (archive.loadFileAsData (before));

    // "Overwrite" is on, so the archive is not spared merely because existing files are kept.
    ShownDialog d (dialogOf (R"({"Type": "UnzipTask", "ID": "unzip", "EventTrigger": "OnCall", "Source": "$home/self.zip", "Target": "$home", "Overwrite": true})",
                             home.folder));
    const auto r = runTask (d, "unzip");

    EXPECT_EQ (r.getErrorMessage(), "Skipped entries that would replace the archive: self.zip, Sub/../self.zip");
    juce::MemoryBlock after;
    // Compared byte by byte, as a replaced archive would still exist under its name.
    EXPECT_TRUE (archive.loadFileAsData (after) && after == before);
    EXPECT_EQ (home.folder.getChildFile ("first.txt").loadFileAsString(), "first.txt");
    EXPECT_EQ (home.folder.getChildFile ("after.txt").loadFileAsString(), "after.txt");
}

// The WAV file decoded from an entry "~x.flac" sits beside it: the framework's sibling look-up
// reads a leading "~" as a home folder and, finding no such user, a path of the working folder.
TEST (ArchiveTasksTest, AFlacEntryStartingWithATildeDecodesBesideItself)
{
    brindle::test::ScratchHome home;
    const auto elsewhere = home.folder.getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The working folder is moved to an empty one, where a WAV file written to the wrong place
    // would stand out.
    ASSERT_TRUE (elsewhere.setAsCurrentWorkingDirectory());

    juce::MemoryBlock flac;
    {
        juce::AudioBuffer<float> audio (1, 1000);

        for (int i = 0; i < 1000; ++i)
            audio.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));

        // The writer goes at the end of this block, which completes the FLAC data in the memory
        // block before it is packed.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (new juce::MemoryOutputStream (flac, false), 44100.0, 1, 16, {}, 0));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, 1000));
    }

    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (flac, true), 0, "~tilde.flac", juce::Time::getCurrentTime());
    {
        juce::FileOutputStream out (home.folder.getChildFile ("tilde.zip"));
        ASSERT_TRUE (out.openedOk() && builder.writeToStream (out, nullptr));
    }

    ShownDialog d (dialogOf (R"({"Type": "UnzipTask", "ID": "unzip", "EventTrigger": "OnCall", "Source": "$home/tilde.zip", "Target": "$home/Out", "DecodeFlac": true})",
                             home.folder));
    const auto r = runTask (d, "unzip");
    // The working folder belongs to the whole process, so it is put back before the results are
    // checked.
    previous.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    // Joined as text on purpose: getChildFile would also take the leading "~" for a home folder
    // and look in the wrong place.
    const juce::File wav (home.folder.getFullPathName() + "/Out/~tilde.wav");
    EXPECT_TRUE (wav.existsAsFile());
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (d.state->getWrittenFiles().contains (wav));
}

TEST (ArchiveTasksTest, TheSampleArchiveDecoderExtractsAndCleansUpOnlyTheArchivesOwnParts)
{
    brindle::test::ScratchHome home;

    // An archive of one additional file, as the extractor reads it.
    juce::MemoryOutputStream bytes;
    bytes.writeInt (vexa::VexaArchiver::BeginMetadata);
    bytes.writeString ("{ \"Name\": \"Test\" }");
    bytes.writeInt (vexa::VexaArchiver::EndMetadata);
    bytes.writeInt (vexa::VexaArchiver::BeginAdditionalFile);
    // Matches the three bytes of "abc" written after the path.
    bytes.writeInt64 (3);
    bytes.writeString ("docs/readme.txt");
    bytes.write ("abc", 3);
    bytes.writeInt (vexa::VexaArchiver::EndAdditionalFile);
    bytes.writeInt (vexa::VexaArchiver::EndOfArchive);

    const auto download = home.folder.getChildFile ("download");
    ASSERT_TRUE (download.createDirectory().wasOk());
    ASSERT_TRUE (download.getChildFile ("Samples.vpk1").replaceWithData (bytes.getData(), bytes.getDataSize()));
    // Shares its base name with the archive part, so a clean-up that went by the name without its
    // suffix would delete it.
    download.getChildFile ("Samples.txt").replaceWithText ("notes of the user");

    ShownDialog d (dialogOf (R"({"Type": "VexaDecoder", "ID": "samples", "EventTrigger": "OnCall", "Source": "$home/download/Samples.vpk1",
                                "Target": "$home/Library", "Cleanup": true},
                                {"Type": "VexaDecoder", "ID": "nothing", "EventTrigger": "OnCall", "Target": "$home/Library"})",
                             home.folder));

    ASSERT_TRUE (runTask (d, "samples").wasOk());
    EXPECT_EQ (home.folder.getChildFile ("Library/docs/readme.txt").loadFileAsString(), "abc");
    EXPECT_FALSE (download.getChildFile ("Samples.vpk1").exists());
    EXPECT_TRUE (download.getChildFile ("Samples.txt").existsAsFile());
    // This task has no "Source" at all, and gives the same message as an unzip task whose source
    // file is missing.
    EXPECT_EQ (runTask (d, "nothing").getErrorMessage(), "No source archive specified");
}
} // namespace norvo::test
