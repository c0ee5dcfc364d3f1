#include "ui/dialogs/elements/Table.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/css/StylePainter.h"
#include "ui/dialogs/core/KeptAnswer.h"
#include "ui/toolkit/widgets/CustomType.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;
namespace PC = simple_css::PseudoClass;

namespace
{
const juce::StringArray valueModes { "Row", "Grid", "FirstColumnText" };

juce::String bindName (const juce::String& code)
{
    if (! code.contains ("{BIND::"))
        return {};

    return code.fromFirstOccurrenceOf ("{BIND::", false, false).upToLastOccurrenceOf ("}", false, false);
}

juce::String unquote (juce::String s)
{
    if (s.length() >= 2 && ((s.startsWithChar ('"') && s.endsWithChar ('"')) || (s.startsWithChar ('\'') && s.endsWithChar ('\''))))
        s = s.substring (1, s.length() - 1);

    return s;
}

// Every line counts, an empty last one too.
juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;

    if (text.isEmpty())
        return lines;

    lines.addTokens (text.removeCharacters ("\r"), "\n", "");
    return lines;
}

int storedInt (const juce::var& v)
{
    return v.isInt() ? (int) v : -2;
}
} // namespace

//==============================================================================
Table::CellComponent::CellComponent (Table& t) : owner (t)
{
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);
    simple_css::setCustomType (*this, "td");
}

void Table::CellComponent::setContent (int newColumnIndex, int newRow, const juce::String& newText)
{
    namespace P = simple_css::ComponentPropertyIds;
    columnIndex = newColumnIndex;
    row = newRow;
    text = newText;
    getProperties().set (P::firstChild, columnIndex == 0);
    getProperties().set (P::lastChild, columnIndex == owner.table.getHeader().getNumColumns (true) - 1);
    repaint();
}

void Table::CellComponent::paint (juce::Graphics& g)
{
    auto& root = static_cast<simple_css::CSSRootComponent&> (owner.rootDialog);
    auto sheet = root.css.getForComponent (this);

    if (sheet == nullptr)
        return;

    simple_css::StylePainter painter (root, this);
    painter.useFixedState = true;
    painter.fixedState = simple_css::getPseudoClassState (this) | owner.getRowState (row);

    const auto area = getLocalBounds().toFloat();
    painter.drawBackground (g, sheet, simple_css::PseudoElementType::None, area);
    painter.drawText (g, text, sheet, simple_css::PseudoElementType::None, juce::Justification::centredLeft, area, false);
}

void Table::CellComponent::mouseDown (const juce::MouseEvent& e)
{
    owner.table.selectRowsBasedOnModifierKeys (row, e.mods, false);
}

void Table::CellComponent::mouseUp (const juce::MouseEvent& e)
{
    owner.table.selectRowsBasedOnModifierKeys (row, e.mods, true);
}

void Table::CellComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    owner.cellDoubleClicked (row, columnIndex, e);
}

void Table::TableRepainter::mouseMove (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;

    if (lastComponent.get() == c)
        return;

    if (auto* last = lastComponent.get())
        last->repaint();

    lastComponent = c;
    table.repaint();

    if (c != nullptr)
        c->repaint();
}

//==============================================================================
Table::Table (Dialog& dialog, int width, const juce::var& description)
    : PageBase (dialog, width, description), table (description.getProperty (D::ID, {}).toString(), this)
{
    table.addMouseListener (&repainter, true);

    if (auto* o = description.getDynamicObject(); o != nullptr && ! o->hasProperty (D::ValueMode))
        o->setProperty (D::ValueMode, "Row");

    addFlexItem (table);
    setSize (width, 250);
    simple_css::setBaseStyle (table, "height: 100%; width: 100%;");
    handOverSelectors (table);

    // The wrapper is as wide as the page that holds it, not as the width it was made with.
    writeInlineStyle (this, "display: flex; gap: 0px; width: 100%; height: auto;");

    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table.setHeaderHeight (32);
    table.setRepaintsOnMouseActivity (true);
    dialog.stateWatcher.registerComponent (&table.getHeader());
    table.getViewport()->setScrollBarThickness (13);
}

Table::~Table()
{
    table.removeMouseListener (&repainter);
    table.setModel (nullptr);
}

juce::Array<std::pair<juce::Identifier, juce::var>> Table::getDefaultPropertyValues() const
{
    return { { D::Text, "### funkyNode" } };
}

juce::Identifier Table::getFilterFunctionId() const
{
    const auto name = bindName (infoObject.getProperty (D::FilterFunction, {}).toString());
    return name.isEmpty() ? juce::Identifier() : juce::Identifier (name);
}

int Table::getNumRows()
{
    return getFilterFunctionId().isValid() ? filteredRows.size() : rows.size();
}

int Table::getOriginalRow (int row) const
{
    if (getFilterFunctionId().isValid())
        return juce::isPositiveAndBelow (row, filteredRows.size()) ? filteredRows.getReference (row).first : -1;

    return juce::isPositiveAndBelow (row, rows.size()) ? row : -1;
}

int Table::getRowState (int row) const
{
    int state = 0;

    if (table.isRowSelected (row))
        state |= PC::Focus;

    if (const auto original = getOriginalRow (row); original >= 0 && storedInt (getValueFromStateObject()) == original)
        state |= PC::Checked;

    return state;
}

juce::String Table::getCellText (int columnId, int row) const
{
    juce::var rowValue;

    if (getFilterFunctionId().isValid())
    {
        if (! juce::isPositiveAndBelow (row, filteredRows.size()))
            return {};

        rowValue = filteredRows.getReference (row).second;
    }
    else
    {
        if (! juce::isPositiveAndBelow (row, rows.size()))
            return {};

        rowValue = rows.getReference (row);
    }

    if (auto* cells = rowValue.getArray(); cells != nullptr && juce::isPositiveAndBelow (columnId - 1, cells->size()))
        return cells->getReference (columnId - 1).toString();

    return {};
}

//==============================================================================
void Table::resized()
{
    FlexboxComponent::resized();
    table.getViewport()->getVerticalScrollBar().setAutoHide (false);

    if (getParentComponent() == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    auto area = getLocalBounds().toFloat();

    if (auto sheet = rootDialog.css.getForComponent (&table))
    {
        area = sheet->getArea (area, { "margin", {} });
        area = sheet->getArea (area, { "padding", {} });
    }

    table.setBounds (area.toNearestInt());
}

void Table::paint (juce::Graphics& g)
{
    FlexboxComponent::paint (g);
    auto sheet = rootDialog.css.getForComponent (&table);

    if (sheet == nullptr)
        return;

    simple_css::StylePainter painter (rootDialog, &table);
    rootDialog.stateWatcher.checkChanges (&table, -1, sheet, simple_css::getPseudoClassState (&table));

    const auto area = getLocalBounds().toFloat();
    painter.drawBackground (g, sheet, simple_css::PseudoElementType::None, area);

    if (const auto emptyText = infoObject.getProperty (D::EmptyText, {}).toString(); getNumRows() == 0 && emptyText.isNotEmpty())
        painter.drawText (g, emptyText, sheet, simple_css::PseudoElementType::None, juce::Justification::centred, area, false);
}

Table::ColumnInfo Table::parseColumn (const juce::String& line, int tableWidth)
{
    ColumnInfo c;
    juce::StringArray tokens;
    tokens.addTokens (line, ";", "\"'");

    for (const auto& token : tokens)
    {
        if (! token.containsChar (':'))
            continue;

        const auto key = token.upToFirstOccurrenceOf (":", false, false).trim();
        const auto value = unquote (token.fromFirstOccurrenceOf (":", false, false).trim());

        if (key == "name")
        {
            c.name = value;
            continue;
        }

        if (key != "width" && key != "min-width" && key != "max-width")
            continue;

        auto v = value.getIntValue();

        // Limited before it is rounded: a share past every width would wrap around.
        if (value.trim().endsWithChar ('%'))
            v = juce::roundToInt (juce::jlimit (-1.0e6, 1.0e6, (double) tableWidth * v / 100.0));

        if (key == "width")
            c.width = juce::jlimit (10, 1000, v);
        else if (key == "min-width")
            c.minWidth = juce::jlimit (0, 1000, v);
        else
            c.maxWidth = v < 0 ? -1 : juce::jmin (v, 1000);
    }

    return c;
}

void Table::postInit()
{
    auto& header = table.getHeader();

    if (auto sheet = rootDialog.css.getForComponent (&header))
        rootDialog.stateWatcher.checkChanges (&header, -1, sheet, 0);

    if (! initAndStay())
        return;

    header.removeAllColumns();
    const auto lines = splitLines (infoObject.getProperty (D::Columns, {}).toString());

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto c = parseColumn (lines[i], table.getWidth());
        header.addColumn (c.name, i + 1, c.width, c.minWidth, c.maxWidth, juce::TableHeaderComponent::visible);
    }

    header.setStretchToFitActive (true);

    if (header.getWidth() > 0)
        header.resizeAllColumnsToFit (table.getWidth() - table.getViewport()->getScrollBarThickness());

    table.setMultipleSelectionEnabled ((bool) infoObject.getProperty (D::Multiline, false));
    header.repaint();

    if (auto cellSheet = rootDialog.css.getForSelector (this, simple_css::Selector (simple_css::ElementType::TableCell)))
    {
        const auto rowHeight = juce::jmax (1, (int) cellSheet->getIdealTextBounds ("M").getHeight());
        table.setRowHeight (rowHeight);
        table.getViewport()->setSingleStepSizes (20, rowHeight);
        table.updateContent();
    }

    const auto items = infoObject.getProperty (D::Items, {});
    juce::Array<juce::var> newRows;

    if (auto* list = items.getArray())
    {
        newRows = *list;
        rowsFromText = false;
    }
    else if (rowsFromText && items.toString() == parsedItemsText)
    {
        newRows = rows;
    }
    else
    {
        parsedItemsText = items.toString();
        rowsFromText = true;

        for (const auto& line : splitLines (items.toString()))
        {
            juce::Array<juce::var> cells;
            juce::StringArray parts;
            parts.addTokens (line, "|", "\"'");

            if (line.isNotEmpty())
                for (const auto& cell : parts)
                    cells.add (cell.trim());

            newRows.add (cells);
        }
    }

    rows = std::move (newRows);
    filteredRows.clearQuick();
    passed.clearQuick();

    table.getViewport()->setScrollBarsShown (true, false, false, false);

    // The filter, and the handler of the selection made again below, may rebuild this table or
    // take its page away: a rebuild started inside finishes the work, and the outer one stops.
    const juce::Component::SafePointer<Table> self (this);
    const auto pass = ++numRebuilds;
    const auto superseded = [&] { return self == nullptr || numRebuilds != pass; };

    if (const auto filterId = getFilterFunctionId(); filterId.isValid())
    {
        auto* s = rootDialog.getState();
        const bool bound = s != nullptr && s->hasEventCallback (filterId.toString());

        for (int i = 0; i < rows.size(); ++i)
        {
            juce::var result = true;

            if (bound)
            {
                const juce::var args[] = { i, rows.getReference (i) };
                s->callEventCallback (filterId.toString(), juce::var::NativeFunctionArgs (juce::var(), args, 2), &result);

                if (superseded())
                    return;
            }

            auto* later = KeptAnswer::of (result);
            passed.add (later != nullptr || (bool) result);

            // a later answer of an earlier pass finds other rows
            if (later != nullptr)
                later->whenAnswered ([self, pass, i] (const juce::var& answer) {
                    if (self == nullptr || self->numRebuilds != pass || ! juce::isPositiveAndBelow (i, self->passed.size()))
                        return;

                    self->passed.set (i, (bool) answer);
                    self->filterRows();
                    self->showRows();
                });
        }

        filterRows();
    }

    showRows();
}

void Table::filterRows()
{
    filteredRows.clearQuick();

    for (int i = 0; i < rows.size(); ++i)
        if (passed[i])
            filteredRows.add ({ i, rows.getReference (i) });
}

void Table::showRows()
{
    // The update drops a selection past the new end and reports it, which forgets the row.
    const auto rowToSelect = rememberedOriginalRow;
    table.updateContent();

    if (rowToSelect != -1)
    {
        int position = -1;

        if (getFilterFunctionId().isValid())
        {
            for (int i = 0; i < filteredRows.size(); ++i)
                if (filteredRows.getReference (i).first == rowToSelect)
                    position = i;
        }
        else if (juce::isPositiveAndBelow (rowToSelect, rows.size()))
        {
            position = rowToSelect;
        }

        if (position >= 0)
            table.selectRow (position);
        else
            table.deselectAllRows();
    }

    table.repaint();
    table.setWantsKeyboardFocus (true);
}

//==============================================================================
juce::Component* Table::refreshComponentForCell (int rowNumber, int columnId, bool, juce::Component* existing)
{
    if (existing != nullptr)
    {
        auto* cell = dynamic_cast<CellComponent*> (existing);

        if (cell == nullptr)
            return nullptr;

        cell->setContent (columnId - 1, rowNumber, getCellText (columnId, rowNumber));
        return cell;
    }

    auto* cell = new CellComponent (*this);
    cell->setContent (columnId - 1, rowNumber, getCellText (columnId, rowNumber));
    return cell;
}

void Table::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool)
{
    const auto mouse = table.getMouseXYRelative();
    const auto hoveredRow = table.getLocalBounds().contains (mouse) ? table.getRowContainingPosition (mouse.x, mouse.y) : -1;

    int state = getRowState (rowNumber);

    if (rowNumber == hoveredRow)
    {
        state |= PC::Hover;

        if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            state |= PC::Active;
    }

    if (auto sheet = rootDialog.css.getForSelector (this, simple_css::Selector (simple_css::ElementType::TableRow)))
    {
        simple_css::StylePainter painter (rootDialog, &table, rowNumber);
        painter.useFixedState = true;
        painter.fixedState = state;
        painter.drawBackground (g, sheet, simple_css::PseudoElementType::None, { 0.0f, 0.0f, (float) width, (float) height });
    }
}

void Table::cellClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    sendEvent (Click, rowNumber, columnId);
}

void Table::cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    sendEvent (DoubleClick, rowNumber, columnId);
}

void Table::backgroundClicked (const juce::MouseEvent&)
{
    table.deselectAllRows();
}

void Table::selectedRowsChanged (int lastRowSelected)
{
    sendEvent (Select, lastRowSelected, -1);
}

void Table::returnKeyPressed (int lastRowSelected)
{
    sendEvent (KeyDown, lastRowSelected, -1);
}

void Table::sendEvent (int eventType, int row, int column)
{
    const auto originalRow = getOriginalRow (row);

    // Selections remember their row in "Items", so a rebuild finds it again behind a new filter.
    rememberedOriginalRow = column == -1 ? originalRow : -1;

    if (! valueModes.contains (infoObject.getProperty (D::ValueMode, {}).toString()))
        return;

    juce::String name;

    switch (eventType)
    {
        case Click: name = "click"; break;
        case DoubleClick: name = "dblclick"; break;
        case Select: name = "select"; break;
        case KeyDown: name = "keydown"; break;
        default: break;
    }

    // The row in "Items", not the position on screen: the mark stays on it whatever the filter.
    // The value's log line may take the table away: its handler then hears nothing.
    if (eventType == DoubleClick || eventType == KeyDown || (bool) infoObject.getProperty (D::SelectOnClick, false))
    {
        // A selection is told from inside the list's own work, which goes on with the list: its
        // write waits until the list is through, ahead of the handler posted below.
        if (eventType == Select)
            juce::MessageManager::callAsync ([self = juce::Component::SafePointer<Table> (this), originalRow] {
                if (self != nullptr)
                    self->writeState (originalRow);
            });
        else if (! writeState (originalRow))
            return;
    }

    const auto code = infoObject.getProperty (D::Code, {}).toString();

    if (! code.startsWith ("{BIND::"))
        return;

    auto* s = rootDialog.getState();

    if (s == nullptr)
        return;

    auto event = new juce::DynamicObject();
    event->setProperty ("eventType", name);
    event->setProperty ("row", row);
    event->setProperty ("originalRow", originalRow);
    event->setProperty ("column", column);

    // The list tells of a selection from inside its own work (a click, a rebuild) and goes on
    // with itself afterwards: the handler, which may take the page away, hears of every event
    // once the list is through, in the order they came.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<Table> (this), name = bindName (code), elementId = id.toString(),
                                      eventObject = juce::var (event)] {
        if (self == nullptr)
            return;

        if (auto* st = self->rootDialog.getState())
        {
            const juce::var args[] = { elementId, eventObject };
            st->callEventCallback (name, juce::var::NativeFunctionArgs (st->getGlobalState(), args, 2));
        }
    });
}
} // namespace norvo::multipage::factory
