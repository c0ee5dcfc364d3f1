/*
 * Pans each voice by its modulation and sets the width of the stereo signal in the buffer. Setters
 * store both parameters as scaled atomics, which the audio thread loads without a lock.
 * applyEffect turns the output of the pan chain, scaled by the Pan depth, into a left and a right
 * gain. renderNextBlock lets the base class work first and then rescales the side part of the
 * first two channels.
 */
#include "engine/modules/effects/fx/StereoEffect.h"

#include "engine/data/Table.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
// Pan is the depth of the pan modulation; both start at their full 100 percent.
constexpr AttributeSpec attributes[] = {
    { &FxKeys::Pan, "Pan", -100.0f, 100.0f, 100.0f, 0, StoredAs::Number },
    { &FxKeys::Width, "Width", 0.0f, 1000.0f, 100.0f, 1, StoredAs::Number },
};

static_assert (std::size (attributes) == StereoEffect::numParameters);
} // namespace

StereoEffect::StereoEffect (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices)
{
    // This chain gets index 0, the index that the text conversion below and applyEffect use to
    // find it.
    modChains.addDescriptor ("Pan Modulation", ModulatorChainBuffer::Kind::Ordinary, Modulation::OffsetMode);

    addAttributes (attributes);

    finaliseEffectConstruction();

    if (auto* chain = modChains.getChain (0))
        chain->valueToText = fx::chainText (*this, [] (const StereoEffect& e, float v) { return fx::panToString (v * e.getAttribute (Pan)); });

    addEditorState (FxKeys::PanChainShown, false);
}

juce::Identifier StereoEffect::getType() const
{
    return EffectTypeIds::StereoFX;
}

float StereoEffect::getAttribute (int index) const
{
    switch (index)
    {
        // Undoes the scaling of the setter: a stored 0.75 reads as 50, a stored 0.5 as 0.
        case Pan: return pan.load() * 200.0f - 100.0f;
        case Width: return width.load() * 100.0f;
        default: return 1.0f;
    }
}

void StereoEffect::setInternalAttribute (int index, float value)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (value))
        return;

    value = limitToRange (index, value);

    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case Pan: pan = (juce::jlimit (-100.0f, 100.0f, value) + 100.0f) / 200.0f; break;
        case Width: width = juce::jmax (0.0f, value) / 100.0f; break;
        default: break;
    }
}

juce::ValueTree StereoEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    exportAttributes (v, attributes);
    return v;
}

void StereoEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);

    // A missing key restores its default: an old tree without "Width" stays stereo.
    restoreAttributes (v, attributes);
}

// Audio thread.
void StereoEffect::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    VoiceEffectProcessor::renderNextBlock (buffer, startSample, numSamples);

    // Loaded once, so a width changed meanwhile takes effect from the next block and not between
    // two samples.
    const auto w = width.load();

    if (w == 1.0f || numSamples <= 0 || buffer.getNumChannels() < 2)
        return;

    auto* l = buffer.getWritePointer (0, startSample);
    auto* r = buffer.getWritePointer (1, startSample);

    // With l = 1 and r = 0, a width of 0 gives 0.5 on both sides, which is mono. A width of 2
    // gives 1.5 and -0.5. At 1 the samples would come out unchanged, hence the early return.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto mid = (l[i] + r[i]) * 0.5f;
        const auto side = (r[i] - l[i]) * w * 0.5f;
        l[i] = mid - side;
        r[i] = mid + side;
    }
}

// Audio thread.
void StereoEffect::applyEffect (int, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    auto* chain = modChains.getChain (0);

    if (chain == nullptr || chain->isBypassed() || chain->getNumChildProcessors() == 0 || buffer.getNumChannels() < 2)
        return;

    // Back to a signed depth in percent: a stored 1.0 gives 100, 0.5 gives 0 and 0.25 gives -50,
    // which mirrors the modulation.
    const auto P = (pan.load() - 0.5f) * 200.0f;
    const auto& values = modChains[0];
    auto* l = buffer.getWritePointer (0);
    auto* r = buffer.getWritePointer (1);

    // Without per-sample values one gain pair serves the whole range.
    if (values.getValues() == nullptr)
    {
        const auto x = values.getCurrentValue() * P;

        if (x == 0.0f)
            return;

        const auto [lg, rg] = fx::panGains (x / 100.0f);
        juce::FloatVectorOperations::multiply (l + startSample, lg, numSamples);
        juce::FloatVectorOperations::multiply (r + startSample, rg, numSamples);
        return;
    }

    // The index counts from the start of the buffer, as l and r do here, so startSample must not
    // be added again.
    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const auto x = values.getValueAt (i) * P;

        if (x == 0.0f)
            continue;

        const auto [lg, rg] = fx::panGains (x / 100.0f);
        l[i] *= lg;
        r[i] *= rg;
    }
}
} // namespace norvo
