#pragma once

namespace norvo
{
/** Fills the engine's debug-view registry with the interface's views: the live views of script
    objects, the JSON view of values and the double-click that selects a script component. Call
    it before the debugger asks for the first pop-up; later calls change nothing. Message
    thread. */
void registerDebugViews();
} // namespace norvo
