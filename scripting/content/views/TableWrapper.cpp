/*
 * Binds a script table to a TableEditor and feeds the wrapper's value popup while a point or curve
 * is edited. The constructor builds the editor on the table the component resolves, listens to its
 * edits and then applies the script properties; later changes come in one by one through
 * updateComponent. The edit callbacks store a position and a text, which the popup reads back
 * through getValuePopupPosition and getTextForValuePopup. A script function may supply that text,
 * but only when the script lock is free.
 */
#include "scripting/content/views/TableWrapper.h"

#include "engine/core/controller/MainController.h"
#include "scripting/api/JavascriptProcessor.h"
#include "norvoscript/ApiClass.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptTable::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::TableWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
namespace
{
namespace K = ContentKeys;

// How far above a dragged point its value shows.
constexpr int popupLift = 20;
constexpr int popupHideDelayMs = 200;
} // namespace

TableWrapper::TableWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto* table = getTable();
    auto* mc = getMainController();

    // The shown table as the script last chose it, not a walk of the links it writes meanwhile.
    const auto shown = table != nullptr ? table->holdShownData() : nullptr;
    // A missing component, or shown data that is no Table, reaches the editor as a null table,
    // since the cast passes null through.
    auto editor = std::make_unique<TableEditor> (nullptr, dynamic_cast<Table*> (shown.get()));
    editor->useControlHistoryOf (mc);

    if (table != nullptr)
        editor->setName (table->getName().toString());

    // The wrapper's value popup shows the dragged value instead.
    editor->setShowValueLabel (false);

    if (table != nullptr)
        table->addSourceListener (&getInlet());

    editor->addEditListener (this);
    // The local pointer is empty after this move, so the editor is reached through getEditor()
    // from here on. Properties are applied afterwards because updateComponent returns early while
    // there is no editor.
    component = std::move (editor);
    initAllProperties();

    if (auto* laf = findEditorLookAndFeel<TableEditor::LookAndFeelMethods>())
        getEditor()->setEditorLookAndFeel (laf, false);
}

TableWrapper::~TableWrapper()
{
    if (auto* table = getTable())
        table->removeSourceListener (&getInlet());

    if (auto* editor = getEditor())
        editor->removeEditListener (this);
}

ScriptingApi::Content::ScriptTable* TableWrapper::getTable() const
{
    return dynamic_cast<ScriptingApi::Content::ScriptTable*> (getScriptComponent());
}

// Applies one changed property. The branches that alter the editor's look, tooltip or data end in
// the repaint at the bottom; the snap positions and properties not handled here return before it.
void TableWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* editor = getEditor();
    auto* table = getTable();

    if (editor == nullptr || table == nullptr)
        return;

    const auto id = table->getIdFor (propertyIndex);
    const auto colour = juce::Colour (getColourValueFromVar (newValue));

    if (id == K::processorId || id == K::tableIndex)
        updateComplexDataConnection();
    else if (id == K::tooltip)
        editor->setTooltip (newValue.toString());
    else if (id == K::bgColour)
        editor->setColour (TableEditor::bgColour, colour);
    else if (id == K::itemColour)
        editor->setColour (TableEditor::fillColour, colour);
    else if (id == K::itemColour2)
        editor->setColour (TableEditor::lineColour, colour);
    else if (id == K::parameterId)
    {
        // The new value is not read: the positions come from the component, and if they are no
        // array the editor keeps those it has.
        if (const auto* snaps = table->getSnapValues().getArray())
        {
            juce::Array<float> positions;

            for (const auto& v : *snaps)
                positions.add ((float) v);

            editor->setSnapValues (positions);
        }

        return;
    }
    else if (id == K::customColours)
        editor->setUseFlatDesign ((bool) newValue);
    else
        return;

    editor->repaint();
}

juce::Point<int> TableWrapper::getValuePopupPosition (juce::Rectangle<int> widgetAreaInView) const
{
    // The stored position is relative to the editor. With the widget at (100, 50) and a drag at
    // (30, 40), lifted to (30, 20), the popup goes to (130, 70).
    return widgetAreaInView.getPosition() + popupPosition;
}

juce::String TableWrapper::getPopupTextFor (float x, float y)
{
    auto* table = getTable();
    auto* editor = getEditor();
    const auto fallback = editor != nullptr ? editor->getPointText (x, y) : juce::String();

    if (table == nullptr)
        return fallback;

    // Held through the call: a builder may delete the module, and its engine, meanwhile.
    const ScriptingApi::Content::ScriptComponent::HeldContent c (*table);
    auto* module = c ? dynamic_cast<JavascriptProcessor*> (c->getProcessor()) : nullptr;
    auto* engine = module != nullptr ? module->getScriptEngine() : nullptr;

    if (engine == nullptr)
        return fallback;

    juce::String text = fallback;

    // The message thread never waits for the script: a busy lock shows the editor's own text.
    // The function is read under the lock too, as the script sets it under it.
    callWithScriptLockIfFree (c->getMainController(), [&] {
        const auto function = table->getPopupFunction();

        if (! function.isObject())
            return;

        // The component is the function's "this" and the point's x and y are its two arguments. A
        // failed call leaves the fallback text in place.
        const juce::var self (table);
        juce::var args[2] = { x, y };
        auto result = juce::Result::ok();
        const auto r = engine->callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs (self, args, 2), &result);

        if (result.wasOk())
            text = r.toString();
    });

    return text;
}

void TableWrapper::dragStarted (juce::Point<int> position, float x, float y)
{
    // Position and text come before showValuePopup, because the new popup asks for both while it
    // is being set up.
    popupPosition = position.translated (0, -popupLift);
    popupText = getPopupTextFor (x, y);
    showValuePopup();
}

void TableWrapper::pointDragged (juce::Point<int> position, float x, float y)
{
    // Each drag step builds a fresh popup, so the new text shows at once instead of at the next
    // timer tick; the popup is then moved to the new point.
    popupText = getPopupTextFor (x, y);
    showValuePopup();
    popupPosition = position.translated (0, -popupLift);
    updatePopupPosition();
}

void TableWrapper::dragEnded()
{
    getValuePopupHandler().startTimer (popupHideDelayMs);
}

void TableWrapper::curveChanged (juce::Point<int> position, float curveValue)
{
    // The position is used as given, without the lift. A curve value of 0.456 reads "46%". Each
    // further change restarts the hide delay, so the popup stays while changes follow within 200
    // ms.
    popupPosition = position;
    popupText = juce::String (juce::roundToInt (curveValue * 100.0f)) + "%";
    showValuePopup();
    getValuePopupHandler().startTimer (popupHideDelayMs);
}
} // namespace norvo::ScriptCreatedComponentWrappers
