#pragma once

#include "engine/core/threading/EndGate.h"
#include "norvoscript/ApiClass.h"

namespace patchgraph
{
/** A script function of a network's part (a node, a parameter, a connection) that runs while
    the network stands or once it went, never while it goes: the network's end may run on the
    message thread beside a script's thread, and waits for such a call under way; a call that
    meets it reaches nothing. Past the network, the part answers on its own. */
template <typename Part, auto function>
juce::var callWholeOrGone (norvo::ApiClass& self, const juce::var* arguments)
{
    const auto use = static_cast<Part&> (self).getNetworkGate().use();

    if (use.getPhase() == norvo::EndGate::Phase::going)
        return juce::var::undefined();

    return function (self, arguments);
}
} // namespace patchgraph
