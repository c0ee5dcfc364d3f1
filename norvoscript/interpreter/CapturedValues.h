#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"

#include <juce_core/juce_core.h>

#include <array>

namespace norvo::script
{
/** The values a script function captured. The thread that evaluates the function's expression
    writes them again each time, while any thread that calls the function straight (a call in a
    callback on the audio thread, an array's walk in a background task, a C++ sort) reads them.

    They are kept twice, each copy under a lock of its own, and a write changes one copy after
    the other, never both at once: a reader tries the copies in turn and gets into one that no
    write is changing, without waiting for the write. Writers take turns under a lock of their
    owner's; a value written over is let go of after the copy's lock. */
class CapturedValues
{
public:
    static constexpr size_t numCopies = 2;

    /** The evaluating thread, under its owner's write lock: the values of one make, all written
        into a copy inside one hold of its lock, so that a reader binds either every value before
        or every value after, never some of each. The values written over go into `previous`
        (numCopies * numValues of them), which the caller frees once every lock is let go. */
    void setAll (const juce::Identifier* names, const juce::var* values, juce::var* previous, size_t numValues)
    {
        for (size_t i = 0; i < copies.size(); ++i)
        {
            auto& c = copies[i];
            const SpinReadWriteLock::WriteScope sl (c.lock);

            for (size_t k = 0; k < numValues; ++k)
            {
                if (auto* v = c.values.getVarPointer (names[k]))
                {
                    previous[i * numValues + k] = std::move (*v);
                    *v = values[k];
                }
                else
                {
                    c.values.set (names[k], values[k]);
                }
            }
        }
    }

    /** Under its owner's write lock, as setAll. */
    void clear()
    {
        std::array<juce::NamedValueSet, 2> previous;

        for (size_t i = 0; i < copies.size(); ++i)
        {
            const SpinReadWriteLock::WriteScope sl (copies[i].lock);
            std::swap (previous[i], copies[i].values);
        }
    }

    /** Any thread, the audio thread too: calls reader with one whole copy, inside its lock's read
        side. Takes no lock that waits and allocates nothing; reader must not run script code. A
        copy refuses the reader only while a write changes it, so the next one lets it in unless
        that write moved on to it meanwhile. */
    template <typename Reader>
    void read (Reader&& reader) const
    {
        for (size_t attempt = 0;; ++attempt)
        {
            const auto& c = copies[attempt % copies.size()];
            const SpinReadWriteLock::TryReadScope sl (c.lock);

            if (sl.hasReadAccess())
            {
                reader (c.values);
                return;
            }
        }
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
    struct Copy
    {
        juce::NamedValueSet values;
        mutable SpinReadWriteLock lock;
    };

    std::array<Copy, numCopies> copies;
};
} // namespace norvo::script
