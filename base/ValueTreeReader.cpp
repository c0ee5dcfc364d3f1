/*
 * Rebuilds a juce::ValueTree from its binary form in one forward pass over memory. The stream and
 * GZIP entry points first gather their bytes under a size limit, then hand them to the read that
 * takes a pointer, which runs a CheckedReader over them. Trees and values are read by recursion
 * with one shared depth count, and the position moves on only after a bounds check. The first
 * failure is kept, ends the loops and turns the result into an invalid tree with that reason.
 */
#include "base/ValueTreeReader.h"

#include "base/TextValidation.h"

namespace norvo
{

namespace
{
// The var markers of the binary stream form.
enum VarMarker : juce::uint8
{
    // These numbers are part of the stored data, so changing one makes existing data unreadable.
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

// Once failed is set, take hands out nothing and numbers read as 0, so a method may finish a few
// reads before it tests the flag. One reader serves one tree: readTree (0), then checkEnd, then
// hasFailed.
class CheckedReader
{
public:
    CheckedReader (const void* data, size_t numBytes, const TreeLimits& l)
        : position (static_cast<const juce::uint8*> (data)), remaining (numBytes), limits (l)
    {
    }

    // Reads type, properties and children in their stored order; a child is a whole tree again,
    // one level deeper. A tree that fails halfway is dropped, not returned in part.
    juce::ValueTree readTree (int depth)
    {
        if (! enter (depth))
            return {};

        const auto type = readString();

        if (failed || type.isEmpty())
            return fail ("a tree has no type");

        juce::ValueTree v (type);
        const int numProperties = readCount ("property count");

        if (numProperties > limits.maxPropertiesPerNode)
            return fail ("a tree has more than " + juce::String (limits.maxPropertiesPerNode) + " properties");

        for (int i = 0; i < numProperties && ! failed; ++i)
        {
            const auto name = readString();

            if (failed || name.isEmpty())
                return fail ("a property has no name");

            // A value lies one level below its tree, so lists inside properties use up the same
            // depth as nested trees.
            auto value = readVar (depth + 1);

            // A name that comes twice keeps its later value.
            if (! failed)
                v.setProperty (name, value, nullptr);
        }

        const int numChildren = readCount ("child count");

        for (int i = 0; i < numChildren && ! failed; ++i)
        {
            auto child = readTree (depth + 1);

            if (! failed)
                v.appendChild (child, nullptr);
        }

        return failed ? juce::ValueTree() : v;
    }

    void checkEnd()
    {
        if (failed || limits.allowTrailingBytes)
            return;

        for (size_t i = 0; i < remaining; ++i)
            if (position[i] != 0)
            {
                fail ("bytes follow the tree");
                return;
            }
    }

    bool hasFailed() const noexcept { return failed; }
    const juce::String& getError() const noexcept { return error; }

private:
    juce::ValueTree fail (const juce::String& reason)
    {
        // One failure can bring on another, as when a cut text also leaves a tree without a type,
        // so the first reason stays.
        if (! failed)
            error = reason;

        failed = true;
        return {};
    }

    bool enter (int depth)
    {
        // The root has depth 0 and the limit itself is allowed: with maxDepth 2 a grandchild
        // passes, but its own children and property values, at depth 3, fail.
        if (depth > limits.maxDepth)
            fail ("the tree nests deeper than " + juce::String (limits.maxDepth) + " levels");

        return ! failed;
    }

    bool take (size_t n, const juce::uint8*& start)
    {
        if (failed)
            return false;

        // Compared before the pointer moves, so no address beyond the data is ever formed. On
        // success start points into the caller's bytes, not at a copy.
        if (n > remaining)
        {
            fail ("the data ends too early");
            return false;
        }

        start = position;
        position += n;
        remaining -= n;
        return true;
    }

    juce::uint64 readLittleEndian (size_t n)
    {
        const juce::uint8* p = nullptr;
        juce::uint64 value = 0;

        // Folds the bytes in from the last to the first: 2C 01 gives 0x01, then 0x01 << 8 | 0x2C,
        // which is 300. Zero bytes give 0.
        if (take (n, p))
            for (size_t i = n; i-- > 0;)
                value = (value << 8) | p[i];

        return value;
    }

    juce::String readString()
    {
        if (failed)
            return {};

        // The search is bounded by the bytes left, since damaged data may hold no further zero
        // byte.
        const auto* end = static_cast<const juce::uint8*> (std::memchr (position, 0, remaining));

        if (end == nullptr)
        {
            fail ("a text does not end inside the data");
            return {};
        }

        const juce::uint8* p = nullptr;
        const auto length = (size_t) (end - position);
        // Takes the closing zero byte too, so the next read starts after it. This cannot fail, as
        // the zero was found within the bytes left.
        take (length + 1, p);
        return makeText (p, length);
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

    // The stream's compressed int: a byte with the length (and the sign in its top bit), then
    // up to four little-endian bytes.
    int readCompressedInt()
    {
        // For example, 02 2C 01 gives 300, 82 2C 01 gives -300, and a lone 00 gives 0.
        const auto sizeByte = (juce::uint8) readLittleEndian (1);
        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4)
        {
            fail ("a number is damaged");
            return 0;
        }

        const auto magnitude = (juce::int64) readLittleEndian (numBytes);

        // Four bytes can hold up to 4294967295, so the range is checked in 64 bits before the cast
        // to int, which would otherwise turn large values negative.
        if (magnitude > std::numeric_limits<int>::max())
        {
            fail ("a number is damaged");
            return 0;
        }

        return (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
    }

    // Every element takes at least one byte, so a count beyond the bytes left is corrupt.
    int readCount (const char* what)
    {
        const int count = readCompressedInt();

        // A count of 1000 with 20 bytes left fails here, before a loop starts on it.
        if (! failed && (count < 0 || (size_t) count > remaining))
        {
            fail (juce::String ("a ") + what + " claims more than the data holds");
            return 0;
        }

        return count;
    }

    bool expectPayload (size_t payload, size_t expected)
    {
        // An exact match keeps the position in step: the read that follows takes just the bytes
        // the value claimed.
        if (payload != expected)
            fail ("a value has the wrong size");

        return ! failed;
    }

    juce::var readVar (int depth)
    {
        if (! enter (depth))
            return {};

        const int numBytes = readCompressedInt();

        // A length of zero has no marker byte after it and stands for a void value, not an error.
        if (failed || numBytes <= 0)
            return {};

        if ((size_t) numBytes > remaining)
        {
            fail ("a value claims more than the data holds");
            return {};
        }

        const auto marker = (juce::uint8) readLittleEndian (1);
        // The claimed length includes the marker: an int claims 5 bytes and leaves a payload of 4.
        const auto payloadSize = (size_t) numBytes - 1;

        switch (marker)
        {
            case markerInt:
                // Going through 32 bits restores the sign: FF FF FF FF becomes -1.
                return expectPayload (payloadSize, 4) ? juce::var ((int) (juce::int32) (juce::uint32) readLittleEndian (4)) : juce::var();
            case markerBoolTrue:
                return expectPayload (payloadSize, 0) ? juce::var (true) : juce::var();
            case markerBoolFalse:
                return expectPayload (payloadSize, 0) ? juce::var (false) : juce::var();
            case markerDouble:
            {
                if (! expectPayload (payloadSize, 8))
                    return {};

                const auto bits = readLittleEndian (8);
                double d;
                std::memcpy (&d, &bits, sizeof (d));
                return d;
            }
            case markerString:
            {
                const juce::uint8* p = nullptr;

                if (! take (payloadSize, p))
                    return {};

                // The text ends at the first zero byte in the payload, or with the payload where
                // there is none; the whole payload is consumed either way.
                size_t length = 0;

                while (length < payloadSize && p[length] != 0)
                    ++length;

                return makeText (p, length);
            }
            case markerInt64:
                return expectPayload (payloadSize, 8) ? juce::var ((juce::int64) readLittleEndian (8)) : juce::var();
            case markerArray:
            {
                const auto before = remaining;
                juce::Array<juce::var> elements;
                const int count = readCount ("list length");

                for (int i = 0; i < count && ! failed; ++i)
                    elements.add (readVar (depth + 1));

                // The bytes used include the count itself. Two true values take 2 bytes for the
                // count and 3 for each value, 8 in all, which fits a payload of 8.
                if (! failed && before - remaining > payloadSize)
                    fail ("a list is longer than it claims");

                return failed ? juce::var() : juce::var (elements);
            }
            case markerBinary:
            {
                const juce::uint8* p = nullptr;

                if (! take (payloadSize, p))
                    return {};

                return juce::var (juce::MemoryBlock (p, payloadSize));
            }
            case markerUndefined:
                return expectPayload (payloadSize, 0) ? juce::var::undefined() : juce::var();
            default:
            {
                // An unknown marker is skipped by its claimed size and gives a void value, so the
                // rest of the tree can still be read.
                const juce::uint8* p = nullptr;
                take (payloadSize, p);
                return {};
            }
        }
    }

    const juce::uint8* position;
    size_t remaining;
    // Held by reference, so the limits must outlive the reader.
    const TreeLimits& limits;
    bool failed = false;
    juce::String error;
};
} // namespace

juce::ValueTree ValueTreeReader::read (const void* data, size_t numBytes, juce::String& error, const TreeLimits& limits)
{
    if (data == nullptr || numBytes == 0)
    {
        error = "the data is empty";
        return {};
    }

    if (numBytes > limits.maxBytes)
    {
        error = "the data is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";
        return {};
    }

    CheckedReader reader (data, numBytes, limits);
    auto v = reader.readTree (0);
    reader.checkEnd();

    if (reader.hasFailed())
    {
        error = reader.getError();
        return {};
    }

    // On success error keeps whatever it held before, so callers should test the tree's validity
    // rather than the text.
    return v;
}

juce::ValueTree ValueTreeReader::read (juce::InputStream& input, juce::String& error, const TreeLimits& limits)
{
    const auto left = input.getNumBytesRemaining();

    // A result of zero or less does not prove the stream empty, so that case is left to the read
    // below.
    if (left > 0 && (juce::uint64) left > (juce::uint64) limits.maxBytes)
    {
        error = "the data is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";
        return {};
    }

    // A stream that cannot say how much is left reads one byte beyond the limit, so the check
    // above still applies to what it holds.
    juce::MemoryBlock data;
    input.readIntoMemoryBlock (data, left > 0 ? (ssize_t) left : (ssize_t) limits.maxBytes + 1);
    return read (data.getData(), data.getSize(), error, limits);
}

juce::ValueTree ValueTreeReader::readGZipped (const juce::MemoryBlock& compressed, juce::String& error, size_t maxUncompressedBytes,
                                              juce::GZIPDecompressorInputStream::Format format)
{
    // Reads the caller's block in place, without a copy. It is declared before the decompressor,
    // which does not own it, and so outlives it.
    juce::MemoryInputStream source (compressed, false);
    juce::GZIPDecompressorInputStream unzipper (&source, false, format);
    juce::MemoryOutputStream expanded;
    char buffer[8192];

    for (;;)
    {
        const int numRead = unzipper.read (buffer, (int) sizeof (buffer));

        // Ends both at the end of the data and on a decompression error; whatever came out by then
        // goes to read, which checks it.
        if (numRead <= 0)
            break;

        // Checked before the write, so the buffer never holds more than the limit, however far a
        // small input would expand.
        if (expanded.getDataSize() + (size_t) numRead > maxUncompressedBytes)
        {
            error = "the data expands beyond its limit";
            return {};
        }

        expanded.write (buffer, (size_t) numRead);
    }

    // The default TreeLimits apply here, so a larger maxUncompressedBytes does not lift their own
    // size limit.
    return read (expanded.getData(), expanded.getDataSize(), error);
}

} // namespace norvo
