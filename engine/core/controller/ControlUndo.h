#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SharedUndoHistory.h"

namespace norvo
{
/** The instance's control undo history for the scope, held under the engine's script lock as
    every shared history is (SharedUndoHistory). Scripts add and step through it on the
    scripting thread while the interface's controls add their changes and undo on the message
    thread. Message, scripting or sample-loading thread, never an audio thread. */
class ScopedControlUndo : public ScopedUndo
{
public:
    explicit ScopedControlUndo (MainController& mc) : ScopedUndo (&mc, mc.getControlUndoManager()) {}
};
} // namespace norvo
