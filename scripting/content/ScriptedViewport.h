#pragma once

#include "scripting/content/ScriptComponent.h"
#include "scripting/content/ScriptTableListModel.h"

namespace norvo
{
namespace ScriptingApi
{
/** A scrollable area. Its views show a plain scroll area, the lines of "items" as a list
    ("useList"), or, once the script called setTableMode in onInit, a table fed with the
    script's columns and rows; the mode is fixed when a view is built.

    The scroll position is "viewPositionX" and "viewPositionY" (0 left or top, 1 right or
    bottom). A script's change reaches the views on the message thread through the position
    broadcaster; a user's scroll is written back without a message, so nothing travels back.
    The table model is set on the scripting thread in onInit and read by the views on the
    message thread under a spin lock. */
class Content::ScriptedViewport : public Content::ScriptComponent
{
public:
    enum class ViewMode
    {
        Plain,
        List,
        Table
    };

    ScriptedViewport (Content& owner, const juce::Identifier& name, int x, int y);
    ~ScriptedViewport() override;

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptedViewport; }
    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;

    /** The lines of "items" that hold more than white space, as options. */
    ValueToTextConverter getValueToTextConverter() const override;
    void resetValueToDefault() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;
    void deactivateDefaultProperties() override;
    juce::Array<LinkProperty> getLinkProperties() const override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;
    void resetCallbacks() override;

    /** In table mode a [column, row] value selects that cell as an undoable step when
        "useUndoManager" is set; every value is then stored as any component's. */
    void setValue (const juce::var& newValue) override;

    /** The mode a view built now shows. */
    ViewMode getViewMode() const;

    /** The lines of "items", empty lines included: the list's rows. */
    juce::StringArray getCurrentItems() const;

    /** Null before setTableMode. */
    ScriptTableListModel::Ptr getTableModel() const;

    /** Message thread: scrolls the viewport to the normalised position of its content. */
    static void scrollToPosition (juce::Viewport& viewport, double x, double y);

    /** Message thread: a user moved a scroll bar (vertical or horizontal) to the start of its
        range. When there is something to scroll, the position is stored without a message. */
    void setPositionFromScrollBar (bool isVertical, double rangeStart, double totalLength, double visibleLength);

    /** (x, y) of the scroll position for the views. */
    LambdaBroadcaster<double, double> positionBroadcaster;

private:
    struct TableMethods;

    void setTableMode (const juce::var& metadata);

    mutable juce::SpinLock itemLock;
    juce::StringArray currentItems;

    mutable juce::SpinLock modelLock;
    ScriptTableListModel::Ptr tableModel;
};
} // namespace ScriptingApi

/** A table cell chosen through a viewport's value, as an undoable step: doing it sends the
    table's SetValue event for the new cell, undoing it Undo for the cell before (nothing when
    there was none). Columns count from 0 here; -1, -1 means no cell. Nothing happens once the
    viewport or its table is gone. */
class UndoableTableSelection : public juce::UndoableAction
{
public:
    UndoableTableSelection (ScriptingApi::Content::ScriptedViewport& viewport, int oldColumn, int oldRow, int newColumn, int newRow);

    bool perform() override;
    bool undo() override;

private:
    ScriptTableListModel::Ptr getModel() const;

    const int oldColumn, oldRow, newColumn, newRow;

    // Counted: the script may let go of the viewport on its own thread while the step runs here.
    ScriptingApi::Content::ScriptComponent::Ptr viewport;
};
} // namespace norvo
