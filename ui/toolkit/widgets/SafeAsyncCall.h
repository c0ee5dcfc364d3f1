#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace norvo
{
/** Runs a function on an interface object on the message thread: at once when the caller is
    there already, otherwise later and only if the object still exists then. Any thread may
    call; the target is touched only on the message thread. The weak reference is made on the
    calling thread, so the target must exist when the call is made. T is any type with a
    `juce::WeakReference` master.

    The target must be deleted on the message thread only: the weak reference is checked there,
    and nothing keeps a target alive between that check and the end of the call. An object
    whose last reference may go on another thread, such as a script object, posts a call that
    holds a shared state of its own instead. */
struct SafeAsyncCall
{
    /** The posted call: a weak reference to the target and the function to run on it. */
    template <typename T>
    struct SafeAsyncCaller
    {
        void operator()() const
        {
            if (auto* t = target.get())
                f (*t);
        }

        juce::WeakReference<T> target;
        std::function<void (T&)> f;
    };

    /** A null target or an empty function runs nothing, wherever the call comes from. */
    template <typename T>
    static void call (T* target, std::function<void (T&)> f)
    {
        if (! f)
            return;

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (target != nullptr)
                f (*target);

            return;
        }

        juce::MessageManager::callAsync (SafeAsyncCaller<T> { juce::WeakReference<T> (target), std::move (f) });
    }

    /** Repaints the whole component. */
    template <typename ComponentType>
    static void repaint (ComponentType* c)
    {
        call<ComponentType> (c, [] (ComponentType& target) { target.repaint(); });
    }
};
} // namespace norvo
