#pragma once

#include <juce_core/juce_core.h>

#include <utility>

namespace norvo
{
/** A text that one thread changes while others read it: an id or a name kept in a tree, whose
    own property is not made to be read on one thread while another writes it. The writing side
    sets the copy from the tree as it changes; readers on any thread take the copy. Text is a
    juce::String or a juce::Identifier (pooled by the writer, so a reader never reaches the pool). */
template <class Text>
class PublishedCopy
{
public:
    /** Any thread, the audio thread too: allocates nothing, under a spin lock held for one copy. */
    Text get() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return text;
    }

    /** The text it replaces is let go outside the lock. */
    void set (const Text& newText)
    {
        auto replaced = newText;

        {
            const juce::SpinLock::ScopedLockType sl (lock);
            std::swap (text, replaced);
        }
    }

private:
    mutable juce::SpinLock lock;
    Text text;
};

using PublishedText = PublishedCopy<juce::String>;
using PublishedIdentifier = PublishedCopy<juce::Identifier>;
} // namespace norvo
