#pragma once

#include "engine/core/processors/ProcessorModelHost.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace norvo
{
/** A module's pointer to one of its data objects, which a link or a store replaces while other
    threads use it. The replacement writes it with the audio waiting and keeps the replaced
    object alive until after the write, so the audio thread reads it as it is and never counts
    it (it never lets a last count go); any other thread holds it counted, taken under a lock the
    write takes too. */
template <class Data>
class HeldDataPointer
{
public:
    // The replacing thread, inside the replacement.
    void set (Data* d)
    {
        const std::lock_guard<std::mutex> sl (lock);
        data.store (d);
    }

    /** The audio thread, or the replacing thread: allocates nothing and takes no lock. */
    Data* get() const noexcept { return data.load(); }

    /** Any thread but the audio thread: the object lives on while held, though a link replaces it. */
    juce::ReferenceCountedObjectPtr<Data> hold() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return data.load();
    }

    /** f with the object (or null): as it is on the host's audio thread, held on any other. */
    template <class F>
    decltype (auto) with (const ProcessorModelHost* host, F&& f) const
    {
        if (isAudioOrExportThread (host))
            return f (get());

        const auto held = hold();
        return f (held.get());
    }

private:
    mutable std::mutex lock;
    std::atomic<Data*> data { nullptr };
};
} // namespace norvo
