#pragma once

#include "engine/core/processors/Processor.h"

namespace norvo
{

/** Creates a module of the type in the parent's chain with that child index (-1: the parent is
    the chain), gives it an id no other module of the tree has and adds it at once. A new sound
    generator outside a synth group first gets its default chains.

    Returns null when the type cannot be created there, the index names no chain or the call
    comes from the audio thread. Message or scripting thread.
*/
Processor* addProcessorToChain (Processor* parent, const juce::Identifier& typeId, int chainIndex);

} // namespace norvo
