/*
 * Checks the zstd wrapper by round trips through memory, strings, value trees and files, by broken
 * frames with their exact error texts, and by exchanging frames with the command-line tool. The
 * dictionary is chosen by a provider type, so the fixture trains two dictionaries once and stores
 * them in static members that the provider types hand out. These must be filled before a
 * compressor for that provider is used. Files live in a scratch folder made for each test and
 * removed after it.
 */
#include "codec/zstd/DictionaryProviders.h"
#include "codec/zstd/ZCompressor.h"
#include "tests/support/BoundedCall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <zdict.h>

#include <thread>

namespace
{

using zstd::DefaultCompressor;

// Preset-like texts with enough shared structure for a dictionary to pay off.
juce::String makeSampleText (juce::Random& random, int index)
{
    // The index appears only in the chain's ID; the other values come from the generator. Drawing
    // from just 40 parameter names makes long stretches repeat between texts.
    juce::String text;
    text << "<Processor Type=\"SynthChain\" ID=\"Chain" << index << "\" Bypassed=\"0\" Gain=\""
         << random.nextFloat() << "\">\n";

    for (int i = 0; i < 6; ++i)
        text << "  <Parameter id=\"Param" << random.nextInt (40) << "\" value=\"" << random.nextInt (1000)
             << "\" min=\"0\" max=\"1\" stepSize=\"0.01\"/>\n";

    return text << "</Processor>\n";
}

// ZDICT wants the samples back to back in one buffer, with a list of their sizes in the same
// order. The salt spreads the chain numbers: 1 gives 0 to 399, 3 gives 0, 3, 6 up to 1197.
juce::MemoryBlock trainDictionary (juce::Random& random, int salt)
{
    juce::MemoryBlock samples;
    std::vector<size_t> sizes;

    for (int i = 0; i < 400; ++i)
    {
        const auto text = makeSampleText (random, i * salt).toStdString();
        samples.append (text.data(), text.size());
        sizes.push_back (text.size());
    }

    // 4096 bytes is the capacity offered to the trainer, which returns the size it really used;
    // the block is cut to that size afterwards.
    juce::MemoryBlock dictionary (4096);
    const auto size = ZDICT_trainFromBuffer (dictionary.getData(), dictionary.getSize(), samples.getData(),
                                             sizes.data(), static_cast<unsigned> (sizes.size()));
    EXPECT_FALSE (ZDICT_isError (size)) << ZDICT_getErrorName (size);
    dictionary.setSize (size);
    return dictionary;
}

// The index has no role but to make distinct types, each with its own static bytes, since a
// compressor takes its dictionary from a type and not from an object.
template <int Index>
struct TestDictionaryProvider
{
    static inline juce::MemoryBlock bytes;
    static juce::MemoryBlock getDictionary() { return bytes; }
};

using FirstDictionary = TestDictionaryProvider<0>;
using SecondDictionary = TestDictionaryProvider<1>;

// Base of the tests below. Googletest builds a new instance for each test, while the trained
// dictionaries are static and shared by them all.
class ZCompressorTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite. Both trainings draw from the same generator,
    // so the second one sees different values as well as different chain numbers.
    static void SetUpTestSuite()
    {
        juce::Random random (17);
        FirstDictionary::bytes = trainDictionary (random, 1);
        SecondDictionary::bytes = trainDictionary (random, 3);
    }

    // Returns the exit code, or -1 if the program can't be started.
    static int run (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;

        if (! process.start (arguments, juce::ChildProcess::wantStdErr))
            return -1;

        // The output is drained before the wait, because a child that fills its pipe would block
        // and never exit. The 30-second limit therefore starts only once the output has ended.
        process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);
        return static_cast<int> (process.getExitCode());
    }

    // Serves only to pick an unused path, which the folder then takes over. It must be declared
    // before folder, whose initialiser reads it.
    juce::TemporaryFile scratch { ".tmp" };
    juce::File folder = scratch.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    // Runs before the members are destroyed. The temporary file's destructor deletes the same
    // path, and that would fail on a folder that still has content.
    void TearDown() override { folder.deleteRecursively(); }
};

TEST_F (ZCompressorTest, ShortTextRoundTripsThroughEveryForm)
{
    DefaultCompressor compressor;
    juce::MemoryBlock frame;

    ASSERT_TRUE (compressor.compress (juce::String ("abc"), frame).wasOk());
    juce::String text;
    ASSERT_TRUE (compressor.expand (frame, text).wasOk());
    EXPECT_EQ (text, "abc");

    // The frame's content is the UTF-8 text with its zero terminator.
    juce::MemoryBlock content;
    ASSERT_TRUE (compressor.expand (frame, content).wasOk());
    // The length of 4 takes in the literal's own terminator.
    EXPECT_EQ (content, juce::MemoryBlock ("abc", 4));

    juce::ValueTree tree ("Root");
    tree.setProperty ("name", "abc", nullptr);
    tree.appendChild (juce::ValueTree ("Child"), nullptr);
    ASSERT_TRUE (compressor.compress (tree, frame).wasOk());
    juce::ValueTree restored;
    ASSERT_TRUE (compressor.expand (frame, restored).wasOk());
    EXPECT_TRUE (restored.isEquivalentTo (tree));

    const auto frameFile = folder.getChildFile ("tree.zst");
    // The folder "sub" doesn't exist yet, so expanding to a file has to create the parent folders
    // too.
    const auto target = folder.getChildFile ("sub/restored.txt");
    ASSERT_TRUE (compressor.compress (juce::String ("abc"), frameFile).wasOk());
    ASSERT_TRUE (compressor.expand (frameFile, target).wasOk());
    // Three letters plus the terminator: a string expanded to a file keeps its zero byte.
    EXPECT_EQ (target.getSize(), 4);

    juce::MemoryBlock block ("abcabcabcabc", 12);
    ASSERT_TRUE (compressor.compressInplace (block).wasOk());
    ASSERT_TRUE (compressor.expandInplace (block).wasOk());
    EXPECT_EQ (block, juce::MemoryBlock ("abcabcabcabc", 12));
}

// zstd can't shrink random bytes, so the frame is the input plus headers. An output buffer of just
// the input's size would be too small, and the in-place form has to grow its block.
TEST_F (ZCompressorTest, IncompressibleDataFitsTheOutputRoom)
{
    juce::Random random (3);
    juce::MemoryBlock noise (100000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    DefaultCompressor compressor;
    juce::MemoryBlock frame;
    ASSERT_TRUE (compressor.compress (noise, frame).wasOk());
    EXPECT_GT (frame.getSize(), noise.getSize());

    juce::MemoryBlock restored;
    ASSERT_TRUE (compressor.expand (frame, restored).wasOk());
    EXPECT_EQ (restored, noise);

    auto inplace = noise;
    ASSERT_TRUE (compressor.compressInplace (inplace).wasOk());
    ASSERT_TRUE (compressor.expandInplace (inplace).wasOk());
    EXPECT_EQ (inplace, noise);
}

TEST_F (ZCompressorTest, EmptyContentAndBrokenFramesGiveTheirTexts)
{
    DefaultCompressor compressor;
    juce::MemoryBlock frame;
    // Empty input still makes a real frame, with a known content size of 0 that must not be
    // confused with an unreadable size.
    ASSERT_TRUE (compressor.compress (juce::MemoryBlock(), frame).wasOk());
    EXPECT_EQ (zstd::getContentSize (frame.getData(), frame.getSize()), 0u);

    // Starts with one byte, to show that an empty result replaces the old content.
    juce::MemoryBlock block ("x", 1);
    ASSERT_TRUE (compressor.expand (frame, block).wasOk());
    EXPECT_EQ (block.getSize(), 0u);

    // The frame itself expands, but zero bytes hold no tree. The call fails and the target ends up
    // invalid instead of keeping "Old".
    juce::ValueTree tree ("Old");
    EXPECT_EQ (compressor.expand (frame, tree).getErrorMessage(), "Creation from memory failed");
    EXPECT_FALSE (tree.isValid());

    // Zero bytes lack even the terminator that ends a text, so they are refused as a string as
    // well.
    juce::String text;
    EXPECT_EQ (compressor.expand (frame, text).getErrorMessage(), "Creation from memory failed");

    // Expanding empty content to a file succeeds and removes the file that was there, so callers
    // can't count on the target existing after an ok result.
    const auto file = folder.getChildFile ("existing.txt");
    ASSERT_TRUE (file.replaceWithText ("old"));
    ASSERT_TRUE (compressor.expand (frame, file).wasOk());
    EXPECT_FALSE (file.exists());

    // No bytes at all, the zstd magic number cut after two of its four bytes, and plain text share
    // one message, because none of them gets as far as a content size.
    const struct
    {
        juce::MemoryBlock source;
        const char* message;
    } cases[] = {
        { juce::MemoryBlock(), "Can't resolve content size" },
        { juce::MemoryBlock ("\x28\xb5", 2), "Can't resolve content size" },
        { juce::MemoryBlock ("not a frame at all", 18), "Can't resolve content size" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (compressor.expand (c.source, block).getErrorMessage(), c.message);

    EXPECT_EQ (compressor.expand (folder.getChildFile ("missing"), block).getErrorMessage(),
               "Can't resolve content size");

    // A pipe reads as no file: opened, it would wait for a writer for ever.
    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (brindle::test::callWithin (std::chrono::seconds (20), [&] { return compressor.expand (pipe, block).getErrorMessage(); }),
               "Can't resolve content size");

    // A frame whose header claims a terabyte for three raw bytes.
    const unsigned char hugeClaim[] = { 0x28, 0xb5, 0x2f, 0xfd, 0xe0, 0, 0, 0, 0, 0, 1, 0, 0, 0x19, 0, 0, 'a', 'b', 'c' };
    // A size that can be read is not enough: an absurd claim is refused with the same text as an
    // unreadable one.
    EXPECT_EQ (compressor.expand (juce::MemoryBlock (hugeClaim, sizeof (hugeClaim)), block).getErrorMessage(),
               "Can't resolve content size");

    ASSERT_TRUE (compressor.compress (juce::String ("abc"), frame).wasOk());
    // Extra bytes after a complete frame make the whole input invalid. The copy taken before the
    // in-place call shows that a failed expansion leaves the caller's block as it was.
    auto withTrailer = frame;
    withTrailer.append ("junk", 4);
    auto unchanged = withTrailer;
    EXPECT_TRUE (compressor.expand (withTrailer, block).failed());
    EXPECT_TRUE (compressor.expandInplace (withTrailer).failed());
    EXPECT_EQ (withTrailer, unchanged);
}

TEST_F (ZCompressorTest, WorkBufferReuseReturnsOnlyTheLatestContent)
{
    DefaultCompressor compressor;
    juce::MemoryBlock large, small;
    // 50000 characters go through the compressor before five do. If the length of the earlier
    // content survived in a reused buffer, the second result would carry a tail of the long text.
    ASSERT_TRUE (compressor.compress (juce::String::repeatedString ("long text ", 5000), large).wasOk());
    ASSERT_TRUE (compressor.compress (juce::String ("short"), small).wasOk());

    juce::String text;
    ASSERT_TRUE (compressor.expand (large, text).wasOk());
    ASSERT_TRUE (compressor.expand (small, text).wasOk());
    EXPECT_EQ (text, "short");
}

TEST_F (ZCompressorTest, DictionaryFramesNeedTheirOwnDictionary)
{
    juce::Random random (99);
    // Built like the training samples, so the dictionary holds much of its wording and the size
    // comparison below can succeed.
    const auto text = makeSampleText (random, 5);

    zstd::ZCompressor<FirstDictionary> first;
    juce::MemoryBlock withDictionary, without;
    ASSERT_TRUE (first.compress (text, withDictionary).wasOk());
    ASSERT_TRUE (DefaultCompressor().compress (text, without).wasOk());
    EXPECT_LT (withDictionary.getSize(), without.getSize());

    juce::String restored;
    ASSERT_TRUE (first.expand (withDictionary, restored).wasOk());
    EXPECT_EQ (restored, text);

    // A frame made with a trained dictionary records that dictionary's ID. Both another dictionary
    // and none at all are therefore reported as a mismatch instead of giving wrong content.
    zstd::ZCompressor<SecondDictionary> second;
    EXPECT_EQ (second.expand (withDictionary, restored).getErrorMessage(), "Dictionary mismatch");
    EXPECT_EQ (DefaultCompressor().expand (withDictionary, restored).getErrorMessage(), "Dictionary mismatch");
}

TEST_F (ZCompressorTest, FramesInterchangeWithTheCommandLineTool)
{
    if (! juce::File ("/usr/bin/zstd").existsAsFile())
        GTEST_SKIP() << "the zstd command-line tool is not installed";

    juce::Random random (5);
    const auto samples = folder.getChildFile ("samples");
    ASSERT_TRUE (samples.createDirectory());
    juce::StringArray trainArguments { "/usr/bin/zstd", "-q", "--train" };

    // Each sample is a file of its own, since the tool takes every input file as one training
    // sample.
    for (int i = 0; i < 300; ++i)
    {
        const auto file = samples.getChildFile ("s" + juce::String (i) + ".xml");
        ASSERT_TRUE (file.replaceWithText (makeSampleText (random, i)));
        trainArguments.add (file.getFullPathName());
    }

    const auto dictionaryFile = folder.getChildFile ("dictionary");
    trainArguments.addArray ({ "--maxdict=4096", "-o", dictionaryFile.getFullPathName() });
    ASSERT_EQ (run (trainArguments), 0);
    // Index 2 keeps the tool's dictionary apart from the two that the suite trained. It has to be
    // loaded before the compressor for this provider is made further down.
    ASSERT_TRUE (dictionaryFile.loadFileAsData (TestDictionaryProvider<2>::bytes));

    const auto original = folder.getChildFile ("original.xml");
    // Chain number 1000 lies outside the 0 to 299 used for training, so the text is new to the
    // dictionary but has the same structure.
    ASSERT_TRUE (original.replaceWithText (makeSampleText (random, 1000)));
    juce::MemoryBlock originalBytes;
    ASSERT_TRUE (original.loadFileAsData (originalBytes));

    // Theirs into ours, with and without the dictionary.
    const auto plainFrame = folder.getChildFile ("plain.zst");
    const auto dictionaryFrame = folder.getChildFile ("dictionary.zst");
    ASSERT_EQ (run ({ "/usr/bin/zstd", "-q", "-f", original.getFullPathName(), "-o", plainFrame.getFullPathName() }),
               0);
    ASSERT_EQ (run ({ "/usr/bin/zstd", "-q", "-f", "-D", dictionaryFile.getFullPathName(), original.getFullPathName(),
                      "-o", dictionaryFrame.getFullPathName() }),
               0);

    // Expanded to raw bytes and not to a string, because the tool compresses the file as it is,
    // without a zero terminator.
    juce::MemoryBlock restored;
    ASSERT_TRUE (DefaultCompressor().expand (plainFrame, restored).wasOk());
    EXPECT_EQ (restored, originalBytes);

    zstd::ZCompressor<TestDictionaryProvider<2>> withDictionary;
    ASSERT_TRUE (withDictionary.expand (dictionaryFrame, restored).wasOk());
    EXPECT_EQ (restored, originalBytes);
    EXPECT_EQ (zstd::ZCompressor<FirstDictionary>().expand (dictionaryFrame, restored).getErrorMessage(),
               "Dictionary mismatch");

    // Ours into theirs.
    const auto ourPlain = folder.getChildFile ("ours.zst");
    const auto ourDictionary = folder.getChildFile ("oursdict.zst");
    // Compressing from a file must add no terminator either, or the decoded files would be a byte
    // longer than the original.
    ASSERT_TRUE (DefaultCompressor().compress (original, ourPlain).wasOk());
    ASSERT_TRUE (withDictionary.compress (original, ourDictionary).wasOk());

    const auto decodedPlain = folder.getChildFile ("decoded1.xml");
    const auto decodedDictionary = folder.getChildFile ("decoded2.xml");
    ASSERT_EQ (run ({ "/usr/bin/zstd", "-q", "-d", "-f", ourPlain.getFullPathName(), "-o",
                      decodedPlain.getFullPathName() }),
               0);
    // The tool needs the same dictionary through -D to decode, which also shows that our frame
    // names the dictionary in a way the tool accepts.
    ASSERT_EQ (run ({ "/usr/bin/zstd", "-q", "-d", "-f", "-D", dictionaryFile.getFullPathName(),
                      ourDictionary.getFullPathName(), "-o", decodedDictionary.getFullPathName() }),
               0);
    EXPECT_TRUE (decodedPlain.hasIdenticalContentTo (original));
    EXPECT_TRUE (decodedDictionary.hasIdenticalContentTo (original));
}

TEST_F (ZCompressorTest, SharedCompressorServesManyThreads)
{
    using Shared = zstd::SharedZCompressor<FirstDictionary>;
    // Six threads make 40 round trips each, 240 in all, through one shared instance. Every thread
    // is joined before the counter is read and goes out of scope, since the lambdas hold a
    // reference to it.
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };

    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([t, &failures] {
            juce::Random random (t);

            for (int i = 0; i < 40; ++i)
            {
                // Thread t uses chain numbers t * 100 to t * 100 + 39, so thread 2 has 200 to 239.
                // The ranges never meet, and content mixed up between threads can't pass as equal.
                const auto text = makeSampleText (random, t * 100 + i);
                juce::MemoryBlock frame;
                juce::String restored;
                // Compressing and expanding are two separate calls, so other threads may use the
                // compressor in between. The frame and the text therefore live in locals of the
                // thread.
                const auto ok = Shared::getInstance().call ([&] (auto& compressor) {
                    return compressor.compress (text, frame).wasOk();
                });
                const auto back = Shared::getInstance().call ([&] (auto& compressor) {
                    return compressor.expand (frame, restored).wasOk();
                });

                if (! ok || ! back || restored != text)
                    ++failures;
            }
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
}

TEST_F (ZCompressorTest, EmbeddedProvidersRoundTrip)
{
    // Takes its dictionary from a ready-made provider instead of one trained by the fixture. Only
    // the round trip is checked, not any gain in size.
    zstd::ZCompressor<norvo::SampleMapDictionaryProvider> compressor;
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Strings", nullptr);
    juce::MemoryBlock frame;
    ASSERT_TRUE (compressor.compress (map, frame).wasOk());
    juce::ValueTree restored;
    ASSERT_TRUE (compressor.expand (frame, restored).wasOk());
    EXPECT_TRUE (restored.isEquivalentTo (map));
}

TEST_F (ZCompressorTest, SelfTestPasses)
{
    juce::UnitTestRunner runner;
    // Failures are then counted in the results and reported through googletest, instead of
    // stopping in a JUCE assertion.
    runner.setAssertOnFailure (false);
    juce::Array<juce::UnitTest*> selfTests;

    // JUCE unit tests register themselves when constructed, so the wanted ones are picked by name
    // from the global list.
    for (auto* test : juce::UnitTest::getAllTests())
        if (test->getName() == "Zstd Unit Tests")
            selfTests.add (test);

    runner.runTests (selfTests);

    // Without this flag the test would pass when no unit test of that name is linked in, because
    // the loop would have nothing to check.
    bool found = false;

    for (int i = 0; i < runner.getNumResults(); ++i)
        if (const auto* result = runner.getResult (i); result->unitTestName == "Zstd Unit Tests")
        {
            found = true;
            EXPECT_EQ (result->failures, 0) << result->messages.joinIntoString ("\n");
        }

    EXPECT_TRUE (found);
}

} // namespace
