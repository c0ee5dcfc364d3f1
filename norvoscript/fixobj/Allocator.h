#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace norvo::fixobj
{
/** Hands out the memory of fixed-layout objects. Every block stays until the allocator goes, so
    a member handle or an element that outlives its object still points at valid memory. */
class Allocator : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Allocator>;

    static constexpr int alignment = 16;

    /** A zero-filled block on a 16-byte boundary; null for sizes of 0 or less. */
    juce::uint8* allocate (juce::int64 numBytes);

private:
    juce::SpinLock lock;
    std::vector<juce::HeapBlock<juce::uint8>> blocks;
};
} // namespace norvo::fixobj
