#pragma once

#include "engine/core/controller/WorkerMessageLock.h"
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

/** As callWholeOrGone, for a call that changes what the network's blocks hold (its nodes, their
    connections and properties, their data): refused with the script's error on a thread inside
    a block of the network's holder or a cable's delivery (DspNetwork::refuseChangeInsideABlock). */
template <typename Part, auto function>
juce::var changeWholeOrGone (norvo::ApiClass& self, const juce::var* arguments)
{
    return callWholeOrGone<Part, [] (norvo::ApiClass& s, const juce::var* a) {
        auto& part = static_cast<Part&> (s);
        auto* network = [&part] {
            if constexpr (requires { part.getRootNetwork(); })
                return part.getRootNetwork();
            else if constexpr (requires { part.getParentNode(); })
            {
                auto* node = part.getParentNode();
                return node != nullptr ? node->getRootNetwork() : nullptr;
            }
            else
                return part.getNetwork();
        }();

        if (network != nullptr)
            network->refuseChangeInsideABlock();

        return function (s, a);
    }> (self, arguments);
}

/** The first step of a part's end: a script's variable may let go of a part while the network's
    end runs on another thread, and the part's own end reaches the network as it goes, so it waits
    for that end to be over. Not on the message thread nor between its messages: the network's end
    may be waiting for that thread's lock. */
inline void waitForTheNetworksEnd (const norvo::EndGate::Handle& gate)
{
    if (! juce::MessageManager::existsAndIsCurrentThread() && ! norvo::WorkerMessageLock::isHeldByThisThread())
        gate.waitWhileGoing();
}
} // namespace patchgraph
