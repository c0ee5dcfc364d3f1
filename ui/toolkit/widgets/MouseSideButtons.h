#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The mouse's back and forward buttons, for a component and everything inside it. JUCE's mouse
    events leave them out on Linux, where they are X buttons 8 and 9: they are read from the X
    events of JUCE's own display as they come in, before JUCE drops them, and handed to the
    listeners of the component under the mouse, with that component, as a mouse-down would be.
    Message thread. */
class MouseSideButtons
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void sideButtonPressed (juce::Component& under, bool forward) = 0;
    };

    /** Tells the listener of presses over the component or any component inside it, until it is
        removed or the component is deleted. */
    static void addListener (juce::Component& over, Listener& listener);
    static void removeListener (Listener& listener);
};
} // namespace norvo
