/*
 * Keeps the selection of script components and the undoable edits of their properties, and reports
 * both to editors. An edit becomes an undoable action that the undo manager runs: it writes the
 * property, then calls the edit listeners, and undo and redo take the same path. Selection changes
 * arrive through an async update, which calls the listeners first and the plain functions second.
 * Selection and undo manager are references obtained from the MainController, so teardown empties
 * them explicitly instead of relying on destruction.
 */
#include "scripting/content/ScriptComponentEditState.h"

#include "engine/core/controller/MainController.h"
#include "scripting/content/ScriptComponent.h"
#include "scripting/content/ScriptingApiContent.h"

namespace norvo
{
struct ScriptComponentEditState::PropertyChange : public juce::UndoableAction
{
    // The old value is read here, before perform() writes the new one. Setting 10 to 20 and then
    // to 30 gives two actions with old values 10 and 20, so two undos give 20, then 10.
    PropertyChange (ScriptComponentEditState& s, ScriptComponent& c, const juce::Identifier& property, const juce::var& newValue)
        : state (&s), component (&c), id (property), oldValue (c.getScriptObjectProperty (property)), value (newValue)
    {
    }

    bool perform() override { return apply (value); }
    bool undo() override { return apply (oldValue); }

    bool apply (const juce::var& v)
    {
        // Written before listeners are called, so one that reads the property back sees the new
        // value.
        component->setScriptObjectProperty (id, v, juce::sendNotificationSync);

        // An action can outlive the state in the undo history. The property is then still written
        // and only the notification is skipped.
        if (auto* s = state.get())
            s->sendPropertyChange (component.get(), id, v);

        // UndoManager clears its whole history when an undo step returns false.
        return true;
    }

    // The state and its history go on the message thread, where the steps run.
    juce::WeakReference<ScriptComponentEditState> state;

    // Counted: the script lets go of its components on its own thread, where a weak reference
    // read here would be cleared while the step runs.
    ScriptComponent::Ptr component;
    juce::Identifier id;
    juce::var oldValue, value;
};

ScriptComponentEditState::ScriptComponentEditState (MainController& mc)
    : selection (mc.getScriptComponentSelection()), undoManager (*mc.getScriptComponentEditUndoManager())
{
    selection.addListener (this);
}

ScriptComponentEditState::~ScriptComponentEditState()
{
    destroyScriptEditState (*this);
}

ScriptComponentEditState& ScriptComponentEditState::getOrCreate (MainController& mc)
{
    if (auto* existing = dynamic_cast<ScriptComponentEditState*> (InterfaceSlot::get (mc, Kind::scriptEditState)))
        return *existing;

    auto state = std::make_unique<ScriptComponentEditState> (mc);
    // Taken before the move, which leaves the unique_ptr empty.
    auto& s = *state;
    InterfaceSlot::set (mc, Kind::scriptEditState, std::move (state));
    return s;
}

void ScriptComponentEditState::addEditListener (EditListener* l)
{
    if (! tornDown && l != nullptr)
        editListeners.addIfNotAlreadyThere (l);
}

void ScriptComponentEditState::removeEditListener (EditListener* l)
{
    editListeners.removeAllInstancesOf (l);
}

void ScriptComponentEditState::addSelectionFunction (std::function<void()> f)
{
    const juce::ScopedLock sl (functionLock);

    if (! tornDown && f != nullptr)
        functions.add (new std::function<void()> (std::move (f)));
}

void ScriptComponentEditState::setSelection (ScriptComponent* sc)
{
    selection.clear();

    if (sc == nullptr)
        return;

    // Selected on the message thread, where a builder may delete the module meanwhile.
    const ScriptingApi::Content::ScriptComponent::HeldContent content (*sc);
    // Without content the processor is set to null, but the component is still selected.
    selection.setProcessor (content ? content->getProcessor() : nullptr);
    selection.add (sc);
}

void ScriptComponentEditState::addToSelection (ScriptComponent* sc)
{
    selection.add (sc);
}

void ScriptComponentEditState::clearSelection()
{
    selection.clear();
}

juce::Array<ScriptingApi::Content::ScriptComponent*> ScriptComponentEditState::getSelection() const
{
    juce::Array<ScriptComponent*> result;

    // Entries of other types are skipped, so the result can be shorter than the selection.
    for (auto* o : selection.getSelection())
        if (auto* sc = dynamic_cast<ScriptComponent*> (o))
            result.add (sc);

    return result;
}

void ScriptComponentEditState::setPropertyOfSelection (const juce::Identifier& id, const juce::var& newValue)
{
    // One transaction covers the loop: with three components selected, a single undo restores all
    // three.
    undoManager.beginNewTransaction ("Set " + id.toString());

    for (auto* sc : getSelection())
        undoManager.perform (new PropertyChange (*this, *sc, id, newValue));
}

void ScriptComponentEditState::setProperty (ScriptComponent& sc, const juce::Identifier& id, const juce::var& newValue)
{
    undoManager.beginNewTransaction ("Set " + id.toString());
    undoManager.perform (new PropertyChange (*this, sc, id, newValue));
}

bool ScriptComponentEditState::undo()
{
    return undoManager.undo();
}

bool ScriptComponentEditState::redo()
{
    return undoManager.redo();
}

void ScriptComponentEditState::sendPropertyChange (ScriptComponent* sc, const juce::Identifier& id, const juce::var& newValue)
{
    // Iterates over a copy, so listeners may add or remove themselves during the callback. One
    // added meanwhile is first called next time.
    for (auto& l : juce::Array<juce::WeakReference<EditListener>> (editListeners))
        if (auto* listener = l.get())
            listener->scriptComponentPropertyChanged (sc, id, newValue);
}

void ScriptComponentEditState::handleAsyncUpdate()
{
    if (tornDown)
        return;

    for (auto& l : juce::Array<juce::WeakReference<EditListener>> (editListeners))
        if (auto* listener = l.get())
            listener->scriptComponentSelectionChanged();

    // Held while the functions run. The lock is re-entrant, so a function can add another on this
    // thread, while other threads wait.
    const juce::ScopedLock sl (functionLock);

    // by index: a function may add another
    for (int i = 0; i < functions.size(); ++i)
        (*functions[i])();
}

// Also run by the destructor; a second call returns at once.
void destroyScriptEditState (ScriptComponentEditState& state)
{
    if (state.tornDown)
        return;

    state.tornDown = true;

    state.editListeners.clear();
    // Drops everything in the undo manager, including the component references held by its
    // actions.
    state.undoManager.clearUndoHistory();

    // clearing the history may have let an action's owner add a listener
    state.editListeners.clear();

    // the state hears nothing of its own release; the selection's other listeners are held weakly
    state.selection.removeListener (&state);
    state.selection.clear();

    state.cancelPendingUpdate();

    // Declared outside the locked block so the functions, and whatever they captured, are
    // destroyed after the lock is released.
    juce::OwnedArray<std::function<void()>> taken;

    {
        const juce::ScopedLock sl (state.functionLock);
        taken.swapWith (state.functions);
    }

    while (! taken.isEmpty())
        taken.removeLast();
}
} // namespace norvo
