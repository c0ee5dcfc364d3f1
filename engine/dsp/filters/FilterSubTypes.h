#pragma once

#include "engine/dsp/filters/MultiChannelFilter.h"

#include <array>

// The filter kinds of MultiChannelFilter. Each keeps fixed state for 16 channels, computes its
// coefficients in updateCoefficients and filters in place; the frame path handles sample c of a
// frame with channel c's state, the block path runs each channel over the region.
namespace norvo
{
constexpr int filterKindChannels = 16;

// The block and frame paths of kinds that filter each channel sample by sample.
template <class Derived>
class PerSampleFilterKind
{
public:
    void processFrame (float* frame, int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            frame[c] = self().processSample (frame[c], c);
    }

    void processSamples (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto* d = buffer.getWritePointer (c, startSample);

            for (int i = 0; i < numSamples; ++i)
                d[i] = self().processSample (d[i], c);
        }
    }

private:
    Derived& self() noexcept { return static_cast<Derived&> (*this); }
};

class SimpleOnePoleSubType : public PerSampleFilterKind<SimpleOnePoleSubType>
{
public:
    enum Mode
    {
        LP = 0,
        HP
    };

    static const juce::Identifier& getId();

    void setType (int m) noexcept { mode = m; }
    int getType() const noexcept { return mode; }
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    float processSample (float x, int c) noexcept;

private:
    int mode = LP;
    std::array<float, filterKindChannels> lastValues {};
    float a0 = 1.0f, b1 = 0.0f;
};

// Four cascaded one-pole stages with feedback from the last. The one- and two-pole modes tap the
// first and second stage, scaled to the level of the four-pole output.
class MoogFilterSubType : public PerSampleFilterKind<MoogFilterSubType>
{
public:
    enum Mode
    {
        OnePole = 0,
        TwoPoles,
        FourPoles
    };

    static const juce::Identifier& getId();

    void setType (int m) noexcept;
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    float processSample (float x, int c) noexcept;

private:
    int stages = 4;
    std::array<double, filterKindChannels> in1 {}, in2 {}, in3 {}, in4 {}, out1 {}, out2 {}, out3 {}, out4 {};
    double f = 0.0, res = 0.0, fc = 0.0, fc4 = 0.0, oneMinusFc = 1.0, feedback = 0.0;
    double tapGain = 2.0;
};

class LadderSubType : public PerSampleFilterKind<LadderSubType>
{
public:
    static const juce::Identifier& getId();

    void setType (int) noexcept {}
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    float processSample (float x, int c) noexcept;

private:
    std::array<float, filterKindChannels> s0 {}, s1 {}, s2 {}, s3 {};
    float g = 0.0f, res = 0.3f;
};

// Multiplies the signal with a sine; Q sets the wet mix.
class RingmodFilterSubType
{
public:
    static const juce::Identifier& getId();

    void setType (int) noexcept {}
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;
    void processSamples (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numChannels) noexcept;

private:
    double increment = 0.0;
    double phase = 0.0;
    float mix = 0.0f;
};

// Six all-pass stages with feedback, added to the dry signal.
class PhaseAllpassSubType : public PerSampleFilterKind<PhaseAllpassSubType>
{
public:
    static constexpr int numStages = 6;

    static const juce::Identifier& getId();

    void setType (int) noexcept {}
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    float processSample (float x, int c) noexcept;

private:
    struct Channel
    {
        float process (float x) noexcept;

        std::array<float, numStages> coefficients {}, memories {};
        float d = 0.0f, feedback = 0.0f, m = 0.0f;
    };

    int channels = 2;
    std::array<Channel, filterKindChannels> states;
};

class StaticBiquadSubType
{
public:
    enum Mode
    {
        LowPass = 0,
        HighPass,
        LowShelf,
        HighShelf,
        Peak,
        ResoLow
    };

    // Gains at or below 0 are taken as -100 dB: the shelves and the peak have no response at 0.
    static constexpr double minGainFactor = 1.0e-5;

    static const juce::Identifier& getId();

    // Made by mode with JUCE's coefficient makers; the effects' display paths use it too.
    static juce::IIRCoefficients makeCoefficients (int mode, double sampleRate, double frequency, double q,
                                                   double gain, const juce::IIRCoefficients& previous) noexcept;

    void setType (int m) noexcept;
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;
    void processSamples (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numChannels) noexcept;

    const juce::IIRCoefficients& getCoefficients() const noexcept { return coefficients; }

private:
    int channels = 2;
    int mode = LowPass;
    juce::IIRCoefficients coefficients;
    std::array<juce::IIRFilter, filterKindChannels> filters;
};

// Trapezoidal state-variable filter; the all-pass mode runs its own topology.
class StateVariableFilterSubType : public PerSampleFilterKind<StateVariableFilterSubType>
{
public:
    enum Mode
    {
        LP = 0,
        HP,
        BP,
        Notch,
        Allpass
    };

    static const juce::Identifier& getId();

    void setType (int m) noexcept { mode = m; }
    int getType() const noexcept { return mode; }
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    float processSample (float x, int c) noexcept;

private:
    int mode = LP;
    std::array<float, filterKindChannels> previous {}, z1 {}, z2 {};
    float R = 1.0f, h = 0.0f, c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
    float apG = 0.0f, apR = 0.5f, apK = 1.0f, apD = 1.0f;
};

// Fourth-order crossover: low pass, high pass or their (all-pass) sum.
class LinkwitzRiley : public PerSampleFilterKind<LinkwitzRiley>
{
public:
    enum Mode
    {
        LP = 0,
        HP,
        AP
    };

    static const juce::Identifier& getId();

    void setType (int m) noexcept { mode = m; }
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    float processSample (float x, int c) noexcept;

private:
    struct History
    {
        double x1 = 0, x2 = 0, x3 = 0, x4 = 0, y1 = 0, y2 = 0, y3 = 0, y4 = 0;
    };

    static double run (History& h, const double* b, const double* a, double x) noexcept;

    juce::SpinLock lock;
    int mode = LP;
    std::array<double, 4> a {};
    std::array<double, 5> lpB {}, hpB {};
    std::array<History, filterKindChannels> lowHistories, highHistories;
};

// State-variable EQ with coefficients that glide towards their targets per sample.
class StateVariableEqSubType
{
public:
    enum Mode
    {
        LowPass = 0,
        HighPass,
        LowShelf,
        HighShelf,
        Peak
    };

    static const juce::Identifier& getId();

    void setType (int m) noexcept { mode = m; }
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;
    void processSamples (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numChannels) noexcept;

private:
    struct Coefficients
    {
        bool operator== (const Coefficients&) const noexcept = default;

        double m0 = 0, m1 = 0, m2 = 0, a1 = 0, a2 = 0, a3 = 0;
    };

    struct Channel
    {
        double ic1 = 0, ic2 = 0;
    };

    static void smooth (Coefficients& s, const Coefficients& target) noexcept;
    static float processSample (float x, Channel& ch, const Coefficients& s) noexcept;

    // Channels and coefficients live in locals for the block, so the recursion stays in registers;
    // a count of 0 takes the channel count at run time.
    template <int FixedNumChannels>
    void processBlock (const std::array<float*, filterKindChannels>& data, int numSamples, int numChannels) noexcept;

    int mode = LowPass;
    double A = 1.0, sqrtA = 1.0;
    Coefficients target, smoothed;
    bool snapToTarget = true;
    std::array<Channel, filterKindChannels> channels;
};
} // namespace norvo
