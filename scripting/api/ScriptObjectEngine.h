#pragma once

#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/JavascriptProcessor.h"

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
} // namespace norvo::ScriptingObjects
