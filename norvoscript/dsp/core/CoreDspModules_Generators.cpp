/*
 * Generates sine, noise and additive signals, measures levels, and provokes audio glitches on
 * purpose. Parameter changes mostly set targets or factors that processBlock then approaches or
 * applies sample by sample or block by block. The sine and additive generators carry a phase in
 * radians from block to block, wrapped at one period. prepareToPlay turns times into step counts,
 * and for the meter converts decay factors to the actual block length.
 */
#include "norvoscript/dsp/core/CoreDspModules.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/debug/DebugLogger.h"

#include <cmath>

namespace norvo::ScriptingDsp
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Long runs would lose the phase's precision without it.
double wrapPhase (double phase) noexcept
{
    // fmod rather than a single subtraction, so an increment of several periods still ends below
    // one: 20.0 becomes 20 - 3 * 6.28319, about 1.1504.
    return phase >= twoPi ? std::fmod (phase, twoPi) : phase;
}
} // namespace

SineGenerator::SineGenerator() : NamedParameterModule ({ "ResetPhase", "Frequency", "Phase", "Amplitude", "GlideTime" })
{
    amplitude.setCurrentAndTargetValue (1.0f);
}

double SineGenerator::getIncrement() const noexcept
{
    // Radians per sample: 440 Hz at 44100 Hz gives about 0.0627. Before a sample rate is known the
    // increment is 0, which also avoids the division by zero.
    return sampleRate > 0.0 ? twoPi * frequency / sampleRate : 0.0;
}

void SineGenerator::prepareToPlay (double newSampleRate, int)
{
    // Stored first because getIncrement() below reads it.
    sampleRate = newSampleRate;
    // A 20 ms ramp, 882 steps at 44100 Hz.
    amplitude.reset (saturatingCast<int> (std::floor (0.02f * toFloatRate (newSampleRate))));
    increment.reset (saturatingCast<int> (std::floor (glideTime * newSampleRate)));
    // The new rate changes the increment for the same frequency; setting current and target
    // together keeps that from sounding as a glide.
    increment.setCurrentAndTargetValue (getIncrement());
}

void SineGenerator::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        // Any finite value restarts the phase; the number itself is ignored.
        case 0: phase = 0.0; break;
        case 1:
            frequency = newValue;
            // Only the target moves, so the pitch slides to the new frequency over the glide time.
            increment.setTargetValue (getIncrement());
            break;
        case 2: phaseOffset = newValue; break;
        case 3: amplitude.setTargetValue (newValue); break;
        case 4:
            glideTime = newValue;

            // Glide time is in seconds: 0.1 at 48000 Hz is 4800 steps. Without a sample rate the
            // value is just stored, and prepareToPlay computes the steps from it.
            if (sampleRate > 0.0)
                increment.reset (saturatingCast<int> (std::floor (sampleRate * glideTime)));

            break;
        default: break;
    }
}

void SineGenerator::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // The offset is added at the lookup and kept out of the accumulator, so changing it shifts
        // the wave without disturbing the running phase. Both ramps advance once per frame,
        // independent of the channel count.
        const float s = (float) std::sin (phase + phaseOffset) * amplitude.getNextValue();
        phase = wrapPhase (phase + increment.getNextValue());

        data[0][i] += s;

        if (numChannels == 2)
            data[1][i] += s;
    }
}

//==============================================================================
NoiseGenerator::NoiseGenerator() : NamedParameterModule ({ "Gain" })
{
    random.setSeedRandomly();
    // The ramp length has to be in place before the target is set: the gain then climbs from 0 to
    // 1 over 881 samples.
    gain.reset (881);
    gain.setCurrentAndTargetValue (0.0f);
    gain.setTargetValue (1.0f);
}

void NoiseGenerator::prepareToPlay (double sampleRate, int)
{
    gain.reset (saturatingCast<int> (std::floor (toFloatRate (sampleRate) * 0.2f)));
}

void NoiseGenerator::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // Maps the random range 0 to 1 onto -1 to 1: 0.25 becomes -0.5. Stereo adds the same value
        // to both channels, while other layouts replace channel 0 with it.
        const float n = (2.0f * random.nextFloat() - 1.0f) * gain.getNextValue();

        if (numChannels == 2)
        {
            data[0][i] += n;
            data[1][i] += n;
        }
        else
        {
            data[0][i] = n;
        }
    }
}

//==============================================================================
float AdditiveSynthesiser::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, numPartials) ? targetGains[(size_t) index] : 0.0f;
}

void AdditiveSynthesiser::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    // Only the target changes here; processBlock moves the audible gain towards it, which avoids a
    // step in the output.
    if (juce::isPositiveAndBelow (index, numPartials))
        targetGains[(size_t) index] = newValue;
}

void AdditiveSynthesiser::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const float p = (float) phase;
        float out = 0.0f;

        for (size_t k = 0; k < gains.size(); ++k)
        {
            // Covers 0.1% of the remaining distance per sample, so about 63% of a change is
            // reached after 1000 samples.
            gains[k] = 0.999f * gains[k] + 0.001f * targetGains[k];
            // Index 0 is the fundamental, and index 2 runs at three times its phase.
            out += gains[k] * std::sin ((float) (k + 1) * p);
        }

        // Every partial is a whole multiple, so wrapping at one period keeps them all in step.
        phase = wrapPhase (phase + 0.03);
        data[0][i] = out;
    }

    if (numChannels == 2)
        juce::FloatVectorOperations::copy (data[1], data[0], numSamples);
}

//==============================================================================
PeakMeter::PeakMeter()
    : NamedParameterModule ({ "EnablePeak", "EnableRMS", "StereoMode", "PeakDecayFactor", "RMSDecayFactor", "PeakLevelLeft",
                              "PeakLevelRight", "RMSLevelLeft", "RMSLevelRight" })
{
}

void PeakMeter::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (samplesPerBlock != 0 && sampleRate > 0.0)
        blockDuration = samplesPerBlock / sampleRate;

    updateDecays();
}

void PeakMeter::updateDecays() noexcept
{
    if (blockDuration <= 0.0)
        return;

    // The factors are given per block of 512 samples at 44.1 kHz.
    const double e = blockDuration * 44100.0 / 512.0;
    // Raising to e makes the decay per second independent of the block size: 1024 samples at 44.1
    // kHz give e = 2, so a factor of 0.9 becomes 0.81 per block.
    peakDecay = (float) std::pow ((double) peakDecayFactor, e);
    rmsDecay = (float) std::pow ((double) rmsDecayFactor, e);
}

float PeakMeter::getParameter (int index) const
{
    switch (index)
    {
        case 0: return enablePeak ? 1.0f : 0.0f;
        case 1: return enableRMS ? 1.0f : 0.0f;
        case 2: return stereoMode ? 1.0f : 0.0f;
        case 3: return peakDecayFactor;
        case 4: return rmsDecayFactor;
        case 5: return peaks[0];
        case 6: return peaks[1];
        case 7: return rms[0];
        case 8: return rms[1];
        default: return 0.0f;
    }
}

void PeakMeter::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case 0:
            enablePeak = newValue > 0.5f;
            // Cleared on switching either way, so a disabled meter reads 0 rather than its last
            // level.
            peaks = {};
            break;
        case 1:
            enableRMS = newValue > 0.5f;
            rms = {};
            break;
        case 2: stereoMode = newValue > 0.5f; break;
        case 3:
            peakDecayFactor = newValue;
            updateDecays();
            break;
        case 4:
            rmsDecayFactor = newValue;
            updateDecays();
            break;
        default: break;
    }
}

void PeakMeter::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    const int numMetered = numChannels == 2 && stereoMode ? 2 : 1;

    for (int c = 0; c < numMetered; ++c)
    {
        if (enablePeak)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (data[c], numSamples);
            const float m = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
            auto& peak = peaks[(size_t) c];
            // Rises at once and falls gradually, but not below the current block: with a level of
            // 0.8, a decay of 0.9 and a block peak of 0.5, the result is 0.72.
            peak = m > peak ? m : juce::jmax (m, peak * peakDecay);
        }

        if (enableRMS)
        {
            double sum = 0.0;

            for (int i = 0; i < numSamples; ++i)
                sum += (double) data[c][i] * (double) data[c][i];

            // An empty block counts as silence, which avoids dividing by zero and lets the level
            // decay.
            const float r = numSamples > 0 ? (float) std::sqrt (sum / numSamples) : 0.0f;
            auto& level = rms[(size_t) c];
            level = r > level ? r : juce::jmax (r, level * rmsDecay);
        }
    }
}

//==============================================================================
GlitchCreator::GlitchCreator (Processor* p)
    : NamedParameterModule ({ "EnableGlitches", "SlowParameter" }),
      owner (p),
      table ((size_t) tableSize, 0.0f)
{
    random.setSeedRandomly();
}

bool GlitchCreator::isLogging() const noexcept
{
    // The processor may be gone or have no controller; both cases count as not logging.
    auto* p = owner.get();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return mc != nullptr && mc->getDebugLogger().isLogging();
}

void GlitchCreator::setParameter (int index, float newValue)
{
    if (index == 0)
    {
        enabled = newValue > 0.5f;
    }
    else if (index == 1)
    {
        // Deliberately slow: it shows what a long parameter change does to the audio.
        for (int pass = 0; pass < 100; ++pass)
            for (auto& entry : table)
                entry = std::sin (entry + 2.0f) * random.nextFloat();
    }
}

void GlitchCreator::processBlock (float** data, int numChannels, int numSamples)
{
    // Glitches need the parameter switched on and the logger running; otherwise the audio passes
    // through unchanged.
    if (! enabled || numChannels < 1 || numChannels > 2 || ! isLogging())
        return;

    for (int c = 0; c < numChannels; ++c)
        DebugLogger::injectGlitch (data[c], numSamples);
}
} // namespace norvo::ScriptingDsp
