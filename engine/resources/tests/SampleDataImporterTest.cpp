/*
 * Runs the sample import from start to end on the test's own thread. The fixture writes a small
 * archive into one temporary folder, points an importer at it and at a second folder, and then
 * calls runTask() and taskFinished() in that order. What the importer tells the user reaches the
 * host's message list or the status callback, and what it leaves on disk is read back from the
 * folders and the app data directory. One archive is whole, one ends too early, and two further
 * importers get choices that must be refused before a run.
 */
#include "codec/vexa/VexaArchiver.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/SampleDataImporter.h"
#include "engine/resources/tests/PoolTestSupport.h"

#include <gtest/gtest.h>

using namespace norvo;
using vexa::VexaArchiver;

namespace
{
// Keeps each message as one "title: text" string, so a test can compare the whole of it. messages
// and icons grow together, so the same index in both belongs to one window.
struct ImportHost : public brindle::test::TestResourceHost
{
    void showMessageWindow (const juce::String& title, const juce::String& text, int iconType) override
    {
        messages.add (title + ": " + text);
        icons.add (iconType);
    }
    void samplesInstalled() override { ++numInstalled; }

    juce::StringArray messages;
    juce::Array<int> icons;
    int numInstalled = 0;
};

// Stands in for the thread that runTask() expects. It isn't started: the tests call runTask()
// directly, so each result is there when the call returns.
struct Worker : public juce::Thread
{
    Worker() : juce::Thread ("Install Sample Archive") {}
    void run() override {}
};

// An archive of one additional file, or one whose header claims more bytes than it holds.
juce::File writeArchive (const juce::File& folder, bool complete)
{
    juce::MemoryOutputStream out;
    out.writeInt (VexaArchiver::BeginMetadata);
    out.writeString ("{ \"Name\": \"Test\" }");
    out.writeInt (VexaArchiver::EndMetadata);

    if (complete)
    {
        out.writeInt (VexaArchiver::BeginAdditionalFile);
        // The size matches the two bytes of "ok" written after the name; change both together.
        out.writeInt64 (2);
        out.writeString ("readme.txt");
        out.write ("ok", 2);
        out.writeInt (VexaArchiver::EndAdditionalFile);
        out.writeInt (VexaArchiver::EndOfArchive);
    }
    else
    {
        out.writeInt (VexaArchiver::BeginHeader);
        // The header announces 1000 bytes but one follows, and the stream ends there without an
        // end marker. That shortfall is what brings about the read error.
        out.writeInt64 (1000);
        out.write ("x", 1);
    }

    auto f = folder.getChildFile (complete ? "Good.vpk1" : "Broken.vpk1");
    EXPECT_TRUE (f.replaceWithData (out.getData(), out.getDataSize()));
    return f;
}

class SampleDataImporterTest : public ::testing::Test
{
protected:
    SampleDataImporterTest()
    {
        // The handler is built from the host, so the host can learn of its handler here at the
        // earliest, once both members exist.
        host.project = &handler;
        downloads.createDirectory();
        samples.createDirectory();
    }

    ~SampleDataImporterTest() override
    {
        downloads.deleteRecursively();
        samples.deleteRecursively();
    }

    // The importer holds the atomics its worker writes, so it stays where it was made.
    std::unique_ptr<SampleDataImporter> makeImporter (const juce::File& archive)
    {
        // The callback captures the fixture, so the importer must not outlive it; each test holds
        // its importer in a local.
        auto importer = std::make_unique<SampleDataImporter> (handler, [this] (const juce::String& s) { statuses.add (s); });
        importer->archiveFile = archive;
        importer->targetFolder = samples;
        return importer;
    }

    brindle::test::ScratchHome home;
    ImportHost host;
    FrontendHandler handler { host };
    // createTempFile() picks a name without creating anything, which is why the constructor makes
    // both folders itself.
    juce::File downloads { juce::File::createTempFile ("downloads") }, samples { juce::File::createTempFile ("samples") };
    juce::StringArray statuses;
    Worker worker;
};
} // namespace

// A good archive is extracted, the sample folder becomes the linked one (the path alone, no
// line break), the instance is told, and the archive goes only when asked.
TEST_F (SampleDataImporterTest, SuccessLinksTheFolderAndResumesTheInstance)
{
    auto importer = makeImporter (writeArchive (downloads, true));
    EXPECT_EQ (importer->getInitialStatus(), "Press OK to extract the samples");
    ASSERT_TRUE (importer->canStartTask());

    // Has to be set before the run and taskFinished(); the next test leaves it untouched and finds
    // the archive still there.
    importer->deleteArchive = SampleDataImporter::DeleteArchiveAfterExtraction;
    importer->runTask (worker);
    ASSERT_TRUE (importer->getResult().wasOk()) << importer->getResult().getErrorMessage();
    importer->taskFinished();

    EXPECT_EQ (samples.getChildFile ("readme.txt").loadFileAsString(), "ok");
    EXPECT_EQ (getAppDataDirectory().getChildFile ("LinkOSX").loadFileAsString(), samples.getFullPathName());
    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Samples), samples);
    EXPECT_TRUE (handler.areSamplesFound());
    EXPECT_EQ (host.numInstalled, 1);
    EXPECT_TRUE (host.messages[0].startsWith ("Samples imported"));
    EXPECT_FALSE (downloads.getChildFile ("Good.vpk1").exists());
    EXPECT_TRUE (statuses.contains ("Importing Samples"));
}

TEST_F (SampleDataImporterTest, TheArchiveStaysUnlessItsDeletionWasChosen)
{
    auto importer = makeImporter (writeArchive (downloads, true));
    importer->runTask (worker);
    importer->taskFinished();

    EXPECT_EQ (host.messages[0], "Samples imported: All samples were imported successfully. Please relaunch the instrument.");
    EXPECT_TRUE (downloads.getChildFile ("Good.vpk1").existsAsFile());
}

// The archive's "Read error" is what the user reads; the sample location stays as it was.
TEST_F (SampleDataImporterTest, ReadErrorEndsWithTheArchivesText)
{
    // Starts from "not found", so the check below shows that a failed import doesn't turn the flag
    // on.
    handler.setSamplesFound (false);
    auto importer = makeImporter (writeArchive (downloads, false));
    importer->runTask (worker);
    importer->taskFinished();

    ASSERT_EQ (host.messages.size(), 1);
    EXPECT_EQ (host.messages[0], "Error during sample installation: Read error");
    EXPECT_FALSE (getAppDataDirectory().getChildFile ("LinkOSX").exists());
    EXPECT_FALSE (handler.areSamplesFound());
    EXPECT_EQ (host.numInstalled, 0);
    EXPECT_TRUE (downloads.getChildFile ("Broken.vpk1").exists());
}

TEST_F (SampleDataImporterTest, ChoicesThatCannotWorkDoNotStart)
{
    // The downloads folder exists but is a folder, so existence alone doesn't make a choice a
    // valid archive.
    auto folderAsArchive = makeImporter (downloads);
    EXPECT_EQ (folderAsArchive->getInitialStatus(), "Please choose the Sample Archive file");
    EXPECT_FALSE (folderAsArchive->canStartTask());
    // Reads the newest message, as both halves of this test add to the same list.
    EXPECT_TRUE (host.messages[host.messages.size() - 1].startsWith ("No Sample Archive selected"));
    EXPECT_EQ (host.icons.getLast(), PresetHandler::Warning);

    auto noFolder = makeImporter (writeArchive (downloads, true));
    // The archive is valid here, so the refusal can come from the missing target alone.
    noFolder->targetFolder = samples.getChildFile ("missing");
    EXPECT_EQ (noFolder->getInitialStatus(), "Please choose the target directory");
    EXPECT_FALSE (noFolder->canStartTask());
    EXPECT_TRUE (host.messages[host.messages.size() - 1].startsWith ("No Sample Location selected"));
    EXPECT_EQ (host.icons.getLast(), PresetHandler::Warning);
}
