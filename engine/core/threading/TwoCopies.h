#pragma once

#include "engine/core/threading/PauseBriefly.h"

#include <array>
#include <atomic>
#include <utility>

namespace norvo
{
/** A value that one writer at a time changes while readers on any thread, the audio thread too,
    read it without waiting and without trying again. It is kept twice: readers are sent to one
    copy while a write changes the other, then the write sends them over, waits until no reader
    can still be in the copy they left, and changes that one too. Only the write waits, for reads
    that copy a few values out.

    A reader notes itself at one of two arrival counts before it looks which copy to read; the
    write moves new readers to the idle count before it waits for the busy one to empty, so
    readers that keep coming never hold it up. */
template <typename T>
class TwoCopies
{
public:
    TwoCopies() = default;
    TwoCopies (const TwoCopies&) = delete;
    TwoCopies& operator= (const TwoCopies&) = delete;

    /** Any thread, the audio thread too: calls read with the copy readers are sent to, which no
        write changes meanwhile, and answers what it answers. Takes no lock and allocates
        nothing; read must not write this value. */
    template <typename Read>
    decltype (auto) read (Read&& r) const
    {
        const Arrival arrival (arrivals[arrivalCount.load()]);
        return r (std::as_const (copies[readCopy.load()]));
    }

    /** One writer at a time, under a lock of the caller's: calls change (copy, index) for each
        copy in turn, index 0 first, each while no reader is inside it. */
    template <typename Change>
    void writeEach (Change&& change)
    {
        const auto shown = readCopy.load();
        change (copies[1 - shown], size_t { 0 });
        readCopy.store (1 - shown);

        const auto busy = arrivalCount.load();
        waitUntilNoneArrivedAt (1 - busy);
        arrivalCount.store (1 - busy);
        waitUntilNoneArrivedAt (busy);

        change (copies[shown], size_t { 1 });
    }

    /** Before any reader can come, or once the last has gone: calls f with each copy. */
    template <typename Function>
    void forEachUnread (Function&& f)
    {
        for (auto& c : copies)
            f (c);
    }

private:
    struct Arrival
    {
        explicit Arrival (std::atomic<int>& c) noexcept : count (c) { count.fetch_add (1); }
        ~Arrival() { count.fetch_sub (1); }
        Arrival (const Arrival&) = delete;
        Arrival& operator= (const Arrival&) = delete;

        std::atomic<int>& count;
    };

    void waitUntilNoneArrivedAt (size_t count) const noexcept
    {
        while (arrivals[count].load() != 0)
            pauseBriefly();
    }

    std::array<T, 2> copies {};
    std::atomic<size_t> readCopy { 0 }, arrivalCount { 0 };
    mutable std::array<std::atomic<int>, 2> arrivals {};
};
} // namespace norvo
