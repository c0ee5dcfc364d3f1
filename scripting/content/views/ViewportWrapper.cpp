/*
 * Shows a script viewport as one of three widgets, picked once in the constructor: a table if the
 * component has a table model, a list if it asks for one, else a plain scrolling viewport.
 * scrollViewport refers to the inner viewport in each mode, so scrolling is handled in one place.
 * A click or the return key in the list writes the row to the script component, and updateValue
 * turns a script value back into a selection. Scroll positions travel both ways too: a flag, the
 * last visible lengths and a pending async update separate the user's moves from the script's and
 * from layout changes.
 */
#include "scripting/content/views/ViewportWrapper.h"

#include "ui/toolkit/ScreenLimits.h"

#include "base/SaturatingCast.h"
#include "scripting/content/TableModelKeys.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "norvoscript/ApiClass.h"
#include "ui/css/StyleSheetLookAndFeel.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptedViewport::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::ViewportWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
namespace
{
namespace K = ContentKeys;
namespace TK = TableModelKeys;

constexpr int placeholderSize = 4000;
constexpr int listRowHeight = 30;

/** Sits in a list row so that the row repaints as the mouse comes and goes. */
class RowRepainter : public juce::Component
{
public:
    // Clicks pass through to the row beneath, which reports them to the list model.
    explicit RowRepainter (juce::ListBox& l) : list (l) { setInterceptsMouseClicks (false, false); }

    void mouseEnter (const juce::MouseEvent&) override { list.repaintRow (row); }
    void mouseExit (const juce::MouseEvent&) override { list.repaintRow (row); }

    juce::ListBox& list;
    // Set by refreshComponentForRow each time the list assigns this component to a row; -1 until
    // then.
    int row = -1;
};
} // namespace

//==============================================================================
void ViewportWrapper::DummyComponent::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x33), 0.0f, 0.0f, juce::Colours::black.withAlpha ((juce::uint8) 0x33),
                                             (float) getWidth(), (float) getHeight(), false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
int ViewportWrapper::ColumnListBoxModel::getNumRows()
{
    // The list receives the model before the wrapper holds the list, so getListBox() can still be
    // null here; the row height then counts as 1.
    auto* list = parent.getListBox();
    return ScriptTableListModel::rowsThatFit (items.size(), list != nullptr ? list->getRowHeight() : 1);
}

void ViewportWrapper::ColumnListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // JUCE also paints the empty space below the last item as rows, so numbers past the end have
    // to be turned away.
    if (row < 0 || row >= items.size())
        return;

    const auto text = items[row];
    auto* list = parent.getListBox();

    // Sheet drawing needs a styled root above the list, a style sheet look on the list itself, a
    // component for the row and a rule for table rows. If one of them is missing, the plain
    // drawing further down is used.
    if (auto* root = list != nullptr ? simple_css::StyleSheetLookAndFeel::findStyledRoot (*list) : nullptr;
        root != nullptr && dynamic_cast<simple_css::StyleSheetLookAndFeel*> (&list->getLookAndFeel()) != nullptr)
    {
        if (auto* rowComponent = list->getComponentForRowNumber (row))
        {
            if (auto sheet = root->css.getForSelector (rowComponent, simple_css::Selector (simple_css::ElementType::TableRow)))
            {
                // The flags add up: a selected row under the mouse in a focused list gets 256 + 8
                // + 32 = 296. Focus counts only for the hovered row, and focus on a child of the
                // list counts as well.
                int state = 0;

                if (rowIsSelected)
                    state |= 256;

                if (row == hoverRow)
                {
                    // Hover and focus as the components' own pseudo states count them.
                    state |= 8;

                    if (list->hasKeyboardFocus (true))
                        state |= 32;
                }

                root->stateWatcher.checkChanges (rowComponent, -1, sheet, state);
                simple_css::StylePainter painter (*root, rowComponent);
                const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height);
                painter.drawBackground (g, sheet, simple_css::PseudoElementType::None, area);
                painter.drawText (g, text, sheet, simple_css::PseudoElementType::None, state, area, true);
                return;
            }
        }
    }

    // One pixel stays free above and below, so a row 30 high is filled from 1 to 29 and
    // neighbouring rows do not touch.
    const auto area = juce::Rectangle<float> (0.0f, 1.0f, (float) width, (float) height - 2.0f);
    g.setColour (rowIsSelected ? itemColour : bgColour);
    g.fillRect (area);

    if (rowIsSelected)
    {
        g.setColour (itemColour2);
        g.drawRect (area, 1.0f);
    }

    g.setColour (textColour);
    g.setFont (font);
    // Ten pixels stay free on each side: in a row 200 wide the text runs from 10 to 190, and
    // longer text ends in an ellipsis.
    g.drawText (text, juce::Rectangle<int> (10, 0, width - 20, height), justification, true);
}

// JUCE passes ownership in both directions: the returned component belongs to the list, and an
// existing one that is not returned must be deleted here. A RowRepainter is reused and only gets
// its new row number.
juce::Component* ViewportWrapper::ColumnListBoxModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    auto* repainter = dynamic_cast<RowRepainter*> (existing);

    if (repainter == nullptr)
    {
        delete existing;

        if (auto* list = parent.getListBox())
            repainter = new RowRepainter (*list);
        else
            return nullptr;
    }

    repainter->row = row;
    return repainter;
}

void ViewportWrapper::ColumnListBoxModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A click takes the same path as the return key, so both set the value alike.
    returnKeyPressed (row);
}

void ViewportWrapper::ColumnListBoxModel::returnKeyPressed (int row)
{
    if (auto* sc = parent.getScriptComponent())
    {
        // The value is set before changed(), so whatever that call triggers already finds the new
        // row.
        sc->setValue (row);
        sc->changed();
    }
}

void ViewportWrapper::ColumnListBoxModel::repaintRows()
{
    if (auto* list = parent.getListBox())
    {
        list->repaintRow (previousHoverRow);
        list->repaintRow (hoverRow);
    }
}

void ViewportWrapper::ColumnListBoxModel::mouseMove (const juce::MouseEvent& e)
{
    auto* list = parent.getListBox();

    if (list == nullptr)
        return;

    repaintRows();
    previousHoverRow = hoverRow;

    // Moves over a scroll bar arrive here as well, because the listener is registered for the
    // list's children; there no row counts as hovered.
    if (dynamic_cast<juce::ScrollBar*> (e.eventComponent) != nullptr)
        hoverRow = -1;
    else
    {
        // The event is relative to the child it happened on, so it is converted to the list's
        // coordinates before the row is looked up.
        const auto pos = e.getEventRelativeTo (list).getPosition();
        hoverRow = list->getRowContainingPosition (pos.x, pos.y);
    }
}

void ViewportWrapper::ColumnListBoxModel::mouseExit (const juce::MouseEvent&)
{
    repaintRows();
    previousHoverRow = hoverRow;
    hoverRow = -1;
}

void ViewportWrapper::ColumnListBoxModel::mouseDown (const juce::MouseEvent&)
{
    if (auto* list = parent.getListBox())
        list->repaintRow (hoverRow);
}

//==============================================================================
ViewportWrapper::ViewportWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto* vp = getViewport();
    // A table model takes precedence: useList is only read when there is none.
    tableModel = vp != nullptr ? vp->getTableModel() : nullptr;

    // The broadcasters know this wrapper as its base type. The destructor removes it through the
    // same kind of reference.
    auto& self = static_cast<ScriptCreatedComponentWrapper&> (*this);

    if (tableModel != nullptr)
    {
        mode = Mode::Table;

        // The callback captures nothing and looks the widget up on each call, so a refresh that
        // comes before the table is built does nothing.
        tableModel->tableRefreshBroadcaster.addListener (
            self,
            [] (ScriptCreatedComponentWrapper& w, int) {
                if (auto* t = dynamic_cast<juce::TableListBox*> (w.getComponent()))
                {
                    t->updateContent();
                    t->repaint();
                }
            },
            false);

        tableModel->columnRepaintBroadcaster.addListener (
            self,
            [] (ScriptCreatedComponentWrapper& w, int columnId) {
                if (auto* vw = dynamic_cast<ViewportWrapper*> (&w))
                    vw->repaintColumn (columnId);
            },
            false);
    }
    else if (vp != nullptr && (bool) vp->getScriptObjectProperty (K::useList))
        mode = Mode::List;

    if (mode == Mode::List)
    {
        // The list holds only a plain pointer to this model, so the model is created first and, in
        // the destructor, released after the list.
        listModel = std::make_unique<ColumnListBoxModel> (*this);
        auto list = std::make_unique<juce::ListBox> ("", listModel.get());
        list->setMultipleSelectionEnabled (false);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x26FFFFFF));
        list->setRowHeight (listRowHeight);
        list->setWantsKeyboardFocus (true);
        list->getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
        // Taken before the move below, which empties the local pointer.
        scrollViewport = list->getViewport();
        component = std::move (list);
    }
    else if (mode == Mode::Plain)
    {
        auto viewport = std::make_unique<juce::Viewport> ("");

        if (vp != nullptr)
            viewport->setName (vp->getName().toString());

        // The second argument of setViewedComponent hands the placeholder to the viewport, which
        // deletes it. Its fixed size gives the bars a range to scroll through.
        auto* placeholder = new DummyComponent();
        placeholder->setSize (placeholderSize, placeholderSize);
        viewport->setViewedComponent (placeholder, true);

        // The look is created only when there is a global scripted one. The viewport does not own
        // it, so this wrapper keeps it until after the widget is gone.
        if (auto* global = getScriptedGlobalLookAndFeel(); global != nullptr && vp != nullptr && getMainController() != nullptr)
        {
            viewportLookAndFeel = std::make_unique<ScriptingObjects::Laf> (getMainController());
            viewport->setLookAndFeel (viewportLookAndFeel.get());
        }

        scrollViewport = viewport.get();
        component = std::move (viewport);
    }
    else
        buildTable();

    if (auto* sv = scrollViewport.getComponent())
    {
        sv->getVerticalScrollBar().addListener (this);
        sv->getHorizontalScrollBar().addListener (this);
    }

    // Positions set by the script go through scrollTo, which marks them so that scrollBarMoved
    // does not send them back.
    if (vp != nullptr)
        vp->positionBroadcaster.addListener (self, [] (ScriptCreatedComponentWrapper& w, double x, double y) {
            if (auto* vw = dynamic_cast<ViewportWrapper*> (&w))
                vw->scrollTo (x, y);
        });

    // Runs once the widget exists, since the update methods act on it. The value follows after the
    // properties because a row can only be selected once the items that create it are in the list.
    initAllProperties();

    if (vp != nullptr)
        updateValue (vp->getValue());

    if (mode == Mode::Table)
    {
        // Only a look that has the table drawing methods replaces the one the model uses.
        if (auto* drawing = dynamic_cast<ScriptTableListModel::LookAndFeelMethods*> (getOwnedLookAndFeel()))
            tableModel->setCurrentLookAndFeel (drawing);
    }
    else if (mode == Mode::List)
    {
        // Passing true includes the list's children, so moves over rows and scroll bars reach the
        // model and the hovered row can be followed.
        getListBox()->addMouseListener (listModel.get(), true);
    }
}

ViewportWrapper::~ViewportWrapper()
{
    // Comes first, so that no delayed handleAsyncUpdate scrolls a widget that is being taken down.
    cancelPendingUpdate();

    // The base holds the viewport and this wrapper its table model, so both are whole here.
    auto& self = static_cast<ScriptCreatedComponentWrapper&> (*this);

    if (tableModel != nullptr)
    {
        tableModel->tableRefreshBroadcaster.removeListener (self);
        tableModel->columnRepaintBroadcaster.removeListener (self);
    }

    if (auto* vp = getViewport())
        vp->positionBroadcaster.removeListener (self);

    if (auto* sv = scrollViewport.getComponent())
    {
        sv->getVerticalScrollBar().removeListener (this);
        sv->getHorizontalScrollBar().removeListener (this);
    }

    // The widget goes before the list model and the look it uses.
    releaseWidgetLookAndFeel();
    component.reset();
    listModel.reset();
    viewportLookAndFeel.reset();
}

ScriptingApi::Content::ScriptedViewport* ViewportWrapper::getViewport() const
{
    return dynamic_cast<ScriptingApi::Content::ScriptedViewport*> (getScriptComponent());
}

// Builds the table from the model's metadata. The table starts without a model and gets it only
// after the columns, header and row height are set, because setModel makes it read its content at
// once.
void ViewportWrapper::buildTable()
{
    auto table = std::make_unique<juce::TableListBox> ("", nullptr);
    table->setLookAndFeel (&tableModel->getDefaultLookAndFeel());
    tableModel->addRepainter (*table);

    const auto metadata = tableModel->getTableMetadata();
    const bool sortable = (bool) metadata.getProperty (TK::Sortable, false);
    const auto columns = tableModel->getColumnMetadata();
    auto& header = table->getHeader();
    // The header adds the widths up in an int: a column past what a layout holds gets the least.
    juce::int64 total = 0;

    // Metadata column i gets the header id i + 1, since JUCE does not accept 0 as a column id.
    for (int i = 0; i < columns.size(); ++i)
    {
        const auto column = columns[i];
        auto size = ScriptTableListModel::getColumnSize (column);
        // Room is what the layout still has, but at least 1. With 10 pixels left, a column of
        // width 200 and minimum 50 becomes 10 wide with minimum 10; with nothing left it becomes 1
        // wide. The 64-bit total cannot overflow while it is added up.
        const auto room = (int) juce::jlimit<juce::int64> (1, (juce::int64) maxScreenPixels, ScriptTableListModel::maxLaidOutPixels - total);

        if (size.width > room)
        {
            size.width = room;
            size.minWidth = juce::jmin (size.minWidth, room);
        }

        total += size.width;
        // A column without a label shows its ID, and one without either gets an empty header.
        const auto label = column.getProperty (TK::Label, column.getProperty (TK::ID, "")).toString();
        int flags = juce::TableHeaderComponent::visible;

        if (sortable)
            flags |= juce::TableHeaderComponent::sortable;

        // A maximum below the minimum would give the header an inverted range to clamp into.
        header.addColumn (label, i + 1, size.width, size.minWidth, size.maxWidth == -1 ? -1 : juce::jmax (size.maxWidth, size.minWidth), flags);
    }

    // Switches off the header's built-in menu, through which a user could hide columns.
    header.setPopupMenuActive (false);
    table->setHeaderHeight (tableModel->getHeaderHeight());
    table->setRowHeight (tableModel->getRowHeight());
    table->setMultipleSelectionEnabled ((bool) metadata.getProperty (TK::MultiSelection, false));

    // If the key is absent or false, the viewport keeps JUCE's own drag setting.
    if ((bool) metadata.getProperty (TK::ScrollOnDrag, false))
        table->getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);

    table->setModel (tableModel.get());
    scrollViewport = table->getViewport();
    component = std::move (table);
}

//==============================================================================
void ViewportWrapper::updateComponent()
{
    // Applies all properties for the current mode, while the overload below handles a single one.
    auto* sc = getScriptComponent();

    if (sc == nullptr)
        return;

    switch (mode)
    {
        case Mode::Plain:
            setScrollBarThickness (saturatingInt (sc->getScriptObjectProperty (K::scrollBarThickness)));

            if (auto* sv = scrollViewport.getComponent())
            {
                sv->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, getColourProperty (K::itemColour));
                sv->getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, getColourProperty (K::itemColour));
            }
            break;
        case Mode::List:
            // The font comes first because it sets the row height, which getNumRows passes on when
            // updateItems refreshes the list.
            updateFont();
            updateColours();
            updateItems();
            break;
        case Mode::Table:
            setScrollBarThickness (saturatingInt (sc->getScriptObjectProperty (K::scrollBarThickness)));
            updateColours();
            updateFont();

            if (auto* t = getTable())
                t->updateContent();
            break;
    }
}

void ViewportWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* sc = getScriptComponent();

    if (sc == nullptr)
        return;

    const auto id = sc->getIdFor (propertyIndex);

    // A plain viewport reacts only to its thumb colour and bar thickness; the other properties
    // belong to rows it does not have.
    if (mode == Mode::Plain)
    {
        if (id == K::itemColour)
            if (auto* sv = scrollViewport.getComponent())
            {
                sv->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, getColourProperty (K::itemColour));
                sv->getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, getColourProperty (K::itemColour));
            }

        if (id == K::scrollBarThickness)
            setScrollBarThickness (saturatingInt (newValue));

        return;
    }

    // TableListBox derives from ListBox, so the branches from here on serve the list and the table
    // alike.
    if (id == K::tooltip)
        getListBox()->setTooltip (newValue.toString());
    else if (id == K::bgColour || id == K::itemColour || id == K::itemColour2 || id == K::textColour)
        updateColours();
    else if (id == K::scrollBarThickness)
        setScrollBarThickness (saturatingInt (newValue));
    else if (id == K::items)
        updateItems();
    else if (id == K::fontName || id == K::fontSize || id == K::fontStyle || id == K::alignment)
        updateFont();
}

// An array, void or undefined value leaves the selection as it is, and a plain viewport has no
// list to select in. Otherwise the row replaces the current selection and is scrolled into view.
void ViewportWrapper::updateValue (const juce::var& newValue)
{
    auto* list = getListBox();

    if (list == nullptr || newValue.isArray() || newValue.isVoid() || newValue.isUndefined())
        return;

    list->selectRow (ScriptTableListModel::toInt (newValue, -1), false, true);
}

// Keeps the thickness between 1 and maxScreenPixels, so a script value of 0 or below still gives a
// bar one pixel wide.
void ViewportWrapper::setScrollBarThickness (int thickness)
{
    // The viewport adds it to its own size.
    if (auto* sv = scrollViewport.getComponent())
        sv->setScrollBarThickness (juce::jlimit (1, (int) maxScreenPixels, thickness));
}

void ViewportWrapper::updateFont()
{
    auto* sc = getScriptComponent();
    auto* list = getListBox();

    if (sc == nullptr || list == nullptr)
        return;

    const auto font = getFontFor (getMainController(), sc->getScriptObjectProperty (K::fontName).toString(),
                                  sc->getScriptObjectProperty (K::fontStyle).toString(), screenLength ((double) sc->getScriptObjectProperty (K::fontSize)));
    const auto justification = juce::Justification (getJustification (sc->getScriptObjectProperty (K::alignment).toString()));

    if (tableModel != nullptr)
    {
        // The drawing data is fetched, changed and stored as a whole, so the colours set by
        // updateColours survive; that method keeps the font in the same way.
        auto d = tableModel->getLookAndFeelData();
        d.font = font;
        d.justification = justification;
        tableModel->setLookAndFeelData (d);
        list->repaint();
        return;
    }

    if (listModel != nullptr)
    {
        listModel->font = font;
        listModel->justification = justification;
        // Replaces the constructor's fixed row height: a font height of 16.8 is cut to 16 and
        // gives rows of 31. The list must then update its content, since a different number of
        // rows fits.
        list->setRowHeight (juce::jmax (1, (int) font.getHeight() + 15));
        list->updateContent();
        list->repaint();
    }
}

void ViewportWrapper::updateColours()
{
    auto* sc = getScriptComponent();
    auto* list = getListBox();

    if (sc == nullptr || list == nullptr)
        return;

    const auto item = getColourProperty (K::itemColour), item2 = getColourProperty (K::itemColour2), bg = getColourProperty (K::bgColour),
               text = getColourProperty (K::textColour);

    // Only one of the two models exists, depending on the mode: the list model's fields are set
    // directly, while the table model gets a changed copy of its drawing data.
    if (listModel != nullptr)
    {
        listModel->itemColour = item;
        listModel->itemColour2 = item2;
        listModel->bgColour = bg;
        listModel->textColour = text;
    }
    else if (tableModel != nullptr)
    {
        auto d = tableModel->getLookAndFeelData();
        d.textColour = text;
        d.bgColour = bg;
        d.itemColour1 = item;
        d.itemColour2 = item2;
        tableModel->setLookAndFeelData (d);
    }

    // Scroll bars, background and outline belong to the list widget itself, so both modes share
    // these lines.
    list->getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, item);
    list->getViewport()->getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, item);
    list->setColour (juce::ListBox::backgroundColourId, bg);
    list->setColour (juce::ListBox::outlineColourId, item2);
    list->repaint();
}

void ViewportWrapper::updateItems()
{
    auto* list = getListBox();
    auto* vp = getViewport();

    if (list == nullptr)
        return;

    // The items property fills only the list; a table has its rows from its model and is just told
    // to read them again.
    if (listModel == nullptr || vp == nullptr)
    {
        list->updateContent();
        return;
    }

    const auto items = vp->getCurrentItems();

    // An unchanged set of items keeps the selection. This matters because updateComponent() comes
    // through here even when only other properties have changed.
    if (items == listModel->items)
    {
        list->updateContent();
        return;
    }

    // The selected row number would now point at a different item, so the selection is cleared
    // before the list reads the new rows.
    listModel->items = items;
    list->deselectAllRows();
    list->repaint();
    list->updateContent();
}

//==============================================================================
void ViewportWrapper::scrollBarMoved (juce::ScrollBar* bar, double)
{
    auto* vp = getViewport();
    auto* sv = scrollViewport.getComponent();

    if (vp == nullptr || sv == nullptr || bar == nullptr)
        return;

    // The viewport tells of the script's own scroll while it moves, and of its new layout until
    // the script's position is placed again: neither is written back.
    if (scrollingForScript || isUpdatePending())
        return;

    // The position is sent as an offset from the start of the range, with the total and visible
    // lengths. For content 4000 high with 500 visible and the bar at 1000, the values are 1000,
    // 4000 and 500.
    const bool vertical = bar == &sv->getVerticalScrollBar();
    const auto total = bar->getRangeLimit();
    const auto visible = bar->getCurrentRange();

    // A new size of the view moved the bar, not the user (a bar always tells of a new visible
    // length): the script's position stands, placed again once the viewport has laid itself out.
    if (visible.getLength() != visibleLengths[vertical ? 1 : 0])
    {
        // The stored lengths stay as they are until scrollTo runs, and the pending update holds
        // back further bar messages until then. Several layout changes in a row lead to a single
        // replacement.
        triggerAsyncUpdate();
        return;
    }

    vp->setPositionFromScrollBar (vertical, visible.getStart() - total.getStart(), total.getLength(), visible.getLength());
}

void ViewportWrapper::scrollTo (double x, double y)
{
    if (auto* sv = scrollViewport.getComponent())
    {
        {
            // The inner block ends the flag's life right after the scroll and restores its earlier
            // value, so the user's next move is reported again.
            const juce::ScopedValueSetter<bool> scripted (scrollingForScript, true);
            ScriptingApi::Content::ScriptedViewport::scrollToPosition (*sv, x, y);
        }

        // Both lengths are recorded after the scroll. A later bar message with the same length
        // then counts as the user's move, and one with another length as a layout change.
        visibleLengths[0] = sv->getHorizontalScrollBar().getCurrentRangeSize();
        visibleLengths[1] = sv->getVerticalScrollBar().getCurrentRangeSize();
    }
}

void ViewportWrapper::handleAsyncUpdate()
{
    if (auto* vp = getViewport())
    {
        // Uses the position the broadcaster holds now, not one from when the update was requested.
        // The update no longer counts as pending at this point, so only the flag inside scrollTo
        // keeps this scroll from being written back.
        const auto [x, y] = vp->positionBroadcaster.getLastValue();
        scrollTo (x, y);
    }
}

// Repaints one column over the table's full height, header included, instead of the whole table.
void ViewportWrapper::repaintColumn (int columnId)
{
    auto* t = getTable();

    if (t == nullptr)
        return;

    const auto& header = t->getHeader();
    const auto strip = header.getColumnPosition (header.getIndexOfColumnId (columnId, true));

    if (strip.isEmpty())
        return;

    // The header moves left as the table scrolls sideways, so its x can be negative. With the
    // header at -100, a column from 80 to 200 covers -20 to 100 and is cut to 0 to 100. A column
    // scrolled fully out of view ends with right not above left and is skipped.
    const int left = juce::jmax (0, header.getX() + strip.getX());
    const int right = juce::jmin (t->getWidth(), header.getX() + strip.getRight());

    if (right > left)
        t->repaint (left, 0, right - left, t->getHeight());
}
} // namespace norvo::ScriptCreatedComponentWrappers
