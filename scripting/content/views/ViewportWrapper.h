#pragma once

#include "scripting/content/ScriptedViewport.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script viewport, in the mode fixed when it is built: a table over the viewport's
    table model, a list of its items ("useList"), or a plain viewport that scrolls the widget
    placed in it. The scroll position and "viewPositionX"/"viewPositionY" follow each other: a
    script's position scrolls the widget, a user's scroll is written back without a message.
    Message thread. */
class ViewportWrapper : public ScriptCreatedComponentWrapper,
                        public juce::ScrollBar::Listener,
                        private juce::AsyncUpdater
{
public:
    enum class Mode
    {
        List,
        Table,
        Plain
    };

    /** The list of list mode: one item text per row, its hover row repainted as the mouse moves. */
    class ColumnListBoxModel : public juce::ListBoxModel,
                               public juce::MouseListener
    {
    public:
        explicit ColumnListBoxModel (ViewportWrapper& p) : parent (p) {}

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int row) override;

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseMove (const juce::MouseEvent& e) override;

        int previousHoverRow = -1, hoverRow = -1;
        juce::Justification justification { juce::Justification::centredLeft };
        juce::Colour bgColour { 0x00000000 }, itemColour { 0x00000000 }, itemColour2 { 0x00000000 }, textColour { 0x00000000 };
        juce::Font font;
        juce::StringArray items;

    private:
        void repaintRows();

        ViewportWrapper& parent;
    };

    ViewportWrapper (ScriptContentComponent* view, int componentIndex);
    ~ViewportWrapper() override;

    void updateComponent() override;
    void updateComponent (int propertyIndex, const juce::var& newValue) override;

    /** A row number selects that row of a list or table; a table's [column, row] does nothing here. */
    void updateValue (const juce::var& newValue) override;

    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    Mode getMode() const noexcept { return mode; }
    juce::Viewport* getScrollViewport() const { return scrollViewport.getComponent(); }
    ColumnListBoxModel* getListModel() const noexcept { return listModel.get(); }

    /** The placeholder a plain viewport scrolls until a widget is placed in it. */
    class DummyComponent : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };

private:
    ScriptingApi::Content::ScriptedViewport* getViewport() const;
    juce::ListBox* getListBox() const { return dynamic_cast<juce::ListBox*> (getComponent()); }
    juce::TableListBox* getTable() const { return dynamic_cast<juce::TableListBox*> (getComponent()); }
    void buildTable();
    void updateFont();
    void updateColours();
    void updateItems();
    void setScrollBarThickness (int thickness);
    void scrollTo (double x, double y);
    void handleAsyncUpdate() override;
    void repaintColumn (int columnId);

    Mode mode = Mode::Plain;
    ScriptTableListModel::Ptr tableModel;
    juce::Component::SafePointer<juce::Viewport> scrollViewport;
    std::unique_ptr<ColumnListBoxModel> listModel;
    std::unique_ptr<juce::LookAndFeel> viewportLookAndFeel;
    bool scrollingForScript = false;
    // The visible length of each bar (horizontal, vertical) when the script's position was last
    // placed.
    double visibleLengths[2] = { -1.0, -1.0 };
};
} // namespace norvo::ScriptCreatedComponentWrappers
