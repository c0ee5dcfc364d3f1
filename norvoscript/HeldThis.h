#pragma once

#include "norvoscript/ScriptValueKeepers.h"

#include <functional>
#include <memory>
#include <vector>

namespace norvo
{
/** An object's own count, kept for its functions that run off the script's thread (the message
    thread, the audio thread, a host's thread). Those threads take "this" from here under the
    lock: a weak reference read there could take the object up again in its end, whose last count
    goes on the script's thread. The owner keeps the count while such a function is set and lets
    go of it only once that function can no longer be called, so no count taken here is the last.
    The engine takes the count back as it goes, so the object's ring with itself falls apart with
    the engine's values. Shared by the owner and the lookups of its functions. */
class HeldThis : private ScriptValueKeepers::Keeper
{
public:
    explicit HeldThis (std::shared_ptr<ScriptValueKeepers> keepers) : engineKeepers (keepers), listing (*this, std::move (keepers)) {}

    // Script's thread; only while the engine has not taken its values back.
    void hold (juce::ReferenceCountedObject& object)
    {
        if (engineKeepers == nullptr)
            return;

        juce::var counted (&object);

        engineKeepers->whileEngineLives ([&] {
            const juce::SpinLock::ScopedLockType sl (lock);
            std::swap (held, counted);
        });
    }

    // Script's thread: the count, for the caller to drop last.
    juce::var take()
    {
        juce::var taken;
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (held, taken);
        return taken;
    }

    // Any thread, the audio thread too: counts an object already counted, allocates nothing.
    juce::var read() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return held;
    }

    // For WeakCallbackHolder::setThisLookup.
    static std::function<juce::var()> makeLookup (const std::shared_ptr<HeldThis>& self)
    {
        return [self] { return self->read(); };
    }

private:
    // The list may grow: that happens outside the lock the audio thread's reads take.
    void giveBackScriptValues (std::vector<juce::var>& into) override
    {
        juce::var taken;

        {
            const juce::SpinLock::ScopedLockType sl (lock);
            std::swap (held, taken);
        }

        into.push_back (std::move (taken));
    }

    mutable juce::SpinLock lock;
    juce::var held;
    const std::shared_ptr<ScriptValueKeepers> engineKeepers;
    ScriptValueKeepers::Listing listing;
};
} // namespace norvo
