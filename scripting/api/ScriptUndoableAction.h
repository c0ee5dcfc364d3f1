#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
/** A script's own step in the instance's control undo history: its function is called with
    false to do the step and with true to take it back, with the object the script gave as
    "this".

    On the scripting and sample-loading threads the function runs at once, and its script error
    leaves the undo manager's call as the error of the script that caused the step. From the
    message thread, and from every other thread, the call is handed to the scripting thread as a
    high-priority callback, so every step that the history counts as done is also run; an audio
    thread reaches the scripting thread through the message thread, as its own hand-over would
    be dropped. A step whose script was recompiled or removed runs nothing and answers false. */
class ScriptUndoableAction : public juce::UndoableAction,
                             public ControlledObject
{
public:
    ScriptUndoableAction (Processor* owner, NorvoJavascriptEngine* engine, const juce::var& thisObject, const juce::var& function);
    ~ScriptUndoableAction() override;

    bool perform() override { return run (false); }
    bool undo() override { return run (true); }

private:
    bool run (bool isUndo);

    juce::WeakReference<Processor> owner;
    juce::WeakReference<NorvoJavascriptEngine> engine;
    juce::var thisObject;
    WeakCallbackHolder function;
};
} // namespace norvo
