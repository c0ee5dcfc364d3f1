/*
 * Runs a stored function on a later tick, inside the network's message-thread target once bindTo
 * has found a network and directly otherwise.
 */
#include "patchgraph/core/NodePartUpdater.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeBase.h"

namespace patchgraph
{
NodePartUpdater::NodePartUpdater (std::function<void()> f) : work (std::move (f)) {}

NodePartUpdater::~NodePartUpdater()
{
    // Must happen here, while the work and the network handle still exist; the base destructor
    // runs after both are gone.
    cancelAndWait();
}

void NodePartUpdater::bindTo (const NodeBase& node)
{
    auto* n = node.getRootNetwork();

    if (n == nullptr)
        return;

    network = n->getMessageThreadHandle();
    attachTo (n->getMainController());
}

void NodePartUpdater::handleUpdateNowIfNeeded()
{
    if (! isUpdatePending())
        return;

    // Cancelled first, so the waiting tick does not repeat the work.
    cancelPendingUpdate();
    handleAsyncUpdate();
}

void NodePartUpdater::handleAsyncUpdate()
{
    // A part without a network has nothing of one to find gone.
    if (network.s == nullptr)
        work();
    else
        network.call ([this] (DspNetwork&) { work(); });
}
} // namespace patchgraph
