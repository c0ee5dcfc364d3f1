/*
 * Sends random value trees, text and files through one compressor and back, and expects the result
 * to equal the input. Two helpers build the data from the generator that runTest hands them, so
 * its seed fixes the whole sequence of draws. The last test calls the byte conversion alone, which
 * tells a conversion failure apart from a compression failure.
 */
#include "codec/zstd/ZStdUnitTests.h"

#include "codec/zstd/ZCompressor.h"

namespace zstd
{

namespace
{
// Depth counts the levels allowed below this node, and the recursion stops at 0. With depth 3 and
// at most three children a node, a tree has at most 1 + 3 + 9 + 27 = 40 nodes.
juce::ValueTree createRandomTree (juce::Random& random, int depth)
{
    juce::ValueTree tree ("Node" + juce::String (random.nextInt (10)));

    // The bound is drawn again before each pass, so the loop can end early; index 4 never passes,
    // which leaves at most four properties.
    for (int i = 0; i < random.nextInt (5); ++i)
        tree.setProperty ("p" + juce::String (i), random.nextInt(), nullptr);

    if (depth > 0)
        for (int i = 0; i < random.nextInt (4); ++i)
            tree.appendChild (createRandomTree (random, depth - 1), nullptr);

    return tree;
}

juce::String createRandomText (juce::Random& random)
{
    juce::String text;

    // Only the letters a to z, so replaceWithText finds no line ending to rewrite in the file
    // test.
    for (int i = 0; i < 2048; ++i)
        text << juce::String::charToString (static_cast<juce::juce_wchar> ('a' + random.nextInt (26)));

    return text;
}
} // namespace

ZStdUnitTests::ZStdUnitTests() : juce::UnitTest ("Zstd Unit Tests", {}) {}

void ZStdUnitTests::runTest()
{
    auto random = getRandom();
    DefaultCompressor compressor;

    beginTest ("Testing buffered compression");
    {
        const auto tree = createRandomTree (random, 3);
        juce::MemoryBlock frame;
        juce::ValueTree restored;
        expect (compressor.compress (tree, frame).wasOk(), "Compression failed");
        expect (compressor.expand (frame, restored).wasOk(), "Decompression failed");
        expect (restored.isEquivalentTo (tree));

        juce::MemoryOutputStream plain, gzipped;
        tree.writeToStream (plain);
        {
            // The inner scope destroys the gzip stream, which flushes its last data, before the
            // size is read.
            juce::GZIPCompressorOutputStream gzip (gzipped);
            tree.writeToStream (gzip);
        }
        logMessage ("Uncompressed size: " + juce::String (plain.getDataSize()) + " bytes");
        logMessage ("Gzip size: " + juce::String (gzipped.getDataSize()) + " bytes");

        const auto text = createRandomText (random);
        juce::String restoredText;
        expect (compressor.compress (text, frame).wasOk(), "Compression failed");
        expect (compressor.expand (frame, restoredText).wasOk(), "Decompression failed");
        expectEquals (restoredText, text);
    }

    beginTest ("Testing direct compression");
    {
        juce::TemporaryFile source, frameFile, target;
        const auto text = createRandomText (random);
        expect (source.getFile().replaceWithText (text));
        expect (compressor.compress (source.getFile(), frameFile.getFile()).wasOk(), "Compression failed");
        expect (compressor.expand (frameFile.getFile(), target.getFile()).wasOk(), "Decompression failed");
        expectEquals (target.getFile().loadFileAsString(), text);
    }

    beginTest ("Testing conversion without compression");
    {
        const auto tree = createRandomTree (random, 2);
        juce::MemoryBlock bytes;
        juce::ValueTree restored;

        try
        {
            ByteForm::toBytes (tree, bytes);
            ByteForm::fromBytes (bytes.getData(), bytes.getSize(), restored);
        }
        catch (const juce::String& message)
        {
            expect (false, "Conversion failed: " + message);
        }

        expect (restored.isEquivalentTo (tree), "Deconversion failed");
    }
}

} // namespace zstd
