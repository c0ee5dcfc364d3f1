#pragma once

#include "patchgraph/core/DspNetwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph::LocalCableEditing
{
/** Deletes the network's unused nodes, then asks for the cable's name (over the window that
    holds the origin) and replaces the connection by a local cable of that name in the
    answer's callback. Nothing happens for an empty answer or once the network is gone.
    Message thread. */
void askAndCreate (juce::Component* origin, DspNetwork& network, const juce::ValueTree& connection);
} // namespace patchgraph::LocalCableEditing
