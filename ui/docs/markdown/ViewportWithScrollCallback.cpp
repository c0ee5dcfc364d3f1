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

    // In order of registration; the count is read afresh since a listener may go meanwhile.
    for (int i = 0; i < listeners.size();)
    {
        if (auto* l = listeners[i].get())
        {
            l->scrolled (lastVisibleArea);
            ++i;
        }
        else
            listeners.remove (i);
    }
}
} // namespace norvo
