/*
 * Runs audio through one of several filter kinds, chosen by mode or by kind and sub-mode. A change
 * builds a complete set of filters first and then swaps it in under a spin lock that rendering
 * also takes. Frequency, gain and Q live in atomics; each render or voice reset reads them and
 * passes them to the one filter it uses. Where both locks are needed, changeLock is taken before
 * the spin lock, and a new caller has to keep that order.
 */
#include "engine/dsp/filters/FilterBank.h"

#include <vector>

namespace norvo
{
namespace
{
// A single filter for a one-voice bank (every index reaches it); otherwise one per voice and a
// spare one, last, for the indices beyond them.
template <class SubType>
class InternalBank : public FilterBank::InternalBankBase
{
public:
    InternalBank (int numVoiceFilters, bool single)
        : voiceFilters (single ? 1 : numVoiceFilters), isSingle (single), filters ((size_t) voiceFilters + (single ? 0 : 1))
    {
        for (auto& f : filters)
            f.setNumChannels (2);
    }

    void setSampleRate (double rate) noexcept override
    {
        for (auto& f : filters)
            f.setSampleRate (rate);
    }

    void setType (int subMode) noexcept override
    {
        for (auto& f : filters)
            f.setType (subMode);
    }

    void setFrequency (double hz) noexcept override
    {
        for (auto& f : filters)
            f.setFrequency (hz);
    }

    void setQ (double newQ) noexcept override
    {
        for (auto& f : filters)
            f.setQ (newQ);
    }

    void setGain (double factor) noexcept override
    {
        for (auto& f : filters)
            f.setGain (factor);
    }

    int getNumVoiceFilters() const noexcept override { return voiceFilters; }

    // The values are set on every call because the bank's setters only store them; a voice that is
    // not rendering catches up when it next comes through here or through resetVoice().
    void render (FilterRenderData& data, double fq, double newQ, double g) noexcept override
    {
        auto& f = get (data.voiceIndex);
        f.setFrequency (fq);
        f.setQ (newQ);
        f.setGain (g);
        f.render (data);
    }

    void resetVoice (int voiceIndex, double fq, double newQ, double g) noexcept override
    {
        auto& f = get (voiceIndex);
        f.setFrequency (fq);
        f.setQ (newQ);
        f.setGain (g);
        // Comes after the setters, so that the filter restarts from the new values and not from
        // those of the voice's last note.
        f.reset();
    }

private:
    // With 8 voice filters, indices 0 to 7 get their own, while -1 and 8 both get the spare one,
    // whose state is shared by all such indices.
    MultiChannelFilter<SubType>& get (int voiceIndex) noexcept
    {
        if (isSingle || juce::isPositiveAndBelow (voiceIndex, voiceFilters))
            return filters[isSingle ? 0 : (size_t) voiceIndex];

        return filters.back();
    }

    // The order of these members matters: filters is sized from voiceFilters, which must be
    // initialised before it.
    const int voiceFilters;
    const bool isSingle;
    std::vector<MultiChannelFilter<SubType>> filters;
};

// Null for a number without a filter type, such as 3, 8 or noKind; setType() turns that into
// false.
std::unique_ptr<FilterBank::InternalBankBase> createInternalBank (int kind, int voiceFilters, bool single)
{
    switch (kind)
    {
        case FilterBank::Moog: return std::make_unique<InternalBank<MoogFilterSubType>> (voiceFilters, single);
        case FilterBank::Ladder: return std::make_unique<InternalBank<LadderSubType>> (voiceFilters, single);
        case FilterBank::StateVariable: return std::make_unique<InternalBank<StateVariableFilterSubType>> (voiceFilters, single);
        case FilterBank::StaticBiquad: return std::make_unique<InternalBank<StaticBiquadSubType>> (voiceFilters, single);
        case FilterBank::OnePole: return std::make_unique<InternalBank<SimpleOnePoleSubType>> (voiceFilters, single);
        case FilterBank::Allpass: return std::make_unique<InternalBank<PhaseAllpassSubType>> (voiceFilters, single);
        case FilterBank::Ringmod: return std::make_unique<InternalBank<RingmodFilterSubType>> (voiceFilters, single);
        default: return nullptr;
    }
}
} // namespace

// The row number is the mode, so rows can't be reordered. Modes 4 and 11 share a row's content, as
// do 7 and 16: switching between such a pair makes setType() return early, and the filters keep
// running with their state.
FilterBank::KindAndSubMode FilterBank::getKindForMode (int filterMode) noexcept
{
    // Mode 11 (state-variable peak) runs the biquad peak and mode 16 (four-pole high pass) the
    // resonant state-variable high pass, so that both sound like the curve they display.
    static constexpr KindAndSubMode table[numModes] = {
        { StaticBiquad, 0 },
        { StaticBiquad, 1 },
        { StaticBiquad, 2 },
        { StaticBiquad, 3 },
        { StaticBiquad, 4 },
        { StaticBiquad, 5 },
        { StateVariable, 0 },
        { StateVariable, 1 },
        { Moog, 0 },
        { OnePole, 0 },
        { OnePole, 1 },
        { StaticBiquad, 4 },
        { StateVariable, 3 },
        { StateVariable, 2 },
        { Allpass, 0 },
        { Ladder, 0 },
        { StateVariable, 1 },
        { Ringmod, 0 },
    };

    return juce::isPositiveAndBelow (filterMode, numModes) ? table[filterMode] : KindAndSubMode { noKind, -1 };
}

FilterBank::FilterBank (int voices) : numVoices (voices) {}

FilterBank::~FilterBank() = default;

void FilterBank::setMode (int filterMode)
{
    const juce::ScopedLock cl (changeLock);

    if (filterMode == mode.load())
        return;

    // Stored before the lookup, so getMode() reports a mode outside the table too; the filters
    // already in place then go on rendering.
    mode = filterMode;
    const auto k = getKindForMode (filterMode);

    // Takes changeLock a second time on this thread, which juce::CriticalSection allows because it
    // is re-entrant.
    if (k.kind != noKind)
        setType (k.kind, k.subMode);
}

bool FilterBank::setType (int kind, int subMode)
{
    const juce::ScopedLock cl (changeLock);

    if (kind == currentKind && subMode == currentSubMode)
        return true;

    // 300 voices give 256 voice filters and the spare one. Zero or fewer give no voice filters,
    // and the spare one serves every index.
    const auto voiceFilters = numVoices < 1 ? 0 : juce::jmin (numVoices, maxVoices);
    auto next = createInternalBank (kind, voiceFilters, numVoices == 1);

    if (next == nullptr)
        return false;

    // The new filters get all their settings while no other thread can see them. A frequency, gain
    // or Q that changes meanwhile is not lost, since render() passes the current ones again.
    next->setType (subMode);
    next->setFrequency (frequency.load());
    next->setGain (gain.load());
    next->setQ (q.load());
    next->setSampleRate (sampleRate.load());

    {
        // Held only for two assignments and a pointer swap, as the audio thread may be spinning on
        // it. The old filters move into next, which outlives this scope, so they are freed after
        // the lock is released.
        const juce::SpinLock::ScopedLockType sl (lock);
        currentKind = kind;
        currentSubMode = subMode;
        bank.swap (next);
    }

    return true;
}

void FilterBank::setFrequency (double hz) noexcept
{
    // NaN or infinity leaves the last good value in place, so neither reaches a filter through
    // render().
    if (std::isfinite (hz))
        frequency = hz;
}

void FilterBank::setGain (float gainFactor) noexcept
{
    if (std::isfinite (gainFactor))
        gain = gainFactor;
}

void FilterBank::setQ (double newQ) noexcept
{
    if (std::isfinite (newQ))
        q = newQ;
}

void FilterBank::setSampleRate (double rate)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // rates.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;

    const juce::ScopedLock cl (changeLock);
    // Storing the rate under changeLock means a setType() on another thread either reads the new
    // rate or has already swapped in its filters, which the call below then reaches. Without a
    // bank the rate waits here for the first one.
    sampleRate = rate;
    const juce::SpinLock::ScopedLockType sl (lock);

    if (bank != nullptr)
        bank->setSampleRate (rate);
}

int FilterBank::getNumVoiceFilters() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return bank != nullptr ? bank->getNumVoiceFilters() : 0;
}

// Audio thread.
void FilterBank::render (FilterRenderData& data) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);

    // Without a bank the data stays as it came in. The three values are loaded one by one, so a
    // call may pair a new frequency with the previous Q.
    if (bank != nullptr)
        bank->render (data, frequency.load(), q.load(), (double) gain.load());
}

// Audio thread.
void FilterBank::resetVoice (int voiceIndex) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);

    if (bank != nullptr)
        bank->resetVoice (voiceIndex, frequency.load(), q.load(), (double) gain.load());
}
} // namespace norvo
