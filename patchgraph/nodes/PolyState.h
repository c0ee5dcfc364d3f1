#pragma once

#include "patchgraph/core/PerVoiceState.h"

#include <atomic>

namespace patchgraph
{
/** One field of a per-voice record that a setter thread writes while the audio thread reads
    and changes it: every access is one atomic load, store or exchange, so no field is ever
    seen half written. Copying loads the value, so whole records copy as snapshots.
    Any thread: allocates nothing and takes no lock. */
template <typename T>
class RecordField
{
public:
    static_assert (std::atomic<T>::is_always_lock_free);

    RecordField (T initial = {}) noexcept : value (initial) {}
    RecordField (const RecordField& other) noexcept : value (other.get()) {}

    RecordField& operator= (const RecordField& other) noexcept
    {
        set (other.get());
        return *this;
    }

    RecordField& operator= (T v) noexcept
    {
        set (v);
        return *this;
    }

    operator T() const noexcept { return get(); }

    T get() const noexcept { return value.load (std::memory_order_acquire); }
    void set (T v) noexcept { value.store (v, std::memory_order_release); }
    T exchange (T v) noexcept { return value.exchange (v, std::memory_order_acq_rel); }

private:
    std::atomic<T> value;
};

/** The per-voice records of a node object in both forms, over PerVoiceState's storage and
    handler. The voice a call addresses comes from the handler: -1 (no handler, or outside
    voice rendering) addresses every record, any other index record max(index, 0). A handler
    that reports an index the records do not have addresses nothing: such a write or call is
    ignored. The monophonic form always uses its one record. Any thread: a few atomic loads,
    no allocation, no lock.
*/
template <typename T, int NumVoices>
class PolyState : public PerVoiceState<T, NumVoices>
{
public:
    static constexpr int allVoices = -1;
    static constexpr int outOfRange = NumVoices;

    /** -1 for every voice, else the voice index; outOfRange for an index past the records. */
    int lookup() const noexcept
    {
        if constexpr (NumVoices == 1)
            return 0;
        else
        {
            const auto* h = this->getHandler();

            if (h == nullptr)
                return allVoices;

            const auto index = h->getVoiceIndex();

            if (index == allVoices)
                return allVoices;

            return index >= NumVoices ? outOfRange : juce::jmax (0, index);
        }
    }

    /** Runs f on every record the calling thread addresses; false when the call is ignored. */
    template <typename F>
    bool forEachInScope (F&& f)
    {
        const auto index = lookup();

        if (index == outOfRange)
            return false;

        if (index == allVoices)
        {
            for (int i = 0; i < NumVoices; ++i)
                f ((*this)[i]);
        }
        else
            f ((*this)[index]);

        return true;
    }

    /** The record processing uses now (record 0 outside voices); null when ignored. */
    T* current() noexcept
    {
        const auto index = lookup();
        return index == outOfRange ? nullptr : &(*this)[juce::jmax (0, index)];
    }

    /** The record a voice context addresses, or null outside one: the polyphonic form sends only
        inside voice rendering, the monophonic form always. */
    T* currentInVoice() noexcept
    {
        const auto index = lookup();
        return index == outOfRange || index == allVoices ? nullptr : &(*this)[index];
    }
};
} // namespace patchgraph
