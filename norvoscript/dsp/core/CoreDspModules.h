#pragma once

#include "norvoscript/dsp/DspBaseObject.h"

#include "base/SaturatingCast.h"

#include "engine/core/processors/Processor.h"
#include "engine/dsp/FadingDelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace norvo
{
/** A sample rate in single precision; one past float's range becomes its largest value, as a
    plain conversion of it is undefined. */
inline float toFloatRate (double sampleRate) noexcept
{
    return saturatingFloat (sampleRate);
}

/** The one-pole low-pass that smooths the smoother's channels and the gainer's gain: a cutoff of
    1000 / time Hz, inactive at a time of 0. */
class OnePoleSmoother
{
public:
    void prepareToPlay (double sampleRate);
    void setSmoothingTime (float milliSeconds);

    bool isActive() const noexcept { return active; }

    // Audio thread; the caller holds the lock.
    float getNextValue (float input) noexcept
    {
        const float y = a0 * input - b0 * previous;
        previous = y;
        return y;
    }

    void processBlock (float* data, int numSamples) noexcept;

    float getPrevious() const noexcept { return previous; }
    void setPrevious (float value) noexcept { previous = value; }

    juce::SpinLock lock;

private:
    void updateCoefficients();

    bool active = false;
    float sampleRate = -1.0f;
    float smoothingTime = 0.0f;
    float a0 = 1.0f;
    float b0 = 0.0f;
    float previous = 0.0f;
};

// The modules refuse a non-finite parameter value and keep the last sound one, and clear a state
// that a non-finite input sample made non-finite: either would stay in a filter for good.
namespace ScriptingDsp
{
/** A module whose parameter names are its constants, each the parameter's index. */
class NamedParameterModule : public DspBaseObject
{
public:
    explicit NamedParameterModule (std::initializer_list<const char*> parameterNames) : names (parameterNames) {}

    int getNumParameters() const override { return (int) names.size(); }
    int getNumConstants() const override { return (int) names.size(); }
    void getConstantId (int index, char* name, int& size) const override;

    using DspBaseObject::getConstant;

private:
    std::vector<const char*> names;
};

using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

//==============================================================================
/** Low-pass, high-pass, shelves and peak from the dependency's coefficient functions. Frequency,
    Q, linear gain and mode are set together; another rate at prepareToPlay rebuilds them. */
class Biquad : public NamedParameterModule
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

    Biquad();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    void updateCoefficients();

    double sampleRate = 44100.0;
    int mode = LowPass;
    double gain = 0.0;
    double frequency = 20000.0;
    double q = 1.0;
    bool parameterWasSet = false;
    juce::IIRFilter left, right;
    juce::IIRCoefficients coefficients;
};

/** A first-order allpass per channel whose coefficients ramp block by block in stereo. */
class Allpass : public NamedParameterModule
{
public:
    Allpass();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

    // The two-channel path with ramped coefficients; the widener sets the targets itself.
    void processStereo (float* l, float* r, int numSamples) noexcept;
    void setTargets (float leftTarget, float rightTarget) noexcept;

    // A coefficient that keeps the filter stable.
    static float limitCoefficient (float c) noexcept { return juce::jlimit (-0.999f, 0.999f, c); }

private:
    static void processChannel (float* data, int numSamples, float coefficient, float& state) noexcept;

    std::array<float, 2> states {};
    LinearRamp leftRamp, rightRamp;
    float delayLeft = 0.0f, delayRight = 0.0f;
};

/** Scales the side signal: width 1 leaves stereo as it was, 0 gives mono. */
class MidSideEncoder : public NamedParameterModule
{
public:
    MidSideEncoder();

    void prepareToPlay (double, int) override {}
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override { return index == 0 ? width : 0.0f; }
    void setParameter (int index, float newValue) override;

    void processStereo (float* l, float* r, int numSamples) noexcept;
    void setWidth (float newWidth) noexcept { width = newWidth; }

private:
    float width = 1.0f;
};

/** Pseudo-stereo from three allpass stages whose coefficients drift slowly apart, then the
    width. At amount 0 and width 1 the signal passes three samples late. */
class StereoWidener : public NamedParameterModule
{
public:
    StereoWidener();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    std::array<Allpass, 3> stages;
    MidSideEncoder midSide;
    double sampleRate = 44100.0;
    float width = 0.5f;
    float amount = 0.0f;
    std::array<float, 6> offsets {};
    double elapsed = 0.0;
    float depth = 0.0f;
};

/** Smooths each channel with a one-pole low-pass of the given time in ms. */
class SignalSmoother : public DspBaseObject
{
public:
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return smoothingTime; }
    void setParameter (int index, float newValue) override;

private:
    std::array<OnePoleSmoother, 2> smoothers;
    float smoothingTime = 0.0f;
};

/** A gain that follows its target smoothly: fast by a fixed per-sample factor, or slowly through
    the one-pole smoother. */
class SmoothedGainer : public NamedParameterModule
{
public:
    SmoothedGainer();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    float getNextGain() noexcept;

    float gain = 1.0f;
    float smoothingTime = 200.0f;
    bool fastMode = true;
    float fastState = 0.0f;
    OnePoleSmoother smoother;
};

/** Delays each channel by up to 65,535 samples into its own output buffer, published as the
    buffer constants "OutputLeft" and "OutputRight"; the processed channels stay as they were. */
class Delay : public DspBaseObject
{
public:
    static constexpr int maxDelay = 65535;

    Delay();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return delayTime; }
    void setParameter (int index, float newValue) override;

    int getNumConstants() const override { return 2; }
    void getConstantId (int index, char* name, int& size) const override;
    bool getConstant (int index, int& value) override;
    bool getConstant (int index, float*& data, int& size) override;
    using DspBaseObject::getConstant;

private:
    using Line = FadingDelayLine<65536>;
    Line leftLine, rightLine;
    float delayTime = 0.0f;
    std::vector<float> outputLeft, outputRight;
};

//==============================================================================
/** A sine added to the signal, with an amplitude ramp of 20 ms and a frequency glide. */
class SineGenerator : public NamedParameterModule
{
public:
    SineGenerator();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int) const override { return -1.0f; }
    void setParameter (int index, float newValue) override;

private:
    double getIncrement() const noexcept;

    LinearRamp amplitude;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> increment;
    float frequency = 220.0f;
    float glideTime = 0.0f;
    double phaseOffset = 0.0;
    double phase = 0.0;
    double sampleRate = 0.0;
};

/** White noise: added to both channels of a stereo pair, else replacing channel 0. */
class NoiseGenerator : public NamedParameterModule
{
public:
    NoiseGenerator();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int) const override { return gain.getTargetValue(); }
    void setParameter (int, float newValue) override
    {
        if (std::isfinite (newValue))
            gain.setTargetValue (newValue);
    }

private:
    juce::Random random;
    LinearRamp gain;
};

/** Six partials of a 0.03 rad-per-sample tone, each gain smoothed. */
class AdditiveSynthesiser : public DspBaseObject
{
public:
    static constexpr int numPartials = 6;

    void prepareToPlay (double, int) override {}
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return numPartials; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    double phase = 0.0;
    std::array<float, numPartials> targetGains {}, gains {};
};

/** Peak and RMS levels with decays given per 512 samples at 44.1 kHz, read as parameters. */
class PeakMeter : public NamedParameterModule
{
public:
    PeakMeter();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    void updateDecays() noexcept;

    bool enablePeak = true, enableRMS = false, stereoMode = true;
    float peakDecayFactor = 0.3f, rmsDecayFactor = 0.5f;
    std::array<float, 2> peaks {}, rms {};
    float peakDecay = 0.0f, rmsDecay = 0.0f;
    double blockDuration = 0.0;
};

/** A test module: glitches in the audio for the debug logger to catch, and a slow parameter.
    It glitches only while the owning instance's debug logger is logging, so host audio never
    gets NaN or inf from it otherwise. */
class GlitchCreator : public NamedParameterModule
{
public:
    static constexpr int tableSize = 8192;

    explicit GlitchCreator (Processor* owner);

    void prepareToPlay (double, int) override {}
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int) const override { return -1.0f; }
    void setParameter (int index, float newValue) override;

private:
    bool isLogging() const noexcept;

    juce::WeakReference<Processor> owner;
    bool enabled = true;
    std::vector<float> table;
    juce::Random random;
};
} // namespace ScriptingDsp
} // namespace norvo
