/*
 * Boosts or cuts a note's fundamental and its harmonics with a series of peak filters, either per
 * voice or once for the whole signal. A starting note tunes a HarmonicBandSet; each block then
 * blends the gains of two slider packs by the crossfade, sets them on the bands and runs the audio
 * through. BaseHarmonicFilter holds the parameters, the packs and this shared logic, and the two
 * modules add their own band sets and event handling. The third pack receives the blended gains
 * but is not read back for filtering.
 */
#include "engine/modules/effects/fx/HarmonicFilter.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/filters/FilterEffectKeys.h"
#include "engine/core/util/FloatSanitizers.h"

#include <cmath>

namespace norvo
{
namespace
{
namespace k = FilterEffectKeys;

// The tuning uses tan (pi * frequency / rate), which runs to infinity at half the rate. At 0.49 it
// is still about 31.8.
constexpr double maxHarmonicRatio = 0.49;

bool isActive (const ModulatorChain* chain)
{
    return chain != nullptr && ! chain->isBypassed() && chain->hasActiveModulators();
}

// The attributes of both harmonic filters. The crossfade is stored after the slider packs, so the
// filters write and read their state in that order themselves, under the table's keys.
constexpr AttributeSpec attributes[] = {
    { &k::NumFilterBands, "Filter Bands", 1.0f, 5.0f, 1.0f, 0, StoredAs::Number },
    { &k::QFactor, "Q", 0.3f, 100.0f, 12.0f, 1, StoredAs::Number },
    { &k::Crossfade, "Crossfade", 0.0f, 1.0f, 0.5f, 3, StoredAs::Number, &k::CrossfadeValue },
    { &k::SemiToneTranspose, "Transpose", -36.0f, 36.0f, 0.0f, 2, StoredAs::Number, &k::SemitoneTranspose },
};

// Rows are looked up by Parameters value, so they must stand in the enum's order. The assertion
// only compares the counts.
static_assert (std::size (attributes) == BaseHarmonicFilter::numParameters);

float readStored (const juce::ValueTree& v, int index)
{
    const auto& spec = attributes[index];
    const auto* stored = v.getPropertyPointer (spec.getStoredKey());
    return stored != nullptr ? spec.limit ((double) *stored) : spec.defaultValue;
}
} // namespace

// -------------------------------------------------------------------------------------- band set

void HarmonicBandSet::Band::updateCoefficients() noexcept
{
    // Must run after any change of g, q or A. At the centre frequency the band-pass output is x /
    // k, so the output there is x * (1 + A * A - 1) = x * A * A. At 0 dB A is 1, m1 becomes 0 and
    // the band passes its input unchanged.
    k = 1.0f / (q * A);
    a1 = 1.0f / ((g + k) * g + 1.0f);
    a2 = a1 * g;
    a3 = a2 * g;
    m1 = k * (A * A - 1.0f);
}

float HarmonicBandSet::Band::processSample (float x, int c) noexcept
{
    auto& s1 = ic1[(size_t) c];
    auto& s2 = ic2[(size_t) c];
    // One step of a state-variable filter with trapezoidal integrators: t1 is the band-pass and t2
    // the low-pass output. The states advance even when m1 is 0, so a band whose gain then changes
    // carries on from a running state.
    const auto t3 = x - s2;
    const auto t1 = a1 * s1 + a2 * t3;
    const auto t2 = s2 + a2 * s1 + a3 * t3;
    s1 = 2.0f * t1 - s1;
    s2 = 2.0f * t2 - s2;
    return x + m1 * t1;
}

void HarmonicBandSet::clearStates() noexcept
{
    // Covers all the bands, not just the active ones, so a band that a lower note brings in later
    // starts from rest.
    for (auto& b : bands)
        b.ic1 = b.ic2 = {};
}

void HarmonicBandSet::setBandCount (int count) noexcept
{
    // The new limit has to be stored before tune(), which derives the number of active bands from
    // it.
    maxBandCount = juce::jlimit (1, maxBands, count);
    tune (fundamental);
}

void HarmonicBandSet::setQ (double newQ) noexcept
{
    // This is called for every block, so an unchanged Q must cost nothing.
    if (newQ == q)
        return;

    q = newQ;

    // Inactive bands are left out, as tune() gives them the current Q when it makes them active.
    for (int i = 0; i < activeBands; ++i)
    {
        bands[(size_t) i].q = (float) q;
        bands[(size_t) i].updateCoefficients();
    }
}

void HarmonicBandSet::tune (double f0) noexcept
{
    // Stored even when it can't be used, so getFundamental() and a later setBandCount() see the
    // last request.
    fundamental = f0;
    clearStates();

    // Written as a negation so that a NaN is caught too. With no active bands process() leaves the
    // audio as it is.
    if (! (f0 > 0.0) || sampleRate <= 0.0)
    {
        activeBands = 0;
        return;
    }

    // Only the harmonics that stay below the rate's limit: a high note uses fewer bands.
    const auto wanted = juce::jlimit (1, maxBands, juce::roundToInt (0.4 * sampleRate / f0));
    // The largest whole number strictly below the limit. At 44.1 kHz and 11000 Hz the first
    // estimate is 2, but 21609 / 11000 = 1.96 gives 2 - 1 = 1, because the second harmonic at
    // 22000 Hz lies above 21609 Hz. At 22000 Hz no band is left.
    const auto below = (int) std::ceil (maxHarmonicRatio * sampleRate / f0) - 1;
    activeBands = juce::jlimit (0, maxBandCount, juce::jmin (wanted, below));

    for (int i = 0; i < activeBands; ++i)
    {
        auto& b = bands[(size_t) i];
        // Band 0 sits on the fundamental, band 1 on twice its frequency and so on. A band's gain
        // is kept through a retune, which is why setBandGain() may go on comparing with the stored
        // decibels.
        b.g = (float) std::tan (juce::MathConstants<double>::pi * f0 * (i + 1) / sampleRate);
        b.q = (float) q;
        b.updateCoefficients();
    }
}

void HarmonicBandSet::setBandGain (int index, float db) noexcept
{
    // A band that is not active keeps its old gain. prepareBandSet() sets the gains again for each
    // block, so it catches up once it is in use.
    if (! juce::isPositiveAndBelow (index, activeBands))
        return;

    auto& b = bands[(size_t) index];

    if (db == b.gainDb)
        return;

    b.gainDb = db;
    // Dividing by 40 and not 20 makes A the square root of the wanted gain, since the peak is A *
    // A: 24 dB gives A = 3.98 and a peak of about 15.8.
    b.A = std::pow (10.0f, db / 40.0f);
    b.sqrtA = std::sqrt (b.A);
    b.updateCoefficients();
}

// Audio thread.
void HarmonicBandSet::process (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    const auto channels = juce::jmin (2, buffer.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        auto* d = buffer.getWritePointer (c, startSample);

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = d[i];

            // The bands run in series, each one filtering the output of the one before, so where
            // two peaks overlap their decibels add up.
            for (int b = 0; b < activeBands; ++b)
                x = bands[(size_t) b].processSample (x, c);

            d[i] = x;
        }

        // A NaN or infinite input leaves the integrators so, and every later output with them:
        // the channel's bands start again from rest.
        for (int b = 0; b < activeBands; ++b)
        {
            auto& band = bands[(size_t) b];

            if (! (std::isfinite (band.ic1[(size_t) c]) && std::isfinite (band.ic2[(size_t) c])))
            {
                // One bad value spreads down the series, so every band of this channel is reset.
                // The other channel has its own state and keeps ringing.
                for (auto& cleared : bands)
                    cleared.ic1[(size_t) c] = cleared.ic2[(size_t) c] = 0.0f;

                break;
            }
        }
    }
}

// ------------------------------------------------------------------------------------------ base

BaseHarmonicFilter::BaseHarmonicFilter (ControlledObject& controlled) : SliderPackProcessor (controlled, 3)
{
    // Packs 0 and 1 are the two gain sets and pack 2 their mix. One slider matches the initial
    // band index of 0, which stands for one band.
    for (int i = 0; i < 3; ++i)
    {
        if (auto* pack = getSliderPack (i))
        {
            pack->setRange (-24.0, 24.0, 0.1);
            pack->setNumSliders (1);
        }
    }
}

void BaseHarmonicFilter::setCrossfadeValue (double x, bool mayWait)
{
    const auto c = (float) x;

    // Off the audio thread the packs are held, as a link may let them go meanwhile.
    std::array<juce::ReferenceCountedObjectPtr<SliderPackData>, 3> held;
    std::array<SliderPackData*, 3> packs {};

    for (int i = 0; i < 3; ++i)
    {
        if (mayWait)
            held[(size_t) i] = holdSliderPack (i);

        packs[(size_t) i] = mayWait ? held[(size_t) i].get() : getSliderPack (i);
    }

    auto* a = packs[0];
    auto* b = packs[1];
    auto* mixed = packs[2];

    // Without all three packs there is nothing to blend or nowhere to write it.
    if (a == nullptr || b == nullptr || mixed == nullptr)
        return;

    // Runs for every block: only when the mix changed, by the crossfade or by an edit of either
    // pack, is it written and announced. Each pack is read as one whole set.
    std::array<float, SliderPackData::maxNumSliders> av, bv, mv;
    int na = 0, nb = 0, nm = 0;

    if (! a->copyWholeValues (av.data(), (int) av.size(), na) || ! b->copyWholeValues (bv.data(), (int) bv.size(), nb)
        || ! mixed->copyWholeValues (mv.data(), (int) mv.size(), nm))
        return;

    bool changed = false;

    for (int i = 0; i < na; ++i)
    {
        // The first pack decides how many sliders are mixed, and a slider missing in the second
        // counts as its default. With 12 dB in the first, -12 dB in the second and c = 0.25 the
        // result is -3 + 9 = 6 dB.
        auto value = (i < nb ? bv[(size_t) i] : b->getDefaultValue()) * c + av[(size_t) i] * (1.0f - c);
        // Done before the comparison, because a NaN differs even from itself and would be reported
        // as a change each time.
        FloatSanitizers::sanitizeSingle (value);
        const bool differs = (i < nm ? mv[(size_t) i] : mixed->getDefaultValue()) != value;
        changed = changed || (differs && i < nm);
        // The first pack's value has been used by now, so its array can collect the mix.
        av[(size_t) i] = value;

        if (differs && mayWait)
            mixed->setValue (i, value, juce::sendNotificationAsync, false);
    }

    // The audio thread writes the whole set in one go. If the pack is not free, the next block
    // finds the same difference and tries again.
    if (changed && ! mayWait)
        mixed->setValuesIfFree (av.data(), na, juce::sendNotificationAsync);
}

float BaseHarmonicFilter::getHarmonicAttribute (int index) const
{
    switch (index)
    {
        case NumFilterBands: return (float) (bandIndex.load() + 1);
        case QFactor: return (float) q.load();
        case Crossfade: return crossfade.load();
        case SemiToneTranspose: return (float) transpose.load();
        default: return 1.0f;
    }
}

// Returns false for a value that is not finite and for an unknown index, and leaves the state
// untouched in both cases.
bool BaseHarmonicFilter::setHarmonicAttribute (int index, float value)
{
    if (! std::isfinite (value))
        return false;

    switch (index)
    {
        case NumFilterBands:
        {
            // Settings outside 1 .. 5 are taken as the nearest one.
            const auto i = juce::jlimit (0, 4, (int) juce::jlimit (-1.0f, 8.0f, value) - 1);
            // The parameter counts from 1 and the index from 0: a setting of 3 becomes index 2 and
            // so 1 << 2 = 4 bands. The value is limited before the cast to int, which is undefined
            // for floats out of its range.
            bandIndex = i;

            // All three packs follow the band count, so that slider i belongs to band i.
            for (int p = 0; p < 3; ++p)
                withSliderPack (p, [i] (SliderPackData* pack) {
                    if (pack != nullptr)
                        pack->setNumSliders (bandCountForIndex (i));
                });
            break;
        }
        case QFactor: q = juce::jlimit (0.3, 100.0, (double) value); break;
        case Crossfade:
            crossfade = juce::jlimit (0.0f, 1.0f, value);
            // The mix pack is derived from the crossfade and has to be refreshed with it, here on
            // the path that may wait.
            setCrossfadeValue (crossfade.load());
            break;
        // The cast drops the fraction towards zero: 2.7 becomes 2 and -2.7 becomes -2.
        case SemiToneTranspose: transpose = (int) juce::jlimit (-36.0f, 36.0f, value); break;
        default: return false;
    }

    return true;
}

void BaseHarmonicFilter::exportHarmonicState (juce::ValueTree& v) const
{
    const auto store = [&] (int index) { v.setProperty (attributes[index].getStoredKey(), getHarmonicAttribute (index), nullptr); };

    store (NumFilterBands);
    store (QFactor);
    store (SemiToneTranspose);
    // The mix pack is not stored, since restoring the crossfade computes it again.
    v.setProperty (k::LeftSliderPackData, holdSliderPack (0)->toBase64(), nullptr);
    v.setProperty (k::RightSliderPackData, holdSliderPack (1)->toBase64(), nullptr);
    store (Crossfade);
}

// A missing key restores the value of a new module.
void BaseHarmonicFilter::restoreHarmonicState (Processor& p, const juce::ValueTree& v)
{
    // The band count comes first, as it resizes the packs that are filled below. The crossfade
    // comes last, because setting it blends the two packs and needs their restored values.
    p.setInternalAttribute (NumFilterBands, readStored (v, NumFilterBands));
    p.setInternalAttribute (QFactor, readStored (v, QFactor));
    p.setInternalAttribute (SemiToneTranspose, readStored (v, SemiToneTranspose));
    holdSliderPack (0)->fromBase64 (v.getProperty (k::LeftSliderPackData).toString());
    holdSliderPack (1)->fromBase64 (v.getProperty (k::RightSliderPackData).toString());
    p.setInternalAttribute (Crossfade, readStored (v, Crossfade));
}

// Audio thread.
void BaseHarmonicFilter::prepareBandSet (HarmonicBandSet& set, float c) noexcept
{
    const auto count = bandCountForIndex (bandIndex.load());

    // setBandCount() retunes and clears the filter states, so calling it without a change would
    // cut off the ringing at every block.
    if (set.getBandCount() != count)
        set.setBandCount (count);

    set.setQ (q.load());

    auto* a = getSliderPack (0);
    auto* b = getSliderPack (1);

    // Each pack as one whole set: while another thread edits one, its gains from before.
    std::array<float, HarmonicBandSet::maxBands> av, bv;
    int na = 0, nb = 0;

    // The bands then keep the gains of an earlier block, and the audio thread does not wait.
    if (! a->copyWholeValues (av.data(), (int) av.size(), na) || ! b->copyWholeValues (bv.data(), (int) bv.size(), nb))
        return;

    const auto ra = a->getValueRange(), rb = b->getValueRange();

    for (int i = 0; i < juce::jmin (count, set.getNumActiveBands()); ++i)
    {
        // Each gain is limited to its pack's range before the blend, so the result lies between
        // two values that are in range.
        const auto ga = ra.limit (i < na ? av[(size_t) i] : a->getDefaultValue());
        const auto gb = rb.limit (i < nb ? bv[(size_t) i] : b->getDefaultValue());
        // The blend is computed here and not taken from the mix pack, so it holds even when that
        // pack could not be written, and each voice can use its own crossfade.
        set.setBandGain (i, ga * (1.0f - c) + gb * c);
    }
}

// Audio thread.
void BaseHarmonicFilter::tuneBandSet (HarmonicBandSet& set, const NorvoEvent& e) noexcept
{
    // In semitones: the fine part is in cents, so 50 adds 0.5.
    const auto detune = e.getCoarseDetune() + e.getFineDetune() / 100.0;
    const auto pitch = detune != 0.0 ? std::pow (2.0, detune / 12.0) : 1.0;
    const auto note = (int) (juce::int8) (e.getTransposeAmount() + transpose.load()) + e.getNoteNumber();
    // Picks up a changed count before tuning, so the new note starts with the right number of
    // bands.
    if (const auto count = bandCountForIndex (bandIndex.load()); count != set.getBandCount())
        set.setBandCount (count);

    set.setQ (q.load());
    // Equal temperament around note 69 at 440 Hz. Note 69 transposed by 12 gives 880 Hz, and note
    // 69 with a fine detune of 50 gives about 452.9 Hz.
    set.tune (440.0 * std::pow (2.0, (note - 69) / 12.0) * pitch);
}

// ----------------------------------------------------------------------------------- voice effect

HarmonicFilter::HarmonicFilter (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices), BaseHarmonicFilter (static_cast<Processor&> (*this)),
      bandSets ((size_t) (numVoices < 1 ? 0 : juce::jmin (numVoices, ModulatorChainBuffer::maxVoices)) + 1)
{
    // The module's one chain, at index 0, where applyEffect() and getChildProcessor() look for it.
    modChains.addDescriptor (k::XFadeModulation, ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    addAttributes (attributes);
    finaliseEffectConstruction();
    addEditorState (k::XFadeChainShown, false);
}

juce::Identifier HarmonicFilter::getType() const
{
    return EffectTypeIds::HarmonicFilter;
}

void HarmonicFilter::setInternalAttribute (int index, float value)
{
    setHarmonicAttribute (index, value);
}

HarmonicBandSet& HarmonicFilter::bandSetFor (int voiceIndex) noexcept
{
    // The last set is the spare. With 8 voices there are 9 sets: indices 0 to 7 get their own,
    // while 8 or -1 get the ninth. With no voices the spare is the only set.
    return juce::isPositiveAndBelow (voiceIndex, (int) bandSets.size() - 1) ? bandSets[(size_t) voiceIndex] : bandSets.back();
}

const HarmonicBandSet& HarmonicFilter::getBandSet (int voiceIndex) const noexcept
{
    // Borrows the index rule of the non-const method, which changes nothing itself.
    return const_cast<HarmonicFilter*> (this)->bandSetFor (voiceIndex);
}

juce::ValueTree HarmonicFilter::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    exportHarmonicState (v);
    return v;
}

void HarmonicFilter::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    restoreHarmonicState (*this, v);
}

void HarmonicFilter::prepareToPlay (double newSampleRate, int newBlockSize)
{
    VoiceEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    // This only stores the rate. The coefficients are computed from it at the next tuning, when a
    // voice starts.
    for (auto& s : bandSets)
        s.setSampleRate (newSampleRate);
}

// Audio thread.
void HarmonicFilter::startVoice (int voiceIndex, const NorvoEvent& e)
{
    VoiceEffectProcessor::startVoice (voiceIndex, e);
    // Tuning also clears the states, so a reused voice does not carry over the ringing of its
    // previous note.
    tuneBandSet (bandSetFor (voiceIndex), e);
}

// Audio thread.
void HarmonicFilter::applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    const auto* chain = modChains.getChain (0);
    // An active chain replaces the crossfade parameter and does not scale it. The value is read
    // once, at the start of the block, and holds for all of it.
    const auto c = isActive (chain) ? modChains[0].getValueAt (startSample) : crossfade.load();

    // Passes false because the audio thread must not wait for a pack. Without modulation the mix
    // pack is left to the attribute setter.
    if (chain != nullptr && isActive (chain))
        setCrossfadeValue (c, false);

    auto& set = bandSetFor (voiceIndex);
    prepareBandSet (set, c);
    set.process (buffer, startSample, numSamples);
    // The bands can ring on into a silent buffer, so it must not be taken for cleared afterwards.
    buffer.setNotClear();
}

// ----------------------------------------------------------------------------- monophonic effect

HarmonicMonophonicFilter::HarmonicMonophonicFilter (ProcessorModelHost* mc, const juce::String& id)
    : MonophonicEffectProcessor (mc, id), BaseHarmonicFilter (static_cast<Processor&> (*this))
{
    modChains.addDescriptor (k::XFadeModulation, ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    addAttributes (attributes);
    finaliseEffectConstruction();
    addEditorState (k::XFadeChainShown, false);
}

juce::Identifier HarmonicMonophonicFilter::getType() const
{
    return EffectTypeIds::HarmonicFilterMono;
}

void HarmonicMonophonicFilter::setInternalAttribute (int index, float value)
{
    setHarmonicAttribute (index, value);
}

juce::ValueTree HarmonicMonophonicFilter::exportAsValueTree() const
{
    auto v = MonophonicEffectProcessor::exportAsValueTree();
    exportHarmonicState (v);
    return v;
}

void HarmonicMonophonicFilter::restoreFromValueTree (const juce::ValueTree& v)
{
    MonophonicEffectProcessor::restoreFromValueTree (v);
    restoreHarmonicState (*this, v);
}

void HarmonicMonophonicFilter::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MonophonicEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);
    bandSet.setSampleRate (newSampleRate);
}

// Audio thread.
void HarmonicMonophonicFilter::handleNorvoEvent (const NorvoEvent& e)
{
    MonophonicEffectProcessor::handleNorvoEvent (e);

    // Other events leave the tuning alone, so the bands stay on the last note after its release.
    if (e.isNoteOn())
        tuneBandSet (bandSet, e);
}

// Audio thread.
void HarmonicMonophonicFilter::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    const auto* chain = modChains.getChain (0);
    const auto c = isActive (chain) ? modChains[0].getValueAt (startSample) : crossfade.load();
    // Called for every block, modulated or not, so an edit of either gain pack reaches the mix
    // pack too.
    setCrossfadeValue (c, false);
    prepareBandSet (bandSet, c);
    bandSet.process (buffer, startSample, numSamples);
    buffer.setNotClear();
}
} // namespace norvo
