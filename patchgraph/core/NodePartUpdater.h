#pragma once

#include "engine/core/threading/LockedTarget.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"

#include <functional>

namespace patchgraph
{
class DspNetwork;
class NodeBase;

/** The update of a part of a node (a data slot, a node's own object) that is triggered on any
    thread, the audio thread too, and runs on the message thread at the instance's next tick. The
    node may go on a script's thread with or without its network, so the work runs inside the
    network's message-thread target: a network that goes elsewhere waits for work under way before
    any of its nodes goes, and no work finds it afterwards. The part's owner calls cancelAndWait
    first in its destructor, so a part that goes on its own waits for the work too. */
class NodePartUpdater : public norvo::LockfreeAsyncUpdater
{
public:
    explicit NodePartUpdater (std::function<void()> work);
    ~NodePartUpdater() override;

    /** Ties the updater to the node's network and instance. On the thread that builds the node,
        before triggers come from other threads; one triggered before waits for it. */
    void bindTo (const NodeBase& node);

    /** Message thread: the work, now, if an update waits. */
    void handleUpdateNowIfNeeded();

    void handleAsyncUpdate() override;

private:
    const std::function<void()> work;
    norvo::LockedTarget<DspNetwork>::Handle network;
};
} // namespace patchgraph
