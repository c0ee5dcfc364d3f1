#include "ui/docs/markdown/ViewportWithScrollCallback.h"

namespace norvo
{
void ViewportWithScrollCallback::addListener (Listener* l)
{
    if (l != nullptr && ! listeners.contains (l))
        listeners.add (l);
}

void ViewportWithScrollCallback::removeListener (Listener* l)
{
    for (int i = listeners.size(); --i >= 0;)
        if (listeners[i].get() == l)
            listeners.remove (i);
}

void ViewportWithScrollCallback::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    lastVisibleArea = newVisibleArea;

    // In order of registration, from a copy: a listener may take itself or another off the list
    // while it is told. One taken off before its turn is not told.
    listeners.removeIf ([] (const juce::WeakReference<Listener>& l) { return l.get() == nullptr; });
    const auto toTell = listeners;

    for (const auto& w : toTell)
        if (auto* l = w.get(); l != nullptr && listeners.contains (w))
            l->scrolled (lastVisibleArea);
}
} // namespace norvo
