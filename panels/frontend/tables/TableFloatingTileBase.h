#pragma once

#include "engine/modules/control/ValueToTextConverter.h"
#include "ui/css/StyleSheetLookAndFeel.h"
#include "panels/FloatingTileContent.h"
#include "ui/toolkit/lookandfeel/NvPropertyPanelLookAndFeel.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"
#include "ui/toolkit/widgets/NvSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace norvo
{
/** A panel whose rows are assignments of module parameters to a control source (a macro slot,
    a MIDI controller): the source, the parameter, whether inverted and the swept part of the
    parameter's range, which the user edits or deletes. A subclass serves the rows from its own
    model through the row operations. Inside a style-sheet root the rows, cells, widgets and
    column widths follow the root's sheets. Message thread. */
class TableFloatingTileBase : public FloatingTileContent,
                              public juce::Component,
                              public juce::TableListBoxModel
{
public:
    enum ColumnId
    {
        KeyColumn = 1,
        ParameterColumn,
        InvertedColumn,
        MinColumn,
        MaxColumn,
        // Only for tables whose connections can be handed to the control they drive.
        ReadOnlyColumn
    };

    using Range = juce::NormalisableRange<double>;

    /** A range slider of the Min or Max column. */
    class ValueSliderColumn : public juce::Component,
                              public juce::Slider::Listener
    {
    public:
        class RangeSlider : public juce::Slider,
                            public SliderWithShiftTextBox
        {
        public:
            RangeSlider();
            void mouseDown (const juce::MouseEvent& e) override;
            void mouseDoubleClick (const juce::MouseEvent& e) override;
        };

        explicit ValueSliderColumn (TableFloatingTileBase& owner);
        ~ValueSliderColumn() override;

        void resized() override;
        void sliderValueChanged (juce::Slider* s) override;

        RangeSlider slider;
        TableFloatingTileBase& parent;
        NvPropertyPanelLookAndFeel laf;
        int rowIndex = -1;
        int columnId = MinColumn;
    };

    /** The toggle of the Inverted column (and of the read-only column where there is one). */
    class InvertedButton : public juce::Component,
                           public juce::Button::Listener
    {
    public:
        InvertedButton (TableFloatingTileBase& owner, int columnId);
        ~InvertedButton() override;

        void resized() override;
        void buttonClicked (juce::Button* b) override;

        /** The text the button shows for a toggle state. */
        juce::String getTextFor (bool on) const;

        juce::TextButton button;
        TableFloatingTileBase& parent;
        int rowIndex = -1;
        const int columnId;
        NvPropertyPanelLookAndFeel laf;
    };

    explicit TableFloatingTileBase (FloatingTile* parent);
    ~TableFloatingTileBase() override;

    /** Builds the table's columns; the subclass calls it last, once it can name its key column. */
    void setUpTable();

    void fromDynamicObject (const juce::var& object) override;

    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void resized() override;
    void selectedRowsChanged (int) override {}
    void deleteKeyPressed (int lastRowSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;

    // The row operations every table serves from its model.
    virtual void disconnectRow (int row) = 0;
    virtual bool setRowRange (int row, const Range& newRange) = 0;
    virtual Range getRowRange (int row) const = 0;
    virtual bool hasRow (int row) const = 0;
    virtual bool isRowInverted (int row) const = 0;
    virtual Range getRowFullRange (int row) const = 0;
    virtual ValueToTextConverter getRowConverter (int row) const = 0;
    virtual void setRowInverted (int row, bool shouldBeInverted) = 0;
    virtual juce::String getKeyColumnTitle() const = 0;
    virtual juce::String getCellText (int row, int columnId) const = 0;

    // The read-only column, shown only by tables that answer true.
    virtual bool hasReadOnlyColumn() const { return false; }
    virtual bool isRowReadOnly (int) const { return false; }
    virtual void setRowReadOnly (int, bool) {}

    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void paint (juce::Graphics& g) override;

    // The table's mouse moves and clicks: rows styled with a hover or active state follow them.
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Stores a slider's new range start (Min) or end (Max) unless it would meet the other end;
        answers the value the slider is to show. */
    double applyRangeEdit (int row, int columnId, double newValue);

    /** The range a missing row reads: 0 to 1, no step, no skew. */
    static Range getDefaultRange();

    /** The converter a missing row reads: inactive, step 0.01. */
    static ValueToTextConverter getDefaultConverter();

    juce::TableListBox& getTable() noexcept { return table; }
    const juce::Font& getTableFont() const noexcept { return font; }
    juce::Colour getTextColour() const noexcept { return textColour; }
    juce::Colour getHighlightColour() const noexcept { return highlightColour; }
    int getNumRowsCounted() const noexcept { return numRows; }

    /** The look of the header: its column fill and title colours follow the panel's. */
    TableHeaderLookAndFeel& getHeaderLookAndFeel() noexcept { return *headerLaf; }

    /** Made by the first cell refresh below a style-sheet root; null before and elsewhere. */
    simple_css::StyleSheetLookAndFeel* getStyleSheetLookAndFeel() const noexcept { return styleSheetLaf.get(); }

protected:
    // The subclass writes the row count it answered last; the styled layout measures those rows.
    int numRows = 0;

private:
    simple_css::CSSRootComponent* getStyleRoot();
    simple_css::StyleSheet::Ptr getSheet (simple_css::CSSRootComponent* root, const simple_css::Selector& s);

    // The style-sheet steps; each answers whether it applied.
    void createStyleSheetLookAndFeel();
    void styleNewSlider (ValueSliderColumn& c);
    void styleNewButton (InvertedButton& b);
    bool paintStyledRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected);
    bool paintStyledCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected);
    void paintStyledBackground (juce::Graphics& g);
    void resizeStyled (simple_css::CSSRootComponent& root);
    void repaintStyledRows();

    // Width, minimum and maximum to w; stretching leaves the column alone.
    void fixColumnWidth (int columnId, int w);

    void updateCellSlider (ValueSliderColumn& c, int row, int columnId);
    void updateCellButton (InvertedButton& b, int row);

    // The looks go after the table and the widgets that use them.
    std::unique_ptr<TableHeaderLookAndFeel> headerLaf;
    std::unique_ptr<simple_css::StyleSheetLookAndFeel> styleSheetLaf;

    juce::Colour textColour { 0x00000000 };
    juce::Colour highlightColour { 0x00000000 };
    juce::TableListBox table;
    juce::Font font;
    std::map<int, int> fixedWidths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableFloatingTileBase)
};
} // namespace norvo
