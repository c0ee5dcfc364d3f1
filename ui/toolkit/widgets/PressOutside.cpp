/*
 * Registers as a global mouse listener with the desktop on demand and filters the presses it hears
 * by component.
 */
#include "ui/toolkit/widgets/PressOutside.h"

namespace norvo
{
PressOutside::PressOutside (juce::Component& c, std::function<void()> f) : inside (c), onPress (std::move (f)) {}

PressOutside::~PressOutside()
{
    // Unregisters if still watching, so the desktop keeps no pointer to a destroyed listener.
    watch (false);
}

void PressOutside::watch (bool shouldWatch)
{
    if (shouldWatch == watching)
        return;

    watching = shouldWatch;

    if (watching)
        juce::Desktop::getInstance().addGlobalMouseListener (this);
    else
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void PressOutside::mouseDown (const juce::MouseEvent& e)
{
    if (watching && e.eventComponent != &inside && ! inside.isParentOf (e.eventComponent) && onPress)
        onPress();
}
} // namespace norvo
