#pragma once

namespace norvo
{
// The five colours every value widget keeps for the look-and-feels, set on the widget with
// `setColour` and read with `findColour`. JUCE's colour ids are ints; these have the top bit set.
inline constexpr int buttonBackgroundColourId = (int) 0xFF123532u; // read only when set on the button itself
inline constexpr int widgetGradientTopColourId = (int) 0xFF123533u;
inline constexpr int widgetGradientBottomColourId = (int) 0xFF123534u;
inline constexpr int widgetOutlineColourId = (int) 0xFF123535u;
inline constexpr int widgetTextColourId = (int) 0xFF123536u;
} // namespace norvo
