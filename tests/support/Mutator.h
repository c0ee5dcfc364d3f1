#pragma once

#include <juce_core/juce_core.h>

namespace brindle::test
{
/** Deterministic input mutations for the fuzz passes: bit flips, boundary bytes, truncation,
    length fields set huge, deleted, repeated and inserted spans. The same seed gives the same
    sequence of inputs on every run. */
class Mutator
{
public:
    explicit Mutator (juce::int64 seed) : random (seed) {}

    // One to four mutations of the input.
    juce::MemoryBlock mutate (const juce::MemoryBlock& input);

    // The same on text bytes; the result may hold malformed UTF-8 on purpose.
    juce::MemoryBlock mutate (const juce::String& text);

    // One to four structural mutations of a copy of a JSON value, as a reader of it meets them
    // where bytes would only break the text: a number set to an extreme, a value of another type
    // in a value's place, a key or item dropped, a text or value copied from elsewhere in the
    // value, an object that holds a list of objects nested into such a list of itself many
    // times, a list's items repeated. The value given is left as it is.
    juce::var mutateStructure (const juce::var& value);

    // Mutated bytes as a string the product could hold: as they are when well-formed UTF-8, else
    // with every byte above 127 as '?'. Readers refuse malformed text before it becomes a string,
    // whose iterators trust its lead bytes and would walk past its end.
    static juce::String textOf (const juce::MemoryBlock& bytes);

    juce::Random& getRandom() noexcept { return random; }

private:
    void mutateOnce (juce::MemoryBlock& data);
    void mutateStructureOnce (juce::var& root);

    juce::Random random;
};

// The number of inputs a fuzz pass runs: the short CTest figure, or BRINDLE_FUZZ_ITERATIONS
// for a longer run by hand.
int fuzzIterations (int shortRun);
} // namespace brindle::test
