#pragma once

#include <juce_core/juce_core.h>

namespace norvo::WeakListenerList
{
// The listener-registry rules of the controller's services: no duplicates, removal takes every
// entry, null removes the entries whose listener is gone. The caller holds the list's lock.
template <class T>
void addUnique (juce::Array<juce::WeakReference<T>>& list, T* l)
{
    if (l == nullptr)
        return;

    for (auto& w : list)
        if (w.get() == l)
            return;

    list.add (l);
}

template <class T>
void removeAll (juce::Array<juce::WeakReference<T>>& list, T* l)
{
    for (int i = list.size(); --i >= 0;)
        if (list.getReference (i).get() == l)
            list.remove (i);
}

// Calls f on every live listener in order, dropping the dead ones; the list is read again at
// each step, so listeners may change it from inside their callback.
template <class T, class F>
void callAndDropGone (juce::Array<juce::WeakReference<T>>& list, F&& f)
{
    for (int i = 0; i < list.size();)
    {
        if (auto* l = list.getReference (i).get())
        {
            f (*l);
            ++i;
        }
        else
        {
            list.remove (i);
        }
    }
}
} // namespace norvo::WeakListenerList
