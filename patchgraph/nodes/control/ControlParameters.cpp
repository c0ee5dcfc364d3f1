/*
 * Seeds the random counter from clock ticks mixed with the object's address, so sources built at
 * the same tick still start apart.
 */
#include "patchgraph/nodes/control/ControlParameters.h"

#include <juce_core/juce_core.h>

namespace patchgraph::control
{
AtomicRandom::AtomicRandom()
    : counter ((std::uint64_t) juce::Time::getHighResolutionTicks() ^ (std::uint64_t) reinterpret_cast<std::uintptr_t> (this))
{
}
} // namespace patchgraph::control
