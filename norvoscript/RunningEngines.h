#pragma once

namespace norvo
{
class NorvoJavascriptEngine;

/** Whether a run of the engine (a text, a function call) is under way on the calling thread, so
    that whatever would replace the engine would pull it from under that run. */
bool isRunningOnThisThread (const NorvoJavascriptEngine& engine) noexcept;
} // namespace norvo
