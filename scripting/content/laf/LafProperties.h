#pragma once

#include "engine/data/SliderPackData.h"
#include "scripting/content/ScriptTableListModel.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/lookandfeel/PresetBrowserLookAndFeelMethods.h"
#include "ui/toolkit/panels/FilterDragOverlay.h"
#include "ui/toolkit/views/MarkdownDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class MainController;
class Processor;
class FilterGraph;

/** The property objects that the scripted look-and-feel hands to the drawing functions of
    scripts: one builder per drawing method, each adding its keys in the order scripts see when
    they iterate, through the scripted look-and-feel's common helpers. Colours are ARGB values as non-negative integers, 0 for a colour the component
    has not set on itself; rectangles are [x, y, w, h]; paths are new script Path objects of the
    given processor. Builders also read the results of the value functions back. Message thread. */
namespace LafProperties
{
using Object = juce::DynamicObject::Ptr;

juce::var colourToVar (juce::Colour c);

/** A new script Path of the processor holding a copy of the path. */
juce::var pathToVar (Processor* owner, const juce::Path& p);

/** The value's place in the range, limited to 0..1, then raised to the skew when that is not 1.
    A range whose start is its end, and values that are not finite, give 0. */
double normalise (double value, double start, double end, double skew);

// Buttons, scroll bars, alert windows, popup menus and combo boxes.

Object scrollbar (juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical, int thumbStart, int thumbSize,
                  bool over, bool down);
Object dialogButton (juce::Button& b, juce::Colour background, bool over, bool down, juce::Colour presetBrowserText);
Object toggleButton (juce::Button& b, bool over, bool down);
Object alertWindow (juce::AlertWindow& w);
Object popupMenuBackground (int width, int height);
Object popupMenuItem (Processor* owner, juce::Rectangle<int> area, bool isSeparator, bool isActive, bool isHighlighted,
                      bool isTicked, bool hasSubMenu, const juce::String& text, const juce::Drawable* icon);
Object popupMenuSectionHeader (juce::Rectangle<int> area, const juce::String& name);
Object idealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuHeight);

/** Takes an array [w, h] (both set) or a number (the height only), each held to 0 .. 100000;
    false for anything else, which leaves both untouched. */
bool readIdealPopupMenuItemSize (const juce::var& result, int& idealWidth, int& idealHeight);

Object comboBox (juce::ComboBox& box);

/** The label's text; without one the box's text for nothing selected, or for no items. */
juce::String getComboBoxText (juce::ComboBox& box);

// Sliders, table headers, number tags, the alert markdown style and the preset-browser icons.

Object linearSlider (juce::Slider& s, juce::Slider::SliderStyle style);
Object rotarySlider (juce::Slider& s);

/** The settings a table header draws with: those of the script table that holds it, or the
    defaults (no sort column, the interface font, transparent colours) outside one. */
using TableHeaderStyle = ScriptTableListModel::LookAndFeelData;
TableHeaderStyle getTableHeaderStyle (juce::Component& header);

Object tableHeaderBackground (const TableHeaderStyle& style, juce::Component& header);
Object tableHeaderColumn (const TableHeaderStyle& style, const juce::String& columnName, int columnId, int width, int height,
                          bool over, bool down);

/** The header's background without a script: the clip area in the second item colour. */
void drawDefaultTableHeaderBackground (juce::Graphics& g, const TableHeaderStyle& style);

/** A header column without a script: the item colour behind the name, and a sort arrow in the
    text colour (down when sorting forwards) at the right of the sorted column. */
void drawDefaultTableHeaderColumn (juce::Graphics& g, const TableHeaderStyle& style, const juce::String& columnName, int columnId,
                                   int width, int height);
Object numberTag (juce::Component& tagged, juce::Rectangle<int> area, int number);

/** The alert window's text style before a script changes it: 14 pixels, white at alpha 0xCC. */
MarkdownDisplay::StyleData getDefaultAlertMarkdownStyle();
Object markdownStyle (const MarkdownDisplay::StyleData& style);

/** Applies the keys that a plain object result holds; a key it lacks keeps the style's value,
    any other result changes nothing. Font names go through the controller's font look-up. */
void applyMarkdownStyle (MarkdownDisplay::StyleData& style, const juce::var& result, const MainController& mc);

/** The path of a script Path result; false for anything else. */
bool readPresetBrowserIcon (const juce::var& result, juce::Path& icon);

// The preset browser and the table editor.

Object presetBrowserBackground (const PresetBrowserLookAndFeelMethods& colours, juce::Component& browser);
Object presetBrowserColumnBackground (const PresetBrowserLookAndFeelMethods& colours, int columnIndex,
                                      juce::Rectangle<int> listArea, const juce::String& emptyText);
Object presetBrowserTag (const PresetBrowserLookAndFeelMethods& colours, bool hover, bool blinking, bool active, bool selected,
                         const juce::String& name, juce::Rectangle<int> position);
Object presetBrowserDialog (const PresetBrowserLookAndFeelMethods& colours, juce::Rectangle<int> area,
                            juce::Rectangle<int> labelArea, const juce::String& title, const juce::String& text);
Object presetBrowserListItem (const PresetBrowserLookAndFeelMethods& colours, int columnIndex, int rowIndex,
                              const juce::String& itemName, juce::Rectangle<int> position, bool selected, bool hover);

/** `icon` is the search icon placed into (6, 5, 18, 18), given the half-turned stored outline. */
Object presetBrowserSearchBar (Processor* owner, const PresetBrowserLookAndFeelMethods& colours, juce::Rectangle<int> area,
                               const juce::Path& searchIcon);

Object tableBackground (TableEditor& te, juce::Rectangle<float> area, double rulerPosition);
Object tablePath (Processor* owner, TableEditor& te, const juce::Path& p, juce::Rectangle<float> area, float lineThickness);
Object tablePoint (TableEditor& te, juce::Rectangle<float> point, bool isEdge, bool hover, bool dragged);
Object tableRuler (TableEditor& te, juce::Rectangle<float> area, float lineThickness, double rulerPosition);

// The slider pack, the table list and the filter graph.

/** The pack's data is handed in by the caller, which holds it for the whole paint. */
Object sliderPackBackground (SliderPack& s, const SliderPackData& data);
Object sliderPackFlashOverlay (SliderPack& s, const SliderPackData& data, int sliderIndex, juce::Rectangle<int> sliderBounds,
                               float intensity);
Object sliderPackRightClickLine (SliderPack& s, juce::Line<float> line);
Object sliderPackTextPopup (SliderPack& s, const juce::String& text);

/** A new object with the table's four colours as they are: 0 is transparent there, not unset. */
Object tableColoursObject (const ScriptTableListModel::LookAndFeelData& d);

Object tableRowBackground (const ScriptTableListModel::LookAndFeelData& d, int rowNumber, int width, int height, bool selected,
                           bool hover);
Object tableCell (const ScriptTableListModel::LookAndFeelData& d, const juce::String& text, int rowNumber, int columnIndex, int width,
                  int height, bool selected, bool clicked, bool hover);

Object filterDragHandle (FilterDragOverlay& overlay, int index, juce::Rectangle<float> handle,
                         const FilterDragOverlay::HandleState& state);
Object filterBackground (FilterGraph& graph);
Object filterPath (Processor* owner, FilterGraph& graph, const juce::Path& p);
Object filterGridLines (Processor* owner, FilterGraph& graph, const juce::Path& grid);
} // namespace LafProperties
} // namespace norvo
