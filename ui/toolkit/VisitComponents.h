#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norvo
{
/** Calls the visitor for the component, then for its children in order, depth first, until the
    visitor returns true; true when it stopped the walk. The child count is read again before
    each child, so a visitor may add or remove children. Message thread. */
inline bool visitComponentsRecursively (juce::Component* c, const std::function<bool (juce::Component*)>& visitor)
{
    if (c == nullptr)
        return false;

    if (visitor (c))
        return true;

    for (int i = 0; i < c->getNumChildComponents(); ++i)
        if (visitComponentsRecursively (c->getChildComponent (i), visitor))
            return true;

    return false;
}
} // namespace norvo
