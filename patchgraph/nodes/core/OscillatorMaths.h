#pragma once

#include "engine/core/events/NorvoEvent.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

namespace patchgraph::core
{
/** The sine period of the table oscillators: 2048 single-precision entries, entry n being
    sin (n × π / 1024). Built once per process on first use; any thread reads it without a lock. */
struct SineTable
{
    static constexpr int size = 2048;
    static constexpr int mask = size - 1;

    static const float* get() noexcept;

    /** The table read between its two neighbours at a position in entries; the integer part
        is truncated toward zero and wraps through the low eleven bits, so negative positions
        wrap too. */
    static float read (double position) noexcept
    {
        const auto* t = get();
        const auto i = (int64_t) position;
        const auto f = (float) (position - (double) i);
        return (1.0f - f) * t[i & mask] + f * t[(i + 1) & mask];
    }
};

/** The pitch of a note-on in Hz at 440 Hz for A4, with its transpose and detune. */
double noteFrequency (const norvo::NorvoEvent& e) noexcept;

/** The phase moved into [0, unitsPerCycle): truncating a phase beyond the 64-bit range is
    undefined, and a non-finite one would stay so; it starts again at 0. */
inline double wrapPhase (double phase, double unitsPerCycle) noexcept
{
    if (phase >= 0.0 && phase < unitsPerCycle)
        return phase;

    if (! std::isfinite (phase))
        return 0.0;

    const auto wrapped = phase - std::floor (phase / unitsPerCycle) * unitsPerCycle;
    return wrapped >= 0.0 && wrapped < unitsPerCycle ? wrapped : 0.0;
}

/** x minus x truncated toward zero. */
inline double fractionalPart (double x) noexcept
{
    return x - (double) (int64_t) x;
}

/** The two-sample polynomial correction of a unit step at phase 0 of a ramp that advances dt
    per sample. */
inline double polyBlep (double t, double dt) noexcept
{
    if (t < dt)
    {
        const auto x = t / dt - 1.0;
        return -x * x;
    }

    if (t > 1.0 - dt)
    {
        const auto x = (t - 1.0) / dt + 1.0;
        return x * x;
    }

    return 0.0;
}

/** The same for a step of the slope (the corners of a triangle). */
inline double polyBlamp (double t, double dt) noexcept
{
    if (t < dt)
    {
        const auto x = t / dt - 1.0;
        return -x * x * x / 3.0;
    }

    if (t > 1.0 - dt)
    {
        const auto x = (t - 1.0) / dt + 1.0;
        return x * x * x / 3.0;
    }

    return 0.0;
}

/** The waveforms of the tone generator, by mode index. */
enum class Waveform
{
    Sine = 0,
    Saw,
    Triangle,
    Square,
    Noise
};

/** One value of a waveform at a phase (in sine-table entries, with the phase offset already
    added) for an increment of dt table entries per sample; noise draws from the generator.
    Any other mode gives 0. */
float waveformValue (int mode, double phase, double dt, juce::Random& noise) noexcept;
} // namespace patchgraph::core
