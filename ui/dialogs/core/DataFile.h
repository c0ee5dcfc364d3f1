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

    /** Writes the first dialog attached to the state (its JSON export) with its assets, as
        the other write() does. Message thread: it reads the dialog. */
    static juce::Result write (State& state, juce::OutputStream& out, int compressionLevel = 19);

    /** Writes the description, without its "GlobalState", "Assets" and handlers, with the
        state's assets, every block compressed at the level, and flushes. A state without
        assets first takes the description's, as a dialog built from it does. A description
        the reader would refuse (see DescriptionChunk::checkParts) and any failed step,
        compression or write, end it with their message; what was written stays in the
        stream. Any thread: no dialog is read. */
    static juce::Result write (const juce::var& description, State& state, juce::OutputStream& out, int compressionLevel = 19);

    /** Reads a data file, or one that holds only a description chunk, into a description
        whose "Assets" carry the stored bytes. Truncated, altered or damaged files fail and leave
        the description alone. */
    static juce::Result read (juce::InputStream& in, juce::var& description);
};
} // namespace norvo::multipage
