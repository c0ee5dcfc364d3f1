#pragma once

#include "engine/core/controller/LockHelpers.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace norvo
{
/** An undo history of an instance that several threads use: the interface's edits and steps
    on the message thread, a script's undoable writes on its thread. juce::UndoManager has no
    lock of its own, so every step, undo, redo, new transaction and clearing of a shared history
    goes through a ScopedUndo, which holds the engine's script lock.
    The script lock is the one to take: a script's write holds it already, and a step's undo may
    call a script, which takes it, so a lock of the history's own would be taken in both orders.
    The history knows its instance, so finding it takes no lock (a script's write on an audio
    thread asks too). */
class SharedUndoHistory : public juce::UndoManager
{
public:
    explicit SharedUndoHistory (const MainController& instance) : juce::UndoManager (30000, 30), owner (instance) {}

    // The instance sharing the history, or null for one nobody shares (a network's, a dialog's).
    static const MainController* getOwner (const juce::UndoManager* history)
    {
        auto* shared = dynamic_cast<const SharedUndoHistory*> (history);
        return shared != nullptr ? &shared->owner : nullptr;
    }

private:
    const MainController& owner;
};

/** An undo history for the scope: a shared one under the lock it is kept under, any other as it
    is; null stays null. A shared history is null on an audio thread of its instance: that thread
    holds the audio lock, so the script lock is refused there, and a step would allocate. A write
    asked for with undo there is made at once without a step (the history's steps stay as the
    message thread left them, so no undo takes back an edit made since); check get() before the
    step is made. */
class ScopedUndo
{
public:
    explicit ScopedUndo (juce::UndoManager* um) : ScopedUndo (SharedUndoHistory::getOwner (um), um) {}

    juce::UndoManager* get() const noexcept { return manager; }

    juce::UndoManager* operator->() const noexcept
    {
        jassert (manager != nullptr);
        return manager;
    }

    // Whether a step would be recorded into the history here. Any thread, an audio thread too.
    static bool recordsHere (const juce::UndoManager* um);

protected:
    ScopedUndo (const MainController* owner, juce::UndoManager* um) : manager (refusedHere (owner) ? nullptr : um)
    {
        if (owner != nullptr && manager != nullptr)
            lock.emplace (*owner, LockHelpers::Type::ScriptLock);
    }

private:
    // Audio thread: allocates nothing and takes no lock.
    static bool refusedHere (const MainController* owner) noexcept;

    std::optional<LockHelpers::SafeLock> lock;
    juce::UndoManager* manager;

    JUCE_DECLARE_NON_COPYABLE (ScopedUndo)
};
} // namespace norvo
