#pragma once

#include "engine/core/threading/TwoCopies.h"

#include <juce_core/juce_core.h>

#include <array>

namespace norvo::script
{
/** The values a script function captured. The thread that evaluates the function's expression
    writes them again each time, while any thread that calls the function straight (a call in a
    callback on the audio thread, an array's walk in a background task, a C++ sort) reads them.

    They are kept as TwoCopies: a reader never waits nor tries again; only the write waits, for
    reads of a few values. Writers take turns under a lock of their owner's; a value written over
    is let go of by the caller, once the owner's lock is let go. */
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
        copies.writeEach ([&] (juce::NamedValueSet& copy, size_t i) {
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
        copies.writeEach ([&] (juce::NamedValueSet& copy, size_t i) { std::swap (previous[i], copy); });
    }

    /** Any thread, the audio thread too: calls reader with one whole copy that no write changes
        meanwhile. Waits for nothing, tries no copy twice and allocates nothing; reader must not
        run script code. Answers the copies it tried, which is always one. */
    template <typename Reader>
    size_t read (Reader&& reader) const
    {
        copies.read ([&] (const juce::NamedValueSet& values) { reader (values); });
        return 1;
    }

    /** A copy of one whole set of values. */
    juce::NamedValueSet getCopy() const
    {
        return copies.read ([] (const juce::NamedValueSet& v) { return v; });
    }

    int size() const
    {
        return copies.read ([] (const juce::NamedValueSet& v) { return v.size(); });
    }

private:
    TwoCopies<juce::NamedValueSet> copies;
};
} // namespace norvo::script
