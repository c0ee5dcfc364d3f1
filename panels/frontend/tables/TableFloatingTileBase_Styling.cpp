/*
 * Lets the style sheets of an enclosing root take over the table's look and layout. Each step asks
 * for the sheet of one element type or class; when it is missing, the paint steps for rows and
 * cells answer false and the other steps leave the plain look in place. The shared look is made
 * once by a cell refresh and then handed to new sliders and buttons whose sheet exists. Row states
 * are worked out during painting from the mouse and the selection, so the mouse callbacks merely
 * ask for a repaint. resizeStyled turns text and box sizes from the sheets into column widths, row
 * height and table bounds.
 */
#include "panels/frontend/tables/TableFloatingTileBase.h"

#include "ui/css/StylePainter.h"

namespace norvo
{
namespace css = simple_css;

namespace
{
// Made once: the look-ups run on every paint.
template <css::ElementType type>
const css::Selector& element()
{
    static const css::Selector s (type);
    return s;
}

// The same text finds the sheet and is written onto the sliders in styleNewSlider, so both uses
// change together.
const juce::String rangeSliderClass { ".range-slider" };

const css::Selector& rangeSliderSelector()
{
    static const css::Selector s = css::Selector::fromText (rangeSliderClass);
    return s;
}
} // namespace

css::CSSRootComponent* TableFloatingTileBase::getStyleRoot()
{
    return css::CSSRootComponent::find (this);
}

css::StyleSheet::Ptr TableFloatingTileBase::getSheet (css::CSSRootComponent* root, const css::Selector& s)
{
    // A null root gives a null sheet, so callers may pass getStyleRoot() unchecked; a sheet that
    // is not null also proves that the root can be dereferenced.
    return root != nullptr ? root->css.getForSelector (this, s) : nullptr;
}

void TableFloatingTileBase::createStyleSheetLookAndFeel()
{
    if (styleSheetLaf != nullptr)
        return;

    auto* root = getStyleRoot();

    // The look stays null here, so a later cell refresh tries again once the panel has a root.
    if (root == nullptr)
        return;

    styleSheetLaf = std::make_unique<css::StyleSheetLookAndFeel> (*root);

    // Decided once, together with the making of the look: without a header sheet the header keeps
    // the plain look from setUpTable.
    if (getSheet (root, element<css::ElementType::TableHeader>()) != nullptr)
        table.getHeader().setLookAndFeel (styleSheetLaf.get());
    else
        table.getHeader().setLookAndFeel (headerLaf.get());
}

void TableFloatingTileBase::styleNewSlider (ValueSliderColumn& c)
{
    auto* root = getStyleRoot();

    // Leaving here keeps the look and the text box that the slider's constructor set.
    if (styleSheetLaf == nullptr || getSheet (root, rangeSliderSelector()) == nullptr)
        return;

    // The sheet's look draws the value itself: the slider keeps no text box.
    auto& s = c.slider;
    css::writeClassSelectors (s, { rangeSliderClass }, true);
    s.setLookAndFeel (styleSheetLaf.get());
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

void TableFloatingTileBase::styleNewButton (InvertedButton& b)
{
    if (styleSheetLaf != nullptr && getSheet (getStyleRoot(), element<css::ElementType::Button>()) != nullptr)
        b.button.setLookAndFeel (styleSheetLaf.get());
}

bool TableFloatingTileBase::paintStyledRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    auto* root = getStyleRoot();
    auto sheet = getSheet (root, element<css::ElementType::TableRow>());

    if (sheet == nullptr)
        return false;

    const auto mouse = table.getMouseXYRelative();
    // Outside the table's width no row counts as hovered; -1 is ruled out again below.
    const auto hoverRow = juce::isPositiveAndBelow (mouse.x, table.getWidth()) ? table.getRowContainingPosition (mouse.x, mouse.y) : -1;
    int state = 0;

    if (hoverRow == rowNumber && hoverRow >= 0)
    {
        state |= css::PseudoClass::Hover;

        // Tests for a button held at the time of painting, so the pressed look follows the pointer
        // from row to row during a drag.
        if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            state |= css::PseudoClass::Active;
    }

    // A selected row is styled through the focus state. Selected, hovered and pressed together
    // give Hover, Active and Focus at once.
    if (rowIsSelected)
        state |= css::PseudoClass::Focus;

    css::StylePainter painter (*root, this, rowNumber);
    // The painter is made for the whole panel, whose single state could not tell rows apart, so
    // the state found for this row is handed to it.
    painter.useFixedState = true;
    painter.fixedState = state;
    painter.drawBackground (g, sheet, css::PseudoElementType::None, juce::Rectangle<int> (0, 0, width, height).toFloat());
    return true;
}

bool TableFloatingTileBase::paintStyledCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    auto* root = getStyleRoot();
    auto sheet = getSheet (root, element<css::ElementType::TableCell>());

    if (sheet == nullptr)
        return false;

    // Unlike a row, a cell starts from the state of the whole panel; of the row's own state just
    // the selection is added.
    auto state = css::getPseudoClassState (this);

    if (rowIsSelected)
        state |= css::PseudoClass::Focus;

    const auto area = juce::Rectangle<int> (0, 0, width, height).toFloat();
    css::StylePainter painter (*root, this, rowNumber);
    painter.useFixedState = true;
    painter.fixedState = state;
    painter.drawBackground (g, sheet, css::PseudoElementType::None, area);
    // The text is drawn here as well, since a true answer makes paintCell skip its plain text.
    painter.drawText (g, getCellText (rowNumber, columnId), sheet, css::PseudoElementType::None,
                      juce::Justification::centredLeft, area, false);
    return true;
}

void TableFloatingTileBase::paintStyledBackground (juce::Graphics& g)
{
    if (styleSheetLaf == nullptr)
        return;

    auto* root = getStyleRoot();
    auto sheet = getSheet (root, element<css::ElementType::Table>());

    if (sheet == nullptr)
        return;

    const auto state = css::getPseudoClassState (this);
    // Passes -1 where the row and cell steps pass their row number: this background belongs to no
    // row.
    css::StylePainter painter (*root, this, -1);
    root->stateWatcher.checkChanges (this, -1, sheet, state);
    painter.useFixedState = true;
    painter.fixedState = state;
    painter.drawBackground (g, sheet, css::PseudoElementType::None, getLocalBounds().toFloat());
}

void TableFloatingTileBase::repaintStyledRows()
{
    // The whole table is repainted because a move changes two rows, the one left and the one
    // entered. Without a row sheet there is no hover look to update.
    if (getSheet (getStyleRoot(), element<css::ElementType::TableRow>()) != nullptr)
        table.repaint();
}

void TableFloatingTileBase::mouseMove (const juce::MouseEvent&)
{
    repaintStyledRows();
}

void TableFloatingTileBase::mouseExit (const juce::MouseEvent&)
{
    // The row hovered last has to be painted once more without its hover state.
    repaintStyledRows();
}

void TableFloatingTileBase::mouseDown (const juce::MouseEvent&)
{
    repaintStyledRows();
}

void TableFloatingTileBase::mouseUp (const juce::MouseEvent&)
{
    repaintStyledRows();
}

void TableFloatingTileBase::resizeStyled (css::CSSRootComponent& root)
{
    auto& header = table.getHeader();
    const auto numVisible = header.getNumColumns (true);
    // Answers 0 past the last visible column, which is free as a marker because the column ids
    // start at 1. Positions count from 0: key, Parameter, Inverted, Min, Max, then Read only where
    // present.
    const auto visibleId = [&header, numVisible] (int position) {
        return position < numVisible ? header.getColumnIdOfIndex (position, true) : 0;
    };

    int keyTitleWidth = 0;

    if (auto th = getSheet (&root, element<css::ElementType::TableHeader>()))
    {
        root.stateWatcher.registerComponent (&header);
        header.repaint();

        if (const auto first = visibleId (0); first != 0)
            keyTitleWidth = juce::roundToInt (th->getIdealTextBounds (header.getColumnName (first)).getWidth());

        // Starts at 2 because the key column is measured with its cells below, while Parameter
        // stays stretchable to fill the remaining width.
        for (int position = 2; position < numVisible; ++position)
        {
            const auto id = visibleId (position);
            fixColumnWidth (id, juce::roundToInt (th->getIdealTextBounds (header.getColumnName (id)).getWidth()));
        }
    }

    if (auto td = getSheet (&root, element<css::ElementType::TableCell>()))
    {
        // The fraction is dropped, so 17.8 gives 17, and the lower limit keeps a height of 0.4
        // from becoming 0.
        const auto rowHeight = juce::jmax (1, (int) td->getIdealTextBounds ("M").getHeight());
        table.setRowHeight (rowHeight);

        auto keyWidth = keyTitleWidth;

        // Covers the rows as last counted by the subclass. A title 34 wide with cells of 12.9 and
        // 41.2 gives 41.
        for (int row = 0; row < numRows; ++row)
            keyWidth = juce::jmax (keyWidth, (int) td->getIdealTextBounds (getCellText (row, KeyColumn)).getWidth());

        if (const auto first = visibleId (0); first != 0)
            fixColumnWidth (first, keyWidth);
    }

    const juce::Rectangle<float> probe (0.0f, 0.0f, (float) getWidth(), 10.0f);

    // The sheets only widen the widget columns past their title widths.
    const auto widenTo = [&] (int position, int w) {
        // Only grows a column: at a width of 48, a sheet width of 60 sets 60 and one of 40 changes
        // nothing. This has to follow the title widths, which would otherwise overwrite it.
        if (const auto id = visibleId (position); id != 0 && w > header.getColumnWidth (id))
            fixColumnWidth (id, w);
    };

    if (auto button = getSheet (&root, element<css::ElementType::Button>()))
        widenTo (2, (int) button->getBounds (probe, {}).getWidth());

    if (auto slider = getSheet (&root, rangeSliderSelector()))
    {
        const auto s = (int) slider->getBounds (probe, {}).getWidth();
        widenTo (3, s);
        widenTo (4, s);
    }

    if (auto sheet = getSheet (&root, element<css::ElementType::Table>()))
    {
        // Takes off the margin first and then the padding: 5 and 10 on each side of a panel 300
        // wide leave 270 for the table. The bounds come after the column widths, so the header
        // stretches under the new limits.
        auto area = sheet->getArea (getLocalBounds().toFloat(), { "margin" });
        area = sheet->getArea (area, { "padding" });
        table.setBounds (area.toNearestInt());
    }
    else
    {
        table.setBounds (getLocalBounds());
    }
}
} // namespace norvo
