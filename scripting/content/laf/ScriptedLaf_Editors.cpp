/*
 * Draws the preset browser, table editor, slider pack, script table and filter displays through
 * script functions, with the C++ drawing as the fallback. A method gives drawThroughScript a name,
 * a component or null, and a lambda that builds the properties; when the result is false, the base
 * class paints with the original arguments. The slider pack methods that read pack data first take
 * a counted reference to it and go straight to the default if there is none. The table editor
 * methods pass their editor a second time as a trailing argument.
 */
#include "scripting/content/laf/ScriptedLaf.h"

#include "scripting/content/laf/LafProperties.h"
#include "scripting/content/laf/LafPropertyKeys.h"

namespace norvo::ScriptingObjects
{
namespace
{
namespace Names = LafFunctionNames;
namespace LP = LafProperties;
} // namespace

void Laf::drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser)
{
    // This is the one preset browser method that names its component to drawThroughScript; the
    // others pass null. The builders of the whole group get this Laf object as an argument.
    if (! drawThroughScript (g, Names::drawPresetBrowserBackground, &browser,
                             [&] (Processor*) { return LP::presetBrowserBackground (*this, browser); }))
        PresetBrowserLookAndFeelMethods::drawPresetBrowserBackground (g, browser);
}

void Laf::drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Component& column, int columnIndex, juce::Rectangle<int> listArea,
                                             const juce::String& emptyText)
{
    // The column component goes to the default drawing alone. A script gets the column index, the
    // list area and the empty text, and has to tell columns apart by the index.
    if (! drawThroughScript (g, Names::drawPresetBrowserColumnBackground, nullptr,
                             [&] (Processor*) { return LP::presetBrowserColumnBackground (*this, columnIndex, listArea, emptyText); }))
        PresetBrowserLookAndFeelMethods::drawPresetBrowserColumnBackground (g, column, columnIndex, listArea, emptyText);
}

void Laf::drawPresetBrowserTag (juce::Graphics& g, juce::Component& tag, bool hover, bool blinking, bool active, bool selected,
                                const juce::String& name, juce::Rectangle<int> position)
{
    // Four bools follow each other, so a wrong order compiles silently. Keep hover, blinking,
    // active, selected in both calls: a hovered tag that is also selected goes in as true, false,
    // false, true.
    if (! drawThroughScript (g, Names::drawPresetBrowserTag, nullptr, [&] (Processor*) {
            return LP::presetBrowserTag (*this, hover, blinking, active, selected, name, position);
        }))
        PresetBrowserLookAndFeelMethods::drawPresetBrowserTag (g, tag, hover, blinking, active, selected, name, position);
}

void Laf::drawPresetBrowserDialog (juce::Graphics& g, juce::Component& browser, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                   const juce::String& title, const juce::String& text)
{
    // The two rectangles share a type, and so do the two strings. The whole area comes before the
    // label area and the title before the text, in the builder as in the default.
    if (! drawThroughScript (g, Names::drawPresetBrowserDialog, nullptr,
                             [&] (Processor*) { return LP::presetBrowserDialog (*this, area, labelArea, title, text); }))
        PresetBrowserLookAndFeelMethods::drawPresetBrowserDialog (g, browser, area, labelArea, title, text);
}

void Laf::drawPresetBrowserListItem (juce::Graphics& g, juce::Component& column, int columnIndex, int rowIndex, const juce::String& itemName,
                                     juce::Rectangle<int> position, bool selected, bool deleteMode, bool hover)
{
    // The script gets the row as a column index and a row index with its name, place, selection
    // and hover state. The deleteMode flag goes to the default drawing and is not among the
    // builder's arguments, so a script function cannot react to it.
    if (! drawThroughScript (g, Names::drawPresetBrowserListItem, nullptr, [&] (Processor*) {
            return LP::presetBrowserListItem (*this, columnIndex, rowIndex, itemName, position, selected, hover);
        }))
        PresetBrowserLookAndFeelMethods::drawPresetBrowserListItem (g, column, columnIndex, rowIndex, itemName, position, selected,
                                                                    deleteMode, hover);
}

void Laf::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Component& searchBar, juce::Rectangle<int> area)
{
    // The icon is created inside the lambda, so the work is done only if the properties are really
    // built. The builder takes the owner as well, as the builders with a path argument do.
    if (! drawThroughScript (g, Names::drawPresetBrowserSearchBar, nullptr, [&] (Processor* owner) {
            return LP::presetBrowserSearchBar (owner, *this, area, PresetBrowserLookAndFeelMethods::createPresetBrowserIcons ("searchIcon"));
        }))
        PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (g, searchBar, area);
}

void Laf::drawTableBackground (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, double rulerPosition)
{
    // The editor is passed twice, as the component and as the last argument. The four TableEditor
    // methods do this and no other call here does, so a new table editor method should follow them
    // and not the shorter form.
    if (! drawThroughScript (
            g, Names::drawTableBackground, &te, [&] (Processor*) { return LP::tableBackground (te, area, rulerPosition); },
            &te))
        TableEditor::LookAndFeelMethods::drawTableBackground (g, te, area, rulerPosition);
}

void Laf::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness)
{
    // The path comes in as a non-const reference, and this method does not change it before either
    // route. A change made to it by the builder would show in the default drawing that follows a
    // false result.
    if (! drawThroughScript (
            g, Names::drawTablePath, &te,
            [&] (Processor* owner) { return LP::tablePath (owner, te, p, area, lineThickness); }, &te))
        TableEditor::LookAndFeelMethods::drawTablePath (g, te, p, area, lineThickness);
}

void Laf::drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> point, bool isEdge, bool isHover, bool isDragged)
{
    // The three flags are separate, so a point can be edge, hovered and dragged at once; a script
    // that tests them in turn has to choose which one wins.
    if (! drawThroughScript (
            g, Names::drawTablePoint, &te,
            [&] (Processor*) { return LP::tablePoint (te, point, isEdge, isHover, isDragged); }, &te))
        TableEditor::LookAndFeelMethods::drawTablePoint (g, te, point, isEdge, isHover, isDragged);
}

void Laf::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness, double rulerPosition)
{
    // The ruler position is a double while the line thickness is a float, and the two convert
    // silently. Thickness comes before position here, and drawTableBackground has no thickness at
    // all.
    if (! drawThroughScript (
            g, Names::drawTableRuler, &te,
            [&] (Processor*) { return LP::tableRuler (te, area, lineThickness, rulerPosition); }, &te))
        TableEditor::LookAndFeelMethods::drawTableRuler (g, te, area, lineThickness, rulerPosition);
}

void Laf::drawSliderPackBackground (juce::Graphics& g, SliderPack& s)
{
    // The pack holds its data weakly: this reference keeps it for the paint.
    const SliderPackData::Ptr data (s.getData());

    // The null test must come first, because the lambda dereferences data. A pack without data
    // skips the script and gets the default background, which needs only the pack.
    if (data == nullptr
        || ! drawThroughScript (g, Names::drawSliderPackBackground, &s, [&] (Processor*) { return LP::sliderPackBackground (s, *data); }))
        SliderPack::LookAndFeelMethods::drawSliderPackBackground (g, s);
}

void Laf::drawSliderPackFlashOverlay (juce::Graphics& g, SliderPack& s, int sliderIndex, juce::Rectangle<int> sliderBounds, float intensity)
{
    // Taken once, before the test, so that the object tested is the object the lambda reads.
    // Calling getData() again inside the lambda could give a different answer. The reference lives
    // to the end of the method and so covers the fallback too.
    const SliderPackData::Ptr data (s.getData());

    if (data == nullptr || ! drawThroughScript (g, Names::drawSliderPackFlashOverlay, &s, [&] (Processor*) {
            return LP::sliderPackFlashOverlay (s, *data, sliderIndex, sliderBounds, intensity);
        }))
        SliderPack::LookAndFeelMethods::drawSliderPackFlashOverlay (g, s, sliderIndex, sliderBounds, intensity);
}

void Laf::drawSliderPackRightClickLine (juce::Graphics& g, SliderPack& s, juce::Line<float> line)
{
    // This builder reads the pack and the line but not the pack data, so no data reference is
    // taken and a pack without data can still reach the script.
    if (! drawThroughScript (g, Names::drawSliderPackRightClickLine, &s, [&] (Processor*) { return LP::sliderPackRightClickLine (s, line); }))
        SliderPack::LookAndFeelMethods::drawSliderPackRightClickLine (g, s, line);
}

void Laf::drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s, const juce::String& text)
{
    if (! drawThroughScript (g, Names::drawSliderPackTextPopup, &s, [&] (Processor*) { return LP::sliderPackTextPopup (s, text); }))
        SliderPack::LookAndFeelMethods::drawSliderPackTextPopup (g, s, text);
}

void Laf::drawTableRowBackground (juce::Graphics& g, const ScriptTableListModel::LookAndFeelData& d, int row, int width, int height,
                                  bool rowIsSelected, bool rowIsHovered)
{
    // The row is described by the look-and-feel data and plain numbers, with no component among
    // the arguments, so null goes in its place.
    if (! drawThroughScript (g, Names::drawTableRowBackground, nullptr,
                             [&] (Processor*) { return LP::tableRowBackground (d, row, width, height, rowIsSelected, rowIsHovered); }))
        ScriptTableListModel::LookAndFeelMethods::drawTableRowBackground (g, d, row, width, height, rowIsSelected, rowIsHovered);
}

void Laf::drawTableCell (juce::Graphics& g, const ScriptTableListModel::LookAndFeelData& d, const juce::String& text, int row,
                         int columnIndex, int width, int height, bool rowIsSelected, bool cellIsClicked, bool cellIsHovered)
{
    // Four ints in a row can be swapped unnoticed: row 3, column 1, in a cell 80 wide and 20 high
    // goes in as 3, 1, 80, 20. Selection belongs to the row, while click and hover belong to the
    // single cell, so a cell can be in a selected row without being hovered.
    if (! drawThroughScript (g, Names::drawTableCell, nullptr, [&] (Processor*) {
            return LP::tableCell (d, text, row, columnIndex, width, height, rowIsSelected, cellIsClicked, cellIsHovered);
        }))
        ScriptTableListModel::LookAndFeelMethods::drawTableCell (g, d, text, row, columnIndex, width, height, rowIsSelected, cellIsClicked,
                                                                 cellIsHovered);
}

void Laf::drawFilterDragHandle (juce::Graphics& g, FilterDragOverlay& overlay, int index, juce::Rectangle<float> handle,
                                const FilterDragOverlay::HandleState& state)
{
    // The index tells the handles of one overlay apart, since the component passed is the overlay
    // and is the same for all of them. The handle state goes on as one struct, so a new field in
    // it needs no change to this call.
    if (! drawThroughScript (g, Names::drawFilterDragHandle, &overlay,
                             [&] (Processor*) { return LP::filterDragHandle (overlay, index, handle, state); }))
        FilterDragOverlay::LookAndFeelMethods::drawFilterDragHandle (g, overlay, index, handle, state);
}

void Laf::drawFilterBackground (juce::Graphics& g, FilterGraph& graph)
{
    if (! drawThroughScript (g, Names::drawFilterBackground, &graph, [&] (Processor*) { return LP::filterBackground (graph); }))
        FilterGraph::LookAndFeelMethods::drawFilterBackground (g, graph);
}

void Laf::drawFilterPath (juce::Graphics& g, FilterGraph& graph, const juce::Path& p)
{
    // The curve arrives as a finished path, so a script styles the given shape and this method
    // works out no filter response.
    if (! drawThroughScript (g, Names::drawFilterPath, &graph, [&] (Processor* owner) { return LP::filterPath (owner, graph, p); }))
        FilterGraph::LookAndFeelMethods::drawFilterPath (g, graph, p);
}

void Laf::drawFilterGridLines (juce::Graphics& g, FilterGraph& graph, const juce::Path& grid)
{
    // The grid lines come as one path, so a script gets them together and not line by line. They
    // have a script function of their own, so a script can replace the grid and leave the
    // background and the curve to the defaults.
    if (! drawThroughScript (g, Names::drawFilterGridLines, &graph, [&] (Processor* owner) { return LP::filterGridLines (owner, graph, grid); }))
        FilterGraph::LookAndFeelMethods::drawFilterGridLines (g, graph, grid);
}
} // namespace norvo::ScriptingObjects
