#pragma once

#include "engine/core/threading/PauseBriefly.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace norvo::script
{
/** The values a script function captured. The thread that evaluates the function's expression
    writes them again each time, while any thread that calls the function straight (a call in a
    callback on the audio thread, an array's walk in a background task, a C++ sort) reads them.

    They are kept twice: readers are sent to one copy while a write changes the other, then the
    write sends them over, waits until no reader can still be inside the copy they left, and
    changes that one too. A reader so never waits nor tries again; only the write waits, for
    reads of a few values. A reader notes itself at one of two arrival counts and the write moves
    new readers to the other count before it waits for the first to empty, so readers that keep
    coming never hold it up. Writers take turns under a lock of their owner's; a value written
    over is let go of by the caller, once the owner's lock is let go. */
class CapturedValues
{
public:
    static constexpr size_t numCopies = 2;

    /** The evaluating thread, under its owner's write lock: the values of one make, all written
        into each copy while no reader is inside it, so that a reader binds either every value
        before or every value after, never some of each. The values written over go into
        `previous` (numCopies * numValues of them), which the caller frees once its lock is let go. */
    void setAll (const juce::Identifier* names, const juce::var* values, juce::var* previous, size_t numValues)
    {
        writeEachCopy ([&] (juce::NamedValueSet& copy, size_t i) {
            for (size_t k = 0; k < numValues; ++k)
            {
                if (auto* v = copy.getVarPointer (names[k]))
                {
                    previous[i * numValues + k] = std::move (*v);
                    *v = values[k];
                }
                else
                {
                    copy.set (names[k], values[k]);
                }
            }
        });
    }

    /** Under its owner's write lock, as setAll. */
    void clear()
    {
        std::array<juce::NamedValueSet, numCopies> previous;
        writeEachCopy ([&] (juce::NamedValueSet& copy, size_t i) { std::swap (previous[i], copy); });
    }

    /** Any thread, the audio thread too: calls reader with one whole copy that no write changes
        meanwhile. Waits for nothing, tries no copy twice and allocates nothing; reader must not
        run script code. Answers the copies it tried, which is always one. */
    template <typename Reader>
    size_t read (Reader&& reader) const
    {
        auto& arrived = arrivals[arrivalCount.load()];
        arrived.fetch_add (1);
        reader (copies[readCopy.load()]);
        arrived.fetch_sub (1);
        return 1;
    }

    /** A copy of one whole set of values. */
    juce::NamedValueSet getCopy() const
    {
        juce::NamedValueSet values;
        read ([&] (const juce::NamedValueSet& v) { values = v; });
        return values;
    }

    int size() const
    {
        int n = 0;
        read ([&] (const juce::NamedValueSet& v) { n = v.size(); });
        return n;
    }

private:
    template <typename Write>
    void writeEachCopy (Write&& write)
    {
        const auto shown = readCopy.load();
        write (copies[1 - shown], 0);
        readCopy.store (1 - shown);

        // A reader still in the shown copy noted itself before it looked which copy to read, so
        // at one of the counts: the idle one first, then, with new readers sent to that one,
        // the current.
        const auto current = arrivalCount.load();
        waitUntilNoneArrivedAt (1 - current);
        arrivalCount.store (1 - current);
        waitUntilNoneArrivedAt (current);

        write (copies[shown], 1);
    }

    void waitUntilNoneArrivedAt (size_t count) const noexcept
    {
        while (arrivals[count].load() != 0)
            pauseBriefly();
    }

    std::array<juce::NamedValueSet, numCopies> copies;
    std::atomic<size_t> readCopy { 0 }, arrivalCount { 0 };
    mutable std::array<std::atomic<int>, 2> arrivals {};
};
} // namespace norvo::script
