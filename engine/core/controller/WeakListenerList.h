#pragma once

#include <juce_core/juce_core.h>

#include <utility>

namespace norvo::WeakListenerList
{
// The listener-registry rules of the controller's services: no duplicates, removal takes every
// entry, null removes the entries whose listener is gone. The caller holds the list's lock.
// Adding and removing also drop the entries of listeners gone: one that went while a walk that
// must not change the list was calling it (an audio-thread walk) is left there as an empty entry.
template <class T>
void removeAll (juce::Array<juce::WeakReference<T>>& list, T* l)
{
    for (int i = list.size(); --i >= 0;)
        if (auto* listed = list.getReference (i).get(); listed == l || listed == nullptr)
            list.remove (i);
}

template <class T>
void addUnique (juce::Array<juce::WeakReference<T>>& list, T* l)
{
    if (l == nullptr)
        return;

    removeAll (list, static_cast<T*> (nullptr));

    for (auto& w : list)
        if (w.get() == l)
            return;

    list.add (l);
}

namespace detail
{
template <class T>
int indexOf (const juce::Array<juce::WeakReference<T>>& list, const T* l)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.getReference (i).get() == l)
            return i;

    return -1;
}

// Where a walk goes on after its call into `called` at `i`: after it while it is listed, else at
// the one that followed it before the call, so a call that removes itself or others skips none.
template <class T>
int nextIndex (const juce::Array<juce::WeakReference<T>>& list, int i, const T* called, const T* following)
{
    if (const int at = indexOf (list, called); at >= 0)
        return at + 1;

    if (const int at = following != nullptr ? indexOf (list, following) : -1; at >= 0)
        return at;

    return juce::jmin (i, list.size());
}

template <class T, class F>
void callInOrder (juce::Array<juce::WeakReference<T>>& list, bool dropGone, F&& f)
{
    for (int i = 0; i < list.size();)
    {
        auto* l = list.getReference (i).get();

        if (l == nullptr)
        {
            if (dropGone)
                list.remove (i);
            else
                ++i;

            continue;
        }

        auto* following = i + 1 < list.size() ? list.getReference (i + 1).get() : nullptr;
        f (*l);
        i = nextIndex (list, i, l, following);
    }
}
} // namespace detail

// Calls f on every live listener in order, dropping the dead ones; the list is read again at
// each step, so listeners may change it from inside their callback: one removed before its turn
// is not called, and none still listed is skipped.
template <class T, class F>
void callAndDropGone (juce::Array<juce::WeakReference<T>>& list, F&& f)
{
    detail::callInOrder (list, true, std::forward<F> (f));
}

// As callAndDropGone, but the list is only read, never changed by the walk: the audio thread's
// walk, which must free nothing.
template <class T, class F>
void callEachListed (juce::Array<juce::WeakReference<T>>& list, F&& f)
{
    detail::callInOrder (list, false, std::forward<F> (f));
}
} // namespace norvo::WeakListenerList
