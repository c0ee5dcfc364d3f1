/*
 * Adds a phase-shifted copy of the first two channels to themselves, each channel through its own
 * Phaser. Settings are written to an array of atomics, and applyEffect picks them up at the start
 * of a block and moves the two corner frequencies one glide step. The modulation chain then places
 * the corner between them, per sample or once for the block. prepareToPlay must have seen a
 * positive sample rate before applyEffect does anything.
 */
#include "engine/modules/effects/fx/PhaseFX.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
constexpr AttributeSpec attributes[] = {
    { &FxKeys::Frequency1, "Frequency 1", 20.0f, 20000.0f, 400.0f, 0, StoredAs::Number },
    { &FxKeys::Frequency2, "Frequency 2", 20.0f, 20000.0f, 1600.0f, 1, StoredAs::Number },
    { &FxKeys::Feedback, "Feedback", 0.0f, 0.99f, 0.7f, 2, StoredAs::Number },
    { &FxKeys::Mix, "Mix", 0.0f, 1.0f, 1.0f, 3, StoredAs::Number },
};

static_assert (std::size (attributes) == PhaseFX::numParameters);
} // namespace

PhaseFX::PhaseFX (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addAttributes (attributes);

    modChains.addDescriptor ("Phase Modulation", ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    finaliseEffectConstruction();

    // Row i of the table fills slot i, so the rows must follow the enum's order.
    for (int i = 0; i < numParameters; ++i)
        values[(size_t) i].store (attributes[i].defaultValue);

    for (int i = 0; i < 2; ++i)
    {
        // With zero steps a smoother jumps straight to its target, so the glides start settled on
        // the defaults.
        frequencies[i].reset (0);
        frequencies[i].setCurrentAndTargetValue (values[(size_t) i].load());
    }

    if (auto* chain = modChains.getChain (0))
        chain->valueToText = fx::chainText (*this, [] (const PhaseFX& e, float v) {
            const float f1 = e.getAttribute (Frequency1);
            // With the defaults 400 and 1600, v = 0.5 reads as 1000 Hz.
            return fx::frequencyToString (v * (e.getAttribute (Frequency2) - f1) + f1);
        });

    addEditorState (FxKeys::PhaseModulationChainShown, false);
}

juce::Identifier PhaseFX::getType() const
{
    return EffectTypeIds::PhaseFX;
}

float PhaseFX::getAttribute (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numParameters) ? values[(size_t) index].load() : 1.0f;
}

void PhaseFX::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    v = limitToRange (index, v);

    // The index addresses the array directly, so one outside the enum has to stop here.
    if (! juce::isPositiveAndBelow (index, (int) numParameters))
        return;

    values[(size_t) index].store (v);
}

juce::ValueTree PhaseFX::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, attributes);
    return v;
}

void PhaseFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
}

void PhaseFX::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    for (auto& p : phasers)
        p.reset();

    // The phasers are cleared on each prepare, but the glides are set up again only for a new
    // rate.
    if (newSampleRate <= 0.0 || newSampleRate == preparedRate)
        return;

    preparedRate = newSampleRate;

    // The smoothers step once per block: about 50 ms of blocks.
    for (int i = 0; i < 2; ++i)
    {
        // At 48000 Hz and 512 samples this is 4.69, so 4 steps. Blocks too long for one step give
        // 0, and the value then jumps.
        frequencies[i].reset ((int) std::floor (newSampleRate / juce::jmax (1, newBlockSize) * 0.05));
        frequencies[i].setTargetValue (values[(size_t) i].load());
    }
}

// Audio thread.
void PhaseFX::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    if (buffer.getNumChannels() < 2 || preparedRate <= 0.0)
        return;

    for (int i = 0; i < 2; ++i)
        if (const auto target = values[(size_t) i].load (std::memory_order_relaxed); target != frequencies[i].getTargetValue())
            frequencies[i].setTargetValue (target);

    const float f1 = frequencies[0].getNextValue(), f2 = frequencies[1].getNextValue();
    const auto nyquist = (float) (preparedRate * 0.5);
    // Sorting the two lets Frequency 1 lie above Frequency 2; modulation 0 is the lower corner
    // either way.
    const float minNorm = juce::jmin (f1, f2) / nyquist, maxNorm = juce::jmax (f1, f2) / nyquist;
    // The all-pass stages have unit gain, so the feedback alone sets the loop gain. At most it is
    // 0.99 * 0.99 = 0.9801, below one, and the loop dies away.
    const float feedback = values[Feedback].load (std::memory_order_relaxed) * 0.99f, mix = values[Mix].load (std::memory_order_relaxed);

    const auto& record = modChains[0];
    const float* mod = record.getValues();
    const float constant = record.getValueAt (0);

    // Maps modulation to the all-pass coefficient by way of the corner as a fraction of Nyquist.
    // For 400 to 1600 Hz at 48000 Hz, m = 1 gives d = 1/15 and a coefficient of 0.875.
    auto coefficient = [&] (float m) noexcept {
        const float d = minNorm + (maxNorm - minNorm) * m;
        return (1.0f - d) / (1.0f + d);
    };

    const float constantA = coefficient (constant);

    for (int c = 0; c < 2; ++c)
    {
        float* d = buffer.getWritePointer (c, startSample);

        for (int i = 0; i < n; ++i)
        {
            // The modulation values are indexed from the start of the buffer, while d already
            // begins at startSample. Without a value array the coefficient computed once serves
            // the whole block.
            const float a = mod != nullptr ? coefficient (mod[startSample + i]) : constantA;
            // Mix scales only the added signal; the dry sample stays at full level.
            d[i] += mix * phasers[c].process (d[i], a, feedback);
        }
    }
}
} // namespace norvo
