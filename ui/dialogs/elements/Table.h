#pragma once

#include "ui/dialogs/core/PageBase.h"

namespace norvo::multipage::factory
{
/** A read-only table with a header: columns from "Columns" (one per line, "name:..;width:.."),
    rows from "Items" (an array of rows, or lines of cells split at "|"), shown through the
    bound "FilterFunction" when there is one. Selecting (with "SelectOnClick"), a double click
    or Return stores the row's position in "Items" under the "ID", which draws that row as
    :checked, and reports the event to the bound function "Code" names. Message thread. */
class Table : public Dialog::PageBase, public juce::TableListBoxModel
{
public:
    /** One visible cell: its text drawn from its own "td" sheet; it takes the mouse. */
    class CellComponent : public juce::Component
    {
    public:
        explicit CellComponent (Table& owner);

        void setContent (int columnIndex, int row, const juce::String& text);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;

        int columnIndex = 0;
        int row = 0;
        Table& owner;
        juce::String text;
    };

    /** Repaints what the mouse leaves and enters, so that hover states follow it. */
    class TableRepainter : public juce::MouseListener
    {
    public:
        explicit TableRepainter (juce::TableListBox& t) : table (t) {}

        void mouseMove (const juce::MouseEvent& e) override;

        juce::WeakReference<juce::Component> lastComponent;
        juce::TableListBox& table;
    };

    enum EventType
    {
        Click = 0,
        DoubleClick = 2,
        Select = 3,
        KeyDown = 4
    };

    Table (Dialog& dialog, int width, const juce::var& infoObject);
    ~Table() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void postInit() override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }

    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected, juce::Component* existing) override;
    int getNumRows() override;
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    /** The function name of "FilterFunction" ("{BIND::name}"); empty without one. */
    juce::Identifier getFilterFunctionId() const;

    /** Stores the row (with a double click, Return or "SelectOnClick") and calls the bound
        function with the event. */
    void sendEvent (int eventType, int row, int column);

    juce::String getCellText (int columnId, int row) const;

    /** The row's position in "Items"; -1 past the rows shown. */
    int getOriginalRow (int row) const;

    /** The pseudo-class bits a shown row adds: :focus when selected, :checked when its row in
        "Items" is the stored one. */
    int getRowState (int row) const;

    /** The column sizes a "Columns" line gives, against the table's width. */
    struct ColumnInfo
    {
        juce::String name;
        int width = 100, minWidth = 30, maxWidth = -1;
    };

    static ColumnInfo parseColumn (const juce::String& line, int tableWidth);

    juce::Array<juce::var> rows;
    juce::Array<std::pair<int, juce::var>> filteredRows;
    int rememberedOriginalRow = -1;
    juce::TableListBox table;
    TableRepainter repainter { table };

private:
    // The filtered rows from the filter's answer for each row, and the table shown with them.
    void filterRows();
    void showRows();

    // Whether each row passed the filter: a row whose call was kept passes until the answer
    // comes, which the row takes then.
    juce::Array<bool> passed;

    // The "Items" text the rows were last read from: an unchanged text is not read again.
    juce::String parsedItemsText;
    bool rowsFromText = false;
    int numRebuilds = 0;
};
} // namespace norvo::multipage::factory
