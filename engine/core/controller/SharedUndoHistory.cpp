/*
 * Keeps undo steps off an instance's audio and export threads: recordsHere() looks up the
 * history's owner and applies the same refusal as ScopedUndo's constructor.
 */
#include "engine/core/controller/SharedUndoHistory.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"

namespace norvo
{
bool ScopedUndo::refusedHere (const MainController* owner) noexcept
{
    return isAudioOrExportThread (owner);
}

bool ScopedUndo::recordsHere (const juce::UndoManager* um)
{
    return um != nullptr && ! refusedHere (SharedUndoHistory::getOwner (um));
}
} // namespace norvo
