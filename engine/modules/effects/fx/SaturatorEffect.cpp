/*
 * Bends each sample with a rational curve and mixes the result with the untouched input. Setters
 * keep the gains as linear factors in atomics; applyEffect loads them once per call, so they stay
 * constant within a block. Only the amount can move inside a block, through modulation entry 0,
 * and curveFactor turns it into the steepness of the curve.
 */
#include "engine/modules/effects/fx/SaturatorEffect.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"

#include <cmath>

namespace norvo
{
namespace
{
// WetAmount is a 0 .. 1 factor: its default is fully processed.
constexpr AttributeSpec attributes[] = {
    { &FxKeys::Saturation, "Saturation", 0.0f, 0.99f, 0.0f, 0, StoredAs::Number },
    { &FxKeys::WetAmount, "Wet Amount", 0.0f, 1.0f, 1.0f, 1, StoredAs::Number },
    { &FxKeys::PreGain, "Pre Gain", -100.0f, 24.0f, 0.0f, 2, StoredAs::Number },
    { &FxKeys::PostGain, "Post Gain", -100.0f, 24.0f, 0.0f, 3, StoredAs::Number },
};

// Keeps the table and the enum at the same length; a missing row stops the build.
static_assert (std::size (attributes) == SaturatorEffect::numParameters);
} // namespace

SaturatorEffect::SaturatorEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addAttributes (attributes);

    // The first and only descriptor, which applyEffect reads as modChains[0].
    modChains.addDescriptor ("Saturation Modulation", ModulatorChainBuffer::Kind::TimeVariantOnly, Modulation::GainMode);
    finaliseEffectConstruction();
    addEditorState (FxKeys::SaturationChainShown, false);
}

juce::Identifier SaturatorEffect::getType() const
{
    return EffectTypeIds::Saturator;
}

float SaturatorEffect::curveFactor (float amount) noexcept
{
    // The limit keeps the divisor at 0.001 or more. An amount of 0 gives 0, a straight line; 0.5
    // gives 2; 0.999 gives 1998.
    const float s = juce::jlimit (0.0f, 0.999f, amount);
    return 2.0f * s / (1.0f - s);
}

float SaturatorEffect::getAttribute (int index) const
{
    switch (index)
    {
        case Saturation: return saturation.load();
        case WetAmount: return wet.load();
        // Both gains are stored as factors and shown in decibels.
        case PreGain: return fx::gainToDecibels (preGain.load());
        case PostGain: return fx::gainToDecibels (postGain.load());
        default: return 0.0f;
    }
}

void SaturatorEffect::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    v = limitToRange (index, v);

    switch (index)
    {
        case Saturation: saturation = v; break;
        // The dry share is computed as 1 - wet, so wet has to stay within 0 .. 1 for neither share
        // to turn negative.
        case WetAmount: wet = juce::jlimit (0.0f, 1.0f, v); break;
        case PreGain: preGain = fx::decibelsToGain (v); break;
        case PostGain: postGain = fx::decibelsToGain (v); break;
        default: break;
    }
}

juce::ValueTree SaturatorEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    exportAttributes (v, attributes);
    return v;
}

void SaturatorEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    restoreAttributes (v, attributes);
}

// Audio thread.
void SaturatorEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    // Channels past the second pass through unchanged.
    const int numChannels = juce::jmin (2, buffer.getNumChannels());

    if (numChannels == 0 || n <= 0)
        return;

    const float amount = saturation.load();
    // The post gain is folded into the wet share, so neither gain touches the dry signal.
    const float w = wet.load(), d = 1.0f - w, pre = preGain.load(), post = postGain.load() * w;
    const auto& record = modChains[0];
    const float* mod = record.getValues();
    // Without per-sample values this one factor serves the whole block.
    float k = curveFactor (record.getValueAt (0) * amount);

    for (int i = 0; i < n; ++i)
    {
        // A modulated amount is followed every 8 samples.
        if (mod != nullptr && (i & 7) == 0)
            k = curveFactor (mod[startSample + i] * amount);

        for (int c = 0; c < numChannels; ++c)
        {
            float* x = buffer.getWritePointer (c, startSample + i);
            // For x = 0.5, unity gains and k = 2 the curve gives 3 * 0.5 / 2 = 0.75; half wet, the
            // output is 0.25 + 0.375 = 0.625. An input of 1 stays at 1 for any k.
            const float g = *x * pre;
            *x = *x * d + ((1.0f + k) * g / (1.0f + k * std::abs (g))) * post;
        }
    }
}
} // namespace norvo
