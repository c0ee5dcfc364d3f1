/*
 * Runs a ring buffer whose read index trails the write index by the delay, both wrapped by mask.
 */
#include "frontend/LatencyDelayLine.h"

namespace norvo
{
void LatencyDelayLine::setDelay (int numSamples) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    delay = juce::jlimit (0, maxDelay, numSamples);
    ring.fill (0.0f);
    // The mask wraps negative results: writeIndex 10 with delay 100 gives -90, which becomes
    // 32678.
    readIndex = (writeIndex - delay) & mask;
}

// Audio thread.
void LatencyDelayLine::process (float* samples, int numSamples) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);

    for (int i = 0; i < numSamples; ++i)
    {
        // Written before the read, so delay 0 returns the same sample.
        ring[(size_t) writeIndex] = samples[i];
        samples[i] = ring[(size_t) readIndex];
        writeIndex = (writeIndex + 1) & mask;
        readIndex = (readIndex + 1) & mask;
    }
}
} // namespace norvo
