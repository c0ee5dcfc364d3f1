#pragma once

#include "codec/vexa/VexaArchiver.h"

#include <gtest/gtest.h>

namespace brindle::test
{
/** Writes an expansion package into the folder as "Package.vpk1": its metadata, an optional
    header and the end mark, in one part. An incomplete one claims more header bytes than it
    holds. */
inline juce::File writeExpansionPackage (const juce::File& folder, const juce::String& metadata, const juce::String& header,
                                         bool complete = true)
{
    using vexa::VexaArchiver;

    juce::MemoryOutputStream out;
    out.writeInt (VexaArchiver::BeginMetadata);
    out.writeString (metadata);
    out.writeInt (VexaArchiver::EndMetadata);

    if (header.isNotEmpty())
    {
        out.writeInt (VexaArchiver::BeginHeader);
        out.writeInt64 ((juce::int64) header.getNumBytesAsUTF8() + (complete ? 0 : 1000));
        out.write (header.toRawUTF8(), header.getNumBytesAsUTF8());

        if (complete)
            out.writeInt (VexaArchiver::EndHeader);
    }

    if (complete)
        out.writeInt (VexaArchiver::EndOfArchive);

    auto f = folder.getChildFile ("Package.vpk1");
    EXPECT_TRUE (f.replaceWithData (out.getData(), out.getDataSize()));
    return f;
}
} // namespace brindle::test
