/*
 * Feeds the value tree path of the compressor with serialised trees that claim far more than they
 * hold, and with randomly mutated frames and trees. compressBytes wraps hostile tree bytes in a
 * sound frame, so that they get past decompression and reach the tree reader. In both tests a
 * failed expansion must leave the target tree invalid.
 */
#include "codec/zstd/ZCompressor.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace
{
using zstd::DefaultCompressor;

juce::MemoryBlock compressBytes (const juce::MemoryBlock& bytes)
{
    DefaultCompressor compressor;
    juce::MemoryBlock frame;
    EXPECT_TRUE (compressor.compress (bytes, frame).wasOk());
    return frame;
}

// The plain serialised form, which lets a test damage the tree before it is compressed.
juce::MemoryBlock treeBytes (const juce::ValueTree& v)
{
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST (ZstdTree, TreesThatAskForTooMuchAreRefusedAtOnce)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    // "T\0", no properties, then a child count of 2^31 - 1 (a 45-byte frame once compressed).
    const juce::uint8 manyChildren[] = { 'T', 0, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f };
    const juce::uint8 manyProperties[] = { 'T', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 'a', 0, 0x01, 9 };
    const juce::uint8 malformedText[] = { 'T', 0, 0x01, 1, 'a', 0, 0x01, 3, 5, 'A', 0xff, 0x00, 0x00 };

    // A chain of 100,000 trees, each the only child of the one before.
    juce::MemoryOutputStream deep;
    // The length is given because the literal contains zero bytes. The chain comes to 500,000
    // bytes, and a reader that recursed without a limit would use a stack frame for each level.
    for (int i = 0; i < 100000; ++i)
        deep.write ("T\0\0\x01\x01", 5);

    const Case cases[] = {
        { "2^31 children", juce::MemoryBlock (manyChildren, sizeof (manyChildren)) },
        { "2^31 properties", juce::MemoryBlock (manyProperties, sizeof (manyProperties)) },
        { "a text with the bytes 41 FF", juce::MemoryBlock (malformedText, sizeof (malformedText)) },
        { "100,000 levels", deep.getMemoryBlock() },
    };

    for (const auto& c : cases)
    {
        // Starts out valid, so the last check proves that a failed expansion clears the target and
        // doesn't merely leave it alone.
        juce::ValueTree tree ("Old");
        const auto result = DefaultCompressor().expand (compressBytes (c.bytes), tree);
        // This text belongs to the tree stage; a broken frame would report an unresolved content
        // size instead.
        EXPECT_EQ (result.getErrorMessage(), "Creation from memory failed") << c.what;
        EXPECT_FALSE (tree.isValid()) << c.what;
    }
}

TEST (ZstdTree, MutatedFramesAndTreesExpandOrFailCleanly)
{
    // Text and 64-bit integer properties on several children give the mutations different value
    // types and counts to hit.
    juce::ValueTree tree ("PoolData");
    for (int i = 0; i < 4; ++i)
        tree.appendChild (juce::ValueTree ("Item").setProperty ("ID", "item" + juce::String (i), nullptr).setProperty ("ChunkStart", (juce::int64) i * 100, nullptr), nullptr);

    const auto plain = treeBytes (tree);
    const auto frame = compressBytes (plain);
    brindle::test::Mutator mutator (10);

    for (int i = brindle::test::fuzzIterations (3000); --i >= 0;)
    {
        // Damaged frames test the wrapper, damaged trees inside sound frames the tree reader.
        const auto input = i % 2 == 0 ? mutator.mutate (frame) : compressBytes (mutator.mutate (plain));
        juce::ValueTree result;
        const auto r = DefaultCompressor().expand (input, result);
        // A mutation may still leave a readable tree, so success is allowed. The result and the
        // tree must agree: ok exactly when the tree is valid.
        EXPECT_TRUE (r.wasOk() == result.isValid()) << r.getErrorMessage();
    }
}
