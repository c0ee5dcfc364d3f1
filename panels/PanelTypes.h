#pragma once

namespace norvo
{
/** Lets a script's floating tile show its layout: it gives the content layer the tiles. Call it
    before the first interface is shown; later calls change nothing. Message thread. */
void registerPanelTypes();
} // namespace norvo
