/*
 * Runs the audio through a list of filter bands in series and can feed the result to a spectrum
 * display. Setters write a band's atomic values under a read lock, and the audio thread hands them
 * to the band's filter just before rendering. The list itself is changed by building a new one and
 * exchanging it in swapBands, which takes the processing lock, then bandChangeLock, then bandLock;
 * code that needs several of them must keep that order. Changes are announced after bandLock is
 * released.
 */
#include "engine/modules/effects/fx/CurveEq.h"

#include "base/SaturatingCast.h"

#include "engine/data/SimpleRingBuffer.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/filters/FilterEffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/ScopedProcessingLock.h"

namespace norvo
{
namespace
{
constexpr int fftDisplayClassIndex = 3001;

namespace k = FilterEffectKeys;

// One band's attributes: band b's sit at b * BandOffset on and are stored under "Band" and the
// index, not under their ids. The ranges are what a band holds (a gain factor of at most 18),
// the defaults a new band's.
constexpr AttributeSpec bandAttributes[] = {
    { &k::Gain, "The gain in decibels if supported from the filter type.", -100.0f, 25.11f, 0.0f },
    { &k::Freq, "The frequency in Hz.", 20.0f, 20000.0f, 1000.0f },
    { &k::Q, "The bandwidth of the filter if supported.", 0.3f, 9.999f, 1.0f },
    { &k::Enabled, "the state of the filter band.", 0.0f, 1.0f, 1.0f },
    { &k::Type, "the filter type of the filter band.", 0.0f, (float) StaticBiquadSubType::ResoLow, (float) StaticBiquadSubType::Peak },
};

// The row is found as index % BandOffset, so the row count must equal the offset.
static_assert (std::size (bandAttributes) == CurveEq::BandOffset);

// Index 7 belongs to band 7 / 5 = 1 and to row 7 % 5 = 2, its Q.
const AttributeSpec& bandAttributeSpec (int index) { return bandAttributes[(size_t) (index % CurveEq::BandOffset)]; }
} // namespace

CurveEq::Band::Band (double rate)
{
    filter.setNumChannels (2);
    filter.setSmoothingTime (smoothingTime);

    // Before playback is prepared there is no rate yet; prepareToPlay then sets it on the bands
    // that exist.
    if (rate > 0.0)
        filter.setSampleRate (rate);
}

CurveEq::CurveEq (ProcessorModelHost* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id), ProcessorWithStaticExternalData (*this, 0, 0, 0, 1)
{
    addAttributes (bandAttributes);
    addParameterName (k::BandOffset, "the offset that can be used to get the desired formula.");

    getMatrix().setNumAllowedConnections (-1);

    ringBuffer.set (getDisplayBuffer (0));

    if (auto* rb = ringBuffer.get())
    {
        rb->setRequestedClassIndex (fftDisplayClassIndex);
        rb->refreshPropertyObject();
        // The display starts switched off, so applyEffect skips the copy until
        // enableSpectrumAnalyser turns it on.
        rb->setActive (false);

        if (mc != nullptr)
            if (auto* controller = mc->getMainController())
                rb->setGlobalUIUpdater (controller->getGlobalUIUpdater());
    }

    finaliseEffectConstruction();
}

CurveEq::~CurveEq()
{
    // Exchanging with an empty list takes the bands out under the locks and destroys them when
    // none goes out of scope, after the locks are released.
    BandList none;
    swapBands (none);
}

void CurveEq::linkedDataChanged (ComplexDataType t, int)
{
    if (t == ComplexDataType::DisplayBuffer)
        ringBuffer.set (getDisplayBuffer (0));
}

juce::Identifier CurveEq::getType() const
{
    return EffectTypeIds::CurveEq;
}

// Puts next in place and hands the previous list back through it, so the caller decides when old
// bands are freed. Callers may already hold the first two locks. The count changes in the same
// write scope as the list, so the two agree.
void CurveEq::swapBands (BandList& next)
{
    const fx::ScopedProcessingLock pl (*this);
    const juce::ScopedLock cl (bandChangeLock);
    const SpinReadWriteLock::WriteScope sl (bandLock);
    bands.swap (next);
    numBands = (int) bands.size();
}

void CurveEq::bandsChanged (int otherSlot)
{
    sendOtherChangeMessage (otherSlot);

    // Two changes at once size the attribute slots one after the other, the last for the list
    // as it stands.
    const juce::ScopedLock cl (bandChangeLock);
    setNumAttributeSlots (getNumParameters());
}

void CurveEq::addFilterBand (double frequency, double gainFactor)
{
    // -1 is no valid position, so the band goes to the end.
    insertFilterBand (-1, frequency, gainFactor);
}

void CurveEq::insertFilterBand (int index, double frequency, double gainFactor)
{
    if (! std::isfinite (frequency) || ! std::isfinite (gainFactor))
        return;

    // The limit is one of decibels: a factor of 18 would be +25 dB, a negative one no gain at all.
    const auto db = juce::jlimit (-maxBandDecibels, maxBandDecibels, fx::gainToDecibels ((float) gainFactor));
    // Declared outside the locked block: after the swap it holds the old list, which is then
    // released without the locks.
    BandList next;
    {
        // From the copy to the swap, so that a band another thread adds or removes meanwhile is
        // not lost; the rate is written under the processing lock.
        const fx::ScopedProcessingLock pl (*this);
        const juce::ScopedLock cl (bandChangeLock);

        if (getNumBands() >= maxBands)
            return;

        // The band is set up completely before it joins the list, so the audio thread cannot meet
        // it half configured.
        auto band = std::make_shared<Band> (lastSampleRate);
        band->frequency = juce::jlimit (20.0, 20000.0, frequency);
        band->gain = (double) fx::decibelsToGain (db);
        band->filter.setType (StaticBiquadSubType::Peak);
        band->filter.setFrequency (band->frequency);
        band->filter.setGain (band->gain);

        // Copies the pointers, not the bands, so existing bands keep their filters and values.
        next = bands;

        // With three bands, -1, 3 and 9 all become 3, which appends. The resolved index is also
        // the one announced.
        if (! juce::isPositiveAndBelow (index, (int) next.size()))
            index = (int) next.size();

        next.insert (next.begin() + index, band);
        swapBands (next);
    }

    eqBroadcaster.sendMessage (juce::sendNotificationAsync, FilterEffectKeys::BandAdded, index);
    bandsChanged (ContentChanged);
}

void CurveEq::removeFilterBand (int index)
{
    // Takes the old list in the swap, so the removed band is freed after the locked block.
    BandList next;
    {
        const fx::ScopedProcessingLock pl (*this);
        const juce::ScopedLock cl (bandChangeLock);
        next = bands;

        // -1 means the last band. With an empty list it stays -1 and nothing is erased.
        if (index == -1)
            index = (int) next.size() - 1;

        // A removal that finds no band is still announced: listeners that asked for it resynchronise.
        if (juce::isPositiveAndBelow (index, (int) next.size()))
        {
            next.erase (next.begin() + index);
            swapBands (next);
        }
    }

    eqBroadcaster.sendMessage (juce::sendNotificationAsync, FilterEffectKeys::BandRemoved, index);
    bandsChanged (ContentChanged);
}

void CurveEq::enableSpectrumAnalyser (bool shouldBeEnabled)
{
    ringBuffer.with (getModelHost(), [shouldBeEnabled] (SimpleRingBuffer* rb) {
        if (rb != nullptr)
            rb->setActive (shouldBeEnabled);
    });

    eqBroadcaster.sendMessage (juce::sendNotificationAsync, FilterEffectKeys::FFTEnabled.toString(), shouldBeEnabled);
}

void CurveEq::selectBand (int index, juce::NotificationType n)
{
    eqBroadcaster.sendMessage (n, FilterEffectKeys::BandSelected, index);
}

float CurveEq::getAttribute (int index) const
{
    // Division and remainder round towards zero, so -3 would otherwise land in band 0.
    if (index < 0)
        return 0.0f;

    const SpinReadWriteLock::ReadScope sl (bandLock);
    const auto b = index / BandOffset;

    if (b >= (int) bands.size())
        return 0.0f;

    const auto& band = *bands[(size_t) b];

    switch (index % BandOffset)
    {
        case Gain: return fx::gainToDecibels ((float) band.gain.load());
        case Freq: return (float) band.frequency.load();
        case Q: return (float) band.q.load();
        case Enabled: return band.enabled ? 1.0f : 0.0f;
        default: return (float) band.type.load();
    }
}

// Does not depend on the band existing: the defaults are the same for every band.
float CurveEq::getDefaultValue (int index) const
{
    return index >= 0 ? bandAttributeSpec (index).defaultValue : 0.0f;
}

void CurveEq::setInternalAttribute (int index, float value)
{
    if (index < 0 || ! std::isfinite (value))
        return;

    // Held to the band attribute's range first: a value past an int's would round to any int.
    value = bandAttributeSpec (index).limit (value);

    {
        // A read lock is enough although values are written: the band's fields are atomic, and the
        // lock just keeps the list from being exchanged.
        const SpinReadWriteLock::ReadScope sl (bandLock);
        const auto b = index / BandOffset;

        if (b >= (int) bands.size())
            return;

        auto& band = *bands[(size_t) b];

        switch (index % BandOffset)
        {
            // The range above ends at 25.11 dB, a factor of about 18.01, which this brings to 18.
            case Gain: band.gain = juce::jlimit (-18.0, 18.0, (double) fx::decibelsToGain (value)); break;
            case Freq: band.frequency = juce::jlimit (20.0, 20000.0, (double) value); break;
            case Q: band.q = juce::jlimit (0.3, 9.999, (double) value); break;
            case Enabled: band.enabled = value >= 0.5f; break;
            default: band.type = juce::jlimit (0, (int) StaticBiquadSubType::ResoLow, saturatingRound<int> (value)); break;
        }
    }

    // Sent once the read lock is released, so a listener may change the bands in response. A
    // missing band returns earlier and sends nothing.
    sendOtherChangeMessage (ContentChanged);
}

// Computes the curve from the band's stored values rather than from its filter, so a change shows
// before the audio thread has applied it. An unknown band gives default coefficients.
juce::IIRCoefficients CurveEq::getCoefficients (int bandIndex) const
{
    const SpinReadWriteLock::ReadScope sl (bandLock);

    if (! juce::isPositiveAndBelow (bandIndex, (int) bands.size()))
        return {};

    const auto& b = *bands[(size_t) bandIndex];
    const auto rate = lastSampleRate > 0.0 ? lastSampleRate : 44100.0;
    return StaticBiquadSubType::makeCoefficients (b.type, rate, b.frequency, b.q, b.gain, {});
}

void CurveEq::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // Keeps audio rendering out while the rate of the filters changes.
    const fx::ScopedProcessingLock pl (*this);
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    // An unchanged rate leaves the filters alone.
    if (newSampleRate <= 0.0 || newSampleRate == lastSampleRate)
        return;

    lastSampleRate = newSampleRate;
    const SpinReadWriteLock::ReadScope sl (bandLock);

    for (auto& b : bands)
    {
        b->filter.setNumChannels (2);
        b->filter.setSampleRate (newSampleRate);
    }
}

// Audio thread: hands the band values to the filters, then renders every enabled band in order.
void CurveEq::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    {
        // The audio thread must not wait: if the list is being exchanged, this block passes
        // without filtering.
        const SpinReadWriteLock::TryReadScope sl (bandLock);

        if (sl.hasReadAccess())
        {
            for (auto& b : bands)
            {
                // A disabled band is skipped before its values are handed over; its filter gets
                // them in the first block after it is enabled.
                if (! b->enabled.load())
                    continue;

                auto& f = b->filter;
                f.setType (b->type.load());
                f.setFrequency (b->frequency.load());
                f.setGain (b->gain.load());
                f.setQ (b->q.load());

                FilterRenderData data (buffer, startSample, numSamples);
                // Renders in place, so each band filters the output of the one before.
                f.render (data);
            }
        }
    }

    // Comes after the bands, so the display shows the equalised signal.
    if (auto* rb = ringBuffer.get(); rb != nullptr && rb->isActive())
        rb->write (buffer, startSample, numSamples);
}

juce::ValueTree CurveEq::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    // Read once, so the stored count and the number of exported bands match even if a band is
    // added meanwhile.
    const auto count = getNumBands();
    v.setProperty (FilterEffectKeys::NumFilters, count, nullptr);

    exportRepeatedAttributes (v, bandAttributes, count, FilterEffectKeys::BandPrefix);

    const auto rb = ringBuffer.hold();
    v.setProperty (FilterEffectKeys::FFTEnabled, rb != nullptr && rb->isActive(), nullptr);
    return v;
}

void CurveEq::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Limited before any band is made, so a damaged count cannot create more than maxBands. A tree
    // without the property restores an empty list.
    const auto count = juce::jlimit (0, maxBands, saturatingInt (v.getProperty (FilterEffectKeys::NumFilters, 0)));
    BandList next;

    for (int i = 0; i < count; ++i)
        next.push_back (std::make_shared<Band> (lastSampleRate));

    // The bands must be in the list before their values are restored, because setInternalAttribute
    // ignores an index whose band does not exist.
    swapBands (next);
    // Frees the replaced bands here, outside the locks.
    next.clear();

    restoreRepeatedAttributes (v, bandAttributes, count, FilterEffectKeys::BandPrefix);

    enableSpectrumAnalyser ((bool) v.getProperty (FilterEffectKeys::FFTEnabled, false));
    // Comes last, so listeners that react to the restored state find the values in place.
    bandsChanged (StateRestored);
}
} // namespace norvo
