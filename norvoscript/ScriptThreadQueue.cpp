#include "norvoscript/ScriptThreadQueue.h"

namespace norvo
{
ScriptThreadQueue::ScriptThreadQueue (NorvoJavascriptEngine* e)
    : engine (e),
      keepers (e != nullptr ? e->getValueKeepers() : nullptr)
{
}

bool ScriptThreadQueue::queue (std::function<juce::Result()> task, bool highPriority) const
{
    if (keepers == nullptr)
        return false;

    decltype (NorvoJavascriptEngine::callbackTaskHandler) handler;

    keepers->whileEngineLives ([&] {
        if (auto* e = engine.get())
            handler = e->callbackTaskHandler;
    });

    if (handler == nullptr)
        return false;

    handler (std::move (task), highPriority);
    return true;
}
} // namespace norvo
