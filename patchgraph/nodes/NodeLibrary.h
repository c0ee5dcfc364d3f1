#pragma once

namespace patchgraph::nodes
{
/** Lets every network build the namespaces of this layer ("core", "envelope", "filters", "analyse", "math", "dynamics", "fx", "control", "jdsp"). Call once while
    the engine starts, before networks are built. */
void installFactories();
} // namespace patchgraph::nodes
