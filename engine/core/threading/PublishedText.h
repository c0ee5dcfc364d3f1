#pragma once

#include <juce_core/juce_core.h>

#include <utility>

namespace norvo
{
/** A text that one thread changes while others read it: an id or a name kept in a tree, whose
    own property is not made to be read on one thread while another writes it. The writing side
    sets the copy from the tree as it changes; readers on any thread take the copy. */
class PublishedText
{
public:
    /** Any thread, the audio thread too: allocates nothing, under a spin lock held for one copy. */
    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return text;
    }

    /** The text it replaces is let go outside the lock. */
    void set (const juce::String& newText)
    {
        auto replaced = newText;

        {
            const juce::SpinLock::ScopedLockType sl (lock);
            std::swap (text, replaced);
        }
    }

private:
    mutable juce::SpinLock lock;
    juce::String text;
};
} // namespace norvo
