/*
 * Holds the names shared between the C++ drawing code and the scripts, so that both sides spell
 * them the same way. The quoted string is the part a script depends on: a C++ constant can be
 * renamed freely, but a changed string breaks scripts that use it. Being inline, each constant is
 * one object for the whole program, and juce::Identifier pools its text so that comparing two of
 * them is a pointer comparison. They are built during static initialisation, so constructors of
 * globals in other source files should not rely on them being ready.
 */
#pragma once

#include <juce_core/juce_core.h>

// The keys of the property objects that scripted drawing functions receive, and the names under
// which scripts register those functions.
namespace norvo::LafKeys
{
inline const juce::Identifier id { "id" };
inline const juce::Identifier parentType { "parentType" };
inline const juce::Identifier area { "area" };
// Written by the scrollbar builder as the thumb's rectangle, in the same coordinates as area.
inline const juce::Identifier handle { "handle" };
inline const juce::Identifier vertical { "vertical" };
// The pointer flag of scrollbars and buttons; combo boxes, sliders and table header columns report
// theirs under hover.
inline const juce::Identifier over { "over" };
// The pressed flag of scrollbars, buttons and header columns; sliders use clicked instead.
inline const juce::Identifier down { "down" };
inline const juce::Identifier text { "text" };
inline const juce::Identifier title { "title" };
inline const juce::Identifier enabled { "enabled" };
// The type depends on the widget: a bool toggle state for buttons, a number in the slider's own
// range for sliders.
inline const juce::Identifier value { "value" };
// For a combo box this means that an item is selected. It is separate from isActive, which belongs
// to popup menu items.
inline const juce::Identifier active { "active" };
inline const juce::Identifier hover { "hover" };
inline const juce::Identifier clicked { "clicked" };
inline const juce::Identifier selected { "selected" };
inline const juce::Identifier blinking { "blinking" };
inline const juce::Identifier width { "width" };
inline const juce::Identifier height { "height" };
// Its source varies: the background id for scrollbars, the outline id for widgets that go through
// setWidgetColours, and a colour chosen by the caller for dialog buttons.
inline const juce::Identifier bgColour { "bgColour" };
// Scrollbars store their thumb colour here and their track colour under itemColour2, leaving
// itemColour1 unset.
inline const juce::Identifier itemColour { "itemColour" };
inline const juce::Identifier itemColour1 { "itemColour1" };
inline const juce::Identifier itemColour2 { "itemColour2" };
inline const juce::Identifier itemColour3 { "itemColour3" };
inline const juce::Identifier textColour { "textColour" };
inline const juce::Identifier isSeparator { "isSeparator" };
inline const juce::Identifier isSectionHeader { "isSectionHeader" };
inline const juce::Identifier isActive { "isActive" };
inline const juce::Identifier isHighlighted { "isHighlighted" };
inline const juce::Identifier isTicked { "isTicked" };
inline const juce::Identifier hasSubMenu { "hasSubMenu" };
// For popup menu items this holds a path object or a void var when there is no path icon; section
// headers do not have the key.
inline const juce::Identifier path { "path" };
inline const juce::Identifier standardMenuHeight { "standardMenuHeight" };
inline const juce::Identifier valueAsText { "valueAsText" };
inline const juce::Identifier valueSuffixString { "valueSuffixString" };
inline const juce::Identifier suffix { "suffix" };
inline const juce::Identifier skew { "skew" };
// The JUCE SliderStyle enum value as an int, written for linear sliders only.
inline const juce::Identifier style { "style" };
inline const juce::Identifier min { "min" };
inline const juce::Identifier max { "max" };
// Lies in 0 .. 1 with the skew already applied, so a script should not apply skew to it a second
// time.
inline const juce::Identifier valueNormalized { "valueNormalized" };
// This and valueRangeStyleMax hold real thumb values for two-value sliders only; other linear
// styles get 0 and 1.
inline const juce::Identifier valueRangeStyleMin { "valueRangeStyleMin" };
inline const juce::Identifier valueRangeStyleMax { "valueRangeStyleMax" };
inline const juce::Identifier valueRangeStyleMinNormalized { "valueRangeStyleMinNormalized" };
inline const juce::Identifier valueRangeStyleMaxNormalized { "valueRangeStyleMaxNormalized" };
// Counts from zero, whereas sortColumnId is a column id: in the header builder, id 3 goes with
// columnIndex 2.
inline const juce::Identifier columnIndex { "columnIndex" };
inline const juce::Identifier rowIndex { "rowIndex" };
inline const juce::Identifier sortColumnId { "sortColumnId" };
inline const juce::Identifier sortForwards { "sortForwards" };
// Zero-based: the tag that shows 1 has macroIndex 0.
inline const juce::Identifier macroIndex { "macroIndex" };
inline const juce::Identifier codeColour { "codeColour" };
inline const juce::Identifier linkColour { "linkColour" };
inline const juce::Identifier headlineColour { "headlineColour" };
// A typeface name in both directions, handed out by markdownStyle and looked up again by
// applyMarkdownStyle.
inline const juce::Identifier headlineFont { "headlineFont" };
inline const juce::Identifier font { "font" };
// Read back only when it is a finite number above 0, and then held to 1 .. 10000.
inline const juce::Identifier fontSize { "fontSize" };
inline const juce::Identifier labelArea { "labelArea" };
inline const juce::Identifier icon { "icon" };
inline const juce::Identifier position { "position" };
inline const juce::Identifier lineThickness { "lineThickness" };
inline const juce::Identifier tablePoint { "tablePoint" };
inline const juce::Identifier isEdge { "isEdge" };
inline const juce::Identifier numSliders { "numSliders" };
inline const juce::Identifier displayIndex { "displayIndex" };
inline const juce::Identifier intensity { "intensity" };
inline const juce::Identifier index { "index" };
inline const juce::Identifier x1 { "x1" };
inline const juce::Identifier x2 { "x2" };
inline const juce::Identifier y1 { "y1" };
inline const juce::Identifier y2 { "y2" };
inline const juce::Identifier pathArea { "pathArea" };
inline const juce::Identifier grid { "grid" };
inline const juce::Identifier drag { "drag" };
inline const juce::Identifier frequency { "frequency" };
inline const juce::Identifier Q { "Q" };
inline const juce::Identifier gain { "gain" };
inline const juce::Identifier type { "type" };
} // namespace norvo::LafKeys

namespace norvo::LafFunctionNames
{
// Identifiers are case-sensitive, so a script has to register its function with exactly this
// spelling.
inline const juce::Identifier drawScrollbar { "drawScrollbar" };
inline const juce::Identifier drawDialogButton { "drawDialogButton" };
inline const juce::Identifier drawToggleButton { "drawToggleButton" };
inline const juce::Identifier drawAlertWindow { "drawAlertWindow" };
inline const juce::Identifier drawPopupMenuBackground { "drawPopupMenuBackground" };
inline const juce::Identifier drawPopupMenuItem { "drawPopupMenuItem" };
// Asks for a value instead of a drawing: readIdealPopupMenuItemSize takes either a height or an
// array of width and height.
inline const juce::Identifier getIdealPopupMenuItemSize { "getIdealPopupMenuItemSize" };
inline const juce::Identifier drawComboBox { "drawComboBox" };
inline const juce::Identifier drawLinearSlider { "drawLinearSlider" };
inline const juce::Identifier drawRotarySlider { "drawRotarySlider" };
inline const juce::Identifier drawTableHeaderBackground { "drawTableHeaderBackground" };
inline const juce::Identifier drawTableHeaderColumn { "drawTableHeaderColumn" };
inline const juce::Identifier drawNumberTag { "drawNumberTag" };
// The returned object may hold just the keys to change, since applyMarkdownStyle keeps the rest.
// It must be a plain object; a path or component is ignored.
inline const juce::Identifier getAlertWindowMarkdownStyleData { "getAlertWindowMarkdownStyleData" };
// The result has to be a path object for readPresetBrowserIcon to accept it.
inline const juce::Identifier createPresetBrowserIcons { "createPresetBrowserIcons" };
inline const juce::Identifier drawPresetBrowserBackground { "drawPresetBrowserBackground" };
inline const juce::Identifier drawPresetBrowserColumnBackground { "drawPresetBrowserColumnBackground" };
inline const juce::Identifier drawPresetBrowserTag { "drawPresetBrowserTag" };
inline const juce::Identifier drawPresetBrowserDialog { "drawPresetBrowserDialog" };
inline const juce::Identifier drawPresetBrowserListItem { "drawPresetBrowserListItem" };
inline const juce::Identifier drawPresetBrowserSearchBar { "drawPresetBrowserSearchBar" };
inline const juce::Identifier drawTableBackground { "drawTableBackground" };
inline const juce::Identifier drawTablePath { "drawTablePath" };
inline const juce::Identifier drawTablePoint { "drawTablePoint" };
inline const juce::Identifier drawTableRuler { "drawTableRuler" };
inline const juce::Identifier drawSliderPackBackground { "drawSliderPackBackground" };
inline const juce::Identifier drawSliderPackFlashOverlay { "drawSliderPackFlashOverlay" };
inline const juce::Identifier drawSliderPackRightClickLine { "drawSliderPackRightClickLine" };
inline const juce::Identifier drawSliderPackTextPopup { "drawSliderPackTextPopup" };
inline const juce::Identifier drawTableRowBackground { "drawTableRowBackground" };
inline const juce::Identifier drawTableCell { "drawTableCell" };
inline const juce::Identifier drawFilterDragHandle { "drawFilterDragHandle" };
inline const juce::Identifier drawFilterBackground { "drawFilterBackground" };
inline const juce::Identifier drawFilterPath { "drawFilterPath" };
inline const juce::Identifier drawFilterGridLines { "drawFilterGridLines" };
} // namespace norvo::LafFunctionNames

// The panel type under which a preset browser's buttons draw the browser's own button.
namespace norvo::LafPanelTypes
{
// A juce::String, not an Identifier like the names above, so comparing it compares the text.
inline const juce::String PresetBrowser { "PresetBrowser" };
} // namespace norvo::LafPanelTypes
