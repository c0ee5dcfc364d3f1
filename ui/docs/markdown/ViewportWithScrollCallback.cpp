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
    listeners.removeIf ([l] (const auto& w) { return w.get() == nullptr || w.get() == l; });
}

void ViewportWithScrollCallback::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i].get())
            l->scrolled (newVisibleArea);
}
} // namespace norvo
