#pragma once

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
/** The instance whose module holds the node's network, or null. */
inline norvo::MainController* mainControllerOf (const NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    auto* processor = network != nullptr ? network->getScriptProcessor() : nullptr;
    return processor != nullptr ? processor->getMainController() : nullptr;
}
} // namespace patchgraph
