#include "norvoscript/dsp/core/CoreDspModules.h"

#include "base/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvo::ScriptingDsp
{
void NamedParameterModule::getConstantId (int index, char* name, int& size) const
{
    if (index < 0 || index >= (int) names.size())
        return;

    size = juce::jmin ((int) std::strlen (names[(size_t) index]), maxConstantIdLength - 1);
    std::memcpy (name, names[(size_t) index], (size_t) size);
    name[size] = 0;
}

//==============================================================================
Biquad::Biquad()
    : NamedParameterModule ({ "Frequency", "Q", "Gain", "Mode" }),
      coefficients (juce::IIRCoefficients::makeLowPass (44100.0, 20000.0))
{
    left.makeInactive();
    right.makeInactive();
}

void Biquad::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;

    // Coefficients made for the old rate would move every corner frequency.
    if (parameterWasSet)
        updateCoefficients();

    left.reset();
    right.reset();
}

void Biquad::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    left.processSamples (data[0], numSamples);

    if (numChannels == 2)
        right.processSamples (data[1], numSamples);
}

float Biquad::getParameter (int index) const
{
    switch (index)
    {
        case 0: return (float) frequency;
        case 1: return (float) q;
        case 2: return (float) gain;
        case 3: return (float) mode;
        default: return -1.0f;
    }
}

void Biquad::setParameter (int index, float newValue)
{
    // The mode saturates to an integer like the delay time; the other values are refused.
    if (index != 3 && ! std::isfinite (newValue))
        return;

    switch (index)
    {
        case 0: frequency = newValue; break;
        case 1: q = newValue; break;
        case 2: gain = newValue; break;
        case 3: mode = saturatingCast<int> (newValue); break;
        default: return;
    }

    parameterWasSet = true;
    updateCoefficients();
}

void Biquad::updateCoefficients()
{
    // The coefficient functions take a frequency up to half the rate, where the filter is as open
    // or shut as it gets, so one past it is taken as half the rate. A frequency or Q of 0 or
    // below, or a peak of no gain, would run away or give NaN: the previous record stays, as
    // for an unknown mode.
    const auto f = juce::jmin (frequency, sampleRate * 0.5);
    const bool usesQ = mode == LowShelf || mode == HighShelf || mode == Peak;
    const bool takes = f > 0.0 && (! usesQ || q > 0.0) && (mode != Peak || gain > 0.0);

    if (takes)
    {
        switch (mode)
        {
            case LowPass: coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, f); break;
            case HighPass: coefficients = juce::IIRCoefficients::makeHighPass (sampleRate, f); break;
            case LowShelf: coefficients = juce::IIRCoefficients::makeLowShelf (sampleRate, f, q, (float) gain); break;
            case HighShelf: coefficients = juce::IIRCoefficients::makeHighShelf (sampleRate, f, q, (float) gain); break;
            case Peak: coefficients = juce::IIRCoefficients::makePeakFilter (sampleRate, f, q, (float) gain); break;
            default: break;
        }
    }

    left.setCoefficients (coefficients);
    right.setCoefficients (coefficients);
}

//==============================================================================
Allpass::Allpass() : NamedParameterModule ({ "DelayLeft", "DelayRight", "SmoothingTime" }) {}

void Allpass::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The ramps advance once a block: 0.3 seconds of blocks.
    const int steps = samplesPerBlock > 0 ? saturatingCast<int> (std::floor (sampleRate / samplesPerBlock * 0.3)) : 0;
    leftRamp.reset (steps);
    rightRamp.reset (steps);
}

void Allpass::processChannel (float* data, int numSamples, float a, float& z) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = data[i];
        const float y = z - a * x;
        z = a * y + x;
        data[i] = y;
    }

    if (! std::isfinite (z))
        z = 0.0f;
}

void Allpass::processStereo (float* l, float* r, int numSamples) noexcept
{
    processChannel (l, numSamples, limitCoefficient (leftRamp.getNextValue()), states[0]);
    processChannel (r, numSamples, limitCoefficient (rightRamp.getNextValue()), states[1]);
}

void Allpass::setTargets (float leftTarget, float rightTarget) noexcept
{
    leftRamp.setTargetValue (leftTarget);
    rightRamp.setTargetValue (rightTarget);
}

void Allpass::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels == 2)
        processStereo (data[0], data[1], numSamples);
    else if (numChannels == 1)
        processChannel (data[0], numSamples, limitCoefficient (delayLeft), states[0]);
}

float Allpass::getParameter (int index) const
{
    switch (index)
    {
        case 0: return delayLeft;
        case 1: return delayRight;
        default: return -1.0f;
    }
}

void Allpass::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (index == 0)
    {
        delayLeft = newValue;
        leftRamp.setTargetValue (newValue);
    }
    else if (index == 1)
    {
        delayRight = newValue;
        rightRamp.setTargetValue (newValue);
    }
}

//==============================================================================
MidSideEncoder::MidSideEncoder() : NamedParameterModule ({ "Width" }) {}

void MidSideEncoder::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (index == 0)
        width = newValue;
}

void MidSideEncoder::processStereo (float* l, float* r, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float halfL = 0.5f * l[i], halfR = 0.5f * r[i];
        const float side = (halfR - halfL) * width;
        l[i] = halfL + halfR - side;
        r[i] = halfL + halfR + side;
    }
}

void MidSideEncoder::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels == 2)
        processStereo (data[0], data[1], numSamples);
}

//==============================================================================
StereoWidener::StereoWidener() : NamedParameterModule ({ "Width", "PseudoStereoAmount" }) {}

void StereoWidener::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;

    for (auto& s : stages)
        s.prepareToPlay (newSampleRate, samplesPerBlock);
}

float StereoWidener::getParameter (int index) const
{
    switch (index)
    {
        case 0: return width;
        case 1: return amount;
        default: return 0.0f;
    }
}

void StereoWidener::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (index == 0)
    {
        width = newValue;
        midSide.setWidth (newValue);
    }
    else if (index == 1)
    {
        amount = newValue;
        const float d = juce::jlimit (0.0f, 1.0f, newValue);
        const float factors[6] = { 0.4f, 0.87f, 0.93f, 0.83f, 0.23f, 0.7f };

        for (size_t i = 0; i < offsets.size(); ++i)
            offsets[i] = d * factors[i];

        depth = d * 0.013f;
    }
}

void StereoWidener::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels != 2)
        return;

    for (int c = 0; c < 2; ++c)
    {
        const float* begin = data[c];
        const float* end = begin + numSamples;

        // An infinity too: the stages' zero coefficients would turn it into NaN.
        if (std::find_if (begin, end, [] (float x) { return ! std::isfinite (x); }) != end)
            juce::FloatVectorOperations::clear (data[c], numSamples);
    }

    elapsed += numSamples / sampleRate;

    const double rates[6] = { 0.84, 0.53, 0.74, 0.33, 0.24, 0.07 };
    std::array<float, 6> targets;

    for (size_t i = 0; i < targets.size(); ++i)
        targets[i] = (float) std::sin (rates[i] * elapsed) * depth + offsets[i];

    for (size_t s = 0; s < stages.size(); ++s)
    {
        stages[s].setTargets (targets[2 * s], targets[2 * s + 1]);
        stages[s].processStereo (data[0], data[1], numSamples);
    }

    // The mid/side stage halves the channels itself: halving them before it as well would
    // leave the widener at half level.
    midSide.processStereo (data[0], data[1], numSamples);
}
} // namespace norvo::ScriptingDsp
