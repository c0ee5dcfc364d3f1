/*
 * Turns the momentary state of JUCE widgets into property objects keyed by LafKeys, and turns
 * values that come back from scripts into sizes, paths and text styles. The builders keep no state
 * between calls: each samples what it is given, fills a new object and returns it, so later widget
 * changes do not reach that object. Table headers take one more step, since getTableHeaderStyle
 * supplies the style that both the object builders and the default painters expect as an argument.
 * The functions that read a script result check its type first and leave the caller's values as
 * they were when nothing usable is found.
 */
#include "scripting/content/laf/LafProperties.h"

#include "engine/core/controller/MainController.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/graphics/PathObject.h"
#include "scripting/content/laf/LafPropertyKeys.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

#include <cmath>
#include <typeinfo>

namespace norvo::LafProperties
{
namespace
{
using ScriptingObjects::Laf;

constexpr int scrollbarBackgroundColourId = juce::ScrollBar::backgroundColourId;
constexpr int scrollbarThumbColourId = juce::ScrollBar::thumbColourId;
constexpr int scrollbarTrackColourId = juce::ScrollBar::trackColourId;

// The colour ids a slider pack keeps for its look.
constexpr int packBackgroundColourId = juce::Slider::backgroundColourId;
constexpr int packThumbColourId = juce::Slider::thumbColourId;
constexpr int packOutlineColourId = juce::Slider::textBoxOutlineColourId;
constexpr int packTrackColourId = juce::Slider::trackColourId;

// Gives the bounds in the component's own coordinates, so x and y are 0 wherever the component
// sits in its parent.
juce::var localBounds (juce::Component& c)
{
    return rectangleToVar (c.getLocalBounds().toFloat());
}

// Fills the four colour keys shared by toggle buttons, combo boxes, sliders and number tags.
// bgColour is filled from the outline colour id, not from a background id. linearSlider writes the
// same four keys again for bars inside a slider pack, so this call has to run before that
// override.
void setWidgetColours (juce::DynamicObject& obj, juce::Component& c)
{
    Laf::setColourProperty (obj, LafKeys::bgColour, &c, widgetOutlineColourId);
    Laf::setColourProperty (obj, LafKeys::itemColour1, &c, widgetGradientTopColourId);
    Laf::setColourProperty (obj, LafKeys::itemColour2, &c, widgetGradientBottomColourId);
    Laf::setColourProperty (obj, LafKeys::textColour, &c, widgetTextColourId);
}

// Three-value styles do not count here, so linearSlider gives them the same fixed 0 and 1 limits
// as a slider with one thumb.
bool isTwoValueStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

// The keys both slider kinds begin with, up to `area`.
void setSliderHead (juce::DynamicObject& obj, juce::Slider& s)
{
    Laf::setIdProperty (obj, &s);
    obj.setProperty (LafKeys::enabled, s.isEnabled());
    obj.setProperty (LafKeys::text, s.getName());
    obj.setProperty (LafKeys::area, localBounds (s));
}

// Shared by popupMenuItem and popupMenuSectionHeader so that both give a script the same flags to
// test. The six flags are adjacent bools passed by position, and the compiler will not notice if
// two of them are swapped at a call.
void setMenuFlags (juce::DynamicObject& obj, juce::Rectangle<int> area, bool isSeparator, bool isSectionHeader, bool isActive,
                   bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text)
{
    obj.setProperty (LafKeys::area, rectangleToVar (area.toFloat()));
    obj.setProperty (LafKeys::isSeparator, isSeparator);
    obj.setProperty (LafKeys::isSectionHeader, isSectionHeader);
    obj.setProperty (LafKeys::isActive, isActive);
    obj.setProperty (LafKeys::isHighlighted, isHighlighted);
    obj.setProperty (LafKeys::isTicked, isTicked);
    obj.setProperty (LafKeys::hasSubMenu, hasSubMenu);
    obj.setProperty (LafKeys::text, text);
}

// Looks at the stored type, not at what the value could convert to: a var holding "12" or true
// would turn into a number without complaint, yet both are refused here.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

// A script's size in pixels: not-a-number gives 0, the rest is held to 0 .. 100000.
constexpr double maxMarkdownFontSize = 10000.0;

// The limit is applied while the value is still a double, because converting an out-of-range
// double to int is undefined. The fraction is cut off, not rounded: 24.9 gives 24, -5 gives 0,
// 250000 gives 100000, and infinity gives 0.
int toPixelSize (const juce::var& v)
{
    const auto d = (double) v;
    return std::isfinite (d) ? (int) juce::jlimit (0.0, 100000.0, d) : 0;
}
} // namespace

// Widened to 64 bits because an opaque colour does not fit a signed 32-bit int: opaque black,
// 0xFF000000, is 4278190080 and would turn negative.
juce::var colourToVar (juce::Colour c)
{
    return (juce::int64) c.getARGB();
}

// Copies the path into a new script object, so edits made through that object do not touch the
// source path. The returned var holds a reference to the object, which keeps it alive for as long
// as some var refers to it.
juce::var pathToVar (Processor* owner, const juce::Path& p)
{
    auto* path = new ScriptingObjects::PathObject (owner);
    path->getPath() = p;
    return juce::var (path);
}

// Maps a value to 0 .. 1 within its range and then applies the skew as an exponent. With range 0
// .. 10, value 5 and skew 0.5, the proportion 0.5 becomes about 0.707. A reversed range works too:
// from 10 to 0, value 2 gives -8 / -10 = 0.8.
double normalise (double value, double start, double end, double skew)
{
    const auto span = end - start;

    // An empty range would divide by zero, and two huge limits of opposite sign can overflow to an
    // infinite span; both cases give 0, as does a value that is not finite.
    if (span == 0.0 || ! std::isfinite (span) || ! std::isfinite (value))
        return 0.0;

    // Limiting the proportion before std::pow matters: a negative base with a fractional exponent
    // gives not-a-number.
    const auto p = juce::jlimit (0.0, 1.0, (value - start) / span);
    const auto skewed = skew != 1.0 ? std::pow (p, skew) : p;
    // A negative skew at proportion 0 makes std::pow infinite, and a not-a-number skew can carry
    // through; a script gets 0 in both cases.
    return std::isfinite (skewed) ? skewed : 0.0;
}

// The thumb spans the full thickness of the bar and moves along its long axis only. For a vertical
// bar at 0, 0 of size 10 x 200 with thumbStart 40 and thumbSize 50, handle is 0, 40, 10, 50. The
// thumb colour is stored under itemColour, where other widgets use itemColour1.
Object scrollbar (juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical, int thumbStart, int thumbSize,
                  bool over, bool down)
{
    const juce::Rectangle<int> area (x, y, width, height);
    const auto thumb = vertical ? juce::Rectangle<int> (x, y + thumbStart, width, thumbSize)
                                : juce::Rectangle<int> (x + thumbStart, y, thumbSize, height);

    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (area.toFloat()));
    obj->setProperty (LafKeys::handle, rectangleToVar (thumb.toFloat()));
    obj->setProperty (LafKeys::vertical, vertical);
    obj->setProperty (LafKeys::over, over);
    obj->setProperty (LafKeys::down, down);
    Laf::setColourProperty (*obj, LafKeys::bgColour, &bar, scrollbarBackgroundColourId);
    Laf::setColourProperty (*obj, LafKeys::itemColour, &bar, scrollbarThumbColourId);
    Laf::setColourProperty (*obj, LafKeys::itemColour2, &bar, scrollbarTrackColourId);
    return obj;
}

// Both colours come from the caller instead of the button's colour ids, so this object has no
// itemColour1 or itemColour2, unlike the one from toggleButton.
Object dialogButton (juce::Button& b, juce::Colour background, bool over, bool down, juce::Colour presetBrowserText)
{
    Object obj = new juce::DynamicObject();
    Laf::setIdProperty (*obj, &b);
    obj->setProperty (LafKeys::area, localBounds (b));
    obj->setProperty (LafKeys::text, b.getButtonText());
    obj->setProperty (LafKeys::enabled, b.isEnabled());
    obj->setProperty (LafKeys::over, over);
    obj->setProperty (LafKeys::down, down);
    obj->setProperty (LafKeys::value, b.getToggleState());
    obj->setProperty (LafKeys::bgColour, colourToVar (background));
    obj->setProperty (LafKeys::textColour, colourToVar (presetBrowserText));
    return obj;
}

Object toggleButton (juce::Button& b, bool over, bool down)
{
    Object obj = new juce::DynamicObject();
    Laf::setIdProperty (*obj, &b);
    obj->setProperty (LafKeys::area, localBounds (b));
    obj->setProperty (LafKeys::enabled, b.isEnabled());
    obj->setProperty (LafKeys::text, b.getButtonText());
    obj->setProperty (LafKeys::over, over);
    obj->setProperty (LafKeys::down, down);
    obj->setProperty (LafKeys::value, b.getToggleState());
    setWidgetColours (*obj, b);
    return obj;
}

// A JUCE alert window passes its title on as the component name, which is why getName supplies the
// title.
Object alertWindow (juce::AlertWindow& w)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, localBounds (w));
    obj->setProperty (LafKeys::title, w.getName());
    return obj;
}

Object popupMenuBackground (int width, int height)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::width, width);
    obj->setProperty (LafKeys::height, height);
    return obj;
}

// The path key is written in either case, with a void var when the icon is null or is not a
// DrawablePath, so a script can test it without the key being absent. Only the outline is passed
// on, not the drawable's fill or stroke.
Object popupMenuItem (Processor* owner, juce::Rectangle<int> area, bool isSeparator, bool isActive, bool isHighlighted,
                      bool isTicked, bool hasSubMenu, const juce::String& text, const juce::Drawable* icon)
{
    Object obj = new juce::DynamicObject();
    setMenuFlags (*obj, area, isSeparator, false, isActive, isHighlighted, isTicked, hasSubMenu, text);

    if (auto* drawablePath = dynamic_cast<const juce::DrawablePath*> (icon))
        obj->setProperty (LafKeys::path, pathToVar (owner, drawablePath->getPath()));
    else
        obj->setProperty (LafKeys::path, juce::var());

    return obj;
}

// Reuses the item flags with only isSectionHeader set. No path key is written here, unlike in
// popupMenuItem.
Object popupMenuSectionHeader (juce::Rectangle<int> area, const juce::String& name)
{
    Object obj = new juce::DynamicObject();
    setMenuFlags (*obj, area, false, true, false, false, false, false, name);
    return obj;
}

Object idealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuHeight)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::text, text);
    obj->setProperty (LafKeys::isSeparator, isSeparator);
    obj->setProperty (LafKeys::standardMenuHeight, standardMenuHeight);
    return obj;
}

// Accepts two result shapes. An array such as [200, 30] sets width 200 and height 30, and elements
// after the second are ignored; a plain number such as 28 sets the height and keeps the caller's
// width. Anything else, including a one-element array or one holding strings, returns false and
// changes neither value.
bool readIdealPopupMenuItemSize (const juce::var& result, int& idealWidth, int& idealHeight)
{
    if (auto* a = result.getArray(); a != nullptr && a->size() >= 2 && isNumber (a->getReference (0)) && isNumber (a->getReference (1)))
    {
        idealWidth = toPixelSize (a->getReference (0));
        idealHeight = toPixelSize (a->getReference (1));
        return true;
    }

    if (isNumber (result))
    {
        idealHeight = toPixelSize (result);
        return true;
    }

    return false;
}

// With nothing selected, the text depends on the reason: a box with items shows its prompt, an
// empty one shows its no-choices message.
juce::String getComboBoxText (juce::ComboBox& box)
{
    const auto text = box.getText();

    if (text.isNotEmpty())
        return text;

    return box.getNumItems() > 0 ? box.getTextWhenNothingSelected() : box.getTextWhenNoChoicesAvailable();
}

Object comboBox (juce::ComboBox& box)
{
    Object obj = new juce::DynamicObject();
    Laf::setIdProperty (*obj, &box);
    obj->setProperty (LafKeys::area, localBounds (box));
    obj->setProperty (LafKeys::text, getComboBoxText (box));
    // JUCE reserves id 0 for no selection, so item ids are non-zero.
    obj->setProperty (LafKeys::active, box.getSelectedId() != 0);
    // A box without items is reported as disabled even when the component itself is enabled.
    obj->setProperty (LafKeys::enabled, box.isEnabled() && box.getNumItems() > 0);
    // Passing true includes child components, so the pointer over the box's inner label still
    // counts. The popup test keeps hover set while the menu is open and the pointer has left the
    // box.
    obj->setProperty (LafKeys::hover, box.isMouseOver (true) || box.isMouseButtonDown (true) || box.isPopupActive());
    setWidgetColours (*obj, box);
    return obj;
}

Object linearSlider (juce::Slider& s, juce::Slider::SliderStyle style)
{
    const auto start = s.getMinimum();
    const auto end = s.getMaximum();
    const auto skew = s.getSkewFactor();
    // Decided from the style argument, not from the slider. JUCE asserts when the min and max
    // values of a single-value slider are read, so those getters are called for two-value styles
    // only.
    const bool twoValues = isTwoValueStyle (style);
    const auto rangeMin = twoValues ? s.getMinValue() : 0.0;
    const auto rangeMax = twoValues ? s.getMaxValue() : 1.0;

    Object obj = new juce::DynamicObject();
    setSliderHead (*obj, s);
    obj->setProperty (LafKeys::valueAsText, s.getTextFromValue (s.getValue()));
    obj->setProperty (LafKeys::valueSuffixString, s.getTextFromValue (s.getValue()));
    obj->setProperty (LafKeys::suffix, s.getTextValueSuffix());
    obj->setProperty (LafKeys::skew, skew);
    obj->setProperty (LafKeys::style, (int) style);
    obj->setProperty (LafKeys::min, start);
    obj->setProperty (LafKeys::max, end);
    obj->setProperty (LafKeys::value, s.getValue());
    obj->setProperty (LafKeys::valueNormalized, normalise (s.getValue(), start, end, skew));
    obj->setProperty (LafKeys::valueRangeStyleMin, rangeMin);
    obj->setProperty (LafKeys::valueRangeStyleMax, rangeMax);
    obj->setProperty (LafKeys::valueRangeStyleMinNormalized, normalise (rangeMin, start, end, skew));
    obj->setProperty (LafKeys::valueRangeStyleMaxNormalized, normalise (rangeMax, start, end, skew));
    obj->setProperty (LafKeys::clicked, s.isMouseButtonDown (false));
    obj->setProperty (LafKeys::hover, s.isMouseOver (false));
    setWidgetColours (*obj, s);

    // A bar of a slider pack draws with the pack's name and colours; the keys keep their places.
    if (auto* pack = s.findParentComponentOfClass<SliderPack>())
    {
        // These writes must follow setSliderHead and setWidgetColours, which fill the same keys
        // from the bar itself and would otherwise win. The pack's thumb, outline and track colours
        // go to itemColour1, itemColour2 and textColour.
        obj->setProperty (LafKeys::text, pack->getName());
        Laf::setColourProperty (*obj, LafKeys::bgColour, pack, packBackgroundColourId);
        Laf::setColourProperty (*obj, LafKeys::itemColour1, pack, packThumbColourId);
        Laf::setColourProperty (*obj, LafKeys::itemColour2, pack, packOutlineColourId);
        Laf::setColourProperty (*obj, LafKeys::textColour, pack, packTrackColourId);
    }

    return obj;
}

// Carries the same value keys as linearSlider, but no style or range-thumb keys and no slider pack
// override. Passing false to the mouse queries leaves out child components, so a pointer over the
// value text box is not reported as hover.
Object rotarySlider (juce::Slider& s)
{
    const auto start = s.getMinimum();
    const auto end = s.getMaximum();
    const auto skew = s.getSkewFactor();

    Object obj = new juce::DynamicObject();
    setSliderHead (*obj, s);
    obj->setProperty (LafKeys::valueAsText, s.getTextFromValue (s.getValue()));
    obj->setProperty (LafKeys::value, s.getValue());
    obj->setProperty (LafKeys::valueNormalized, normalise (s.getValue(), start, end, skew));
    obj->setProperty (LafKeys::valueSuffixString, s.getTextFromValue (s.getValue()));
    obj->setProperty (LafKeys::suffix, s.getTextValueSuffix());
    obj->setProperty (LafKeys::skew, skew);
    obj->setProperty (LafKeys::min, start);
    obj->setProperty (LafKeys::max, end);
    obj->setProperty (LafKeys::clicked, s.isMouseButtonDown (false));
    obj->setProperty (LafKeys::hover, s.isMouseOver (false));
    setWidgetColours (*obj, s);
    return obj;
}

// Looks upwards from the header for its table and asks a ScriptTableListModel for the style. A
// header outside a table, a table without a model and a table with another kind of model all get a
// default style with a 14 point bold font.
TableHeaderStyle getTableHeaderStyle (juce::Component& header)
{
    auto* list = header.findParentComponentOfClass<juce::TableListBox>();

    if (auto* model = list != nullptr ? dynamic_cast<ScriptTableListModel*> (list->getModel()) : nullptr)
        return model->getLookAndFeelData();

    TableHeaderStyle style;
    style.font = ToolkitFonts::latoBold (14.0f);
    return style;
}

// Fills the clip bounds, so only the region being repainted is painted.
void drawDefaultTableHeaderBackground (juce::Graphics& g, const TableHeaderStyle& style)
{
    g.setColour (style.itemColour2);
    g.fillRect (g.getClipBounds());
}

// Paints the cell fill, then the text, then the sort arrow, each on top of the one before. The
// text keeps a 3 pixel margin, and its size is held at 0 so that a very narrow column does not
// produce a negative rectangle.
void drawDefaultTableHeaderColumn (juce::Graphics& g, const TableHeaderStyle& style, const juce::String& columnName, int columnId,
                                   int width, int height)
{
    // The last pixel column is the header's divider line.
    const int w = width - 1;
    const int h = height;

    g.setFont (style.font);
    g.setColour (style.itemColour1);
    g.fillRect (0, 0, w, h);

    g.setColour (style.textColour);
    g.drawText (columnName, juce::Rectangle<int> (3, 3, juce::jmax (w - 6, 0), juce::jmax (h - 6, 0)), style.justification,
                true);

    if (columnId != style.sortColumnId || g.getClipBounds().isEmpty())
        return;

    // The arrow sits in a square at the right end with 8 pixels of padding. For width 101 and
    // height 24: w is 100, s is 24, a and b are 8 and x0 is 84, so it covers x 84 .. 92 and y 8 ..
    // 16. At 16 pixels or less, a becomes 0 and the triangle has no area.
    const auto s = (float) juce::jmin (w, h);
    const auto a = juce::jmax (s - 16.0f, 0.0f);
    const auto b = juce::jmax ((float) h - 16.0f, 0.0f);
    const auto x0 = (float) w - s + 8.0f;

    juce::Path arrow;

    // Sorting forwards points the tip down, backwards points it up.
    if (style.sortForwards)
        arrow.addTriangle (x0, 8.0f, x0 + a * 0.5f, 8.0f + b, x0 + a, 8.0f);
    else
        arrow.addTriangle (x0, b + 8.0f, x0 + a * 0.5f, 8.0f, x0 + a, b + 8.0f);

    g.fillPath (arrow);
}

Object tableHeaderBackground (const TableHeaderStyle& style, juce::Component& header)
{
    auto obj = tableColoursObject (style);
    obj->setProperty (LafKeys::area, localBounds (header));
    return obj;
}

Object tableHeaderColumn (const TableHeaderStyle& style, const juce::String& columnName, int columnId, int width, int height,
                          bool over, bool down)
{
    auto obj = tableColoursObject (style);
    obj->setProperty (LafKeys::text, columnName);
    // The index counts from zero while sortColumnId below stays an id: column id 1 gives
    // columnIndex 0. A script that looks for the sorted column has to compare sortColumnId with
    // columnIndex + 1.
    obj->setProperty (LafKeys::columnIndex, columnId - 1);
    obj->setProperty (LafKeys::hover, over);
    obj->setProperty (LafKeys::down, down);
    obj->setProperty (LafKeys::sortColumnId, style.sortColumnId);
    obj->setProperty (LafKeys::sortForwards, style.sortForwards);
    obj->setProperty (LafKeys::area, rectangleToVar (juce::Rectangle<int> (0, 0, width, height).toFloat()));
    return obj;
}

Object numberTag (juce::Component& tagged, juce::Rectangle<int> area, int number)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (area.toFloat()));
    // Tag numbers count from one, so number 1 gives macroIndex 0 and number 0 would give -1.
    obj->setProperty (LafKeys::macroIndex, number - 1);
    setWidgetColours (*obj, tagged);
    return obj;
}

MarkdownDisplay::StyleData getDefaultAlertMarkdownStyle()
{
    MarkdownDisplay::StyleData style;
    style.fontSize = 14.0f;
    // The cast selects the 8-bit overload of withAlpha; a plain int would be ambiguous between
    // that and the float one. 0xCC is 204 of 255, or 80 percent.
    style.textColour = juce::Colours::white.withAlpha ((juce::uint8) 0xCC);
    return style;
}

// Uses the keys that applyMarkdownStyle reads back, so a script can change a few entries and
// return the same object. Fonts travel as typeface names only, without height or weight.
Object markdownStyle (const MarkdownDisplay::StyleData& style)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::textColour, colourToVar (style.textColour));
    obj->setProperty (LafKeys::codeColour, colourToVar (style.codeColour));
    obj->setProperty (LafKeys::linkColour, colourToVar (style.linkColour));
    obj->setProperty (LafKeys::headlineColour, colourToVar (style.headlineColour));
    obj->setProperty (LafKeys::headlineFont, style.headlineFont.getTypefaceName());
    obj->setProperty (LafKeys::font, style.normalFont.getTypefaceName());
    obj->setProperty (LafKeys::fontSize, (double) style.fontSize);
    return obj;
}

// Merges a script's result into the given style; absent keys keep their current values. The font
// size must be a finite number above 0 and is then held to 1 .. 10000: 0.5 becomes 1, while 0, -3
// or a string is ignored.
void applyMarkdownStyle (MarkdownDisplay::StyleData& style, const juce::var& result, const MainController& mc)
{
    auto* obj = result.getDynamicObject();

    // Script objects of other kinds (a Path, a component) are dynamic objects too.
    if (obj == nullptr || typeid (*obj) != typeid (juce::DynamicObject))
        return;

    const auto& p = obj->getProperties();

    // Checks that the key exists first, because a missing property reads as a void var and would
    // otherwise replace the colour.
    const auto readColour = [&p] (const juce::Identifier& key, juce::Colour& target) {
        if (p.contains (key))
            target = juce::Colour (getColourValueFromVar (p[key]));
    };

    readColour (LafKeys::textColour, style.textColour);
    readColour (LafKeys::linkColour, style.linkColour);
    readColour (LafKeys::codeColour, style.codeColour);
    readColour (LafKeys::headlineColour, style.headlineColour);

    // The name comes from the script but the height is the one already in the style, so changing
    // the typeface does not resize headlines.
    if (p.contains (LafKeys::headlineFont))
        style.headlineFont = mc.getFontByName (p[LafKeys::headlineFont].toString(), style.headlineFont.getHeight());

    // Held to the heights the drawing code takes: a float made of a larger double is infinite.
    if (const auto& size = p[LafKeys::fontSize]; isNumber (size) && std::isfinite ((double) size) && (double) size > 0.0)
        style.fontSize = (float) juce::jlimit (1.0, maxMarkdownFontSize, (double) size);

    if (p.contains (LafKeys::font))
        style.normalFont = mc.getFontByName (p[LafKeys::font].toString(), style.headlineFont.getHeight());
}

// Copies the path out of the script object, so the icon does not depend on that object's lifetime.
// A null, non-object or other kind of object fails the cast, returns false and leaves icon as it
// was.
bool readPresetBrowserIcon (const juce::var& result, juce::Path& icon)
{
    if (auto* path = dynamic_cast<ScriptingObjects::PathObject*> (result.getObject()))
    {
        icon = path->getPath();
        return true;
    }

    return false;
}
} // namespace norvo::LafProperties
