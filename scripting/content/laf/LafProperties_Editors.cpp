/*
 * Builds the property objects for the preset browser, the table editor, the slider pack, the
 * script table's rows and cells, and the filter graph with its drag overlay. Each group has a
 * helper for its shared keys, but the helper's place differs: slider pack and table objects begin
 * with their colours, while table editor and filter objects end with them. Filter builders
 * therefore run between a start and a finish helper. Scripts iterate over keys in the order they
 * were first set, so moving a helper call changes what they see.
 */
#include "scripting/content/laf/LafProperties.h"

#include "engine/data/FilterGraph.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/laf/LafPropertyKeys.h"
#include "scripting/content/laf/ScriptedLaf.h"

namespace norvo::LafProperties
{
namespace
{
using ScriptingObjects::Laf;

// These colours come from the browser's look-and-feel object and not from colour ids set on a
// component, so a value of 0 means a transparent colour here. `itemColour` is the highlight and
// `itemColour2` the background of modal dialogs.
void setPresetBrowserColours (juce::DynamicObject& obj, const PresetBrowserLookAndFeelMethods& colours)
{
    obj.setProperty (LafKeys::bgColour, colourToVar (colours.backgroundColour));
    obj.setProperty (LafKeys::itemColour, colourToVar (colours.highlightColour));
    obj.setProperty (LafKeys::itemColour2, colourToVar (colours.modalBackgroundColour));
    obj.setProperty (LafKeys::textColour, colourToVar (colours.textColour));
}

// The editor's state and colours, the tail every table editor function shares.
void setTableEditorTail (juce::DynamicObject& obj, TableEditor& te)
{
    // The ruler's colour goes out as `textColour`, the fill as `itemColour` and the line as
    // `itemColour2`.
    obj.setProperty (LafKeys::enabled, te.isEnabled());
    Laf::setColourProperty (obj, LafKeys::bgColour, &te, TableEditor::bgColour);
    Laf::setColourProperty (obj, LafKeys::itemColour, &te, TableEditor::fillColour);
    Laf::setColourProperty (obj, LafKeys::itemColour2, &te, TableEditor::lineColour);
    Laf::setColourProperty (obj, LafKeys::textColour, &te, TableEditor::rulerColour);
}

// The id is the pack's component name and is set even when that name is empty. The four colours
// borrow the ids of a JUCE slider, so they must be set on the pack under those ids: the thumb
// colour becomes `itemColour`, the text box outline `itemColour2` and the track `textColour`.
Object startSliderPackObject (SliderPack& s)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::id, s.getName());
    Laf::setColourProperty (*obj, LafKeys::bgColour, &s, juce::Slider::backgroundColourId);
    Laf::setColourProperty (*obj, LafKeys::itemColour, &s, juce::Slider::thumbColourId);
    Laf::setColourProperty (*obj, LafKeys::itemColour2, &s, juce::Slider::textBoxOutlineColourId);
    Laf::setColourProperty (*obj, LafKeys::textColour, &s, juce::Slider::trackColourId);
    return obj;
}

// Relative to the pack itself, so x and y are 0.
juce::var packArea (SliderPack& s)
{
    return rectangleToVar (s.getLocalBounds().toFloat());
}

// The filter graph and the EQ overlay: `id` and `area` first, five colours from 0x400 last.
Object startFilterObject (juce::Component& c)
{
    Object obj = new juce::DynamicObject();
    Laf::setIdProperty (*obj, &c);
    obj->setProperty (LafKeys::area, rectangleToVar (c.getLocalBounds().toFloat()));
    return obj;
}

// Appends the colours to the object it is given and returns that same object, so it has to be the
// last call of a builder. The drag overlay is asked for the filter graph's colour ids too, which
// means those colours have to be set on the overlay itself and not just on the graph.
Object finishFilterObject (Object obj, juce::Component& c)
{
    Laf::setColourProperty (*obj, LafKeys::bgColour, &c, FilterGraph::bgColour);
    Laf::setColourProperty (*obj, LafKeys::itemColour1, &c, FilterGraph::lineColour);
    Laf::setColourProperty (*obj, LafKeys::itemColour2, &c, FilterGraph::fillColour);
    Laf::setColourProperty (*obj, LafKeys::itemColour3, &c, FilterGraph::gridColour);
    Laf::setColourProperty (*obj, LafKeys::textColour, &c, FilterGraph::textColour);
    return obj;
}
} // namespace

// The browser component serves for its size alone; no id or name of it reaches the script.
Object presetBrowserBackground (const PresetBrowserLookAndFeelMethods& colours, juce::Component& browser)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (browser.getLocalBounds().toFloat()));
    setPresetBrowserColours (*obj, colours);
    return obj;
}

// `text` is the message for an empty list exactly as the caller passes it; this builder does not
// look at whether the list has rows.
Object presetBrowserColumnBackground (const PresetBrowserLookAndFeelMethods& colours, int columnIndex,
                                      juce::Rectangle<int> listArea, const juce::String& emptyText)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (listArea.toFloat()));
    obj->setProperty (LafKeys::columnIndex, columnIndex);
    obj->setProperty (LafKeys::text, emptyText);
    setPresetBrowserColours (*obj, colours);
    return obj;
}

// The tag's active state is published as `value`, separate from `selected`; the two flags are
// independent and both can be true.
Object presetBrowserTag (const PresetBrowserLookAndFeelMethods& colours, bool hover, bool blinking, bool active, bool selected,
                         const juce::String& name, juce::Rectangle<int> position)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (position.toFloat()));
    obj->setProperty (LafKeys::text, name);
    obj->setProperty (LafKeys::hover, hover);
    obj->setProperty (LafKeys::blinking, blinking);
    obj->setProperty (LafKeys::value, active);
    obj->setProperty (LafKeys::selected, selected);
    setPresetBrowserColours (*obj, colours);
    return obj;
}

// Both rectangles are passed on as the caller gives them, so they must share one coordinate system
// for a script to place the label inside the dialog.
Object presetBrowserDialog (const PresetBrowserLookAndFeelMethods& colours, juce::Rectangle<int> area,
                            juce::Rectangle<int> labelArea, const juce::String& title, const juce::String& text)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (area.toFloat()));
    obj->setProperty (LafKeys::labelArea, rectangleToVar (labelArea.toFloat()));
    obj->setProperty (LafKeys::title, title);
    obj->setProperty (LafKeys::text, text);
    setPresetBrowserColours (*obj, colours);
    return obj;
}

// `rowIndex` counts within the column named by `columnIndex`, so a script needs both to tell one
// item from another.
Object presetBrowserListItem (const PresetBrowserLookAndFeelMethods& colours, int columnIndex, int rowIndex,
                              const juce::String& itemName, juce::Rectangle<int> position, bool selected, bool hover)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (position.toFloat()));
    obj->setProperty (LafKeys::columnIndex, columnIndex);
    obj->setProperty (LafKeys::rowIndex, rowIndex);
    obj->setProperty (LafKeys::text, itemName);
    obj->setProperty (LafKeys::selected, selected);
    obj->setProperty (LafKeys::hover, hover);
    setPresetBrowserColours (*obj, colours);
    return obj;
}

Object presetBrowserSearchBar (Processor* owner, const PresetBrowserLookAndFeelMethods& colours, juce::Rectangle<int> area,
                               const juce::Path& searchIcon)
{
    // Works on a copy, so the caller's stored icon keeps its shape and is not scaled again at the
    // next paint.
    auto icon = searchIcon;
    const auto b = icon.getBounds();

    // An icon that is empty or flat in one direction is passed on as it is. For an empty one the
    // scale below would divide by 0.
    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
    {
        // The longer side becomes 18, which keeps the proportions. An icon of 36 by 24 gets the
        // scale 0.5 and measures 18 by 12; around the centre (15, 14) it then covers x from 6 to
        // 24 and y from 8 to 20.
        const auto scale = 18.0f / juce::jmax (b.getWidth(), b.getHeight());
        // The order matters: the icon's centre is first moved to the origin, so that scaling
        // leaves it there, and is then moved to the middle of the target square. Scaling first
        // would also scale the icon's old offset and put it in the wrong place.
        icon.applyTransform (juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                                 .scaled (scale)
                                 .translated (15.0f, 14.0f));
    }

    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (area.toFloat()));
    setPresetBrowserColours (*obj, colours);
    // Added after the colours, so `icon` is the last key scripts meet.
    obj->setProperty (LafKeys::icon, pathToVar (owner, icon));
    return obj;
}

Object tableBackground (TableEditor& te, juce::Rectangle<float> area, double rulerPosition)
{
    Object obj = new juce::DynamicObject();
    Laf::setIdProperty (*obj, &te);
    obj->setProperty (LafKeys::area, rectangleToVar (area));

    // The editor's name stands in the common id's place, or after the area when there was none.
    obj->setProperty (LafKeys::id, te.getName());
    // The ruler's position is passed on as the caller gives it, under the same key as in the
    // ruler's own object.
    obj->setProperty (LafKeys::position, rulerPosition);
    setTableEditorTail (*obj, te);
    return obj;
}

// Unlike the envelope's path object, `area` here is the rectangle from the caller and not the
// bounding box of the path. It also follows `path` instead of coming before it.
Object tablePath (Processor* owner, TableEditor& te, const juce::Path& p, juce::Rectangle<float> area, float lineThickness)
{
    Object obj = new juce::DynamicObject();
    Laf::setIdProperty (*obj, &te);
    obj->setProperty (LafKeys::path, pathToVar (owner, p));
    obj->setProperty (LafKeys::area, rectangleToVar (area));
    obj->setProperty (LafKeys::lineThickness, (double) lineThickness);
    setTableEditorTail (*obj, te);
    return obj;
}

// The point's rectangle has a key of its own, `tablePoint`, and there is no `area` in this object.
// A point being dragged is reported as `clicked`.
Object tablePoint (TableEditor& te, juce::Rectangle<float> point, bool isEdge, bool hover, bool dragged)
{
    Object obj = new juce::DynamicObject();
    Laf::setIdProperty (*obj, &te);
    obj->setProperty (LafKeys::tablePoint, rectangleToVar (point));
    obj->setProperty (LafKeys::isEdge, isEdge);
    obj->setProperty (LafKeys::hover, hover);
    obj->setProperty (LafKeys::clicked, dragged);
    setTableEditorTail (*obj, te);
    return obj;
}

// Holds the background's `area` and `position` together with a line thickness, which is enough to
// draw the ruler without the curve.
Object tableRuler (TableEditor& te, juce::Rectangle<float> area, float lineThickness, double rulerPosition)
{
    Object obj = new juce::DynamicObject();
    Laf::setIdProperty (*obj, &te);
    obj->setProperty (LafKeys::area, rectangleToVar (area));
    obj->setProperty (LafKeys::position, rulerPosition);
    obj->setProperty (LafKeys::lineThickness, (double) lineThickness);
    setTableEditorTail (*obj, te);
    return obj;
}

// The slider count comes from the component, but the displayed index from the data object, so both
// must belong to the same pack.
Object sliderPackBackground (SliderPack& s, const SliderPackData& data)
{
    auto obj = startSliderPackObject (s);
    obj->setProperty (LafKeys::numSliders, s.getNumSliders());
    obj->setProperty (LafKeys::displayIndex, data.getDisplayedIndex());
    obj->setProperty (LafKeys::area, packArea (s));
    return obj;
}

// `displayIndex` is the slider that flashes, not the index the data reports as displayed, although
// the key is the same as in the background object. The index has to be valid for the data, since
// its value is read here.
Object sliderPackFlashOverlay (SliderPack& s, const SliderPackData& data, int sliderIndex, juce::Rectangle<int> sliderBounds,
                               float intensity)
{
    auto obj = startSliderPackObject (s);
    obj->setProperty (LafKeys::numSliders, s.getNumSliders());
    obj->setProperty (LafKeys::displayIndex, sliderIndex);
    obj->setProperty (LafKeys::value, (double) data.getValue (sliderIndex));
    obj->setProperty (LafKeys::intensity, (double) intensity);
    // Only x and width come from the slider, so the overlay spans the full height of the pack:
    // bounds of (40, 30, 20, 70) in a pack 100 high give [40, 0, 20, 100].
    obj->setProperty (LafKeys::area, rectangleToVar (juce::Rectangle<int> (sliderBounds.getX(), 0, sliderBounds.getWidth(), s.getHeight())
                                                         .toFloat()));
    return obj;
}

// The keys go x1, x2, y1, y2, not point by point. The start of the line is (x1, y1) and its end
// (x2, y2), in the order the line was drawn, so x2 may be smaller than x1.
Object sliderPackRightClickLine (SliderPack& s, juce::Line<float> line)
{
    auto obj = startSliderPackObject (s);
    obj->setProperty (LafKeys::x1, (double) line.getStartX());
    obj->setProperty (LafKeys::x2, (double) line.getEndX());
    obj->setProperty (LafKeys::y1, (double) line.getStartY());
    obj->setProperty (LafKeys::y2, (double) line.getEndY());
    return obj;
}

// Index and value are read from the pack at the moment of the call, while the text comes from the
// caller. `area` is the whole pack, so placing the popup within it is up to the script.
Object sliderPackTextPopup (SliderPack& s, const juce::String& text)
{
    auto obj = startSliderPackObject (s);
    obj->setProperty (LafKeys::index, s.getCurrentIndex());
    obj->setProperty (LafKeys::value, s.getCurrentValue());
    obj->setProperty (LafKeys::area, packArea (s));
    obj->setProperty (LafKeys::text, text);
    return obj;
}

// Each call creates its own object, which lets the row and cell builders add their keys to it
// without affecting one another. It has no id.
Object tableColoursObject (const ScriptTableListModel::LookAndFeelData& d)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::bgColour, colourToVar (d.bgColour));
    obj->setProperty (LafKeys::itemColour, colourToVar (d.itemColour1));
    obj->setProperty (LafKeys::itemColour2, colourToVar (d.itemColour2));
    obj->setProperty (LafKeys::textColour, colourToVar (d.textColour));
    return obj;
}

// The area starts at 0, 0, so it is relative to the row: rows of equal size all get the same
// rectangle, and `rowIndex` tells them apart.
Object tableRowBackground (const ScriptTableListModel::LookAndFeelData& d, int rowNumber, int width, int height, bool selected,
                           bool hover)
{
    auto obj = tableColoursObject (d);
    obj->setProperty (LafKeys::rowIndex, rowNumber);
    obj->setProperty (LafKeys::selected, selected);
    obj->setProperty (LafKeys::hover, hover);
    obj->setProperty (LafKeys::area, rectangleToVar (juce::Rectangle<int> (0, 0, width, height).toFloat()));
    return obj;
}

// As with the row, `area` is relative to the cell and says nothing about its place in the table;
// `rowIndex` and `columnIndex` do that.
Object tableCell (const ScriptTableListModel::LookAndFeelData& d, const juce::String& text, int rowNumber, int columnIndex, int width,
                  int height, bool selected, bool clicked, bool hover)
{
    auto obj = tableColoursObject (d);
    obj->setProperty (LafKeys::text, text);
    obj->setProperty (LafKeys::rowIndex, rowNumber);
    obj->setProperty (LafKeys::columnIndex, columnIndex);
    obj->setProperty (LafKeys::selected, selected);
    obj->setProperty (LafKeys::clicked, clicked);
    obj->setProperty (LafKeys::hover, hover);
    obj->setProperty (LafKeys::area, rectangleToVar (juce::Rectangle<int> (0, 0, width, height).toFloat()));
    return obj;
}

// `area` is the whole overlay and `handle` the small rectangle of this one handle. The state is a
// snapshot taken by the caller; its dragging flag is published as `drag`, and its numbers are
// widened from float to double without a change in value.
Object filterDragHandle (FilterDragOverlay& overlay, int index, juce::Rectangle<float> handle,
                         const FilterDragOverlay::HandleState& state)
{
    auto obj = startFilterObject (overlay);
    obj->setProperty (LafKeys::index, index);
    obj->setProperty (LafKeys::handle, rectangleToVar (handle));
    obj->setProperty (LafKeys::selected, state.selected);
    obj->setProperty (LafKeys::enabled, state.enabled);
    obj->setProperty (LafKeys::drag, state.dragging);
    obj->setProperty (LafKeys::hover, state.hover);
    obj->setProperty (LafKeys::frequency, (double) state.frequency);
    obj->setProperty (LafKeys::Q, (double) state.q);
    obj->setProperty (LafKeys::gain, (double) state.gain);
    obj->setProperty (LafKeys::type, state.type);
    return finishFilterObject (obj, overlay);
}

// With nothing added between start and finish, this is the set of keys that every filter object
// shares.
Object filterBackground (FilterGraph& graph)
{
    return finishFilterObject (startFilterObject (graph), graph);
}

// A script gets the graph's size from `area` and the curve's bounding box from `pathArea`. The
// path is handed over as a copy, so changes a script makes to it do not reach the graph.
Object filterPath (Processor* owner, FilterGraph& graph, const juce::Path& p)
{
    auto obj = startFilterObject (graph);
    obj->setProperty (LafKeys::path, pathToVar (owner, p));
    obj->setProperty (LafKeys::pathArea, rectangleToVar (p.getBounds()));
    return finishFilterObject (obj, graph);
}

// All grid lines arrive in a single path, so a script strokes them together in one call.
Object filterGridLines (Processor* owner, FilterGraph& graph, const juce::Path& grid)
{
    auto obj = startFilterObject (graph);
    obj->setProperty (LafKeys::grid, pathToVar (owner, grid));
    return finishFilterObject (obj, graph);
}
} // namespace norvo::LafProperties
