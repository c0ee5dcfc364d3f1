/*
 * Reads the serialized bytes once, front to back, with one cursor that all the reading methods
 * share. A tree is its type, its properties as names with values, then its children, which are
 * walked by recursion one level deeper. The methods check the bytes left before they move the
 * cursor, and the first broken rule throws a Failure that checkTreeBytes turns into a failed
 * Result. JUCE's own reader gets the bytes only after this walk has passed, so the walk must
 * follow the same layout.
 */
#include "engine/core/util/TreeValidation.h"

#include "engine/core/util/TextValidation.h"

namespace norvo
{
namespace
{
// The var markers of the binary stream form.
enum VarMarker : juce::uint8
{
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

// Thrown from any depth of the recursion and caught in checkTreeBytes, so no walking method has to
// pass an error back.
struct Failure
{
    juce::String reason;
};

class TreeWalker
{
public:
    TreeWalker (const juce::uint8* d, size_t n, const TreeLimits& l) : data (d), size (n), limits (l) {}

    void walkTree (int depth)
    {
        enter (depth);

        if (readText().isEmpty())
            fail ("a tree has no type");

        const int numProperties = readCount ("property count");

        if (numProperties > limits.maxPropertiesPerNode)
            fail ("a tree has more than " + juce::String (limits.maxPropertiesPerNode) + " properties");

        for (int i = 0; i < numProperties; ++i)
        {
            if (readText().isEmpty())
                fail ("a property has no name");

            // Values share the depth count with trees, so a list nested in a property uses up the
            // same allowance as child trees.
            walkVar (depth + 1);
        }

        const int numChildren = readCount ("child count");

        for (int i = 0; i < numChildren; ++i)
            walkTree (depth + 1);
    }

    void checkEnd() const
    {
        for (size_t i = position; i < size; ++i)
            if (data[i] != 0)
                fail ("bytes follow the tree");
    }

private:
    [[noreturn]] static void fail (const juce::String& reason) { throw Failure { reason }; }

    void enter (int depth) const
    {
        // Runs before anything is read at the new level, so the recursion is cut off however deep
        // the data nests.
        if (depth > limits.maxDepth)
            fail ("the tree nests deeper than " + juce::String (limits.maxDepth) + " levels");
    }

    size_t remaining() const noexcept { return size - position; }

    void need (size_t numBytes) const
    {
        // Compares with what is left instead of adding to position, so a huge numBytes cannot wrap
        // around.
        if (numBytes > remaining())
            fail ("the data ends too early");
    }

    juce::uint8 readByte()
    {
        need (1);
        return data[position++];
    }

    void skip (size_t numBytes)
    {
        need (numBytes);
        position += numBytes;
    }

    // The stream's compressed int: a byte with the length (and the sign in its top bit), then
    // up to four little-endian bytes.
    juce::int64 readCompressedInt()
    {
        const auto sizeByte = readByte();
        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4)
            fail ("a number is damaged");

        need ((size_t) numBytes);
        juce::uint32 value = 0;

        for (int i = 0; i < numBytes; ++i)
            value |= (juce::uint32) data[position++] << (8 * i);

        // The bytes 0x02 0x2C 0x01 give 0x2C + 0x01 * 256 = 300, and 0x82 in front makes it -300.
        // Widening before the minus keeps the full 32-bit magnitude.
        return (sizeByte & 0x80) != 0 ? -(juce::int64) value : (juce::int64) value;
    }

    // A count of items that each take at least one byte: more than are left cannot be real.
    int readCount (const char* what)
    {
        const auto count = readCompressedInt();

        if (count < 0 || (size_t) count > remaining())
            fail (juce::String ("a ") + what + " claims more than the data holds");

        // The count is at most the bytes left, so under the default maxBytes of 64 MiB it fits an
        // int.
        return (int) count;
    }

    juce::String readText()
    {
        const auto* start = data + position;
        // The search stops at the end of the data, so an unterminated text is noticed without
        // reading past it.
        const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));

        if (end == nullptr)
            fail ("a text does not end inside the data");

        const auto length = (size_t) (end - start);

        if (! isValidUtf8 (start, length))
            fail ("a text is not valid UTF-8");

        position += length + 1;
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int) length);
    }

    void walkVar (int depth)
    {
        enter (depth);

        const auto numBytes = readCompressedInt();

        // A length of zero stands for a void value, which has no marker byte; a negative length is
        // treated alike.
        if (numBytes <= 0)
            return;

        // Covers marker and payload together, so the UTF-8 check below can read the payload
        // without asking again.
        if ((size_t) numBytes > remaining())
            fail ("a value claims more than the data holds");

        // The length counts the marker: an int has length 5, one marker byte and a payload of 4.
        const auto payload = (size_t) numBytes - 1;
        const auto marker = readByte();

        switch (marker)
        {
            case markerInt:     expectPayload (payload, 4); break;
            case markerDouble:
            case markerInt64:   expectPayload (payload, 8); break;
            case markerBoolTrue:
            case markerBoolFalse:
            case markerUndefined: expectPayload (payload, 0); break;
            case markerString:
                if (! isValidUtf8 (data + position, payload))
                    fail ("a text is not valid UTF-8");
                skip (payload);
                break;
            case markerArray:
            {
                // Taken before the element count is read, since the payload includes that count.
                const auto end = position + payload;
                const int numElements = readCount ("list length");

                for (int i = 0; i < numElements; ++i)
                    walkVar (depth + 1);

                if (position > end)
                    fail ("a list is longer than it claims");

                break;
            }
            case markerBinary:
            default: skip (payload); break;
        }
    }

    void expectPayload (size_t payload, size_t expected)
    {
        if (payload != expected)
            fail ("a value has the wrong size");

        skip (payload);
    }

    const juce::uint8* data;
    size_t size;
    const TreeLimits& limits;
    size_t position = 0;
};
} // namespace

juce::Result checkTreeBytes (const void* data, size_t numBytes, const TreeLimits& limits)
{
    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("the data is empty");

    if (numBytes > limits.maxBytes)
        return juce::Result::fail ("the data is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

    try
    {
        TreeWalker walker (static_cast<const juce::uint8*> (data), numBytes, limits);
        walker.walkTree (0);
        walker.checkEnd();
        return juce::Result::ok();
    }
    catch (const Failure& f)
    {
        return juce::Result::fail (f.reason);
    }
}

juce::ValueTree readCheckedTree (const void* data, size_t numBytes, juce::String& error, const TreeLimits& limits)
{
    if (const auto r = checkTreeBytes (data, numBytes, limits); r.failed())
    {
        error = r.getErrorMessage();
        return {};
    }

    // When the bytes pass, error is left as it was.
    return juce::ValueTree::readFromData (data, numBytes);
}
} // namespace norvo
