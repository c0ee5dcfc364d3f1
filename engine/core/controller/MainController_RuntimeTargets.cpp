#include "engine/core/controller/MainController.h"

#include "engine/core/controller/MacroConnectionOwner.h"
#include "engine/core/controller/MarkdownDatabaseHolder.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
namespace
{
void offer (const RuntimeTargetNode& node, bool shouldAdd, runtime_target::source_base& source)
{
    // The source is asked even when the node takes no targets: making the record is the
    // source's business and must not depend on who listens.
    const auto c = source.createConnection();

    if (node.connectToRuntimeTarget != nullptr)
        node.connectToRuntimeTarget (node.object, shouldAdd, c);
}
} // namespace

void MainController::connectToRuntimeTargets (const RuntimeTargetNode& node, bool shouldAdd)
{
    if (globalRoutingManager != nullptr)
        for (auto* cable : globalRoutingManager->getCableSlots())
            if (cable != nullptr)
                offer (node, shouldAdd, *cable);

    if (neuralNetworks == nullptr)
        return;

    for (const auto& id : neuralNetworks->getNetworkIds())
        if (auto network = neuralNetworks->getOrCreate (id))
            offer (node, shouldAdd, *network);
}

void MainController::removeMacroConnectionsOf (Processor* p)
{
    // A chain under destruction is no longer an owner here, so its own members find nothing.
    if (auto* owner = dynamic_cast<MacroConnectionOwner*> (getMainSynthChain()))
        owner->removeConnectionsOfProcessor (p);
}

void MainController::moduleAboutToBeDeleted (const Processor& p)
{
    if (! isBeingDeleted() && midiAutomationHandler != nullptr)
        midiAutomationHandler->removeEntriesOf (p);
}

MarkdownDatabaseHolder& MainController::setProjectDocHolder (std::unique_ptr<MarkdownDatabaseHolder> holder)
{
    jassert (holder != nullptr || projectDocHolder != nullptr);

    if (projectDocHolder == nullptr)
        projectDocHolder = std::move (holder);

    return *projectDocHolder;
}

SampleMapPool* MainController::getCurrentSampleMapPool() const
{
    return projectSampleMaps != nullptr ? projectSampleMaps->getSampleMapPoolOfHandler() : nullptr;
}
} // namespace norvo
