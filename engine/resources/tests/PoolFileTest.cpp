/*
 * Writes pools to their file format and reads them back, checking sizes, offsets and error
 * messages on the way. A file starts with an eight-byte size field, followed by zstd-compressed
 * metadata of that size and then the chunks of the entries, whose offsets count from the end of
 * the metadata. The round trips load files into a pool, export through its data provider and
 * restore into the pool of another handler. Text entries go through a second handler, and the last
 * tests treat the four resource files of a whole collection.
 */
#include "engine/resources/tests/PoolTestSupport.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/resources/PoolKeys.h"

#include <map>

namespace
{
using namespace norvo;
using Ref = PoolHelpers::Reference;
using brindle::test::PoolFixture;
using brindle::test::TestFileHandler;

juce::MemoryBlock writeToMemory (PoolBase& pool, juce::Result* result = nullptr)
{
    juce::MemoryBlock block;
    // The raw stream is handed over to the provider and nothing here deletes it. It writes into
    // block, which is read only after the call.
    auto r = pool.getDataProvider().writePool (new juce::MemoryOutputStream (block, false));

    if (result != nullptr)
        *result = r;

    return block;
}

juce::int64 metadataSize (const juce::MemoryBlock& file)
{
    // The file begins with the little-endian size of its metadata: in a file of 28 bytes without
    // chunks it is 20. A block of fewer than eight bytes gives 0.
    return juce::MemoryInputStream (file, false).readInt64();
}

// Runs a command line tool; skips the test when it is not installed.
bool runTool (const juce::StringArray& command, juce::String& output)
{
    juce::ChildProcess process;

    // Error output is read together with normal output, so a failed check can print what the tool
    // complained about.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    // Reading goes on until the tool closes its output, so a long output cannot block it; only
    // then is the exit code waited for.
    output = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);
    return process.getExitCode() == 0;
}

// The skip returns from the function it stands in, so this goes straight into a test body, after
// the checks that need no tool. The tool must be a string literal, as it is joined to the path.
#define SKIP_WITHOUT(tool)                              \
    if (! juce::File ("/usr/bin/" tool).existsAsFile()) \
    GTEST_SKIP() << tool " is not installed"

class PoolFileTest : public PoolFixture
{
protected:
    PoolFileTest()
    {
        // This has to be set before the handler is made, or its collection would lack the pool
        // that textPool dereferences.
        host.expansionsEnabled = true;
        textHandler = std::make_unique<TestFileHandler> (host, root.getChildFile ("text-project"));
    }

    // A handler whose collection has the additional-data pool, as expansions are enabled.
    std::unique_ptr<TestFileHandler> textHandler;

    AdditionalDataPool& textPool() { return *textHandler->getPoolCollection()->getAdditionalDataPool(); }

    Ref addTextFile (const juce::String& name, int numCharacters)
    {
        const auto file = textHandler->getRootFolder().getChildFile (name);
        file.replaceWithText (juce::String::repeatedString ("t", numCharacters));
        const Ref ref (host, file.getFullPathName(), FileHandlerBase::AdditionalSourceCode);
        // The handle is dropped at once; the default mode has to keep the entry in the pool, or
        // the export would not contain it.
        EXPECT_TRUE (textPool().loadFromReference (ref));
        return ref;
    }
};

TEST_F (PoolFileTest, AnEmptyPoolWritesTwentyEightBytes)
{
    const auto file = writeToMemory (pools().getMidiFilePool());
    EXPECT_EQ (file.getSize(), 28u);

    auto& provider = pools().getMidiFilePool().getDataProvider();
    // Passing true makes the stream copy the bytes, so it does not depend on the block staying
    // alive.
    ASSERT_TRUE (provider.restorePool (new juce::MemoryInputStream (file, true)).wasOk());
    EXPECT_TRUE (provider.getMetadata().hasType (PoolKeys::PoolData));
    EXPECT_EQ (provider.getMetadata().getNumChildren(), 0);
    // 8 bytes of size field and 20 of metadata; chunks would start here.
    EXPECT_EQ (provider.getDataOffset(), 28);
    EXPECT_EQ (provider.createInputStream ("anything"), nullptr);
}

TEST_F (PoolFileTest, ChunksFollowEachOtherAndTheMetadataDecodesWithTheZstdTool)
{
    const auto a = addTextFile ("a.txt", 99); // 99 characters and the zero byte
    const auto b = addTextFile ("b.txt", 49);

    juce::Result result = juce::Result::ok();
    const auto file = writeToMemory (textPool(), &result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto n = metadataSize (file);
    // The chunks take 100 + 50 bytes, one more than the characters of each text, with no gap
    // between them.
    EXPECT_EQ ((juce::int64) file.getSize(), 8 + n + 150);

    // The export leaves its metadata in the provider, so no restore is needed to look at it.
    const auto tree = textPool().getDataProvider().getMetadata();
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ ((juce::int64) tree.getChild (0)[PoolKeys::ChunkStart], 0);
    // An end is exclusive and equals the next start: 0 to 100, then 100 to 150.
    EXPECT_EQ ((juce::int64) tree.getChild (0)[PoolKeys::ChunkEnd], 100);
    EXPECT_EQ ((juce::int64) tree.getChild (1)[PoolKeys::ChunkStart], 100);
    EXPECT_EQ ((juce::int64) tree.getChild (1)[PoolKeys::ChunkEnd], 150);
    EXPECT_EQ ((juce::int64) tree.getChild (1)[PoolKeys::HashCode], b.hashCode);
    EXPECT_EQ (tree.getChild (0)[PoolKeys::ID].toString(), a.reference);

    // Read back, a text ends at its zero byte.
    TestFileHandler reader (host, root.getChildFile ("reader"));
    auto& restored = *reader.getPoolCollection()->getAdditionalDataPool();
    ASSERT_TRUE (restored.getDataProvider().restorePool (new juce::MemoryInputStream (file, true)).wasOk());
    // The second entry is taken because its chunk does not start at 0, so an ignored offset would
    // show in the length of the text.
    auto text = restored.loadFromReference (b, PoolHelpers::FindOrLoadStrong);
    ASSERT_TRUE (text);
    EXPECT_EQ (text.getData()->getData(), juce::String::repeatedString ("t", 49));

    SKIP_WITHOUT ("zstd");
    const auto compressed = juce::File::createTempFile (".zst");
    const auto expanded = juce::File::createTempFile (".bin");
    // The size field is left out: the tool gets the n bytes of compressed metadata and no chunk.
    compressed.replaceWithData (static_cast<const char*> (file.getData()) + 8, (size_t) n);

    juce::String output;
    EXPECT_TRUE (runTool ({ "/usr/bin/zstd", "-d", "-q", "-f", compressed.getFullPathName(), "-o",
                            expanded.getFullPathName() },
                          output))
        << output;

    juce::MemoryBlock bytes;
    expanded.loadFileAsData (bytes);
    const auto decoded = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (decoded.isEquivalentTo (tree));
    compressed.deleteFile();
    expanded.deleteFile();
}

TEST_F (PoolFileTest, EmbeddedEntriesReadBackWithTheirDescriptions)
{
    const auto wav = handler.getSubDirectory (FileHandlerBase::Samples).getChildFile ("fx.wav");
    brindle::test::writeWav (wav, 3000, 48000.0, 2);
    const Ref fileRef (host, wav.getFullPathName(), FileHandlerBase::AudioFiles);

    auto& audio = pools().getAudioSampleBufferPool();
    // Loaded strongly because the returned handle goes away at once and the entry must still be
    // there for the export.
    ASSERT_TRUE (audio.loadFromReference (fileRef, PoolHelpers::FindOrLoadStrong));
    const auto file = writeToMemory (audio);

    // A fresh instance restores the file and serves the entry from it, even for the file reference.
    brindle::test::TestResourceHost otherHost;
    TestFileHandler other (otherHost, root.getChildFile ("other"));
    auto& restored = other.getPoolCollection()->getAudioSampleBufferPool();
    ASSERT_TRUE (restored.getDataProvider().restorePool (new juce::MemoryInputStream (file, true)).wasOk());

    auto entry = restored.loadFromReference (fileRef, PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE (entry);
    EXPECT_EQ (entry.getRef().mode, Ref::Embedded);
    EXPECT_EQ (entry.getRef().embeddingPool, &restored);
    EXPECT_EQ (entry.getData()->getNumChannels(), 2);
    EXPECT_EQ (entry.getData()->getNumSamples(), 3000);
    EXPECT_EQ ((double) entry.getAdditionalData()["SampleRate"], 48000.0);
    EXPECT_TRUE (entry.getAdditionalData().hasProperty ("ChunkStart"));
    // Of the metadata item, the chunk start stays in the description and the id is taken out.
    EXPECT_FALSE (entry.getAdditionalData().hasProperty ("ID"));
    EXPECT_EQ (restored.getNumLoadedFiles(), 1); // embedded entries are kept

    // Ids are exact.
    EXPECT_EQ (restored.getDataProvider().createInputStream (fileRef.reference.toUpperCase()), nullptr);

    SKIP_WITHOUT ("flac");
    const auto item = restored.getDataProvider().getMetadata().getChild (0);
    // Chunk offsets count from the end of the metadata, so the size field and the metadata are
    // added to get a place in the file.
    const auto start = 8 + metadataSize (file) + (juce::int64) item[PoolKeys::ChunkStart];
    const auto flacFile = juce::File::createTempFile (".flac");
    // The chunk is a complete FLAC file by itself, which the tool can test.
    flacFile.replaceWithData (static_cast<const char*> (file.getData()) + start,
                              (size_t) ((juce::int64) item[PoolKeys::ChunkEnd] - (juce::int64) item[PoolKeys::ChunkStart]));

    juce::String output;
    EXPECT_TRUE (runTool ({ "/usr/bin/flac", "-t", "-s", flacFile.getFullPathName() }, output)) << output;
    flacFile.deleteFile();
}

TEST_F (PoolFileTest, RestoreReportsBrokenFilesAndStartsClean)
{
    addTextFile ("a.txt", 10);
    auto good = writeToMemory (textPool());
    auto& provider = textPool().getDataProvider();

    ASSERT_TRUE (provider.restorePool (new juce::MemoryInputStream (good, true)).wasOk());
    ASSERT_TRUE (provider.restorePool (new juce::MemoryInputStream (good, true)).wasOk());
    EXPECT_EQ (provider.getEmbeddedHashCodes().size(), 1); // not doubled by the second restore

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* message;
    };

    // 20 bytes hold the whole size field but just 12 bytes of the metadata.
    juce::MemoryBlock truncated (good.getData(), 20);
    auto sizeThenJunk = [] (juce::int64 size) {
        juce::MemoryOutputStream out;
        out.writeInt64 (size);
        // The text has 12 characters and is written with a zero byte, so a size of 12 is covered
        // and the failure comes from expanding, not from the length.
        out.writeString ("twelve bytes");
        return out.getMemoryBlock();
    };

    const auto garbage = sizeThenJunk (12);
    const auto negative = sizeThenJunk (-3);

    const Case cases[] = { { "truncated", truncated, "truncated" },
                           { "shorter than its size field", juce::MemoryBlock ("abc", 3), "truncated" },
                           { "not zstd", garbage, "cannot be expanded" },
                           { "negative size", negative, "truncated" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a good restore, so anything the failed one leaves behind would
        // show in the checks below.
        ASSERT_TRUE (provider.restorePool (new juce::MemoryInputStream (good, true)).wasOk());
        const auto r = provider.restorePool (new juce::MemoryInputStream (c.bytes, true));
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (c.message)) << r.getErrorMessage();
        EXPECT_TRUE (provider.getEmbeddedHashCodes().isEmpty());
        EXPECT_FALSE (provider.getMetadata().isValid());
        EXPECT_EQ (textPool().getNumLoadedFiles(), 0);
    }
}

TEST_F (PoolFileTest, ExportRefusesEntriesItCannotEncodeAndReportsWriteErrors)
{
    // A sample map that is not XML leaves an invalid tree, which encodes to nothing.
    const auto broken = handler.getSubDirectory (FileHandlerBase::SampleMaps).getChildFile ("broken.xml");
    broken.replaceWithText ("not xml at all");
    auto& maps = pools().getSampleMapPool();
    auto entry = maps.loadFromReference (Ref (host, broken.getFullPathName(), FileHandlerBase::SampleMaps),
                                         PoolHelpers::FindOrLoadStrong);
    // Loading does succeed, with the description falling back to 0 samples and single files; the
    // error comes only at the export.
    ASSERT_TRUE (entry);
    EXPECT_EQ ((int) entry.getAdditionalData()["Samples"], 0);
    EXPECT_EQ (entry.getAdditionalData()["Sample Mode"].toString(), "Single files");

    juce::MemoryBlock out;
    const auto r = maps.getDataProvider().writePool (new juce::MemoryOutputStream (out, false));
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("broken.xml"));
    // The failure comes before the first byte is written.
    EXPECT_EQ (out.getSize(), 0u);

    // A full disk is reported instead of passing as success.
    addTextFile ("a.txt", 10);
    // On Linux this device reports a full disk on each write.
    const juce::File full ("/dev/full");

    if (full.exists())
    {
        const auto w = textPool().getDataProvider().writePool (new juce::FileOutputStream (full));
        EXPECT_TRUE (w.failed());
        EXPECT_TRUE (w.getErrorMessage().startsWith ("The pool file could not be written"));
    }
}

TEST_F (PoolFileTest, AThreadAskedToExitAbortsTheExport)
{
    addTextFile ("a.txt", 10);
    juce::MemoryBlock out;
    juce::Result result = juce::Result::ok();

    struct Writer : public juce::Thread
    {
        Writer (std::function<void()> f) : Thread ("pool writer"), job (std::move (f)) {}
        void run() override
        {
            // The job waits until the stop request is there, so the export finds it set from the
            // start and the outcome does not depend on timing.
            while (! threadShouldExit())
                wait (1);
            job();
        }
        std::function<void()> job;
    } writer ([&] { result = textPool().getDataProvider().writePool (new juce::MemoryOutputStream (out, false)); });

    writer.startThread();
    // This raises the exit flag and waits up to five seconds for the thread, so that result and
    // out are read after it has ended.
    writer.stopThread (5000);
    EXPECT_EQ (result.getErrorMessage(), "Aborted");
    EXPECT_EQ (out.getSize(), 0u);
}

TEST_F (PoolFileTest, TheFourResourceFilesRoundTrip)
{
    // This goes into the text handler's pool and not into the collection exported below.
    addTextFile ("unused.txt", 3);
    const auto wav = handler.getSubDirectory (FileHandlerBase::Samples).getChildFile ("a.wav");
    brindle::test::writeWav (wav, 100);
    ASSERT_TRUE (pools().getAudioSampleBufferPool().loadFromReference (
        Ref (host, wav.getFullPathName(), FileHandlerBase::AudioFiles), PoolHelpers::FindOrLoadStrong));

    const auto folder = root.getChildFile ("resources");
    ASSERT_TRUE (pools().writeResourceFiles (folder).wasOk());
    EXPECT_TRUE (folder.getChildFile ("AudioResources.dat").existsAsFile());
    // No image was loaded, so this is an empty pool of 28 bytes.
    EXPECT_EQ (folder.getChildFile ("ImageResources.dat").getSize(), 28);

    brindle::test::TestResourceHost otherHost;
    TestFileHandler other (otherHost, root.getChildFile ("other"));
    // For a missing file the lambda below gives null. That is not the error reported: the message
    // names the broken sample map file.
    folder.getChildFile ("MidiFilesResources.dat").deleteFile();
    folder.getChildFile ("SampleMapResources.dat").replaceWithText ("broken");

    const auto r = other.getPoolCollection()->restoreFromResourceFiles (
        [&] (const juce::String& name) -> std::unique_ptr<juce::InputStream> {
            const auto f = folder.getChildFile (name);
            return f.existsAsFile() ? f.createInputStream() : nullptr;
        });

    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().startsWith ("SampleMapResources.dat"));
    // A broken file does not keep the audio pool from being restored.
    EXPECT_EQ (other.getPoolCollection()->getAudioSampleBufferPool().getDataProvider().getEmbeddedHashCodes().size(), 1);
}

// An export that fails on one pool leaves the resource files of the export before it as they
// were, all four of them, and no half-written file beside them.
TEST_F (PoolFileTest, AFailedExportLeavesThePreviousResourceFiles)
{
    const auto wav = handler.getSubDirectory (FileHandlerBase::Samples).getChildFile ("a.wav");
    brindle::test::writeWav (wav, 100);
    auto& audio = pools().getAudioSampleBufferPool();
    ASSERT_TRUE (audio.loadFromReference (Ref (host, wav.getFullPathName(), FileHandlerBase::AudioFiles), PoolHelpers::FindOrLoadStrong));

    const auto folder = root.getChildFile ("resources");
    ASSERT_TRUE (pools().writeResourceFiles (folder).wasOk());

    // Full contents by file name, to compare byte for byte after the failed export.
    std::map<juce::String, juce::MemoryBlock> before;

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        f.loadFileAsData (before[f.getFileName()]);

    ASSERT_EQ (before.size(), 4u);

    // A second sound changes the audio file; a sample map that is not XML cannot be encoded.
    const auto second = handler.getSubDirectory (FileHandlerBase::Samples).getChildFile ("b.wav");
    brindle::test::writeWav (second, 200);
    ASSERT_TRUE (audio.loadFromReference (Ref (host, second.getFullPathName(), FileHandlerBase::AudioFiles), PoolHelpers::FindOrLoadStrong));
    const auto broken = handler.getSubDirectory (FileHandlerBase::SampleMaps).getChildFile ("broken.xml");
    broken.replaceWithText ("not xml at all");
    auto map = pools().getSampleMapPool().loadFromReference (Ref (host, broken.getFullPathName(), FileHandlerBase::SampleMaps),
                                                             PoolHelpers::FindOrLoadStrong);
    ASSERT_TRUE (map);

    const auto r = pools().writeResourceFiles (folder);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("broken.xml")) << r.getErrorMessage();

    juce::StringArray names;

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        names.add (f.getFileName());
        juce::MemoryBlock now;
        f.loadFileAsData (now);
        // The count comes first: the index operator alone would add an empty block for a name that
        // was not there before.
        EXPECT_TRUE (before.count (f.getFileName()) == 1 && before[f.getFileName()] == now) << f.getFileName();
    }

    names.sort (false);
    // The exact list shows that no temporary file is left; sorting makes it independent of the
    // order in which the folder is read.
    EXPECT_EQ (names.joinIntoString (","), "AudioResources.dat,ImageResources.dat,MidiFilesResources.dat,SampleMapResources.dat");
}

} // namespace
