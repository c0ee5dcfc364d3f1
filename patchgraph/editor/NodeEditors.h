#pragma once

namespace patchgraph
{
/** Fills the node editor table of the node graph once: the knob component of every node that
    wraps an object (with the object's in-node editor), the plate of a locked container, and
    the drag handle of a modulation output that has no editor of its own. Later calls do
    nothing. Message thread.
    It also gives the combiner nodes their editors, and clone and adjustable fixed-block
    containers their own headers in place of the macro toolbar. */
void registerNodeEditors();
} // namespace patchgraph
