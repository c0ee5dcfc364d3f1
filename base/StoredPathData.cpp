/*
 * Checks binary path data byte by byte before the path reads it, so a refused input leaves an
 * empty path and a reason. The text form is decoded first and then takes the same route. The same
 * range test serves stored data and paths already built.
 */
#include "base/StoredPathData.h"

#include "base/Base64Text.h"

#include <cmath>
#include <cstring>

namespace norvo
{
namespace
{
bool fitsTheDrawnRange (float v)
{
    return std::isfinite (v) && std::abs (v) <= largestStoredPathCoordinate;
}
} // namespace

juce::String whyPathDataCannotBeLoaded (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < size;)
    {
        const auto command = bytes[i++];
        size_t numFloats = 0;

        switch (command)
        {
            case 'm':
            case 'l': numFloats = 2; break;
            case 'q': numFloats = 4; break;
            case 'b': numFloats = 6; break;
            case 'c':
            case 'n':
            case 'z': break;
            // Bytes after the end marker are not looked at.
            case 'e': return {};
            default: return "the path data holds an unknown command at byte " + juce::String ((int) i - 1);
        }

        // The index never passes size, so the subtraction cannot wrap. An 'l' at byte 0 of 6
        // leaves 5 bytes where 8 are needed, and is reported at byte 0.
        if (size - i < numFloats * sizeof (float))
            return "the path data ends inside a command at byte " + juce::String ((int) i - 1);

        for (size_t k = 0; k < numFloats; ++k, i += sizeof (float))
        {
            float f;
            // Coordinates follow a one-byte command and may lie unaligned, so they are copied out,
            // then read as little-endian.
            std::memcpy (&f, bytes + i, sizeof (float));
            f = juce::ByteOrder::swapIfBigEndian (f);

            if (! std::isfinite (f))
                return "the path data holds a coordinate that is no finite number at byte " + juce::String ((int) i);

            // The index moves on only after both checks, so the message gives the coordinate's
            // first byte: 5 for the second one of a command at 0.
            if (! fitsTheDrawnRange (f))
                return "the path data holds a coordinate past " + juce::String ((int) largestStoredPathCoordinate) + " at byte " + juce::String ((int) i);
        }
    }

    return {};
}

bool holdsDrawnCoordinatesOnly (const juce::Path& p)
{
    for (juce::Path::Iterator it (p); it.next();)
        for (const auto v : { it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 })
            if (! fitsTheDrawnRange (v))
                return false;

    return true;
}

juce::String loadCheckedPathData (juce::Path& p, const void* data, size_t size)
{
    p.clear();
    auto error = whyPathDataCannotBeLoaded (data, size);

    if (error.isEmpty())
        p.loadPathFromData (data, size);

    return error;
}

juce::String loadCheckedPathText (juce::Path& p, const juce::String& base64)
{
    juce::MemoryBlock mb;

    if (! Base64Text::decode (base64, mb))
    {
        // The early return skips loadCheckedPathData, so the path must be cleared here to keep a
        // refused text from leaving the old shape.
        p.clear();
        return "the text is no base-64 path data";
    }

    return loadCheckedPathData (p, mb.getData(), mb.getSize());
}
} // namespace norvo
