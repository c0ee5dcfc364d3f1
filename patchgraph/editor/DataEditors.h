#pragma once

namespace norvo
{
/** Fills the engine's editor registry with the interface's editors of complex data objects, so
    that modules, scripts and nodes that know no widget classes can show their data. Call it before
    the first editor is asked for; later calls change nothing. Message thread. */
void registerDataEditors();
} // namespace norvo
