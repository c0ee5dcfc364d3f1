/*
 * Feeds ValueTreeReader bytes from JUCE's own tree writer, and bytes made by hand that the writer
 * would not produce. Sound data must come back as an equal tree, while cut, oversized or too
 * deeply nested data must give an invalid tree and an error text. The limits are tested from both
 * sides, at the last value accepted and the first one refused. The helpers build trees and
 * serialise them, so expected sizes come from the writer and not from fixed numbers.
 */
#include "base/ValueTreeReader.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// Mixes value kinds, nested arrays and child trees, so that one round trip passes through many
// branches of the reader. The text has 4 characters in 6 bytes, and the blob has a zero byte in
// its middle, so a length counted in characters or a stop at zero would lose data.
juce::ValueTree makeSampleTree()
{
    juce::ValueTree root ("Processor");
    root.setProperty ("Type", "LFO", nullptr);
    root.setProperty ("Count", 42, nullptr);
    root.setProperty ("Big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("Negative", -1234567, nullptr);
    root.setProperty ("Ratio", 0.125, nullptr);
    root.setProperty ("On", true, nullptr);
    root.setProperty ("Off", false, nullptr);
    root.setProperty ("Text", juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f")), nullptr);
    root.setProperty ("List", juce::Array<juce::var> ({ 1, "two", juce::Array<juce::var> ({ 3.0 }) }), nullptr);
    root.setProperty ("Blob", juce::var (juce::MemoryBlock ("\x01\x02\x00\x03", 4)), nullptr);
    root.setProperty ("Nothing", juce::var::undefined(), nullptr);

    juce::ValueTree child ("ChildProcessors");
    child.appendChild (juce::ValueTree ("Processor").setProperty ("ID", "Inner", nullptr), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("EditorStates"), nullptr);
    return root;
}

juce::MemoryBlock write (const juce::ValueTree& v)
{
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST (ValueTreeReader, ReadsWhatTheTreeWriterWrites)
{
    const auto original = makeSampleTree();
    const auto data = write (original);
    juce::String error;

    const auto read = ValueTreeReader::read (data.getData(), data.getSize(), error);

    ASSERT_TRUE (read.isValid()) << error;
    EXPECT_TRUE (read.isEquivalentTo (original)) << read.toXmlString();
    // Reads the value as 64 bits, as 1 << 40 is past the range of an int and a narrowed value
    // would differ.
    EXPECT_EQ ((juce::int64) read["Big"], (juce::int64) 1 << 40);
}

TEST (ValueTreeReader, TruncatedDataFailsAtEveryLength)
{
    const auto data = write (makeSampleTree());

    // The buffer stays whole and only the length passed shrinks, so a reader that ran past the
    // given length would find valid bytes and wrongly succeed. Length 0 is included and the full
    // length is left out.
    for (size_t length = 0; length < data.getSize(); ++length)
    {
        juce::String error;
        EXPECT_FALSE (ValueTreeReader::read (data.getData(), length, error).isValid()) << length;
        EXPECT_TRUE (error.isNotEmpty());
    }
}

TEST (ValueTreeReader, HugeCountsAndLengthsAreRefusedWithoutAllocating)
{
    struct Case
    {
        const char* what;
        // Each vector is exactly as long as its data, so the size passed to the reader ends where
        // the bytes end.
        std::vector<juce::uint8> bytes;
    };

    // "T\0", then the property count, a property "a\0" and its value.
    const Case cases[] = {
        { "property count", { 'T', 0, 0x04, 0xff, 0xff, 0xff, 0x7f } },
        { "child count", { 'T', 0, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f } },
        { "binary length", { 'T', 0, 0x01, 1, 'a', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 8 } },
        { "array count", { 'T', 0, 0x01, 1, 'a', 0, 0x01, 6, 7, 0x04, 0xff, 0xff, 0xff, 0x7f } },
        { "number width", { 'T', 0, 0x05, 1, 1, 1, 1, 1 } },
        { "unterminated type", { 'T', 'T' } },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE (ValueTreeReader::read (c.bytes.data(), c.bytes.size(), error).isValid()) << c.what;
        EXPECT_TRUE (error.isNotEmpty()) << c.what;
    }
}

TEST (ValueTreeReader, DeepNestingIsRefused)
{
    juce::MemoryOutputStream out;

    // Each level is written as a type, no properties and one child. The innermost child promised
    // is never written, so the expected message shows that the depth check stops the read before
    // it reaches the end of the data.
    for (int i = 0; i < 2000; ++i)
    {
        out.writeString ("T");
        out.writeCompressedInt (0);
        out.writeCompressedInt (1);
    }

    juce::String error;
    EXPECT_FALSE (ValueTreeReader::read (out.getData(), out.getDataSize(), error).isValid());
    EXPECT_EQ (error, "the tree nests deeper than 512 levels");
}

// A root with as many levels below it as the bound is read whole, the same through arrays in a
// property; one level more, or a count or size one past its limit, is refused with its reason.
TEST (ValueTreeReader, ReadsUpToEachBoundAndRefusesOnePast)
{
    const auto nestedTrees = [] (int levelsBelowRoot) {
        juce::ValueTree root ("T");

        // inner shares its node with root, so each append lengthens the chain below root. A count
        // of 0 leaves the root alone, and 2 gives a child and a grandchild.
        for (auto inner = root; --levelsBelowRoot >= 0;)
        {
            juce::ValueTree child ("T");
            inner.appendChild (child, nullptr);
            inner = child;
        }

        return root;
    };

    // The tree is the first level, its property's value the second, each array one more.
    const auto nestedArrays = [] (int levelsBelowRoot) {
        juce::var value (1);

        // The loop starts at 1 because the plain value already takes one level: a count of 1
        // stores the bare number, and 3 wraps it in two arrays.
        for (int i = 1; i < levelsBelowRoot; ++i)
            value = juce::Array<juce::var> { value };

        return juce::ValueTree ("T").setProperty ("a", value, nullptr);
    };

    const auto withProperties = [] (int n) {
        juce::ValueTree t ("T");

        for (int i = 0; i < n; ++i)
            t.setProperty ("p" + juce::String (i), i, nullptr);

        return t;
    };

    // The same bytes serve the accepted and the refused rows, so only the limits differ between
    // them. The byte limits are taken from the size of this data, which keeps them exact if the
    // sample changes.
    const auto small = write (withProperties (3));
    TreeLimits fewProperties;
    fewProperties.maxPropertiesPerNode = 3;
    TreeLimits twoProperties;
    twoProperties.maxPropertiesPerNode = 2;
    TreeLimits exactBytes;
    exactBytes.maxBytes = small.getSize();
    TreeLimits oneByteShort;
    oneByteShort.maxBytes = small.getSize() - 1;
    const juce::String tooDeep ("the tree nests deeper than 512 levels");

    // Empty limits stand for the defaults, and an empty error marks a row that must be read.
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        TreeLimits limits;
        juce::String error;
    } cases[] = {
        { "trees nested to the bound", write (nestedTrees (ValueTreeReader::maxDepth)), {}, {} },
        { "a tree one level deeper", write (nestedTrees (ValueTreeReader::maxDepth + 1)), {}, tooDeep },
        { "arrays nested to the bound", write (nestedArrays (ValueTreeReader::maxDepth)), {}, {} },
        { "an array one level deeper", write (nestedArrays (ValueTreeReader::maxDepth + 1)), {}, tooDeep },
        { "properties at their bound", write (withProperties (TreeLimits().maxPropertiesPerNode)), {}, {} },
        { "one property past it", write (withProperties (TreeLimits().maxPropertiesPerNode + 1)), {}, "a tree has more than 4096 properties" },
        { "properties at a count of their own", small, fewProperties, {} },
        { "one property past that", small, twoProperties, "a tree has more than 2 properties" },
        { "bytes at their size", small, exactBytes, {} },
        { "a byte past it", small, oneByteShort, "the data is larger than " + juce::String ((int) small.getSize() - 1) + " bytes" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto read = ValueTreeReader::read (c.bytes.getData(), c.bytes.getSize(), error, c.limits);
        // Comparing the whole message also checks that a successful read leaves the error empty.
        EXPECT_EQ (error, c.error) << c.what;
        EXPECT_EQ (read.isValid(), c.error.isEmpty()) << c.what;

        // Writing the tree out again and comparing the bytes shows that nothing was dropped or
        // altered on the way in, even at the deepest level.
        if (c.error.isEmpty())
        {
            juce::MemoryOutputStream again;
            read.writeToStream (again);
            EXPECT_EQ (again.getMemoryBlock(), c.bytes) << c.what;
        }
    }
}

TEST (ValueTreeReader, GZipExpansionStopsAtItsLimit)
{
    juce::ValueTree v ("T");
    // A run of 100000 equal characters compresses to far less than 1000 bytes, so the limit of
    // 1000 below can be passed only by the expanded size.
    v.setProperty ("zeros", juce::String::repeatedString ("0", 100000), nullptr);

    juce::MemoryOutputStream compressed;
    {
        // The block ends the zipper's life before the data is used: its destructor writes the last
        // of the compressed stream, and without that the data would be cut short.
        juce::GZIPCompressorOutputStream zipper (compressed, 9);
        v.writeToStream (zipper);
    }

    juce::String error;
    EXPECT_FALSE (ValueTreeReader::readGZipped (compressed.getMemoryBlock(), error, 1000).isValid());
    // With the default limit the same data is read whole, so the refusal above came from the limit
    // and not from the data.
    EXPECT_TRUE (ValueTreeReader::readGZipped (compressed.getMemoryBlock(), error).isEquivalentTo (v));
}

} // namespace norvo::test
