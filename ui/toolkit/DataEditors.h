#pragma once

namespace norvo
{
/** Fills the engine's editor registry with the toolkit's editors of complex data objects. The
    interface calls it once per process when it loads, on the message thread. */
void registerDataEditors();
} // namespace norvo
