/*
 * Mixes the input with a copy read from a short delay line per channel, whose delay is swept by a
 * parabola and whose output is fed back into the line. Setters store the raw 0 to 1 values and
 * raise flags; the next audio block picks the flags up and lets updateDerived turn the values into
 * a phase step, a delay range and a feedback factor. Preparing for playback empties the lines and
 * derives the same numbers for the new sample rate.
 */
#include "engine/modules/effects/fx/ChorusEffect.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxKeys.h"

#include <cmath>

namespace norvo
{
namespace
{
constexpr AttributeSpec attributes[] = {
    { &FxKeys::Rate, "Rate", 0.0f, 1.0f, 0.3f, 0, StoredAs::Number },
    { &FxKeys::Width, "Width", 0.0f, 1.0f, 0.43f, 1, StoredAs::Number },
    { &FxKeys::Feedback, "Feedback", 0.0f, 1.0f, 0.3f, 2, StoredAs::Number },
    { &FxKeys::Delay, "Delay", 0.0f, 1.0f, 1.0f, 3, StoredAs::Number },
};

// The constructor copies defaults by position and the setters index values by enum, so the rows
// must follow the enum's order.
static_assert (std::size (attributes) == ChorusEffect::numParameters);
} // namespace

ChorusEffect::ChorusEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addAttributes (attributes);
    finaliseEffectConstruction();

    for (int i = 0; i < numParameters; ++i)
        values[(size_t) i].store (attributes[i].defaultValue);

    updateDerived();
}

juce::Identifier ChorusEffect::getType() const
{
    return EffectTypeIds::Chorus;
}

float ChorusEffect::getAttribute (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numParameters) ? values[(size_t) index].load() : 1.0f;
}

void ChorusEffect::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    v = limitToRange (index, v);

    if (! juce::isPositiveAndBelow (index, (int) numParameters))
        return;

    // The value is stored before the flag is raised. The other way round, the audio thread could
    // clear the flag, derive from the old value and miss the change.
    values[(size_t) index].store (v);

    if (index == Feedback)
        restartSweep.store (true);

    settingsChanged.store (true);
}

void ChorusEffect::updateDerived() noexcept
{
    // The constructor calls this before any rate is known, hence the fallback.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const float rateValue = values[Rate].load (std::memory_order_relaxed);
    const float width = values[Width].load (std::memory_order_relaxed);
    // The phase runs over a span of 2 per cycle, hence the factor 2. Rate 0 gives 0.01 Hz, the
    // default 0.3 about 0.08 Hz and 1 gives 10 Hz.
    phaseIncrement = (float) (2.0 * std::pow (10.0, 3.0 * rateValue - 2.0) / rate);

    // The delay may not reach past the ring, whatever Width asks for.
    const float depthRange = juce::jmin ((float) bufferSize - 2.0f, 2000.0f * width * width);
    const float d = juce::jlimit (0.0f, 1.0f, values[Delay].load (std::memory_order_relaxed));
    // The sweep reaches from baseDelay up to depthRange. Width 0.43 gives a depthRange of about
    // 370 samples; with Delay at 1 it sweeps from 0 to 370, with Delay at 0 it stands still at
    // 370.
    baseDelay = depthRange - d * depthRange;
    modDepth = d * depthRange;
    // Maps 0 to 1 onto -0.95 to 0.95, so the loop gain stays below 1 and the echoes die away. A
    // setting of 0.5 means no feedback, the default 0.3 gives -0.38.
    feedbackFactor = 1.9f * juce::jlimit (0.0f, 1.0f, values[Feedback].load (std::memory_order_relaxed)) - 0.95f;

    if (rateValue < 0.01f)
    {
        // At the bottom of the Rate range the sweep stops at phase 0, the peak of the parabola,
        // where the delay equals depthRange.
        phaseIncrement = 0.0f;
        phase = 0.0f;
    }
}

juce::ValueTree ChorusEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, attributes);
    return v;
}

void ChorusEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
}

void ChorusEffect::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);
    clearLines();
    updateDerived();
}

void ChorusEffect::clearLines() noexcept
{
    for (auto& line : lines)
        line.fill (0.0f);

    last[0] = last[1] = 0.0f;
}

// Audio thread.
void ChorusEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    if (buffer.getNumChannels() < 2)
        return;

    // Both flags are taken by exchange before the work they ask for, so a change that arrives
    // meanwhile raises its flag again and is handled in the next block.
    if (restartSweep.exchange (false))
        phase = 0.0f;

    if (settingsChanged.exchange (false))
        updateDerived();

    float* io[2] = { buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample) };
    constexpr int mask = bufferSize - 1;

    for (int i = 0; i < n; ++i)
    {
        // The position walks backwards, so adding a delay to it leads to older samples. The mask
        // wraps -1 to 2047.
        writePosition = (writePosition - 1) & mask;
        const float in[2] = { io[0][i], io[1][i] };

        // A sample that is no number would circle in the feedback loop for good.
        for (int c = 0; c < 2; ++c)
            if (const float v = in[c] + last[c] * feedbackFactor; std::isfinite (v))
                lines[(size_t) c][(size_t) writePosition] = v;
            else
                lines[(size_t) c][(size_t) writePosition] = 0.0f;

        phase += phaseIncrement;

        if (phase > 1.0f)
            phase -= 2.0f;

        // With the phase between -1 and 1 the bracket rises from 0 to 1 and falls back, which
        // gives a parabola without a sine call.
        const float d = baseDelay + modDepth * (1.0f - phase * phase);
        const int whole = (int) d;
        const float f = d - (float) whole;
        // A delay of 369.8 reads the samples 369 and 370 steps back and blends them with a weight
        // of 0.8 on the older one.
        const int a = (writePosition + whole) & mask;
        const int b = (a + 1) & mask;

        for (int c = 0; c < 2; ++c)
        {
            const auto& line = lines[(size_t) c];
            const float y = line[(size_t) a] + f * (line[(size_t) b] - line[(size_t) a]);
            last[c] = y;
            // The delayed part is subtracted, so it enters the mix with inverted polarity.
            io[c][i] = in[c] * (1.0f - wet) - y * wet;
        }
    }

    if (std::abs (last[0]) <= 1e-10f)
        last[0] = last[1] = 0.0f;
}
} // namespace norvo
