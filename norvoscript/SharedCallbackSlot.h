#pragma once

#include "norvoscript/WeakCallbackHolder.h"

#include <memory>
#include <optional>

namespace norvo
{
/** A script callback that the script sets on its own thread while another thread calls it (the
    message thread's mouse, key and timer handlers, a change message, a UI tick). A caller takes a
    reference of its own, so a holder the script replaces goes only once the last caller is done
    with it. Any thread: the lock is held only to copy or swap the pointer, and the replaced
    holder is released after it, so nothing is called or freed under it. */
class SharedCallbackSlot
{
public:
    using Holder = std::shared_ptr<WeakCallbackHolder>;

    Holder get() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return holder;
    }

    void set (Holder newHolder)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (holder, newHolder);
    }

    void reset() { set (nullptr); }

    /** The holder made shared, or null for none. */
    static Holder share (std::optional<WeakCallbackHolder> holder)
    {
        return holder.has_value() ? std::make_shared<WeakCallbackHolder> (std::move (*holder)) : nullptr;
    }

    /** The holder while it has a function to call, else null. */
    Holder getCallable() const
    {
        auto h = get();
        return h != nullptr && ! h->isEmpty() ? h : nullptr;
    }

private:
    mutable juce::SpinLock lock;
    Holder holder;
};
} // namespace norvo
