#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class FloatingTile;

/** A window that panels ask for the place they live in: the development environment's window
    and panel where there is one, and the root tile of the window's layout. */
class ComponentWithBackendConnection
{
public:
    virtual ~ComponentWithBackendConnection() = default;

    /** Null where no development environment runs, as in the plug-in. */
    virtual juce::Component* findBackendWindow() = 0;
    virtual juce::Component* findBackendPanel() = 0;

    virtual FloatingTile* findRootTile() = 0;
};
} // namespace norvo
