#pragma once

namespace brindle::test
{
/** Every test process shares one display, whose input focus is global: JUCE asks which window has
    the focus and then walks that window's parents, and the window may belong to another process
    that destroys it between the two calls. Outside a standalone application JUCE leaves Xlib's
    handler in place, which ends the process on that BadWindow. This handler lets through a
    BadWindow from a read-only window query only; every other error reaches the previous
    handler as before. Installed once per process, before any display opens; false without Xlib. */
bool tolerateQueriesOfGoneWindows();

/** How many errors the handler let through so far. */
int numToleratedWindowErrors();
} // namespace brindle::test
