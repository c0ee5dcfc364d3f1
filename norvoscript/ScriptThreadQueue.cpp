/*
 * Reaches an engine from other threads through a weak reference that is read only under the lock
 * of its value keepers. Without keepers nothing runs and both calls return false.
 */
#include "norvoscript/ScriptThreadQueue.h"

namespace norvo
{
ScriptThreadQueue::ScriptThreadQueue (NorvoJavascriptEngine* e)
    : engine (e),
      keepers (e != nullptr ? e->getValueKeepers() : nullptr)
{
}

bool ScriptThreadQueue::whileEngineLives (const std::function<void (NorvoJavascriptEngine&)>& f) const
{
    auto ran = false;

    if (keepers != nullptr)
        keepers->whileEngineLives ([&] {
            if (auto* e = engine.get())
            {
                f (*e);
                ran = true;
            }
        });

    return ran;
}

bool ScriptThreadQueue::queue (std::function<juce::Result()> task, bool highPriority) const
{
    // Copied under the lock and called after it, so a handler that blocks or takes locks cannot
    // hold up the engine's end.
    decltype (NorvoJavascriptEngine::callbackTaskHandler) handler;
    whileEngineLives ([&] (NorvoJavascriptEngine& e) { handler = e.callbackTaskHandler; });

    if (handler == nullptr)
        return false;

    handler (std::move (task), highPriority);
    return true;
}
} // namespace norvo
