#pragma once

#include "ui/dialogs/core/State.h"

namespace norvo::multipage
{
/** The data file a dialog ships as: a header (9133, 1, 0, 0, 9134), the description block
    (9124, the int64 size, a zstd frame of its JSON with a terminating zero, 9125), then the
    assets meant for this system (9126, per asset 9127 header block 9128 9130 bytes block 9131,
    9132). Every field is little endian. */
struct DataFile
{
    enum Marker
    {
        assetListStart = 9126,
        descriptionEnd = 9125,
        assetStart = 9127,
        assetHeaderEnd = 9128,
        assetDataStart = 9130,
        assetEnd = 9131,
        assetListEnd = 9132
    };

    /** Writes the first dialog attached to the state with its assets, every block compressed
        at the level, and flushes. Any failed step, compression or write, ends it with its
        message; what was written stays in the stream. */
    static juce::Result write (State& state, juce::OutputStream& out, int compressionLevel = 19);

    /** Reads a data file, or one that holds only a description chunk, into a description
        whose "Assets" carry the stored bytes. Truncated, altered or damaged files fail and leave
        the description alone. */
    static juce::Result read (juce::InputStream& in, juce::var& description);
};
} // namespace norvo::multipage
