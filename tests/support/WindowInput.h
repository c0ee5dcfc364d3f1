#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brindle::test
{
// Presses and releases the X mouse button (1 left ... 8 back, 9 forward) at the point of a
// component's desktop window, from a connection of its own, as the server would hand a real
// press to the window; false without a window or display.
bool clickXButton (juce::Component& windowComponent, juce::Point<int> at, unsigned int button);
} // namespace brindle::test
