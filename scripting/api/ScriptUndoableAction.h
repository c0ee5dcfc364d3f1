#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "engine/core/threading/MultithreadedQueue.h"
#include "norvoscript/ScriptValueKeepers.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
class JavascriptProcessor;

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

    /** Puts the step into the instance's control history and performs it; false while the
        history undoes or redoes. Never an audio thread. */
    static bool performInHistory (MainController& mc, std::unique_ptr<ScriptUndoableAction> step);

private:
    bool run (bool isUndo);

    juce::WeakReference<Processor> owner;
    juce::WeakReference<NorvoJavascriptEngine> engine;
    std::shared_ptr<ScriptValueKeepers> engineKeepers;
    juce::var thisObject;
    WeakCallbackHolder function;
};

/** Steps a script asks for on an audio thread, which keeps no history: each waits here, in room
    made up front, until the message thread puts it into the history (performInHistory), in the
    order they came. A step goes whole or not at all. */
class AudioThreadUndoSteps
{
public:
    static constexpr size_t capacity = 64;

    AudioThreadUndoSteps (JavascriptProcessor& module, MainController* instance) : owner (module), mc (instance) {}

    /** Audio thread: allocates nothing while fewer than the capacity wait (a thread's first
        step sets up its place in the queue once) and takes no lock. */
    void handOver (NorvoJavascriptEngine* engine, const juce::var& thisObject, const juce::var& function);

    // Message thread.
    void performWaiting();

private:
    struct Step
    {
        juce::WeakReference<NorvoJavascriptEngine> engine;
        juce::var thisObject, function;
    };

    JavascriptProcessor& owner;
    MainController* const mc;
    MultithreadedQueue<Step> waiting { capacity };
};
} // namespace norvo
