/*
 * Smooths and scales audio, and offers a delay whose result is read from separate buffers. The
 * one-pole smoother underlies both the signal smoother and the gain module: parameter changes
 * recompute its coefficients under a spin lock that audio processing also takes. The delay leaves
 * its input untouched and fills two output vectors, sized in prepareToPlay, which scripts fetch as
 * constants.
 */
#include "norvoscript/dsp/core/CoreDspModules.h"

#include "base/SaturatingCast.h"

#include <cmath>
#include <cstring>

namespace norvo
{
void OnePoleSmoother::prepareToPlay (double newSampleRate)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    sampleRate = (float) newSampleRate;
    updateCoefficients();
}

void OnePoleSmoother::setSmoothingTime (float milliSeconds)
{
    // Below 0 the pole would lie outside the unit circle; no time is no smoothing.
    const juce::SpinLock::ScopedLockType sl (lock);
    smoothingTime = juce::jmax (0.0f, milliSeconds);
    updateCoefficients();
}

// Both callers hold the lock already. The spin lock is not re-entrant, so taking it again here
// would hang.
void OnePoleSmoother::updateCoefficients()
{
    active = smoothingTime != 0.0f;

    if (sampleRate > 0.0f && active)
    {
        // The time acts as the period of a cutoff frequency: 100 ms gives 10 Hz, so at 44100 Hz b
        // is exp (-0.001425), about 0.99858, and a0 about 0.00142.
        const float b = std::exp (-juce::MathConstants<float>::twoPi * (1000.0f / smoothingTime) / sampleRate);
        a0 = 1.0f - b;
        b0 = -b;
    }
}

void OnePoleSmoother::processBlock (float* data, int numSamples) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);

    for (int i = 0; i < numSamples; ++i)
        data[i] = getNextValue (data[i]);

    // A NaN or infinity left in the state would carry over into the following blocks.
    if (! std::isfinite (previous))
        previous = 0.0f;
}

namespace ScriptingDsp
{
void SignalSmoother::prepareToPlay (double sampleRate, int)
{
    for (auto& s : smoothers)
        s.prepareToPlay (sampleRate);
}

void SignalSmoother::setParameter (int, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    smoothingTime = newValue;

    for (auto& s : smoothers)
        s.setSmoothingTime (newValue);
}

void SignalSmoother::processBlock (float** data, int numChannels, int numSamples)
{
    // Two channels use both smoothers; any other positive count smooths channel 0 alone, and 0
    // does nothing.
    const int n = numChannels == 2 ? 2 : juce::jmin (numChannels, 1);

    for (int c = 0; c < n; ++c)
        if (smoothers[(size_t) c].isActive())
            smoothers[(size_t) c].processBlock (data[c], numSamples);
}

//==============================================================================
SmoothedGainer::SmoothedGainer() : NamedParameterModule ({ "Gain", "SmoothingTime", "FastMode", "TargetValue" })
{
    smoother.setPrevious (1.0f);
    smoother.setSmoothingTime (smoothingTime);
}

void SmoothedGainer::prepareToPlay (double sampleRate, int)
{
    smoother.prepareToPlay (sampleRate);
    smoother.setSmoothingTime (smoothingTime);
}

float SmoothedGainer::getParameter (int index) const
{
    switch (index)
    {
        case 0: return gain;
        case 1: return smoothingTime;
        // TargetValue has no field here: reading and writing it go straight to the smoother's
        // state.
        case 3: return smoother.getPrevious();
        default: return -1.0f;
    }
}

void SmoothedGainer::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case 0: gain = newValue; break;
        case 1:
            smoothingTime = newValue;
            // setSmoothingTime takes the lock itself, so it must not be held here, whereas
            // setPrevious below needs the caller to hold it.
            smoother.setSmoothingTime (newValue);
            break;
        case 2: fastMode = newValue > 0.5f; break;
        case 3:
        {
            const juce::SpinLock::ScopedLockType sl (smoother.lock);
            smoother.setPrevious (newValue);
            break;
        }
        default: break;
    }
}

float SmoothedGainer::getNextGain() noexcept
{
    if (fastMode)
    {
        // Moves about 1% of the way per sample, whatever the sample rate: from 0 towards a gain of
        // 1 it gives 0.00999999, then about 0.0199. This state is separate from the smoother's, so
        // each mode resumes where it last stopped.
        fastState = 0.99f * fastState + 0.00999999f * gain;
        return fastState;
    }

    const juce::SpinLock::ScopedLockType sl (smoother.lock);
    return smoother.isActive() ? smoother.getNextValue (gain) : gain;
}

void SmoothedGainer::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels == 2)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Fetched once per frame: a call per channel would advance the smoothing twice and
            // give left and right different gains.
            const float g = getNextGain();
            data[0][i] *= g;
            data[1][i] *= g;
        }
    }
    else if (numChannels == 1)
    {
        for (int i = 0; i < numSamples; ++i)
            data[0][i] *= getNextGain();
    }
}

//==============================================================================
namespace
{
const char* const delayOutputNames[2] = { "OutputLeft", "OutputRight" };
}

Delay::Delay()
{
    leftLine.clear();
    rightLine.clear();
}

void Delay::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    outputLeft.assign ((size_t) juce::jmax (0, samplesPerBlock), 0.0f);
    outputRight.assign ((size_t) juce::jmax (0, samplesPerBlock), 0.0f);
    leftLine.setSampleRate (sampleRate);
    rightLine.setSampleRate (sampleRate);
}

void Delay::setParameter (int, float newValue)
{
    delayTime = newValue;
    // The float is brought into int range before the clamp, since converting an out-of-range float
    // is undefined. The unit is samples, and -5 becomes 0.
    const int samples = juce::jlimit (0, maxDelay, saturatingCast<int> (newValue));
    leftLine.setDelayTimeSamples (samples);
    rightLine.setDelayTimeSamples (samples);
}

void Delay::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    // Every sample goes through the lines, so the delay stays in time; the outputs hold the
    // first block's worth of them.
    const int capacity = (int) outputLeft.size();

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = leftLine.processSample (data[0][i]);

        if (i < capacity)
            outputLeft[(size_t) i] = l;

        if (numChannels == 2)
        {
            const float r = rightLine.processSample (data[1][i]);

            if (i < capacity)
                outputRight[(size_t) i] = r;
        }
    }
}

void Delay::getConstantId (int index, char* name, int& size) const
{
    if (index < 0 || index > 1)
        return;

    // The size leaves out the terminator but the copy includes it: "OutputLeft" reports 10 and
    // writes 11 bytes, which the caller's buffer must hold.
    size = (int) std::strlen (delayOutputNames[index]);
    std::memcpy (name, delayOutputNames[index], (size_t) size + 1);
}

bool Delay::getConstant (int, int&)
{
    return false;
}

bool Delay::getConstant (int index, float*& data, int& size)
{
    if (index < 0 || index > 1)
        return false;

    auto& output = index == 0 ? outputLeft : outputRight;
    // Points into the vector itself, so it must be fetched again after prepareToPlay, which may
    // reallocate. The size is the prepared block size, not the number of samples last written.
    data = output.data();
    size = (int) output.size();
    return true;
}
} // namespace ScriptingDsp
} // namespace norvo
