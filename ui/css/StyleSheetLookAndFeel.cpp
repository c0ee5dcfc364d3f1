/*
 * Paints a widget by looking up its matching sheet, working out a bit mask of pseudo states, and
 * letting a StylePainter draw the box and then the text. Component painting also reports that mask
 * to the root's state watcher before drawing. Values that come from the widget, such as a slider's
 * proportion or a button's own colours, are written into the sheet as variables or default
 * colours, so they must be set before the painter reads them. Popup rows have no component to
 * match and are found by class selector instead; their measuring and drawing share one sheet, so
 * both must agree on states.
 */
#include "ui/css/StyleSheetLookAndFeel.h"

#include "ui/css/FlexboxComponent.h"
#include "ui/css/Length.h"
#include "ui/toolkit/dataeditors/SliderPack.h"

#include <sstream>

namespace norvo::simple_css
{
namespace
{
juce::Rectangle<float> localBounds (const juce::Component& c)
{
    return c.getLocalBounds().toFloat();
}

// The sliders of a pack never hold the mouse themselves: the pack knows which one is hovered
// and which is being dragged.
std::optional<int> getSliderPackState (const juce::Slider& s)
{
    auto* pack = s.findParentComponentOfClass<SliderPack>();

    // No value means the slider stands alone, and paintStyled then asks for the slider's own
    // pseudo state.
    if (pack == nullptr)
        return std::nullopt;

    // During a drag the pack's current slider counts, not the hovered one, so the highlight stays
    // with the slider being dragged when the mouse passes over a neighbour.
    const auto shown = pack->isDragging() ? pack->getCurrentIndex() : pack->getHoverIndex();

    // The index test comes first, so a negative index never reaches getSlider. The result is 0 and
    // not an empty optional: a pack slider that is not the one shown is pinned to its plain state.
    if (shown < 0 || pack->getSlider (shown) != &s)
        return 0;

    return PseudoClass::Hover | (pack->isDragging() ? PseudoClass::Active : 0);
}

// A sub-menu whose items are all disabled is still a sub-menu: its arrow shows.
bool hasNonSeparatorItem (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;

    return false;
}

// Default stream formatting keeps six significant digits and drops trailing zeros, so 50.0 gives
// "50" and 33.33333333 gives "33.3333". The progress variable is built from this text.
juce::String generalNumber (double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}
} // namespace

StyleSheetLookAndFeel::StyleSheetLookAndFeel (CSSRootComponent& r) : root (r)
{
}

CSSRootComponent* StyleSheetLookAndFeel::findStyledRoot (juce::Component& c)
{
    // getLookAndFeel walks up the parents, so a component that merely inherits a style-sheet
    // look-and-feel passes this test too.
    if (dynamic_cast<StyleSheetLookAndFeel*> (&c.getLookAndFeel()) == nullptr)
        return nullptr;

    return CSSRootComponent::find (&c);
}

// The button methods use null as their sign to fall back to the inherited drawing. A result that
// is not null also proves that a root was found from the parent, which drawButtonBackground relies
// on.
StyleSheet::Ptr StyleSheetLookAndFeel::getSheetWithAncestorRoot (juce::Component& c)
{
    if (CSSRootComponent::find (c.getParentComponent()) == nullptr)
        return nullptr;

    return root.css.getForComponent (&c);
}

// A given fixedState replaces the component's own state in both places: the painter draws with it
// and the watcher is told of it, so the two cannot disagree. A null text draws the box alone, as
// the text editor needs, since it draws its own characters.
void StyleSheetLookAndFeel::paintStyled (juce::Graphics& g, juce::Component& c, StyleSheet::Ptr sheet,
                                         const juce::String* text, bool makeRoom, std::optional<int> fixedState)
{
    StylePainter painter (root, &c);
    painter.useFixedState = fixedState.has_value();
    painter.fixedState = fixedState.value_or (0);
    const auto state = fixedState.value_or (getPseudoClassState (&c));
    root.stateWatcher.checkChanges (&c, -1, sheet, state);
    painter.drawBackground (g, sheet, PseudoElementType::None, localBounds (c));

    if (text != nullptr)
        painter.drawText (g, *text, sheet, PseudoElementType::None, 0, localBounds (c), makeRoom);
}

int StyleSheetLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar& bar)
{
    // Twice the bar's thickness, whichever way it runs: a bar 13 wide and 200 high gets a thumb of
    // at least 26.
    return 2 * juce::jmin (bar.getWidth(), bar.getHeight());
}

void StyleSheetLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                           bool isVertical, int thumbStart, int thumbSize, bool isMouseOver,
                                           bool isMouseDown)
{
    if (auto sheet = root.css.getForSelector (&bar, Selector (ElementType::Scrollbar)))
    {
        StylePainter painter (root, &bar);
        // The state comes from the flags handed in and not from the component. A pressed thumb
        // counts as hovered too, so hover rules still apply during a drag.
        painter.useFixedState = true;
        painter.fixedState = isMouseDown ? PseudoClass::Hover | PseudoClass::Active : isMouseOver ? PseudoClass::Hover
                                                                                                  : 0;
        root.stateWatcher.checkChanges (&bar, -1, sheet, painter.fixedState);

        // thumbStart is an offset along the bar, and the thumb fills the bar across. With x 0, y
        // 10, width 13, thumbStart 30 and thumbSize 20, a vertical thumb covers (0, 40, 13, 20).
        const auto thumb = isVertical ? juce::Rectangle<int> (x, y + thumbStart, width, thumbSize)
                                      : juce::Rectangle<int> (x + thumbStart, y, thumbSize, height);
        painter.drawBackground (g, sheet, PseudoElementType::None, thumb.toFloat());
        return;
    }

    scrollbarLaf.drawScrollbar (g, bar, x, y, width, height, isVertical, thumbStart, thumbSize, isMouseOver, isMouseDown);
}

void StyleSheetLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& colour,
                                                  bool highlighted, bool down)
{
    auto sheet = getSheetWithAncestorRoot (b);

    if (sheet == nullptr)
    {
        GlobalNorvoLookAndFeel::drawButtonBackground (g, b, colour, highlighted, down);
        return;
    }

    StylePainter painter (root, &b);
    // Default colours must be in the sheet before painting. StyleSheet::getColourOrGradient uses
    // them when its caller passes transparent black and the sheet sets no colour, so a button
    // without a background rule keeps the colour set on the component.
    sheet->defaultColours["background-color"] = b.findColour (juce::TextButton::buttonColourId);
    const auto state = getPseudoClassState (&b);
    // This lookup cannot give null here, because getSheetWithAncestorRoot returned a sheet and
    // does so only after the same search succeeded.
    CSSRootComponent::find (b.getParentComponent())->stateWatcher.checkChanges (&b, -1, sheet, state);
    painter.drawBackground (g, sheet, PseudoElementType::None, localBounds (b));
}

void StyleSheetLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool highlighted, bool down)
{
    auto sheet = getSheetWithAncestorRoot (b);

    if (sheet == nullptr)
    {
        GlobalNorvoLookAndFeel::drawButtonText (g, b, highlighted, down);
        return;
    }

    sheet->defaultColours["color"] = b.findColour (juce::TextButton::textColourOffId);
    StylePainter painter (root, &b);
    painter.drawText (g, b.getButtonText(), sheet, PseudoElementType::None, 0, localBounds (b), true);
}

void StyleSheetLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down)
{
    auto sheet = getSheetWithAncestorRoot (b);

    if (sheet == nullptr)
    {
        GlobalNorvoLookAndFeel::drawToggleButton (g, b, highlighted, down);
        return;
    }

    // The box goes through the button path, which finds the sheet again, sets its background
    // default and informs the watcher. The colour passed matters only to that method's fallback,
    // which cannot be reached once a sheet was found here. The text follows, so it lies on top.
    drawButtonBackground (g, b, juce::Colours::transparentBlack, highlighted, down);
    sheet->defaultColours["color"] = b.findColour (juce::TextButton::textColourOffId);
    StylePainter painter (root, &b);
    painter.drawText (g, b.getButtonText(), sheet, PseudoElementType::None, 0, localBounds (b), true);
}

void StyleSheetLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                             double progress, const juce::String& text)
{
    auto sheet = root.css.getForComponent (&bar);

    if (sheet == nullptr)
    {
        GlobalNorvoLookAndFeel::drawProgressBar (g, bar, width, height, progress, text);
        return;
    }

    StylePainter painter (root, &bar);
    root.stateWatcher.checkChanges (&bar, -1, sheet, getPseudoClassState (&bar));
    // The variable has to be set before the background is drawn, or rules that read it would show
    // the previous value. A progress of 0.256 becomes "25.6%"; the number is not clamped, so 1.2
    // becomes "120%".
    sheet->setPropertyVariable ("progress", generalNumber (progress * 100.0) + "%");
    painter.drawBackground (g, sheet, PseudoElementType::None, localBounds (bar));
    painter.drawText (g, text, sheet, PseudoElementType::None, 0, localBounds (bar), true);
}

void StyleSheetLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (CSSRootComponent::find (editor.getParentComponent()) == nullptr)
        return;

    auto sheet = root.css.getForComponent (&editor);

    if (sheet == nullptr)
    {
        g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
        // The outline is drawn from here by naming the base class, because this class overrides
        // drawTextEditorOutline with an empty body. A virtual call would draw nothing.
        juce::LookAndFeel_V3::drawTextEditorOutline (g, width, height, editor);
        return;
    }

    sheet->defaultColours["background-color"] = editor.findColour (juce::TextEditor::backgroundColourId);
    sheet->defaultColours["color"] = editor.findColour (juce::TextEditor::textColourId);
    paintStyled (g, editor, sheet, nullptr, false);
}

StyleSheet::Ptr StyleSheetLookAndFeel::getPopupStyleSheet (bool forItem)
{
    return root.css.getForSelector (nullptr, { SelectorType::Class, forItem ? "popup-item" : "popup" });
}

void StyleSheetLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                                const juce::PopupMenu::Options& options)
{
    if (auto sheet = getPopupStyleSheet (false))
    {
        StylePainter painter (root, nullptr);
        painter.drawBackground (g, sheet, PseudoElementType::None, { 0.0f, 0.0f, (float) width, (float) height });
        return;
    }

    drawPopupMenuBackground (g, width, height);
}

void StyleSheetLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                          bool highlighted, const juce::PopupMenu::Item& item,
                                                          const juce::PopupMenu::Options& options)
{
    if (getPopupStyleSheet (true) == nullptr)
    {
        // An entry with no ID of its own that holds a sub-menu counts as one even when the
        // sub-menu is empty. An entry with an ID needs something other than separators inside.
        const bool hasSubMenu = item.subMenu != nullptr && (item.itemID == 0 || hasNonSeparatorItem (*item.subMenu));
        // Transparent black stands for no colour of its own and is passed on as null. Otherwise
        // the pointer refers into the item, which outlives the call below.
        const auto* colour = item.colour != juce::Colours::transparentBlack ? &item.colour : nullptr;
        drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, highlighted, item.isTicked, hasSubMenu, item.text,
                           item.shortcutKeyDescription, item.image.get(), colour);
        return;
    }

    // Several bits can be set together, and the sheet's rules see them as pseudo classes: a
    // ticked, enabled row with a sub-menu under the mouse gets Hover, Active and Root. Separators
    // and section headers never take Hover, since they cannot be chosen.
    int state = 0;

    if (highlighted && ! item.isSeparator && ! item.isSectionHeader)
        state |= PseudoClass::Hover;
    if (item.isTicked)
        state |= PseudoClass::Active;
    if (! item.isEnabled)
        state |= PseudoClass::Disabled;
    if (item.subMenu != nullptr)
        state |= PseudoClass::Root;

    drawPopupItemFromStyleSheet (g, state, item.text, item.isSeparator, area.toFloat());
}

void StyleSheetLookAndFeel::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                   const juce::String& name,
                                                                   const juce::PopupMenu::Options& options)
{
    // Focus marks a section header. getIdealPopupMenuItemSizeWithOptions measures headers with the
    // same flag, so the two must change together or the row's height will not fit its drawing.
    drawPopupItemFromStyleSheet (g, PseudoClass::Focus, name, false, area.toFloat());
}

void StyleSheetLookAndFeel::drawPopupItemFromStyleSheet (juce::Graphics& g, int stateFlags, const juce::String& text,
                                                         bool isSeparator, juce::Rectangle<float> area)
{
    auto sheet = getPopupStyleSheet (true);

    if (sheet == nullptr)
        return;

    StylePainter painter (root, nullptr);
    painter.fixedState = stateFlags;
    painter.drawBackground (g, sheet, PseudoElementType::None, area);

    if (! isSeparator)
    {
        painter.drawText (g, text, sheet, PseudoElementType::None, 0, area, true);
        return;
    }

    const PseudoState state (stateFlags);
    // A separator has its line placed inside the item's padding. If the root also has a sheet for
    // the ruler element, that sheet's margin and padding shrink the space further and its border
    // gives thickness and colour.
    auto padded = sheet->getArea (area, { "padding", state });

    if (auto hr = root.css.getForSelector (nullptr, Selector (ElementType::Ruler)))
    {
        auto a = hr->getArea (padded, { "margin", state });
        a = hr->getArea (a, { "padding", state });
        const auto t = hr->getPixelValue (area, { "border-width", state }, 0.0f);
        // The line is centred vertically in what is left: with a top of 0, a height of 10 and a
        // thickness of 2 it starts at 4.
        const juce::Rectangle<float> line (a.getX(), a.getY() + (a.getHeight() - t) * 0.5f, a.getWidth(), t);
        StylePainter::setFillFromProperty (g, hr.get(), { "border-color", state }, juce::Colours::black, line);
        g.fillRoundedRectangle (line, hr->getPixelValue (line, { "border-top-left-radius", state }, 0.0f));
        return;
    }

    // Without a ruler sheet the line is one pixel high and takes the item's text colour, black if
    // none is set.
    StylePainter::setFillFromProperty (g, sheet.get(), { "color", state }, juce::Colours::black, padded);
    g.fillRect (juce::Rectangle<float> (padded.getX(), padded.getY() + (padded.getHeight() - 1.0f) * 0.5f,
                                        padded.getWidth(), 1.0f));
}

juce::Font StyleSheetLookAndFeel::getPopupMenuFont()
{
    if (auto sheet = getPopupStyleSheet (true))
        return sheet->getFont ({}, {});

    return GlobalNorvoLookAndFeel::getPopupMenuFont();
}

void StyleSheetLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                                  int standardHeight, int& idealWidth, int& idealHeight,
                                                                  const juce::PopupMenu::Options& options)
{
    auto sheet = getPopupStyleSheet (true);

    if (sheet == nullptr)
    {
        getIdealPopupMenuItemSize (text, isSeparator, standardHeight, idealWidth, idealHeight);
        return;
    }

    // A standard height of -1 is taken as the mark of a section header, which is then measured in
    // the Focus state it is drawn with.
    const PseudoState state (standardHeight == -1 ? PseudoClass::Focus : 0);
    const auto menuFont = getPopupMenuFont();
    const auto shown = sheet->getText (text, {});
    auto w = menuFont.getStringWidthFloat (shown);
    auto h = menuFont.getHeight();

    if (auto v = sheet->getPropertyValue ({ "height", state }); v.isSet())
        h = evaluateLength (v.resolveVariables (sheet->getVariables()), { false, { 0.0f, 0.0f, h, h }, menuFont.getHeight() });

    const juce::Rectangle<float> textArea (0.0f, 0.0f, w, h);
    // Room for the before and after elements is added to the text width and split evenly about it:
    // text 80 wide with a before element of 20 gives a box from -10 that is 100 wide. An element
    // without content has an empty area and adds nothing.
    const auto p = sheet->getPseudoArea (textArea, state.stateFlag, PseudoElementType::Before).getWidth()
                   + sheet->getPseudoArea (textArea, state.stateFlag, PseudoElementType::After).getWidth();
    auto area = p != 0.0f ? juce::Rectangle<float> (-p * 0.5f, 0.0f, w + p, h) : textArea;
    // Padding is applied before margin, from the inside out, so margins that are relative lengths
    // are worked out on the padded box. With 5 of padding and 2 of margin on both sides, a width
    // of 100 becomes 114.
    area = sheet->expandArea (area, { "padding", state });
    area = sheet->expandArea (area, { "margin", state });
    idealWidth = FlexboxComponent::toLayoutSize (area.getWidth());
    idealHeight = FlexboxComponent::toLayoutSize (area.getHeight());
}

void StyleSheetLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down, int buttonX, int buttonY,
                                          int buttonW, int buttonH, juce::ComboBox& box)
{
    auto sheet = root.css.getForComponent (&box);

    if (sheet == nullptr)
    {
        GlobalNorvoLookAndFeel::drawComboBox (g, width, height, down, buttonX, buttonY, buttonW, buttonH, box);
        return;
    }

    const auto text = box.getText();
    paintStyled (g, box, sheet, &text, true);
}

void StyleSheetLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The inherited layout runs first in either case. With a sheet the label is then hidden,
    // because drawComboBox paints the box's text itself and a visible label would show it twice.
    GlobalNorvoLookAndFeel::positionComboBoxText (box, label);

    // Without a sheet the label stays: the inherited drawing shows no text of its own.
    label.setVisible (root.css.getForComponent (&box) == nullptr);
}

void StyleSheetLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    auto sheet = root.css.getForComponent (&label);

    if (sheet == nullptr)
    {
        GlobalNorvoLookAndFeel::drawLabel (g, label);
        return;
    }

    const bool editing = label.isBeingEdited();
    StylePainter painter (root, &label);
    // Focus follows editing alone: the bit is added while the label is being edited and cleared
    // otherwise, whatever the component reports. Focus rules therefore style the editing state.
    // The text is left out during editing, since the label's text editor shows it.
    painter.useFixedState = true;
    painter.fixedState = editing ? (getPseudoClassState (&label) | PseudoClass::Focus)
                                 : (getPseudoClassState (&label) & ~PseudoClass::Focus);
    root.stateWatcher.checkChanges (&label, -1, sheet, painter.fixedState);
    painter.drawBackground (g, sheet, PseudoElementType::None, localBounds (label));

    if (! editing)
        painter.drawText (g, label.getText(), sheet, PseudoElementType::None, 0, localBounds (label), true);
}

juce::Font StyleSheetLookAndFeel::getLabelFont (juce::Label& label)
{
    if (auto sheet = root.css.getForComponent (&label))
        return sheet->getFont ({}, localBounds (label));

    return label.getFont();
}

juce::String StyleSheetLookAndFeel::getValueText (const juce::Slider& s, bool applySkew)
{
    const auto lower = s.getMinimum();
    const auto upper = juce::jmax (s.getMaximum(), lower);

    // An empty range has no proportion.
    if (upper <= lower)
        return "0";

    // The proportion is clamped before the skew is applied, so pow does not see a negative base.
    // With a range of 0 to 10, a value of 2.5 and a skew of 0.5, p goes from 0.25 to 0.5 and the
    // text is "0.5000"; without the skew it is "0.2500".
    auto p = juce::jlimit (0.0, 1.0, (s.getValue() - lower) / (upper - lower));

    if (applySkew && s.getSkewFactor() != 1.0)
        p = std::pow (p, s.getSkewFactor());

    return juce::String (p, 4);
}

void StyleSheetLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                              float minPos, float maxPos, juce::Slider::SliderStyle style, juce::Slider& s)
{
    auto sheet = root.css.getForComponent (&s);

    if (sheet == nullptr)
    {
        GlobalNorvoLookAndFeel::drawLinearSlider (g, x, y, width, height, pos, minPos, maxPos, style, s);
        return;
    }

    sheet->setPropertyVariable ("value", getValueText (s, true));
    const auto text = s.getTextFromValue (s.getValue());
    // A slider inside a pack is painted in the state the pack reports; for one outside a pack the
    // optional is empty and its own state is used.
    paintStyled (g, s, sheet, &text, false, getSliderPackState (s));
}

void StyleSheetLookAndFeel::fitRotaryTextBox (juce::Slider& s)
{
    if (root.css.getForComponent (&s) == nullptr)
        GlobalNorvoLookAndFeel::fitRotaryTextBox (s);
}

void StyleSheetLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                              float startAngle, float endAngle, juce::Slider& s)
{
    auto sheet = root.css.getForComponent (&s);

    if (sheet == nullptr)
    {
        GlobalNorvoLookAndFeel::drawRotarySlider (g, x, y, width, height, pos, startAngle, endAngle, s);
        return;
    }

    // Knobs publish the plain proportion, linear sliders the skewed one, so the same value can
    // give different variables in the two styles.
    sheet->setPropertyVariable ("value", getValueText (s, false));
    const auto text = s.getTextFromValue (s.getValue());
    paintStyled (g, s, sheet, &text, true);
}

// Empty because each column paints its own background in drawTableHeaderColumn.
void StyleSheetLookAndFeel::drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&)
{
}

void StyleSheetLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                                   const juce::String& name, int columnId, int width, int height,
                                                   bool isMouseOver, bool isMouseDown, int flags)
{
    auto sheet = root.css.getForComponent (&header);

    if (sheet == nullptr)
    {
        GlobalNorvoLookAndFeel::drawTableHeaderColumn (g, header, name, columnId, width, height, isMouseOver,
                                                       isMouseDown, flags);
        return;
    }

    // Index and count both cover visible columns, so First and Last follow what is on screen. A
    // single visible column gets both.
    const auto index = header.getIndexOfColumnId (columnId, true);
    const auto count = header.getNumColumns (true);
    int state = index == 0 ? PseudoClass::First : 0;

    if (index == count - 1)
        state |= PseudoClass::Last;
    if (isMouseOver)
        state |= PseudoClass::Hover;
    if (isMouseDown)
        state |= PseudoClass::Active;

    // First and Last describe a column's place and not an interaction. They are masked off for the
    // watcher, which is given the header as a whole, and kept for the painter below.
    root.stateWatcher.checkChanges (&header, -1, sheet, state & ~(PseudoClass::First | PseudoClass::Last));

    StylePainter painter (root, nullptr);
    painter.fixedState = state;
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) width, (float) height);
    painter.drawBackground (g, sheet, PseudoElementType::None, area);
    painter.drawText (g, name, sheet, PseudoElementType::None, 0, area, true);
}
} // namespace norvo::simple_css
