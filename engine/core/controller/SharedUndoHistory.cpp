#include "engine/core/controller/SharedUndoHistory.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"

namespace norvo
{
bool ScopedUndo::refusedHere (const MainController* owner) noexcept
{
    if (owner == nullptr)
        return false;

    const auto& ksh = owner->getKillStateHandler();
    return ksh.getCurrentThread() == MainController::KillStateHandler::TargetThread::AudioThread || ksh.isExportThread();
}

bool ScopedUndo::recordsHere (const juce::UndoManager* um)
{
    return um != nullptr && ! refusedHere (SharedUndoHistory::getOwner (um));
}
} // namespace norvo
