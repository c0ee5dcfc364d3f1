#pragma once

#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "ui/toolkit/dataeditors/TableEditor.h"

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script table in a TableEditor: the table the component resolves, its colours,
    tooltip and snap positions, and the dragged point's value in the value popup, with a text a
    script function may give. Message thread. */
class TableWrapper : public ScriptCreatedComponentWrapper,
                     public TableEditor::EditListener
{
public:
    TableWrapper (ScriptContentComponent* view, int componentIndex);
    ~TableWrapper() override;

    void updateComponent() override {}
    void updateComponent (int propertyIndex, const juce::var& newValue) override;

    juce::Point<int> getValuePopupPosition (juce::Rectangle<int> widgetAreaInView) const override;
    juce::String getTextForValuePopup() override { return popupText; }

    void dragStarted (juce::Point<int> position, float x, float y) override;
    void dragEnded() override;
    void pointDragged (juce::Point<int> position, float x, float y) override;
    void curveChanged (juce::Point<int> position, float curveValue) override;

    /** The script's popup function's text for a point, run under the script lock when that is
        free; the editor's own "x | y" when the lock is busy, there is no function or it fails. */
    juce::String getPopupTextFor (float x, float y);

    TableEditor* getEditor() const { return dynamic_cast<TableEditor*> (getComponent()); }

private:
    ScriptingApi::Content::ScriptTable* getTable() const;

    juce::String popupText;
    juce::Point<int> popupPosition;
};
} // namespace norvo::ScriptCreatedComponentWrappers
