#pragma once

namespace brindle::test
{
// The test display runs no window manager, so the atoms JUCE reads from every window do not
// exist yet, and reading one that is missing ends the process. The first client that asks for an
// atom makes it; this connection stays open because a display left without clients starts afresh.
// Call it before main (from a namespace-scope initialiser), before JUCE opens the display; false
// when there is no display.
bool makeWindowManagerAtoms();
} // namespace brindle::test
