/*
 * Filters either each voice on its own through voiceBank or the summed signal through monoBank.
 * The polyphonic flag decides, and chainChanged derives it from whether the internal chains hold
 * modulators that differ per voice. In polyphonic mode applyEffect does the filtering; otherwise
 * it only keeps the tail count filled and renderNextBlock filters the sum in chunks of at most 64
 * samples. Settings always reach monoBank but voiceBank only while the flag is set, so a switch
 * has to send them again. Both paths leave their modulated values in the bank, from which the
 * display curve is computed.
 */
#include "engine/modules/effects/fx/PolyFilterEffect.h"

#include "engine/data/Table.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/filters/FilterEffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/modules/synths/ModulatorSynthVoice.h"

namespace norvo
{
namespace
{
namespace k = FilterEffectKeys;

constexpr AttributeSpec attributes[] = {
    { &k::Gain, "Gain", -100.0f, 24.0f, 0.0f, 0, StoredAs::Number },
    { &k::Frequency, "Frequency", 20.0f, 20000.0f, 20000.0f, 1, StoredAs::Number },
    { &k::Q, "Q", 0.3f, 9.999f, 1.0f, 2, StoredAs::Number },
    { &k::Mode, "Mode", 0.0f, 17.0f, 6.0f, 3, StoredAs::Number },
    { &k::Quality, "Quality", 1.0f, 65536.0f, 256.0f, 4, StoredAs::Number },
    { &k::BipolarIntensity, "Bipolar Intensity", -1.0f, 1.0f, 0.0f, 5, StoredAs::Number },
};

static_assert (std::size (attributes) == PolyFilterEffect::numParameters);

constexpr double minFrequency = 20.0;
constexpr double frequencyRange = 19980.0;

// A null or bypassed chain, or one with no active modulator, counts as idle.
bool isActive (const ModulatorChain* chain)
{
    return chain != nullptr && ! chain->isBypassed() && chain->hasActiveModulators();
}

double modulatedFrequency (double f, double fm, double bp)
{
    return ((f - minFrequency) / frequencyRange + bp) * fm * frequencyRange + minFrequency;
}
} // namespace

FilterRenderData PolyFilterEffect::ModulationValues::toRenderData (juce::AudioSampleBuffer& buffer, int voiceIndex,
                                                                   int startSample, int numSamples) const noexcept
{
    FilterRenderData data (buffer, startSample, numSamples);
    data.voiceIndex = voiceIndex;
    data.frequencyModulation = frequency;
    data.bipolarFrequencyDelta = bipolar;
    data.gainModulation = gain;
    data.qModulation = q;
    return data;
}

// Keeps chunks on a 64-sample grid that runs on across blocks, so modulation is read at even
// distances whatever the block size. Two blocks of 100 split into 64, 36 and then 28, 64, 8: the
// 28 completes the 36 left open before. offset is how much of the open chunk is already rendered,
// 0 when none is.
int PolyFilterEffect::ChunkGrid::next (int remaining) noexcept
{
    if (offset != 0)
    {
        const auto n = juce::jmin (64 - offset, remaining);
        offset = (offset + n) % 64;
        return n;
    }

    // On the grid with a full chunk left, the offset stays 0.
    if (remaining >= 64)
        return 64;

    offset = remaining;
    return remaining;
}

PolyFilterEffect::PolyFilterEffect (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices), voiceBank (numVoices)
{
    for (auto* bank : { &voiceBank, &monoBank })
    {
        // Mode 6 is the table's default for Mode. The rate holds until prepareToPlay brings a
        // positive one.
        bank->setMode (6);
        bank->setSampleRate (44100.0);
    }

    modChains.addDescriptor (k::FrequencyModulation, ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    modChains.addDescriptor (k::GainModulation, ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    modChains.addDescriptor (k::BipolarFreqModulation, ModulatorChainBuffer::Kind::Ordinary, Modulation::OffsetMode);
    modChains.addDescriptor (k::QModulation, ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);

    addAttributes (attributes);

    finaliseEffectConstruction();

    addEditorState (k::FrequencyChainShown, false);
    addEditorState (k::GainChainShown, false);
    addEditorState (k::BipolarFreqChainShown, false);

    // The text functions belong to the chains and may be called when the effect is gone; the weak
    // reference then yields null and they fall back to a percentage.
    juce::WeakReference<PolyFilterEffect> self (this);

    const auto frequencyText = [self] (float v) {
        // Shows where a modulation value puts the corner: 0.5 with Frequency at 20000 reads as
        // 10010 Hz.
        if (auto* e = self.get())
            return fx::frequencyToString (v * (e->getAttribute (Frequency) - 20.0) + 20.0);

        return floatToPercentText (v);
    };

    const auto gainText = [self] (float v) {
        if (auto* e = self.get())
            return juce::String ((v - 0.5f) * 2.0f * e->getAttribute (Gain), 1) + " dB";

        return floatToPercentText (v);
    };

    for (int i = 0; i < numInternalChains; ++i)
    {
        if (auto* chain = modChains.getChain (i))
        {
            // Both frequency chains share one text function; the Q chain keeps the text it came
            // with.
            if (i == GainChain)
                chain->valueToText = gainText;
            else if (i != QChain)
                chain->valueToText = frequencyText;

            chain->getHandler()->addListener (this);
        }
    }
}

PolyFilterEffect::~PolyFilterEffect()
{
    // The handlers hold this object as a listener and would call into a destroyed effect if it
    // stayed registered.
    for (int i = 0; i < numInternalChains; ++i)
        if (auto* chain = modChains.getChain (i))
            chain->getHandler()->removeListener (this);
}

juce::Identifier PolyFilterEffect::getType() const
{
    return EffectTypeIds::PolyphonicFilter;
}

float PolyFilterEffect::getAttribute (int index) const
{
    switch (index)
    {
        case Gain: return gainDb.load();
        case Frequency: return frequency.load();
        case Q: return q.load();
        case Mode: return (float) mode.load();
        case Quality: return (float) quality.load();
        case BipolarIntensity: return bipolarIntensity.load();
        default: return 1.0f;
    }
}

void PolyFilterEffect::setInternalAttribute (int index, float value)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (value))
        return;

    value = limitToRange (index, value);

    if (! std::isfinite (value))
        return;

    // One reading serves Gain, Frequency and Q. If the flag rises just after it, chainChanged
    // sends the current values to both banks.
    const bool poly = polyphonic.load();

    switch (index)
    {
        case Gain:
        {
            gainDb = value;
            const auto factor = fx::decibelsToGain (value);
            monoBank.setGain (factor);

            if (poly)
                voiceBank.setGain (factor);
            break;
        }
        case Frequency:
            frequency = value;
            monoBank.setFrequency (value);
            // Lets the display follow the setting at once, without waiting for a rendered block to
            // write it.
            monoBank.displayFrequency = value;

            if (poly)
                voiceBank.setFrequency (value);
            break;
        case Q:
            q = value;
            monoBank.setQ (value);

            if (poly)
                voiceBank.setQ (value);
            break;
        case Mode:
        {
            // The mode kept here and the banks' come from one call. The banks build their
            // filters for a new mode anyway, so the wait is no new cost.
            const juce::ScopedLock sl (settingLock);
            const auto m = juce::jlimit (0, FilterBank::numModes - 1, (int) value);
            mode = m;
            monoBank.setMode (m);

            // Read again under the lock. chainChanged swaps the flag while holding the same lock,
            // so the copy taken above may be out of date by now.
            if (polyphonic.load())
                voiceBank.setMode (m);
            break;
        }
        case Quality:
            // Only powers of two are taken: 300 is ignored and the former quality stays, while
            // 256.7 is cut to 256 and accepted.
            if (value >= 1.0f && value <= 65536.0f && juce::isPowerOfTwo ((int) value))
                quality = (int) value;
            break;
        case BipolarIntensity: bipolarIntensity = juce::jlimit (-1.0f, 1.0f, value); break;
        default: break;
    }
}

juce::ValueTree PolyFilterEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    exportAttributes (v, attributes);
    return v;
}

void PolyFilterEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
}

void PolyFilterEffect::prepareToPlay (double newSampleRate, int newBlockSize)
{
    VoiceEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    if (newSampleRate <= 0.0)
        return;

    // Counted in steps of 64 samples: 44100 / 64 * 0.05 gives 34 steps, about 50 ms.
    intensitySmoother.reset ((int) std::floor (newSampleRate / 64.0 * 0.05));
    // Snaps to the setting, so playback does not begin with a glide from an old intensity.
    intensitySmoother.setCurrentAndTargetValue (bipolarIntensity.load());
    voiceBank.setSampleRate (newSampleRate);
    monoBank.setSampleRate (newSampleRate);
}

// Audio thread: the values of the chains at a chunk's first sample.
PolyFilterEffect::ModulationValues PolyFilterEffect::getModulationValues (int sample, bool forVoice) noexcept
{
    ModulationValues m;
    m.frequency = modChains[FrequencyChain].getValueAt (sample);
    modChains.getChain (FrequencyChain)->setCurrentValue ((float) m.frequency);

    const auto target = bipolarIntensity.load();

    if (target != intensitySmoother.getTargetValue())
        intensitySmoother.setTargetValue (target);

    const auto intensity = intensitySmoother.getNextValue();

    // At zero intensity the bipolar chain has no effect, so it is not read and its displayed value
    // is not updated.
    if (intensity != 0.0f)
    {
        auto* chain = modChains.getChain (BipolarFrequencyChain);
        // An idle chain contributes no offset, whatever its buffer holds.
        const auto v = isActive (chain) ? modChains[BipolarFrequencyChain].getValueAt (sample) : 0.0f;
        chain->setCurrentValue (v);
        // A share of the whole frequency range: intensity 0.5 and v = -0.4 give -0.2, or 3996 Hz
        // down when the frequency chain stands at 1.
        m.bipolar = intensity * v;
    }

    const auto g = modChains[GainChain].getValueAt (sample);

    // An unmodulated voice skips the power function and keeps the initial gain of the struct.
    if (! (forVoice && g == 1.0f))
    {
        // The bank already applies the full Gain, so this is only the difference that modulation
        // makes. With Gain at 12 dB and g = 0.5 it is -6 dB, a factor of about 0.5, which leaves 6
        // dB in total.
        const auto db = ((double) g - 1.0) * gainDb.load();
        m.gain = db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
    }

    m.q = modChains[QChain].getValueAt (sample);
    return m;
}

// Called from the audio thread; the values stay in the bank until getDisplayCoefficients reads
// them.
void PolyFilterEffect::updateDisplay (FilterBank& bank, const ModulationValues& m) noexcept
{
    bank.displayFrequency = (float) modulatedFrequency (frequency.load(), m.frequency, m.bipolar);
    bank.displayGain = (float) m.gain;
}

// Audio thread.
void PolyFilterEffect::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // Outside a monophonic chain the chains' values of the sum are voice 0's without voice
    // modulators, which is all they hold in this mode.
    if (! isForcedMonophonic())
        for (int i = 0; i < modChains.size(); ++i)
            modChains[i].calculateVoiceValues (0, startSample, numSamples);

    // A forced monophonic chain filters without pause. Otherwise the sum is filtered only while
    // voices sound or their tail runs, and not at all when the voices are filtered one by one.
    const bool renders = isForcedMonophonic() || (! polyphonic.load() && tailActive);

    if (! renders)
    {
        // The display keeps following the modulation even when the sum is not filtered.
        updateDisplay (monoBank, getModulationValues (startSample, false));
        return;
    }

    for (int offset = 0; offset < numSamples;)
    {
        const auto s = startSample + offset;
        const auto n = grid.next (numSamples - offset);
        // The values hold for the whole chunk, so modulation moves in steps of up to 64 samples.
        const auto m = getModulationValues (s, false);
        updateDisplay (monoBank, m);

        // Index -1 stands for the sum, as in the reset of monoBank in startVoice.
        auto data = m.toRenderData (buffer, -1, s, n);
        monoBank.render (data);
        offset += n;
    }

    // Each rendered block uses up one count, and applyEffect refills it while voices sound. After
    // the last refill tailBlocks blocks are rendered in all. Setting the count back to 0 keeps it
    // from running ever further below zero in a forced monophonic chain.
    if (tailCount-- <= 1)
    {
        tailCount = 0;
        tailActive = false;
    }
}

// Audio thread.
void PolyFilterEffect::applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // The voice passes through unfiltered, since renderNextBlock filters the sum. The call only
    // shows that a voice still sounds.
    if (! polyphonic.load())
    {
        tailCount = tailBlocks;
        return;
    }

    const auto m = getModulationValues (startSample, true);

    // Many voices pass through here, but only the one chosen by getDisplayCoefficients may write
    // the display values, or the curve would jump between them.
    if (voiceIndex == voiceBank.displayVoice.load())
        updateDisplay (voiceBank, m);

    auto data = m.toRenderData (buffer, voiceIndex, startSample, numSamples);
    voiceBank.render (data);
}

// Audio thread.
void PolyFilterEffect::startVoice (int voiceIndex, const NorvoEvent& e)
{
    VoiceEffectProcessor::startVoice (voiceIndex, e);
    // Clears what the last note on this voice left in its filter.
    voiceBank.resetVoice (voiceIndex);

    // The sum filter is cleared only when its tail has ended; a reset while other voices still
    // ring through it would cut into their sound.
    if (! polyphonic.load() && ! tailActive)
    {
        monoBank.resetVoice (-1);
        tailCount = tailBlocks;
    }

    // Set in both modes, so that renderNextBlock finds it when voices already sounding change over
    // to the sum filter.
    tailActive = true;
}

// Decides whether one filter for the sum is enough. Voice start modulators and envelopes that are
// not monophonic give each voice its own value and so call for a filter per voice. Bypassed
// modulators and chains do not count, nor does leaving; a null leaving excludes nothing.
bool PolyFilterEffect::chainsHoldVoiceModulators (const Processor* leaving) const
{
    const auto counts = [leaving] (const Processor* m) { return m != leaving && ! m->isBypassed(); };

    for (int i = 0; i < numInternalChains; ++i)
    {
        auto* chain = modChains.getChain (i);

        if (chain == nullptr || chain->isBypassed())
            continue;

        auto& handler = chain->getModulatorHandler();

        for (auto* m : handler.getVoiceStartModulators())
            if (counts (m))
                return true;

        for (auto* e : handler.getEnvelopes())
            if (counts (e) && ! e->isMonophonic())
                return true;
    }

    return false;
}

// Listeners hear of a removal while the module is still in its chain.
void PolyFilterEffect::chainChanged (int eventType, Processor* p)
{
    const auto poly = chainsHoldVoiceModulators (eventType == Chain::Handler::ProcessorRemoved ? p : nullptr);
    // Held over the flag and the sending of the values, so a Mode set on another thread cannot
    // fall between them. setInternalAttribute takes the lock again for Mode, which works because a
    // juce::CriticalSection can be re-entered by its own thread.
    const juce::ScopedLock sl (settingLock);

    // exchange returns the former flag, so an event that changes nothing ends here. The flag must
    // be swapped before the values are sent, as setInternalAttribute passes them to voiceBank only
    // when it is set.
    if (poly == polyphonic.exchange (poly))
        return;

    // Both banks carry the current values from here on.
    for (auto i : { Frequency, Q, Gain, Mode })
        setInternalAttribute (i, getAttribute (i));
}

// Builds one biquad that stands for a filter mode in the display; the audio does not run through
// it. Several modes share a shape, and an unknown mode returns the data as constructed.
FilterDataObject::CoefficientData PolyFilterEffect::makeDisplayCoefficients (int m, double f, double newQ,
                                                                             double gainFactor, double fs)
{
    using C = juce::IIRCoefficients;

    if (fs < 1.0)
        fs = 44100.0;

    // The modulated frequency can leave the range, and the coefficient formulas need it above zero
    // and below Nyquist.
    f = juce::jlimit (minFrequency, fs * MultiChannelFilter<StaticBiquadSubType>::maxFrequencyRatio, f);
    newQ = juce::jlimit (0.3, 8.0, newQ);
    // A modulated gain can be 0, and the peak filter divides by the gain's square root, hence the
    // lower bound.
    const auto g = juce::jlimit (0.01, 32.0, gainFactor);

    FilterDataObject::CoefficientData d;
    C c;

    switch (m)
    {
        case 0:
        case 9: c = C::makeLowPass (fs, f); break;
        case 1:
        case 7: c = C::makeHighPass (fs, f, newQ); break;
        // Modes 15 and 16 use twice the Q, so the full 8.0 becomes 16.0 here.
        case 16: c = C::makeHighPass (fs, f, 2.0 * newQ); break;
        case 2: c = C::makeLowShelf (fs, f, newQ, g); break;
        case 3: c = C::makeHighShelf (fs, f, newQ, g); break;
        case 4:
        case 11: c = C::makePeakFilter (fs, f, newQ, g); break;
        case 10: c = C::makeHighPass (fs, f); break;
        case 12: c = C::makeNotchFilter (fs, f, newQ); break;
        case 13: c = C::makeBandPass (fs, f, newQ); break;
        case 14:
        case 17: c = C::makeAllPass (fs, f, newQ); break;
        case 15: c = C::makeLowPass (fs, f, 2.0 * newQ); break;
        case 5:
        case 6:
        case 8: c = C::makeLowPass (fs, f, newQ); break;
        default: return d;
    }

    for (size_t i = 0; i < d.coefficients.size(); ++i)
        d.coefficients[i] = c.coefficients[i];

    d.numSections = 1;
    return d;
}

// Multiplies the bank's own gain by the modulation factor, which together give the gain in effect.
FilterDataObject::CoefficientData PolyFilterEffect::getDisplayCoefficients (const FilterBank& bank) const
{
    return makeDisplayCoefficients (bank.getMode(), bank.displayFrequency.load(), bank.getQ(),
                                    (double) bank.getGain() * bank.displayGain.load(), bank.getSampleRate());
}

FilterDataObject::CoefficientData PolyFilterEffect::getDisplayCoefficients()
{
    if (polyphonic.load())
    {
        if (auto* synth = dynamic_cast<ModulatorSynth*> (findParentProcessor (this, true)))
        {
            if (auto* voice = synth->getLastStartedVoice(); voice != nullptr && synth->getNumActiveVoices() > 0)
            {
                // From here on applyEffect writes the display values for this voice, so the curve
                // follows the note started last. With no synth above or no active voice, the curve
                // of the sum filter is shown instead.
                voiceBank.displayVoice = voice->getVoiceIndex();
                return getDisplayCoefficients (voiceBank);
            }
        }
    }

    return getDisplayCoefficients (monoBank);
}
} // namespace norvo
