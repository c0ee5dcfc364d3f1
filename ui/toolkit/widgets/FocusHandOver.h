#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Call before a text editor that may hold the keyboard focus goes: the nearest showing component
    above it that takes keys gets them. A closing editor otherwise gives the focus to nobody, and
    keys such as undo wait for a click. Message thread. */
inline void handFocusUpFrom (juce::Component& closing)
{
    if (! closing.hasKeyboardFocus (true))
        return;

    for (auto* c = closing.getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        if (c->getWantsKeyboardFocus() && c->isShowing())
        {
            c->grabKeyboardFocus();
            return;
        }
    }
}
} // namespace norvo
