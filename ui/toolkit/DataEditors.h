#pragma once

namespace norvo
{
/** Fills the engine's editor registry with the interface's editors of complex data objects. Once
    per process, on the message thread, before the first editor is asked for; a second call
    changes nothing. */
void registerDataEditors();
} // namespace norvo
