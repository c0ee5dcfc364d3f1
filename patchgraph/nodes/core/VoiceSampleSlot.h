#pragma once

#include "engine/core/events/NorvoEvent.h"

#include <cmath>

#include "engine/data/MultiChannelAudioBuffer.h"

namespace patchgraph::core
{
/** The sample one voice of a sample-playing node plays: two channel views into an audio file's
    data (the second repeats the first for mono audio), the root note the sample sounds at and
    its loop, relative to the start of the views. It only points into the file's played content
    and owns nothing, so it is valid only inside the read it was filled in; fill it again in
    each. */
struct VoiceSampleSlot
{
    /** Points the slot at the audio an event plays from the file: a plain file as it is (its
        root is the event's note), a multi-sample source the first item whose velocity and key
        ranges hold the event and whose round-robin group is the slot's. False (and the slot
        empty, root -1) when there is no file or no item matches. Any thread: no allocation, no
        lock. */
    bool fill (const norvo::MultiChannelAudioBuffer::PlayedContent* file, const norvo::NorvoEvent& e) noexcept;

    /** The factor the sample plays at to sound at its note: 2^((note - root) / 12). */
    double getPitchFactor() const noexcept { return std::pow (2.0, (noteNumber - rootNote) / 12.0); }

    bool isEmpty() const noexcept { return numSamples[0] == 0 || channels[0] == nullptr; }

    double rootNote = -1.0;
    double noteNumber = 0.0;
    int loopStart = 0, loopEnd = 0;
    int velocity = 0;
    int roundRobinGroup = 1;

    /** The index of the multi-sample item the slot shows, -1 for plain audio or none. */
    int item = -1;
    const float* channels[2] = { nullptr, nullptr };
    int numSamples[2] = { 0, 0 };
};
} // namespace patchgraph::core
