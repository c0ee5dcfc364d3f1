#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace norvo::script
{
/** A value for each thread that uses it, as a thread-local value keeps one, kept only while its
    thread runs: a thread's end lets go of its value and leaves its entry to the next thread that
    comes, so threads that come and go leave neither values nor entries behind. When this goes,
    the value of every thread still running goes with it. Values are let go of as releaseValue
    does, a deep chain without recursion. */
class ValueOfEachThread
{
public:
    ValueOfEachThread() = default;
    ~ValueOfEachThread();

    /** The calling thread's value. Any thread, the audio thread too: once the thread has its
        entry this allocates nothing and takes no lock; its first use on a thread takes an entry an
        ended thread left or allocates one, and lets go of the thread's entries of values that
        went. Not while this goes. */
    juce::var& get() const;

    /** The number of entries, each held by a running thread or left free by an ended one. */
    int getNumEntries() const;

private:
    struct Entry;
    struct ThreadRecord;

    // entries are only ever prepended, and go when neither this nor their thread holds them
    mutable std::atomic<Entry*> first { nullptr };

    JUCE_DECLARE_NON_COPYABLE (ValueOfEachThread)
};
} // namespace norvo::script
