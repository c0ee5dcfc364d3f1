/*
 * Turns note events into frequencies and phases into waveform samples. waveformValue scales the
 * phase and its increment from table entries down to cycles, shapes a naive wave and smooths its
 * jumps and corners with polyBlep and polyBlamp. The sine skips all this and reads the table,
 * which is filled on first use.
 */
#include "patchgraph/nodes/core/OscillatorMaths.h"

#include <array>
#include <cmath>

namespace patchgraph::core
{
const float* SineTable::get() noexcept
{
    static const auto table = [] {
        std::array<float, size> t {};

        for (int i = 0; i < size; ++i)
            t[(size_t) i] = std::sin ((float) i * 3.1415927f * 0.0009765625f);

        return t;
    }();

    return table.data();
}

double noteFrequency (const norvo::NorvoEvent& e) noexcept
{
    const auto semitones = e.getCoarseDetune(), cents = e.getFineDetune();
    const auto detune = semitones != 0 || cents != 0 ? std::pow (2.0, ((double) semitones + (double) cents / 100.0) / 12.0) : 1.0;
    // Note 69 transposed by 12 gives an exponent of 1, so 880 Hz.
    return 440.0 * std::pow (2.0, (double) (e.getNoteNumber() + e.getTransposeAmount() - 69) / 12.0) * detune;
}

float waveformValue (int mode, double phase, double dt, juce::Random& noise) noexcept
{
    // A negative frequency runs the phase backwards: the shapes still read it within one cycle.
    const auto cycles = phase / (double) SineTable::size;
    const auto t = cycles - std::floor (cycles);
    // The corrections need a positive width; at 0 both of their comparisons fail, so nothing
    // divides by it.
    dt = std::abs (dt) / (double) SineTable::size;

    switch ((Waveform) mode)
    {
        case Waveform::Sine: return SineTable::read (phase);
        case Waveform::Saw: return (float) (2.0 * t - 1.0 - polyBlep (t, dt));
        case Waveform::Triangle:
        {
            auto naive = 4.0 * t;

            if (naive >= 3.0)
                naive -= 4.0;
            else if (naive > 1.0)
                naive = 2.0 - naive;

            // The offsets bring the trough at t = 0.75 and the peak at t = 0.25 to phase 0, where
            // the first term lifts and the second lowers.
            return (float) (naive + 4.0 * dt * (polyBlamp (fractionalPart (t + 0.25), dt) - polyBlamp (fractionalPart (t + 0.75), dt)));
        }
        case Waveform::Square:
            return (float) (polyBlep (t, dt) - polyBlep (fractionalPart (t + 0.5), dt) + (t < 0.5 ? 1.0 : -1.0));
        case Waveform::Noise: return 2.0f * noise.nextFloat() - 1.0f;
        default: return 0.0f;
    }
}
} // namespace patchgraph::core
