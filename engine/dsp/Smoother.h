#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace norvo
{
// The one-pole smoother of the control-rate modulators: y = (1 - f) x + f y1 with
// f = exp(-2 pi (1000 / time) / sampleRate). The coefficient is published as one value, so
// the audio thread reads it lock-free while another thread changes the time; the memory
// belongs to the audio thread.
class Smoother
{
public:
    // A time of 0 switches smoothing off. Without a sample rate the coefficient stays as it was.
    void setSmoothingTime (float milliseconds) noexcept
    {
        smoothingTime.store (milliseconds);
        active.store (milliseconds != 0.0f);
        updateCoefficient();
    }

    void prepareToPlay (double newSampleRate) noexcept
    {
        sampleRate.store (newSampleRate);
        active.store (smoothingTime.load() != 0.0f);
        updateCoefficient();
    }

    float getSmoothingTime() const noexcept { return smoothingTime.load(); }
    bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }
    float getCoefficient() const noexcept { return coefficient.load (std::memory_order_relaxed); }

    // Audio thread.
    float smooth (float x) noexcept
    {
        if (! isActive())
            return x;

        const float f = getCoefficient();
        memory = (1.0f - f) * x + f * memory;
        return memory;
    }

    // Audio thread: the next glide starts from this value.
    void resetTo (float value) noexcept { memory = value; }
    float getLastOutput() const noexcept { return memory; }

private:
    void updateCoefficient() noexcept
    {
        const double rate = sampleRate.load();
        const float time = smoothingTime.load();

        if (rate > 0.0 && time > 0.0f && std::isfinite (time))
            coefficient.store ((float) std::exp (-juce::MathConstants<double>::twoPi * (1000.0 / (double) time) / rate));
        else if (rate > 0.0)
            coefficient.store (0.0f);
    }

    std::atomic<double> sampleRate { -1.0 };
    std::atomic<float> smoothingTime { 0.0f };
    std::atomic<bool> active { false };
    std::atomic<float> coefficient { 0.0f };
    float memory = 0.0f;
};

// Glides the output towards a target through a smoother; within 0.001 the rest is a fill. The
// smoother's memory follows the output, so a glide starts where the output is. Audio thread.
inline void glideToTarget (float* out, int numSamples, float target, float& current, Smoother& smoother) noexcept
{
    if (std::abs (target - current) < 0.001f)
    {
        current = target;
        smoother.resetTo (target);
        juce::FloatVectorOperations::fill (out, target, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        current = smoother.smooth (target);
        out[i] = current;
    }

    if (! smoother.isActive())
        smoother.resetTo (current);
}
} // namespace norvo
