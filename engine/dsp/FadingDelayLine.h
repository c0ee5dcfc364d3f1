#pragma once

#include "base/SaturatingCast.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace norvo
{
// Delay line of N samples (a power of two) that crossfades to a new delay time over the fade
// length instead of jumping; a change during a fade waits for its end.
template <int N>
class FadingDelayLine
{
public:
    static_assert ((N & (N - 1)) == 0, "N must be a power of two");
    static constexpr int mask = N - 1;
    static constexpr int maxDelay = N - 1;

    FadingDelayLine() : ring ((size_t) N, 0.0f) {}

    // A fade that is running when the length drops to 0 ends at once, so no read divides by 0.
    void setFadeLength (int samples) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        fadeLength = juce::jmax (0, samples);

        if (fadeLength == 0 && fadeCounter >= 0)
        {
            fadeCounter = -1;
            oldReadIndex = readIndex;

            if (pendingDelay >= 0)
                startFade (pendingDelay);
        }
    }

    void setSampleRate (double newSampleRate) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        sampleRate = newSampleRate;
    }

    double getSampleRate() const noexcept { return sampleRate; }
    int getDelay() const noexcept { return delay; }

    // A plain cast of NaN or of a time past the int range is undefined: NaN becomes no delay, a
    // time past the range the longest.
    void setDelayTimeSeconds (double seconds) noexcept { setDelayTimeSamples (saturatingCast<int> (seconds * sampleRate)); }

    void setDelayTimeSamples (int samples) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        samples = juce::jlimit (0, maxDelay, samples);

        if (fadeCounter <= 0)
            startFade (samples);
        else
            pendingDelay = samples;
    }

    // Zeroes the history that the current delay reads. A clear ends a running fade, so a delay
    // waiting for that fade's end is taken now: there is nothing left to fade from.
    void clear() noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::fill (ring.begin(), ring.end(), 0.0f);

        if (pendingDelay >= 0)
            delay = pendingDelay;

        pendingDelay = -1;
        writeIndex = delay;
        readIndex = 0;
        oldReadIndex = 0;
        fadeCounter = -1;
    }

    // Audio thread. The sample the line reads next, for a feedback tap; taken without the lock
    // by the thread that also processes the line.
    float peek() const noexcept { return ring[(size_t) readIndex]; }

    // Audio thread.
    float processSample (float x) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return processUnlocked (x);
    }

    // Audio thread.
    void processBlock (float* data, int numSamples) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        for (int i = 0; i < numSamples; ++i)
            data[i] = processUnlocked (data[i]);
    }

private:
    void startFade (int samples) noexcept
    {
        pendingDelay = -1;
        delay = samples;
        oldReadIndex = readIndex;
        readIndex = (writeIndex - samples) & mask;

        if (fadeLength > 0)
            fadeCounter = 0;
        else
        {
            fadeCounter = -1;
            oldReadIndex = readIndex;
        }
    }

    float processUnlocked (float x) noexcept
    {
        ring[(size_t) writeIndex] = x;
        float result;

        if (fadeCounter >= 0)
        {
            const float a = ring[(size_t) oldReadIndex];
            const float b = ring[(size_t) readIndex];
            const float t = (float) fadeCounter / (float) fadeLength;
            // Exact where both reads agree, as in a fade between two equal times.
            result = a + t * (b - a);
            oldReadIndex = (oldReadIndex + 1) & mask;

            if (++fadeCounter >= fadeLength)
            {
                fadeCounter = -1;

                if (pendingDelay >= 0)
                {
                    readIndex = (readIndex + 1) & mask;
                    writeIndex = (writeIndex + 1) & mask;
                    startFade (pendingDelay);
                    return result;
                }
            }
        }
        else
            result = ring[(size_t) readIndex];

        readIndex = (readIndex + 1) & mask;
        writeIndex = (writeIndex + 1) & mask;
        return result;
    }

    juce::SpinLock lock;
    std::vector<float> ring;
    double sampleRate = 44100.0;
    int delay = 0;
    int pendingDelay = -1;
    int readIndex = 0;
    int oldReadIndex = 0;
    int writeIndex = 0;
    int fadeCounter = -1;
    int fadeLength = 1024;
};
} // namespace norvo
