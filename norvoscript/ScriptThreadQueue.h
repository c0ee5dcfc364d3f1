#pragma once

#include "norvoscript/NorvoJavascriptEngine.h"

#include <functional>
#include <memory>

namespace norvo
{
/** Hands tasks to an engine's scripting thread from another thread (a download's, an OSC
    receiver's). The engine is read only under its value list's lock, which the engine's end
    takes before its parts go, so a task handed over while it goes on its own thread finds it
    whole or not at all. Made on the engine's thread. */
class ScriptThreadQueue
{
public:
    ScriptThreadQueue() = default;
    explicit ScriptThreadQueue (NorvoJavascriptEngine* engine);

    /** Any thread but the audio thread. False, dropping the task, when the engine went or
        takes no tasks. The engine's handler is called outside the lock. */
    bool queue (std::function<juce::Result()> task, bool highPriority) const;

    /** Runs f with the engine under the lock, while the engine is whole; false, without running
        f, once it went. f runs no script code and waits for no other thread. Any thread but the
        audio thread. */
    bool whileEngineLives (const std::function<void (NorvoJavascriptEngine&)>& f) const;

    /** The engine, for a task running on its thread; null once it went. */
    NorvoJavascriptEngine* getEngineOnItsThread() const noexcept { return engine.get(); }

private:
    juce::WeakReference<NorvoJavascriptEngine> engine;
    std::shared_ptr<ScriptValueKeepers> keepers;
};
} // namespace norvo
