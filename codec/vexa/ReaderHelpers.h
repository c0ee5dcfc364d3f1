#pragma once

#include "codec/vexa/StreamHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexa::ReaderHelpers
{

/** Sets channels, depth, rate and length of a reader from its stream's header. */
void applyHeader (juce::AudioFormatReader& reader, const StreamHeader& header, juce::int64 streamLength);

/** Zeroes frames destOffset..destOffset+numFrames-1 of every destination channel. */
void clearFrames (int* const* dest, int numDestChannels, int destOffset, int numFrames);

/** Converts interleaved 16-bit frames of the uncompressed form to floats in dest, zeroing
    destination channels the stream does not have. */
void convertUncompressed (const void* interleaved, int numFrames, int numChannels, int* const* dest,
                          int numDestChannels, int destOffset);

/** Clamps an uncompressed read to the stream's length, zeroing what lies beyond it;
    returns the frames left to read. */
int clampToLength (int* const* dest, int numDestChannels, int destOffset, juce::int64 startFrame, int numFrames,
                   juce::int64 length);

} // namespace vexa::ReaderHelpers
