#pragma once

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/JavascriptProcessor.h"
#include "norvoscript/NorvoJavascriptEngine.h"

#include <optional>

namespace norvo::ScriptingObjects
{
/** The script engine of the module a script object belongs to; null once the module or its
    engine is gone. */
inline NorvoJavascriptEngine* getScriptEngineOf (Processor* owner)
{
    auto* content = dynamic_cast<ProcessorWithScriptingContent*> (owner);
    auto* script = content != nullptr ? content->getJavascriptProcessor() : nullptr;
    return script != nullptr ? script->getScriptEngine() : nullptr;
}

/** Stands while C++ outside a run of the owner's script writes into a value the script may keep
    (a report it was handed, a row of its table): under the script lock, where the script runs
    nothing on its own thread and its engine is not replaced, and counted as a change outside a
    run, so the engine's ring pass does not read meanwhile. The owner stays whole while this
    stands (the caller's job on it). Not for the audio thread. */
class ScopedScriptValueChange
{
public:
    ScopedScriptValueChange (MainController* mc, Processor* owner)
    {
        if (mc != nullptr)
            scriptLock.emplace (*mc, LockHelpers::Type::ScriptLock);

        if (auto* engine = getScriptEngineOf (owner))
            change.emplace (*engine);
    }

private:
    std::optional<LockHelpers::SafeLock> scriptLock;
    std::optional<NorvoJavascriptEngine::ScopedChangeOutsideRun> change;

    JUCE_DECLARE_NON_COPYABLE (ScopedScriptValueChange)
};
} // namespace norvo::ScriptingObjects
