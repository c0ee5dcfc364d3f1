/*
 * Moves a script through the undo history, clears it and adds script functions to it as undoable
 * steps. Each operation first asks whether it runs on the audio or export thread and, if so, hands
 * the work over and returns at once. On other threads the history is reached through a
 * ScopedControlUndo, and a step either runs in place or is posted to the message thread, depending
 * on the name of the transaction that is next.
 */
#include "scripting/api/ScriptingApiEngine.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/KillStateHandler.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptUndoableAction.h"
#include "engine/core/processors/ModuleJobGate.h"

namespace norvo::ScriptingApi
{
namespace
{
void stepOnce (MainController& mc, bool isUndo)
{
    ScopedControlUndo history (mc);

    if (isUndo)
        history->undo();
    else
        history->redo();
}

// Marks transactions whose undo or redo runs in place on the calling thread.
const juce::String scriptTransactionName { "%SCRIPT_TRANSACTION%" };
} // namespace

void Engine::undo()
{
    stepThroughUndoHistory (true);
}

void Engine::redo()
{
    stepThroughUndoHistory (false);
}

void Engine::stepThroughUndoHistory (bool isUndo)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    if (isAudioOrExportThread (mc))
    {
        // The lambda captures the direction alone and takes the processor and its controller from
        // the object it is given, so it holds no pointer of its own that could go stale. Without
        // an owning processor the step is dropped.
        if (auto* p = getOwningProcessor())
            mc->dispatchOnMessageThread (p, [isUndo] (Dispatchable* d) {
                if (auto* target = dynamic_cast<Processor*> (d); target != nullptr && target->getMainController() != nullptr)
                    stepOnce (*target->getMainController(), isUndo);

                return Dispatchable::Status::Done;
            });

        return;
    }

    {
        // The braces end the scope before the message is posted, so the history isn't held while
        // the other kind of step waits for its turn.
        ScopedControlUndo history (*mc);

        if ((isUndo ? history->getUndoDescription() : history->getRedoDescription()) == scriptTransactionName)
        {
            // stepOnce opens a second ScopedControlUndo while this one is held, so the scope has
            // to allow nesting on one thread. Holding it across the call also keeps the step the
            // one whose name was just compared.
            stepOnce (*mc, isUndo);
            return;
        }
    }

    // The module may be deleted before the message arrives; the job then yields no module and the
    // step is dropped.
    juce::WeakReference<Processor> safe (getOwningProcessor());

    juce::MessageManager::callAsync ([safe, isUndo] {
        const ModuleJobGate::ScopedJob job (safe);

        if (auto* p = job.getModule(); p != nullptr && p->getMainController() != nullptr)
            stepOnce (*p->getMainController(), isUndo);
    });
}

void Engine::clearUndoHistory()
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // The history is not the audio thread's: the clearing is handed to the message thread.
    if (isAudioOrExportThread (mc))
    {
        if (auto* p = getOwningProcessor())
            mc->dispatchOnMessageThread (p, [] (Dispatchable* d) {
                // A clearing that arrives during an undo or redo is skipped without a message
                // here, while the direct path below reports it.
                if (auto* target = dynamic_cast<Processor*> (d); target != nullptr && target->getMainController() != nullptr)
                    if (const ScopedControlUndo history (*target->getMainController()); ! history->isPerformingUndoRedo())
                        history->clearUndoHistory();

                return Dispatchable::Status::Done;
            });

        return;
    }

    ScopedControlUndo history (*mc);

    // A script function run by an undo can call this method. Clearing then would delete the action
    // that is still being performed.
    if (history->isPerformingUndoRedo())
    {
        reportScriptError (getOwningProcessor(), "You can't clear the undo history while performing an undoable operation");
        return;
    }

    history->clearUndoHistory();
}

bool Engine::performUndoAction (const juce::var& thisObject, const juce::var& undoAction)
{
    auto* mc = getMainController();
    auto* p = getOwningProcessor();

    if (mc == nullptr || p == nullptr)
        return false;

    // The history is no audio-thread structure: the message thread performs the step, whose
    // function then runs on the scripting thread.
    if (isAudioOrExportThread (mc))
    {
        // The step runs later, so the result can't tell how it went: true only says that
        // undoAction is something that can be called.
        const bool callable = dynamic_cast<WeakCallbackHolder::CallableObject*> (undoAction.getObject()) != nullptr;

        if (auto* jp = dynamic_cast<JavascriptProcessor*> (p); jp != nullptr && callable)
            jp->getAudioThreadUndoSteps().handOver (getScriptEngine(), thisObject, undoAction);

        return callable;
    }

    // The history takes over the action, and the result is that of performing it now.
    return ScriptUndoableAction::performInHistory (*mc, std::make_unique<ScriptUndoableAction> (p, getScriptEngine(), thisObject, undoAction));
}
} // namespace norvo::ScriptingApi
