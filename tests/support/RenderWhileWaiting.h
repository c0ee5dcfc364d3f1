#pragma once

#include "tests/support/MessageLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brindle::test
{
// Runs the message loop until the predicate holds while silent 512-sample stereo blocks reach the
// processor as from a host, so work that waits for the audio (a preset load, an undo step) goes on.
inline bool renderUntil (juce::AudioProcessor& processor, const std::function<bool()>& predicate, int timeoutMs = 5000)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    return runMessageLoopUntil (
        [&] {
            block.clear();
            processor.processBlock (block, midi);
            return predicate();
        },
        timeoutMs);
}
} // namespace brindle::test
