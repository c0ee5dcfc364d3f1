/*
 * Processes up to two channels in a fixed order: polarity, delay, smoothed gain, then width and
 * balance where there is a pair. Setting a parameter converts it from the table's units to the
 * form the audio code uses and stores it in an atomic, which applyEffect() reads once per block
 * and combines with the value of its modulation chain. prepareToPlay() has to hand over the sample
 * rate first, since the delay length, the gain ramps and the balance smoothing all derive from it.
 */
#include "engine/modules/effects/fx/GainEffect.h"

#include "base/SaturatingCast.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/filters/FilterEffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"

#include <cmath>

namespace norvo
{
namespace
{
// Width is stored in percent: its neutral value is 100, not 0.
constexpr AttributeSpec attributes[] = {
    { &EffectKeys::Gain, "Gain", -100.0f, 24.0f, 0.0f, 0, StoredAs::Number },
    { &FxKeys::Delay, "Delay", 0.0f, 1000.0f, 0.0f, 1, StoredAs::Number },
    { &FxKeys::Width, "Width", 0.0f, 200.0f, 100.0f, 2, StoredAs::Number },
    { &FxKeys::Balance, "Balance", -100.0f, 100.0f, 0.0f, 3, StoredAs::Number },
    { &FxKeys::InvertPolarity, "Invert Polarity", 0.0f, 1.0f, 0.0f, 4, StoredAs::Number },
};

// Catches a parameter added to the enum without a row here, or the reverse. It compares the counts
// and not the order.
static_assert (std::size (attributes) == GainEffect::numParameters);
} // namespace

GainEffect::GainEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addAttributes (attributes);

    // The chains are looked up by InternalChains value, so these four calls must stay in the order
    // of that enum.
    modChains.addDescriptor ("Gain Modulation", ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    modChains.addDescriptor ("Delay Modulation", ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    modChains.addDescriptor ("Width Modulation", ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    modChains.addDescriptor ("Pan Modulation", ModulatorChainBuffer::Kind::Ordinary, Modulation::OffsetMode);

    for (auto& r : gainRamps)
        r.setCurrentAndTargetValue (1.0f);

    finaliseEffectConstruction();
    setChainTexts();

    addEditorState (FilterEffectKeys::GainChainShown, false);
    addEditorState (FxKeys::DelayChainShown, false);
    addEditorState (FxKeys::WidthChainShown, false);
    addEditorState (FxKeys::BalanceChainShown, false);
}

void GainEffect::setChainTexts()
{
    // Each text function receives the effect as well as the modulation value, so the text follows
    // the parameter's current setting.
    const auto set = [this] (int chain, auto text) {
        if (auto* c = modChains.getChain (chain))
            c->valueToText = fx::chainText (*this, text);
    };

    set (GainChain, [] (const GainEffect& e, float v) { return juce::String (fx::gainToDecibels (v * e.gain.load()), 1) + " dB"; });
    set (DelayChain, [] (const GainEffect& e, float v) { return juce::String (juce::roundToInt (v * e.delay.load())) + " ms"; });
    // Modulation pulls the width towards 100%, not towards 0, by the same formula as
    // applyEffect(): a width of 200% at a modulation of 0.5 reads (1 * 0.5 + 1) * 100 = 150%.
    set (WidthChain, [] (const GainEffect& e, float v) {
        return juce::String (juce::roundToInt (((e.width.load() - 1.0f) * v + 1.0f) * 100.0f)) + "%";
    });
    set (BalanceChain, [] (const GainEffect& e, float v) { return fx::panToString (v * e.balance.load()); });
}

juce::Identifier GainEffect::getType() const
{
    return EffectTypeIds::SimpleGain;
}

float GainEffect::getAttribute (int index) const
{
    switch (index)
    {
        // Gain is held as a linear factor and width as a ratio, so both are converted back to the
        // units in which setInternalAttribute() takes them.
        case Gain: return fx::gainToDecibels (gain.load());
        case Delay: return delay.load();
        case Width: return width.load() * 100.0f;
        case Balance: return balance.load();
        case InvertPolarity: return invertPolarity ? 1.0f : 0.0f;
        default: return 1.0f;
    }
}

void GainEffect::setDelaySamples (int samples) noexcept
{
    // A ring of 16384 samples can look back 16383 at most. At 44.1 kHz a setting of 1000 ms asks
    // for 44100 samples and gets 16383, about 371 ms.
    for (auto& l : delayLines)
        l.setDelayTimeSamples (juce::jmin (samples, delayRingSize - 1));
}

void GainEffect::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    v = limitToRange (index, v);

    switch (index)
    {
        // The ramps are not touched here: applyEffect() sees the new gain at its next block and
        // glides to it.
        case Gain: gain = fx::decibelsToGain (v); break;
        case Delay:
            delay = juce::jmax (0.0f, v);
            // The lines count in samples: 10 ms at 48 kHz gives 480. The length depends on the
            // rate, so prepareToPlay() works it out again.
            setDelaySamples (saturatingCast<int> (delay / 1000.0 * delayLines[0].getSampleRate()));
            break;
        case Width: width = v / 100.0f; break;
        case Balance: balance = juce::jlimit (-100.0f, 100.0f, v); break;
        case InvertPolarity: invertPolarity = v != 0.0f; break;
        default: break;
    }
}

juce::ValueTree GainEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    exportAttributes (v, attributes);
    return v;
}

void GainEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A missing key restores its default: an old tree without "Width" stays stereo.
    restoreAttributes (v, attributes);
}

void GainEffect::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    // Without a positive rate the smoothing below would divide by zero, so the earlier state is
    // kept.
    if (newSampleRate <= 0.0)
        return;

    for (auto& l : delayLines)
    {
        l.setSampleRate (newSampleRate);
        l.setFadeLength (newBlockSize);
    }

    setDelaySamples ((int) (delay / 1000.0 * newSampleRate));

    // One step per block, one second of smoothing.
    balanceCoefficient = (float) std::exp (-2.0 * juce::MathConstants<double>::pi / (newSampleRate / juce::jmax (1, newBlockSize)));

    for (auto& r : gainRamps)
    {
        // Gain changes take 50 ms, which is 2400 samples at 48 kHz. Current and target value are
        // then set together, so playback starts at the stored gain without a fade.
        r.reset ((int) std::floor (0.05 * newSampleRate));
        r.setCurrentAndTargetValue (gain.load());
    }
}

float GainEffect::chainValue (int chain) const noexcept
{
    // Reads one value for the whole block. Within a block the modulation is constant, and for the
    // gain the ramps smooth the step between blocks.
    return modChains[chain].getValueAt (0);
}

// Audio thread.
void GainEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    // There are two ramps and two delay lines, so further channels pass through unchanged.
    const int numChannels = juce::jmin (2, buffer.getNumChannels());

    if (numChannels == 0 || n <= 0)
        return;

    // Negating silence changes nothing, so a buffer marked as cleared is skipped.
    if (invertPolarity && ! buffer.hasBeenCleared())
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::negate (buffer.getWritePointer (c, startSample), buffer.getReadPointer (c, startSample), n);

    const float target = chainValue (GainChain) * gain.load();

    // Both ramps get the same target, which keeps the channels in step. The comparison leaves a
    // ramp that is already on its way to this target alone.
    for (auto& r : gainRamps)
        if (target != r.getTargetValue())
            r.setTargetValue (target);

    const float delayMs = delay.load();

    // Modulation scales the set delay: 0.5 on 20 ms at 48 kHz gives 480 samples. At exactly 1 no
    // length is set here and the lines go on with the one they have.
    if (const float dm = chainValue (DelayChain); dm != 1.0f)
        setDelaySamples ((int) (getSampleRate() * dm * delayMs / 1000.0));

    // The lines run at no delay too (each sample comes out as it went in): a delay switched on
    // later reads what came in since, not what the line held when it was switched off.
    for (int c = 0; c < numChannels; ++c)
    {
        float* d = buffer.getWritePointer (c, startSample);
        // The gain comes after the delay, so a gain change is heard at once and not one delay time
        // later.
        delayLines[c].processBlock (d, n);
        gainRamps[c].applyGain (d, n);
    }

    // Width and balance need a left and a right channel. A mono buffer ends here, and the balance
    // smoothing does not advance.
    if (numChannels < 2)
        return;

    float* l = buffer.getWritePointer (0, startSample);
    float* r = buffer.getWritePointer (1, startSample);

    if (const float w = width.load(); w != 1.0f)
    {
        const float blockWidth = (w - 1.0f) * chainValue (WidthChain) + 1.0f;

        for (int i = 0; i < n; ++i)
        {
            // Splits the pair into middle and side and scales the side. With left 1, right 0 and a
            // width of 2, m is 0.5 and s is -1, giving 1.5 and -0.5; a width of 0 leaves m on
            // both. Both values must be computed before either sample is overwritten.
            const float m = (l[i] + r[i]) * 0.5f;
            const float s = (r[i] - l[i]) * blockWidth * 0.5f;
            l[i] = m - s;
            r[i] = m + s;
        }
    }

    // Moves one step per block towards the set balance. With 480 samples at 48 kHz the coefficient
    // is about 0.939, so a jump from 0 to 100 reaches about 6.1 after the first block.
    smoothedBalance = (1.0f - balanceCoefficient) * balance.load() + balanceCoefficient * smoothedBalance;
    float b = smoothedBalance;

    // The modulation scales the copy b, so it never feeds back into the smoothed value kept for
    // the next block.
    if (auto* pan = modChains.getChain (BalanceChain); pan != nullptr && ! pan->isBypassed() && pan->getNumChildProcessors() > 0)
        b *= chainValue (BalanceChain);

    if (b != 0.0f)
    {
        const auto [lg, rg] = fx::panGains (b / 100.0f);

        if (lg != rg)
        {
            juce::FloatVectorOperations::multiply (l, lg, n);
            juce::FloatVectorOperations::multiply (r, rg, n);
        }
    }

    // The levels shown are the output's, which renderWholeBuffer() measures after this.
}
} // namespace norvo
