#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace norvo
{
class Processor;

/** Told on the message thread of a fixed report it was named in, as the report reaches the console. */
class FixedReportFollower
{
public:
    virtual ~FixedReportFollower() = default;

    // Message thread. The tag is the one the report was made with; the text is the part from the
    // report's follower start on.
    virtual void fixedReportArrived (const void* tag, const juce::String& text) = 0;

    // The console calls followers under this lock, the only one its drain takes for them.
    static juce::CriticalSection& getCallLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

protected:
    // Made here, so that the audio thread's first weak reference finds the holder made.
    FixedReportFollower() { juce::WeakReference<FixedReportFollower> self (this); }

    // Any thread but the message thread's drain, first in the most derived destructor: waits for
    // a call under way, and no later one starts.
    void stopFollowingReports() noexcept
    {
        const juce::ScopedLock sl (getCallLock());
        masterReference.clear();
    }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (FixedReportFollower)
};

/** A console report made where nothing may allocate: its text is copied into room of a fixed size,
    cut where it does not fit, and the message thread makes the console's text of it. */
struct FixedReport
{
    static constexpr size_t maxBytes = 240;

    // Audio thread. Appends what fits of the UTF-8 bytes, never cutting a character in two.
    void append (const char* utf8, size_t n) noexcept
    {
        const auto room = maxBytes - numBytes;

        if (n > room)
        {
            n = room;

            while (n > 0 && (((unsigned char) utf8[n]) & 0xc0) == 0x80)
                --n;
        }

        for (size_t i = 0; i < n; ++i)
            text[numBytes + i] = utf8[i];

        numBytes += n;
    }

    // Audio thread. Where the text the follower hears starts: what was appended so far stays the console's only.
    void markFollowerStart() noexcept { followerStart = numBytes; }

    juce::String getText (size_t from = 0) const { return juce::String::fromUTF8 (text + from, (int) (numBytes - juce::jmin (from, numBytes))); }

    juce::WeakReference<Processor> source;
    juce::WeakReference<FixedReportFollower> follower;
    const void* tag = nullptr;
    int warningLevel = 0;
    size_t numBytes = 0;
    size_t followerStart = 0;
    char text[maxBytes];
};
} // namespace norvo
