#pragma once

#include <juce_core/juce_core.h>

// The ids of the routing nodes that join networks, modules and scripts of one instance.
namespace patchgraph::RoutingNodeIds
{
inline const juce::Identifier global_send { "global_send" };
inline const juce::Identifier global_receive { "global_receive" };
inline const juce::Identifier global_cable { "global_cable" };
inline const juce::Identifier local_cable { "local_cable" };
inline const juce::Identifier local_cable_unscaled { "local_cable_unscaled" };
inline const juce::Identifier event_data_reader { "event_data_reader" };
inline const juce::Identifier event_data_writer { "event_data_writer" };
} // namespace patchgraph::RoutingNodeIds
