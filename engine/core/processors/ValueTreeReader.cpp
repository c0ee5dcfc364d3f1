/*
 * Parses the byte form of a juce::ValueTree by hand, so that data which is cut short or damaged
 * ends in an error text. The public functions meet in the overload that takes a pointer: a stream
 * or a compressed block is first gathered in memory under a byte limit, then one CheckedReader
 * walks it from front to back. Its helpers move a shared cursor and share one failure flag; once
 * that is set, no more bytes are consumed, the loops stop and the half-built tree is dropped. The
 * error text is written on failure only, so callers tell success by the validity of the tree.
 */
#include "engine/core/processors/ValueTreeReader.h"

#include "engine/core/util/TextValidation.h"

namespace norvo
{

namespace
{
// The bytes are borrowed, not copied, so they must outlive the reader. One instance reads one
// tree, since neither the cursor nor the failure flag is ever reset.
class CheckedReader
{
public:
    CheckedReader (const void* data, size_t numBytes)
        : position (static_cast<const juce::uint8*> (data)), remaining (numBytes)
    {
    }

    // Expects a zero-terminated type, a property count, name and value pairs, a child count and
    // then the children in the same form. The root has depth 0, so depth 512 still passes and 513
    // fails, which bounds the recursion.
    juce::ValueTree readTree (int depth)
    {
        if (depth > maxDepth)
            return fail ("the tree is nested too deeply");

        const auto type = readString();

        if (failed || type.isEmpty())
            return fail ("a tree has no type");

        juce::ValueTree v (type);
        const int numProperties = readCount();

        for (int i = 0; i < numProperties && ! failed; ++i)
        {
            const auto name = readString();

            // The name is also empty when readString has failed; fail then keeps the earlier, more
            // exact reason.
            if (name.isEmpty())
                return fail ("a property has no name");

            auto value = readVar (depth);

            if (! failed)
                v.setProperty (name, value, nullptr);
        }

        const int numChildren = readCount();

        for (int i = 0; i < numChildren && ! failed; ++i)
        {
            auto child = readTree (depth + 1);

            if (! failed)
                v.appendChild (child, nullptr);
        }

        return failed ? juce::ValueTree() : v;
    }

    bool hasFailed() const noexcept { return failed; }
    const juce::String& getError() const noexcept { return error; }

private:
    static constexpr int maxDepth = ValueTreeReader::maxDepth;

    // Keeps the first reason, because one bad byte can set off further failures. Returns an
    // invalid tree so that readTree can fail and leave in one statement.
    juce::ValueTree fail (const juce::String& reason)
    {
        if (! failed)
            error = reason;

        failed = true;
        return {};
    }

    bool take (size_t n, const juce::uint8*& start)
    {
        // Comparing n with the bytes left, instead of adding n to the cursor, cannot overflow
        // however large n is.
        if (failed || n > remaining)
        {
            fail ("the data ends early");
            return false;
        }

        start = position;
        position += n;
        remaining -= n;
        return true;
    }

    // Gives 0 when the bytes are not there, so callers that go on must rely on the failure flag.
    // The bytes 01 02 give 0x0201 on a host of either byte order.
    juce::uint64 readLittleEndian (size_t n)
    {
        const juce::uint8* p = nullptr;
        juce::uint64 value = 0;

        if (take (n, p))
            for (size_t i = n; i-- > 0;)
                value = (value << 8) | p[i];

        return value;
    }

    juce::String readString()
    {
        for (size_t i = 0; i < remaining; ++i)
        {
            if (position[i] == 0)
            {
                const juce::uint8* p = nullptr;
                // The result can be ignored: the scan has just shown that i + 1 bytes are left,
                // and readTree calls this only while nothing has failed. The extra byte steps over
                // the terminator.
                take (i + 1, p);
                return makeText (p, i);
            }
        }

        fail ("a text is not terminated");
        return {};
    }

    juce::String makeText (const juce::uint8* p, size_t length)
    {
        if (! isValidUtf8 (p, length))
        {
            fail ("a text is not valid UTF-8");
            return {};
        }

        return juce::String::fromUTF8 (reinterpret_cast<const char*> (p), (int) length);
    }

    // The low seven bits of the first byte give the number of bytes that follow, its top bit the
    // sign: 02 2C 01 is 300, 81 05 is -5 and a lone 00 is 0.
    int readCompressedInt()
    {
        const auto sizeByte = (juce::uint8) readLittleEndian (1);
        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4)
        {
            fail ("a number is malformed");
            return 0;
        }

        const auto magnitude = (juce::int64) readLittleEndian (numBytes);

        if (magnitude > std::numeric_limits<int>::max())
        {
            fail ("a number is out of range");
            return 0;
        }

        return (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
    }

    // Every element takes at least one byte, so a count beyond the bytes left is corrupt.
    int readCount()
    {
        const int count = readCompressedInt();

        // A failed read arrives here as 0, which passes and gives the caller's loop no rounds.
        if (count < 0 || (size_t) count > remaining)
        {
            fail ("a count is out of range");
            return 0;
        }

        return count;
    }

    // The length in front of a value counts its marker byte too. Arrays share the depth of the
    // tree that holds them: an element of an array in a tree at depth 10 is read at depth 11.
    juce::var readVar (int depth)
    {
        if (depth > maxDepth)
        {
            fail ("a value is nested too deeply");
            return {};
        }

        const int numBytes = readCompressedInt();

        if (failed || numBytes < 0 || (size_t) numBytes > remaining)
        {
            fail ("a value's length is out of range");
            return {};
        }

        if (numBytes == 0)
            return {};

        const auto marker = (juce::uint8) readLittleEndian (1);
        const auto payloadSize = (size_t) numBytes - 1;

        switch (marker)
        {
            // Going through 32 bits restores the sign: FF FF FF FF becomes -1.
            case 1: return (int) (juce::int32) (juce::uint32) readLittleEndian (4);
            case 2: return true;
            case 3: return false;
            case 4:
            {
                const auto bits = readLittleEndian (8);
                double d;
                std::memcpy (&d, &bits, sizeof (d));
                return d;
            }
            case 5:
            {
                const juce::uint8* p = nullptr;

                if (! take (payloadSize, p))
                    return {};

                // The text ends at its first zero byte or at the end of the payload, so a missing
                // terminator cannot run on into the next value.
                size_t length = 0;

                while (length < payloadSize && p[length] != 0)
                    ++length;

                return makeText (p, length);
            }
            case 6: return (juce::int64) readLittleEndian (8);
            case 7:
            {
                juce::Array<juce::var> elements;
                const int count = readCount();

                for (int i = 0; i < count && ! failed; ++i)
                    elements.add (readVar (depth + 1));

                return failed ? juce::var() : juce::var (elements);
            }
            case 8:
            {
                const juce::uint8* p = nullptr;

                if (! take (payloadSize, p))
                    return {};

                return juce::var (juce::MemoryBlock (p, payloadSize));
            }
            case 9: return juce::var::undefined();
            default:
            {
                // Stepping over the payload of an unknown marker leaves the cursor at the next
                // item; the value itself becomes void.
                const juce::uint8* p = nullptr;
                take (payloadSize, p);
                return {};
            }
        }
    }

    const juce::uint8* position;
    size_t remaining;
    bool failed = false;
    juce::String error;
};
} // namespace

juce::ValueTree ValueTreeReader::read (const void* data, size_t numBytes, juce::String& error)
{
    if (data == nullptr || numBytes == 0)
    {
        error = "the data is empty";
        return {};
    }

    CheckedReader reader (data, numBytes);
    auto v = reader.readTree (0);

    if (reader.hasFailed())
    {
        error = reader.getError();
        return {};
    }

    return v;
}

juce::ValueTree ValueTreeReader::read (juce::InputStream& input, juce::String& error, size_t maxBytes)
{
    const auto left = input.getNumBytesRemaining();

    if (left > 0 && (juce::uint64) left > (juce::uint64) maxBytes)
    {
        error = "the data is larger than its limit";
        return {};
    }

    juce::MemoryBlock data;
    // A stream that does not know its length reports a negative number and is read up to the
    // limit; a tree that runs past that cut then fails as truncated.
    input.readIntoMemoryBlock (data, left > 0 ? (ssize_t) left : (ssize_t) maxBytes);
    return read (data.getData(), data.getSize(), error);
}

juce::ValueTree ValueTreeReader::readGZipped (const juce::MemoryBlock& compressed, juce::String& error, size_t maxUncompressedBytes)
{
    juce::MemoryInputStream source (compressed, false);
    juce::GZIPDecompressorInputStream unzipper (source);
    juce::MemoryOutputStream expanded;
    char buffer[8192];

    for (;;)
    {
        const int numRead = unzipper.read (buffer, (int) sizeof (buffer));

        // Both the end of the data and a decompression error stop the loop; a tree left incomplete
        // by it fails in the read below.
        if (numRead <= 0)
            break;

        // Checked before the write, so the expanded data never grows past the limit, however small
        // the compressed block is.
        if (expanded.getDataSize() + (size_t) numRead > maxUncompressedBytes)
        {
            error = "the data expands beyond its limit";
            return {};
        }

        expanded.write (buffer, (size_t) numRead);
    }

    return read (expanded.getData(), expanded.getDataSize(), error);
}

} // namespace norvo
