#pragma once

#include "engine/core/controller/InterfaceSlot.h"
#include "engine/core/controller/ScriptComponentSelection.h"
#include "scripting/content/ScriptComponent.h"

#include <functional>

namespace norvo
{
class MainController;

/** What an instance keeps while its interface components are edited: the selection and the
    undo history, which stand in the controller, and those who follow them. One per controller,
    made on first use and torn down with the controller before its selection and undo manager
    go. Message thread. */
class ScriptComponentEditState : public InterfaceSlot,
                                 private ScriptComponentSelection::Listener,
                                 private juce::AsyncUpdater
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    /** Told once after a burst of selection changes, and at once after each property edit, undo
        and redo included. Held weakly. */
    class EditListener
    {
    public:
        virtual ~EditListener() = default;
        virtual void scriptComponentSelectionChanged() = 0;
        virtual void scriptComponentPropertyChanged (ScriptComponent* sc, const juce::Identifier& id, const juce::var& newValue) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (EditListener)
    };

    explicit ScriptComponentEditState (MainController& mc);
    ~ScriptComponentEditState() override;

    /** The controller's edit state, made on first use. */
    static ScriptComponentEditState& getOrCreate (MainController& mc);

    void addEditListener (EditListener* l);
    void removeEditListener (EditListener* l);
    int getNumEditListeners() const noexcept { return editListeners.size(); }

    /** A function called after each burst of selection changes, with the edit listeners. */
    void addSelectionFunction (std::function<void()> f);

    /** The component alone, with the module it belongs to; null empties the selection. */
    void setSelection (ScriptComponent* sc);
    void addToSelection (ScriptComponent* sc);
    void clearSelection();
    juce::Array<ScriptComponent*> getSelection() const;

    /** Sets the property of every selected component as one step of the undo history. */
    void setPropertyOfSelection (const juce::Identifier& id, const juce::var& newValue);
    void setProperty (ScriptComponent& sc, const juce::Identifier& id, const juce::var& newValue);

    bool undo();
    bool redo();
    juce::UndoManager& getUndoManager() const noexcept { return undoManager; }

private:
    friend void destroyScriptEditState (ScriptComponentEditState& state);
    struct PropertyChange;

    void selectionChanged() override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;
    void sendPropertyChange (ScriptComponent* sc, const juce::Identifier& id, const juce::var& newValue);

    ScriptComponentSelection& selection;
    juce::UndoManager& undoManager;
    juce::Array<juce::WeakReference<EditListener>> editListeners;

    // Re-entrant: a function may add another while the list is being called.
    juce::CriticalSection functionLock;
    juce::OwnedArray<std::function<void()>> functions;
    bool tornDown = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptComponentEditState)
};

/** Ends the edit state so that no one is told anything any more: the listeners go first, then
    the undo history and the selection, then a pending notification, and the functions last to
    first. The state's destructor runs it; running it twice does nothing more. */
void destroyScriptEditState (ScriptComponentEditState& state);
} // namespace norvo
