#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
/** Limits of a binary value tree from outside, checked before it is read: the reader recurses
    once per level, reserves what a count claims and trusts the text it finds. */
struct TreeLimits
{
    size_t maxBytes = (size_t) 64 * 1024 * 1024;
    int maxDepth = 256;
    int maxPropertiesPerNode = 4096;
};

/** Walks bytes in the value tree's binary stream form without building anything: every count
    must fit in what is left, every text must be valid UTF-8 and end inside the data, and nothing
    but zero padding may follow the tree. Fails with the reason. */
juce::Result checkTreeBytes (const void* data, size_t numBytes, const TreeLimits& limits = {});

/** The tree of bytes that pass checkTreeBytes, or an invalid tree with the reason in error. */
juce::ValueTree readCheckedTree (const void* data, size_t numBytes, juce::String& error,
                                 const TreeLimits& limits = {});
} // namespace norvo
