#pragma once

#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

namespace norvo::PanelColourIds
{
// The colour ids under which a panel hands its colour properties to its content; the same ids
// the value widgets keep for the look-and-feels.
inline constexpr int bgColour = buttonBackgroundColourId;
inline constexpr int itemColour1 = widgetGradientTopColourId;
inline constexpr int itemColour2 = widgetGradientBottomColourId;
inline constexpr int itemColour3 = widgetOutlineColourId;
inline constexpr int textColour = widgetTextColourId;
} // namespace norvo::PanelColourIds
