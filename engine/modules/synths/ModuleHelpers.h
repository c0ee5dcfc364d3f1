#pragma once

#include "engine/core/processors/Processor.h"

namespace norvo
{

/** Creates a module of the type in the parent's chain with that child index (-1: the parent is
    the chain), gives it and its members ids no other module of the tree has and adds it at
    once. A new sound generator outside a synth group first gets its default chains.

    Returns null when the type cannot be created there, the index names no chain or the call
    comes from the audio thread. Message or scripting thread.
*/
Processor* addProcessorToChain (Processor* parent, const juce::Identifier& typeId, int chainIndex);

/** Gives a module that joins the tree an id no other module has, and the members of its chains
    too; in a container or a synth group its sound generators are treated the same way, while
    the container's own chain members keep their ids. Message or scripting thread. */
void makeProcessorIdsUnique (Processor& p);

} // namespace norvo
