#pragma once

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"

namespace norvo
{
/** The instance's control undo history for the scope, held under the engine's script lock.
    Scripts add and step through it on the scripting thread while the interface's controls add
    their changes and undo on the message thread; juce::UndoManager has no lock of its own.

    The script lock is the one to take: a script's own undo step runs its function inside the
    history, with the script lock held, and control changes call scripts, which take it too, so
    a lock of its own would be taken in both orders. Message, scripting or sample-loading thread,
    never an audio thread. */
class ScopedControlUndo
{
public:
    explicit ScopedControlUndo (MainController& mc)
        : lock (mc, LockHelpers::Type::ScriptLock), manager (*mc.getControlUndoManager())
    {
    }

    juce::UndoManager* operator->() const noexcept { return &manager; }

private:
    LockHelpers::SafeLock lock;
    juce::UndoManager& manager;

    JUCE_DECLARE_NON_COPYABLE (ScopedControlUndo)
};
} // namespace norvo
