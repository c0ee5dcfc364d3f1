#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace norvo
{
/** Delays one channel by the plug-in's reported latency while the host bypasses it, so the
    bypassed signal stays aligned with the processed one. A change takes effect at once. */
class LatencyDelayLine
{
public:
    static constexpr int size = 32768;
    static constexpr int mask = size - 1;
    static constexpr int maxDelay = size - 1;

    /** Silences the line and sets the delay, capped at maxDelay. Host thread, while stopped. */
    void setDelay (int numSamples) noexcept;
    int getDelay() const noexcept { return delay; }

    /** Replaces each sample by the one written delay samples before. Audio thread. */
    void process (float* samples, int numSamples) noexcept;

private:
    juce::SpinLock lock;
    int delay = 0;
    int readIndex = 0;
    int writeIndex = 0;
    std::array<float, size> ring {};
};
} // namespace norvo
