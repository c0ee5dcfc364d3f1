/*
 * Synthesises the cabinet and the room impulse response from seeded noise. Each starts as a vector
 * of doubles under an exponential envelope, goes through biquad stages, is faded to zero and is
 * scaled to unit energy as it is copied into a float buffer. The sequence of draws from
 * juce::Random is part of the result: one added, removed or moved draw changes the samples that
 * follow it.
 */
#include "tools/pack/ImpulseResponses.h"

#include "engine/resources/PoolHelpers.h"

namespace brindle::pack
{
namespace
{
constexpr juce::int64 cabinetSeed = 0x43414231; // "CAB1"
constexpr juce::int64 roomSeed = 0x524f4f4d;    // "ROOM"
constexpr int cabinetLength = 1024;
constexpr int roomLength = 8192;
constexpr double fs = impulseResponseSampleRate;

// A transposed direct-form II biquad; coefficients after the usual cookbook formulas.
struct Biquad
{
    // The coefficient defaults pass a signal through unchanged. z1 and z2 hold the state between
    // samples; make() lists five values only, so a new filter starts with both at zero.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

    static Biquad make (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        // Dividing by a0 here lets process() assume a leading denominator coefficient of 1.
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    static Biquad lowPass (double frequency, double q)
    {
        const auto w = juce::MathConstants<double>::twoPi * frequency / fs, alpha = std::sin (w) / (2 * q),
                   c = std::cos (w);
        return make ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad highPass (double frequency, double q)
    {
        const auto w = juce::MathConstants<double>::twoPi * frequency / fs, alpha = std::sin (w) / (2 * q),
                   c = std::cos (w);
        return make ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad peak (double frequency, double q, double gainDb)
    {
        // The divisor is 40, not 20, because a enters both numerator and denominator and the gain
        // at the centre is a squared: 3 dB gives a = 1.189, and 1.189 squared is 1.413, which is 3
        // dB.
        const auto a = std::pow (10.0, gainDb / 40.0);
        const auto w = juce::MathConstants<double>::twoPi * frequency / fs, alpha = std::sin (w) / (2 * q),
                   c = std::cos (w);
        return make (1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
    }

    double process (double x)
    {
        const auto y = b0 * x + z1;
        // z1 takes the old z2, so it has to be updated before z2 is overwritten.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Works in place, sending each sample through all stages in turn. The stages are taken by value,
// so their state starts fresh for this signal and ends with it.
void filter (std::vector<double>& signal, std::vector<Biquad> stages)
{
    for (auto& s : signal)
        for (auto& stage : stages)
            s = stage.process (s);
}

// Multiplies the last samples by a falling half cosine; length must not exceed the signal's size.
// Counting from i + 1 makes the final factor exactly 0: with a length of 128, i = 63 gives 0.5 and
// i = 127 gives 0.
void fadeOut (std::vector<double>& signal, int length)
{
    const auto start = (int) signal.size() - length;

    for (int i = 0; i < length; ++i)
        signal[(size_t) (start + i)] *= 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (i + 1) / length));
}

void copyAtUnitEnergy (const std::vector<double>& signal, juce::AudioBuffer<float>& buffer, int channel)
{
    double energy = 0;

    for (auto s : signal)
        energy += s * s;

    // A silent signal stays silent instead of being divided by zero.
    const auto scale = energy > 0 ? 1.0 / std::sqrt (energy) : 0.0;

    for (size_t i = 0; i < signal.size(); ++i)
        buffer.setSample (channel, (int) i, (float) (signal[i] * scale));
}

double noise (juce::Random& random) { return 2.0 * random.nextDouble() - 1.0; }

std::vector<double> cabinet()
{
    juce::Random random (cabinetSeed);
    std::vector<double> h (cabinetLength);
    const auto decay = 0.0025 * fs;

    for (size_t i = 0; i < h.size(); ++i)
        h[i] = noise (random) * std::exp (-(double) i / decay);

    // Butterworth: the low-pass is two sections with the fourth-order Qs.
    filter (h, { Biquad::highPass (80.0, juce::MathConstants<double>::sqrt2 / 2), Biquad::peak (1800.0, 1.0, 3.0),
                 Biquad::lowPass (5500.0, 0.5412), Biquad::lowPass (5500.0, 1.3066) });
    // The fade comes after the filters, so that their ringing ends at zero too.
    fadeOut (h, 128);
    return h;
}

std::vector<double> room (juce::Random& random)
{
    std::vector<double> tail (roomLength);
    // The factor 6.907755 below is the natural logarithm of 1000, so the envelope has fallen by 60
    // dB after rt60 = 15,435 samples. At the buffer's end, 8,192 samples, it is only about 32 dB
    // down, hence the long fade.
    const auto rt60 = 0.35 * fs;
    const auto onset = 0.005 * fs;
    const auto tailGain = juce::Decibels::decibelsToGain (-14.0);

    for (size_t i = 0; i < tail.size(); ++i)
    {
        const auto t = (double) i;
        // The tail grows linearly from 0 over 220.5 samples, so it adds nothing to the direct
        // sound at sample 0.
        const auto rise = juce::jmin (1.0, t / onset);
        tail[i] = noise (random) * tailGain * rise * std::exp (-6.907755 * t / rt60);
    }

    filter (tail, { Biquad::lowPass (7000.0, juce::MathConstants<double>::sqrt2 / 2) });

    std::vector<double> h (tail);
    // The direct sound and the reflections are added after the low-pass, which therefore dulls
    // only the tail.
    h[0] += 1.0;

    const double reflectionMs[] = { 3.1, 5.3, 7.9, 11.2, 13.7, 17.3 };

    for (size_t r = 0; r < std::size (reflectionMs); ++r)
    {
        // Each reflection moves by up to 0.4 ms either way: the first lands between samples 119
        // and 154. The nominal times lie at least 2.2 ms apart, so two reflections never meet.
        // Gains fall from 0.5 to 0.3 with a random sign.
        const auto position = (size_t) juce::roundToInt ((reflectionMs[r] + 0.4 * noise (random)) * 0.001 * fs);
        const auto gain = (0.5 - 0.04 * (double) r) * (random.nextBool() ? 1.0 : -1.0);
        h[position] += gain;
    }

    fadeOut (h, 512);
    return h;
}
} // namespace

juce::Array<ImpulseResponse> createImpulseResponses()
{
    const auto& wildcard = norvo::PoolHelpers::Reference::projectFolderWildcard;

    ImpulseResponse cab { wildcard + "Cabinet.wav", juce::AudioBuffer<float> (2, cabinetLength) };
    const auto c = cabinet();
    copyAtUnitEnergy (c, cab.buffer, 0);
    copyAtUnitEnergy (c, cab.buffer, 1);

    ImpulseResponse rm { wildcard + "Room.wav", juce::AudioBuffer<float> (2, roomLength) };
    // One generator serves both channels: the second continues where the first stopped, which is
    // what makes them differ.
    juce::Random random (roomSeed);

    for (int channel = 0; channel < 2; ++channel)
        copyAtUnitEnergy (room (random), rm.buffer, channel);

    return { cab, rm };
}
} // namespace brindle::pack
