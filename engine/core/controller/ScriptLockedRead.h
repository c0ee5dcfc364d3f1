#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{
class MainController;

/** Runs read under the instance's script lock, which scripts write their objects under, when it
    is free at once or held by this thread: a display or the debugger reading on the message
    thread never waits for a script. Without an instance no script runs beside the read, which
    then runs at once. Answers whether it ran. */
bool readUnderScriptLock (const MainController* mc, const std::function<void()>& read);

/** What a display or the debugger shows of a value a script writes: read under the script lock
    when that is free, else the value read last (a default one before the first). Any thread. */
template <typename Value>
class LastScriptRead
{
public:
    Value read (const MainController* mc, const std::function<Value()>& readValue)
    {
        return readWith ([mc] (const std::function<void()>& r) { return readUnderScriptLock (mc, r); }, readValue);
    }

    /** The same for a value written under another lock: tryRead runs the read it is given when it
        got that lock at once, and answers whether it did. */
    Value readWith (const std::function<bool (const std::function<void()>&)>& tryRead, const std::function<Value()>& readValue)
    {
        Value v {};

        if (tryRead ([&] { v = readValue(); }))
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            last = v;
            return v;
        }

        const juce::SpinLock::ScopedLockType sl (lock);
        return last;
    }

private:
    juce::SpinLock lock;
    Value last {};
};
} // namespace norvo
