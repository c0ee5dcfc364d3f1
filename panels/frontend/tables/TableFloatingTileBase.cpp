/*
 * Runs a table whose cells are live widgets over rows that a subclass serves through its row
 * operations. A cell refresh makes or reuses a slider or toggle, stamps the row and column on it
 * and loads the row's values without notification. A user's edit comes back through the widget's
 * listener, which uses that stamp to call applyRangeEdit, setRowInverted or setRowReadOnly. Row
 * and cell painting, the background and the layout first try the style-sheet steps, and rows,
 * cells and layout fall back to plain versions here. setUpTable has to run before the table shows
 * anything, as it attaches the model and adds the columns.
 */
#include "panels/frontend/tables/TableFloatingTileBase.h"

#include "engine/modules/control/TypedValueText.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <cmath>

namespace norvo
{
namespace
{
constexpr juce::uint32 defaultItemColour = 0x80FFFFFF;
constexpr int headerHeight = 22;

const juce::String invertedTooltip { "Invert the range of the macro control for this parameter." };
const juce::String readOnlyTooltip { "A read-only connection belongs to the macro: the control follows it and does not drive it." };
} // namespace

//==============================================================================
TableFloatingTileBase::ValueSliderColumn::RangeSlider::RangeSlider() : SliderWithShiftTextBox (static_cast<juce::Slider&> (*this)) {}

void TableFloatingTileBase::ValueSliderColumn::RangeSlider::mouseDown (const juce::MouseEvent& e)
{
    // The shift handler sees the press first; the slider starts its own drag only when the handler
    // answers false.
    if (! onShiftClick (e.mods, false))
        juce::Slider::mouseDown (e);
}

void TableFloatingTileBase::ValueSliderColumn::RangeSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (onShiftClick (e.mods, true))
        return;

    if (isEnabled())
        juce::Slider::mouseDoubleClick (e);
}

TableFloatingTileBase::ValueSliderColumn::ValueSliderColumn (TableFloatingTileBase& owner) : parent (owner)
{
    laf.setFontForAll (owner.getTableFont());
    addAndMakeVisible (slider);
    slider.setLookAndFeel (&laf);
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, true, 80, 20);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x38FFFFFF));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF90FFB1));
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::black);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x38FFFFFF));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::black);
    slider.setTextBoxIsEditable (true);
    slider.addListener (this);
}

TableFloatingTileBase::ValueSliderColumn::~ValueSliderColumn()
{
    // laf is declared after slider and is therefore destroyed before it. JUCE asserts when a look
    // goes while a component still uses it, so the slider lets go of it here.
    slider.removeListener (this);
    slider.setLookAndFeel (nullptr);
}

void TableFloatingTileBase::ValueSliderColumn::resized()
{
    // A gap of one pixel on each side. A cell 1 pixel wide would give -1 without the lower limit
    // of 0.
    slider.setBounds (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));
}

void TableFloatingTileBase::ValueSliderColumn::sliderValueChanged (juce::Slider* s)
{
    const auto v = s->getValue();
    // The row and column are the ones stamped by the last updateCellSlider: the table moves
    // widgets between rows, so they must not be assumed from the time of construction.
    const auto w = parent.applyRangeEdit (rowIndex, columnId, v);

    // A start pushed onto the end (or the end onto the start) springs back.
    if (w != v)
        s->setValue (w, juce::dontSendNotification);
}

//==============================================================================
TableFloatingTileBase::InvertedButton::InvertedButton (TableFloatingTileBase& owner, int column)
    : button (column == ReadOnlyColumn ? "Read only" : "Inverted"), parent (owner), columnId (column)
{
    laf.setFontForAll (owner.getTableFont());
    addAndMakeVisible (button);
    button.setButtonText (getTextFor (true));
    button.setLookAndFeel (&laf);
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button.addListener (this);
    button.setTooltip (columnId == ReadOnlyColumn ? readOnlyTooltip : invertedTooltip);
    button.setClickingTogglesState (true);
}

TableFloatingTileBase::InvertedButton::~InvertedButton()
{
    button.removeListener (this);
    button.setLookAndFeel (nullptr);
}

juce::String TableFloatingTileBase::InvertedButton::getTextFor (bool on) const
{
    if (columnId == ReadOnlyColumn)
        return on ? "Read only" : "Writable";

    return on ? "Inverted" : "Normal";
}

void TableFloatingTileBase::InvertedButton::resized()
{
    button.setBounds (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));
}

void TableFloatingTileBase::InvertedButton::buttonClicked (juce::Button* b)
{
    // JUCE flips the toggle before it calls the listener, so this is already the new state.
    const auto on = b->getToggleState();
    b->setButtonText (getTextFor (on));

    // No answer comes back as it does for a range edit: the button keeps the clicked state until
    // the next cell refresh reads the model.
    if (columnId == ReadOnlyColumn)
        parent.setRowReadOnly (rowIndex, on);
    else
        parent.setRowInverted (rowIndex, on);
}

//==============================================================================
TableFloatingTileBase::TableFloatingTileBase (FloatingTile* parent)
    : FloatingTileContent (parent), table ({}, nullptr), font (ToolkitFonts::latoRegular (13.0f))
{
}

TableFloatingTileBase::~TableFloatingTileBase()
{
    // The subclass part is already gone here, and the row operations with it. Taking the model
    // away leaves the table with no rows to ask about while it is destroyed.
    table.removeMouseListener (this);
    table.getHeader().setLookAndFeel (nullptr);
    table.setModel (nullptr);
}

TableFloatingTileBase::Range TableFloatingTileBase::getDefaultRange()
{
    return { 0.0, 1.0, 0.0, 1.0 };
}

ValueToTextConverter TableFloatingTileBase::getDefaultConverter()
{
    return {};
}

void TableFloatingTileBase::setUpTable()
{
    addAndMakeVisible (table);
    // Attaching the model makes the table count its rows through a virtual call, which the
    // constructor of this base could not answer; the constructor therefore passes a null model.
    table.setModel (this);
    // The flag includes nested children: the rows and cells lie over the table and receive the
    // mouse events themselves.
    table.addMouseListener (this, true);

    // Walks the colour ids by value, so bgColour has to stay first and itemColour3 last of an
    // unbroken run. The background defaults to transparent, the others to half-transparent white.
    for (int id = ColourHolder::bgColour; id <= ColourHolder::itemColour3; ++id)
        setDefaultPanelColour (id, juce::Colour (id == ColourHolder::bgColour ? 0x00000000 : defaultItemColour));

    // Gives the cells a text colour before fromDynamicObject has run; the highlight colour stays
    // transparent until then.
    textColour = juce::Colour (defaultItemColour);

    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table.setOutlineThickness (0);

    // getHeaderLookAndFeel() dereferences this pointer, so it may be called only from here on.
    headerLaf = std::make_unique<TableHeaderLookAndFeel>();
    auto& header = table.getHeader();
    header.setLookAndFeel (headerLaf.get());
    header.setSize (getWidth(), headerHeight);
    table.setHeaderHeight (headerHeight);

    table.getViewport()->setScrollBarsShown (true, false, true, false);
    // The header takes no mouse input, so the sorting, dragging and resizing that defaultFlags
    // allows cannot be started there by the user.
    header.setInterceptsMouseClicks (false, false);
    table.setMultipleSelectionEnabled (false);

    const auto keyTitle = getKeyColumnTitle();
    // The fraction is dropped before the margin is added: a title 31.7 pixels wide gives 31 + 20 =
    // 51.
    const auto keyWidth = (int) font.getStringWidthFloat (keyTitle) + 20;
    constexpr int defaultFlags = juce::TableHeaderComponent::defaultFlags;

    // The numbers after the id are width, minimum and maximum, with -1 for no maximum. Columns
    // with 70 for all three keep their width when the header stretches, so the key and parameter
    // columns take up the remaining space.
    header.addColumn (keyTitle, KeyColumn, keyWidth, 30, -1, juce::TableHeaderComponent::visible);
    header.addColumn ("Parameter", ParameterColumn, 70, 30, -1, defaultFlags);
    header.addColumn ("Inverted", InvertedColumn, 70, 70, 70, defaultFlags);
    header.addColumn ("Min", MinColumn, 70, 70, 70, defaultFlags);
    header.addColumn ("Max", MaxColumn, 70, 70, 70, defaultFlags);

    // Asked here and not in the base constructor, where the call would reach the default false
    // whatever the subclass answers.
    if (hasReadOnlyColumn())
        header.addColumn ("Read only", ReadOnlyColumn, 70, 70, 70, defaultFlags);

    header.setStretchToFitActive (true);
}

void TableFloatingTileBase::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    table.setColour (juce::ListBox::backgroundColourId, getStyleColour (ColourHolder::bgColour));
    textColour = getStyleColour (ColourHolder::textColour);
    highlightColour = getStyleColour (ColourHolder::itemColour1);
    font = getFont();

    // Null when the panel is restored before setUpTable has run.
    if (headerLaf != nullptr)
    {
        headerLaf->setTitleFont (font);
        headerLaf->bgColour = highlightColour;
        headerLaf->textColour = textColour;
    }

    table.getHeader().repaint();
    table.repaint();
}

void TableFloatingTileBase::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    // True means that a sheet has painted the row, selection included, so the plain highlight must
    // not go on top.
    if (paintStyledRowBackground (g, rowNumber, width, height, rowIsSelected))
        return;

    if (rowIsSelected)
        g.fillAll (juce::Colour (0x33FFFFFF));
}

void TableFloatingTileBase::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    if (paintStyledCell (g, rowNumber, columnId, width, height, rowIsSelected))
        return;

    g.setColour (textColour);
    g.setFont (font);
    // Leaves 2 pixels on both sides, so a cell 70 wide has 66 for text; longer text ends in an
    // ellipsis.
    g.drawText (getCellText (rowNumber, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void TableFloatingTileBase::paint (juce::Graphics& g)
{
    paintStyledBackground (g);
}

void TableFloatingTileBase::resized()
{
    if (auto* root = getStyleRoot())
        resizeStyled (*root);
    else
        table.setBounds (getLocalBounds());
}

void TableFloatingTileBase::deleteKeyPressed (int lastRowSelected)
{
    // The table can still show a row that the model has lost, so the row is checked before
    // anything is disconnected.
    if (hasRow (lastRowSelected))
        disconnectRow (lastRowSelected);

    // Counts the rows again and refreshes the visible cells, which gives the remaining widgets
    // their new row numbers.
    table.updateContent();
    repaint();
}

// The table hands over the cell's current component, which must be either returned or deleted
// here. A null result leaves the cell to paintCell.
juce::Component* TableFloatingTileBase::refreshComponentForCell (int rowNumber, int columnId, bool, juce::Component* existing)
{
    // Comes before any widget is made: styleNewSlider and styleNewButton do nothing while the look
    // is missing, and a reused widget is not styled again.
    createStyleSheetLookAndFeel();

    if (columnId == MinColumn || columnId == MaxColumn)
    {
        auto* c = dynamic_cast<ValueSliderColumn*> (existing);

        if (c == nullptr)
        {
            delete existing;
            c = new ValueSliderColumn (*this);
            styleNewSlider (*c);
        }

        // Min and Max share one widget type, so a slider may arrive from the other column; this
        // call sets its column again.
        updateCellSlider (*c, rowNumber, columnId);
        return c;
    }

    if (columnId == InvertedColumn || columnId == ReadOnlyColumn)
    {
        auto* b = dynamic_cast<InvertedButton*> (existing);

        // A button's columnId is const, so one made for the other toggle column is replaced
        // instead of adapted.
        if (b == nullptr || b->columnId != columnId)
        {
            delete existing;
            b = new InvertedButton (*this, columnId);
            styleNewButton (*b);
        }

        updateCellButton (*b, rowNumber);
        return b;
    }

    delete existing;
    return nullptr;
}

void TableFloatingTileBase::updateCellSlider (ValueSliderColumn& c, int row, int columnId)
{
    auto& s = c.slider;
    const auto r = getRowRange (row);
    const auto f = getRowFullRange (row);

    s.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    s.setColour (juce::Slider::thumbColourId, highlightColour);
    s.setColour (juce::Slider::textBoxTextColourId, textColour);

    // Must match the values loaded below, as sliderValueChanged sends edits to this row and
    // column.
    c.rowIndex = row;
    c.columnId = columnId;

    // A stored full range may be empty or reversed: the slider shows its start and takes no drag.
    const bool usable = f.end > f.start && std::isfinite (f.start) && std::isfinite (f.end);
    s.setEnabled (usable);
    // A reversed range of 5 to 2 becomes 5 to 6 on the disabled slider, because a slider needs an
    // end above its start. An interval of 0 means no steps.
    s.setRange (f.start, usable ? f.end : f.start + 1.0, usable && f.interval > 0.0 ? f.interval : 0.0);

    if (usable && f.skew > 0.0)
        s.setSkewFactor (f.skew, false);

    // A double-click, or a click with Alt held, returns Min to the start of the full range and Max
    // to its end.
    s.setDoubleClickReturnValue (true, columnId == MinColumn ? f.start : f.end, juce::ModifierKeys::altModifier);

    const auto converter = getRowConverter (row);
    // The functions outlive this call, so they hold their own copies of the converter.
    s.textFromValueFunction = [converter] (double v) { return converter.getTextForValue (v); };
    // A text that names no value reads as the value shown, so the end stays where it is.
    s.valueFromTextFunction = [converter, &s] (const juce::String& t) { return readTypedValue (converter, t).value_or (s.getValue()); };
    // Follows setRange, since the slider clips the value to its current range. A notification here
    // would come back through applyRangeEdit as if the user had made the edit.
    s.setValue (columnId == MinColumn ? r.start : r.end, juce::dontSendNotification);
    // setValue leaves the text alone when the value is unchanged, yet a reused slider may have
    // just received another converter.
    s.updateText();
}

void TableFloatingTileBase::updateCellButton (InvertedButton& b, int row)
{
    auto& button = b.button;
    button.setColour (juce::TextButton::buttonOnColourId, highlightColour);
    button.setColour (juce::TextButton::textColourOnId, textColour);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, textColour);

    b.rowIndex = row;
    const auto on = b.columnId == ReadOnlyColumn ? isRowReadOnly (row) : isRowInverted (row);
    // Without a notification buttonClicked does not run, so nothing is written back to the model
    // and the text has to be set separately.
    button.setToggleState (on, juce::dontSendNotification);
    button.setButtonText (b.getTextFor (on));
}

double TableFloatingTileBase::applyRangeEdit (int row, int columnId, double newValue)
{
    // A row gone from the model keeps what the slider shows; nothing is stored.
    if (! hasRow (row))
        return newValue;

    // Read afresh so that the other end, the interval and the skew are the model's current ones.
    // With 0.2 to 0.8 stored, moving Min to 0.5 stores 0.5 to 0.8 and answers 0.5.
    auto r = getRowRange (row);

    if (columnId == MinColumn)
    {
        // Equality counts as meeting, so an empty range is not stored: with an end of 0.8, a Min
        // of 0.8 or 0.9 is answered with 0.8 and the model is left alone.
        if (newValue >= r.end)
            return r.end;

        r.start = newValue;
    }
    else
    {
        if (r.start >= newValue)
            return r.start;

        r.end = newValue;
    }

    setRowRange (row, r);
    return newValue;
}

void TableFloatingTileBase::fixColumnWidth (int columnId, int w)
{
    auto& header = table.getHeader();

    // Skips the rebuild when nothing changes. The header's own width is compared too, as it can
    // differ from the width remembered here.
    if (auto it = fixedWidths.find (columnId); it != fixedWidths.end() && it->second == w && header.getColumnWidth (columnId) == w)
        return;

    // The header keeps its width limits private: the column is put back with the new ones.
    const auto index = header.getIndexOfColumnId (columnId, false);
    const auto name = header.getColumnName (columnId);
    // Repeats the flags given in setUpTable; the two places have to agree or the column changes
    // its behaviour once its width is fixed.
    const auto columnFlags = columnId == KeyColumn ? (int) juce::TableHeaderComponent::visible
                                                   : (int) juce::TableHeaderComponent::defaultFlags;

    header.removeColumn (columnId);
    // Equal minimum and maximum keep the stretching away from this column. The index counts hidden
    // columns too and was taken before the removal, so the column returns to its old place.
    header.addColumn (name, columnId, w, w, w, columnFlags, index);
    fixedWidths[columnId] = w;
    header.repaint();
    header.resized();
}
} // namespace norvo
