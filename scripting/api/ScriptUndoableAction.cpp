#include "scripting/api/ScriptUndoableAction.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/KillStateHandler.h"
#include "scripting/api/JavascriptProcessor.h"
#include "norvoscript/ScriptValueRelease.h"
#include "engine/core/controller/MainController.h"

namespace norvo
{
ScriptUndoableAction::ScriptUndoableAction (Processor* p, NorvoJavascriptEngine* e, const juce::var& thisValue, const juce::var& f)
    : ControlledObject (p != nullptr ? p->getMainController() : nullptr),
      owner (p),
      engine (e),
      engineKeepers (e != nullptr ? e->getValueKeepers() : nullptr),
      thisObject (thisValue),
      function (p, e, f, 1)
{
    function.setThisValue (thisObject);
    function.markHighPriority();
    function.keepCountedReference();
}

ScriptUndoableAction::~ScriptUndoableAction()
{
    // The history may outlive the script, and the object the action was given may hold itself,
    // which a plain drop would leave alive.
    function.setThisValue ({});

    if (thisObject.isObject() || thisObject.isArray())
        releaseScriptValue (thisObject, engineKeepers);
}

// The undo manager refuses a new step while it undoes or redoes; it is asked first, as it
// treats the attempt as a programming error.
bool ScriptUndoableAction::performInHistory (MainController& mc, std::unique_ptr<ScriptUndoableAction> step)
{
    const ScopedControlUndo history (mc);
    return history.get() != nullptr && ! history->isPerformingUndoRedo() && history->perform (step.release());
}

void AudioThreadUndoSteps::handOver (NorvoJavascriptEngine* engine, const juce::var& thisObject, const juce::var& function)
{
    if (mc == nullptr || ! waiting.push ({ engine, thisObject, function }))
        return;

    // One pass takes every step waiting; the job holds nothing but its target, so it is kept in
    // the job's own room.
    mc->dispatchOnMessageThread (&owner, [] (Dispatchable* d) {
        static_cast<JavascriptProcessor*> (d)->getAudioThreadUndoSteps().performWaiting();
        return Dispatchable::Status::Done;
    });
}

void AudioThreadUndoSteps::performWaiting()
{
    auto* p = dynamic_cast<Processor*> (&owner);

    waiting.processAllElements ([&] (Step& s) {
        if (p != nullptr && mc != nullptr)
            ScriptUndoableAction::performInHistory (*mc, std::make_unique<ScriptUndoableAction> (p, s.engine.get(), s.thisObject, s.function));

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}

bool ScriptUndoableAction::run (bool isUndo)
{
    auto* mc = getMainController();

    if (mc == nullptr || engine.get() == nullptr || function.isEmpty())
        return false;

    using Thread = MainController::KillStateHandler::TargetThread;
    const juce::var argument (isUndo);

    switch (mc->getKillStateHandler().getCurrentThread())
    {
        case Thread::ScriptingThread:
        case Thread::SampleLoadingThread:
            if (const auto r = function.callSync (&argument, 1); r.failed())
                throw r.getErrorMessage();

            return true;

        case Thread::AudioThread:
        case Thread::AudioExportThread:
            if (auto* p = owner.get())
                mc->dispatchOnMessageThread (p, [holder = function, argument] (Dispatchable*) mutable {
                    holder.call (&argument, 1);
                    return Dispatchable::Status::Done;
                });

            return true;

        default:
            // The message thread, and every thread that is no engine thread.
            function.call (&argument, 1);
            return true;
    }
}
} // namespace norvo
