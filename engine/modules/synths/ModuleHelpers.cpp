/*
 * Builds a module from its type id and puts it in a chain, or returns null with nothing added. The
 * new module is filled and renamed while a unique_ptr still owns it, and the chain's handler gets
 * it only as the last step. Renaming walks down through containers and groups, so a nested sound
 * generator gets a fresh id as well.
 */
#include "engine/modules/synths/ModuleHelpers.h"

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/ModulatorSynthGroup.h"

namespace norvo
{

void makeProcessorIdsUnique (Processor& p)
{
    auto& host = *p.getModelHost();
    p.setId (host.getUniqueProcessorName (&p));

    // A container's own chains keep their ids; its sound generators are renamed like new ones.
    if (auto* container = dynamic_cast<ModulatorSynthChain*> (&p))
    {
        for (int i = 0; i < container->getNumChildSynths(); ++i)
            makeProcessorIdsUnique (*container->getChildSynth (i));

        return;
    }

    if (auto* group = dynamic_cast<ModulatorSynthGroup*> (&p))
    {
        for (int i = 0; i < group->getHandler()->getNumProcessors(); ++i)
            makeProcessorIdsUnique (*group->getHandler()->getProcessor (i));

        return;
    }

    // For other modules the chains themselves keep their ids and only their direct members are
    // renamed. Children that are not chains are skipped.
    for (int i = 0; i < p.getNumChildProcessors(); ++i)
        if (auto* chain = dynamic_cast<Chain*> (p.getChildProcessor (i)); chain != nullptr && chain->getHandler() != nullptr)
            for (int j = 0; j < chain->getHandler()->getNumProcessors(); ++j)
                if (auto* member = chain->getHandler()->getProcessor (j))
                    member->setId (host.getUniqueProcessorName (member));
}

Processor* addProcessorToChain (Processor* parent, const juce::Identifier& typeId, int chainIndex)
{
    if (parent == nullptr)
        return nullptr;

    auto& host = *parent->getModelHost();
    host.checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::ProcessorInsertion);

    if (isAudioOrExportThread (&host))
        return nullptr;

    auto* chainProcessor = chainIndex == -1 ? parent : parent->getChildProcessor (chainIndex);
    auto* chain = dynamic_cast<Chain*> (chainProcessor);

    if (chain == nullptr || chain->getFactoryType() == nullptr || chain->getHandler() == nullptr)
        return nullptr;

    auto* factory = chain->getFactoryType();
    const int typeIndex = factory->getProcessorTypeIndex (typeId);

    if (typeIndex < 0 || ! factory->allowType (typeId))
        return nullptr;

    std::unique_ptr<Processor> p (factory->createProcessor (typeIndex, typeId.toString()));

    if (p == nullptr)
        return nullptr;

    p->setId (typeId.toString());

    // Has to come before the renaming, so that whatever this puts into the synth's chains is
    // renamed too.
    if (auto* synth = dynamic_cast<ModulatorSynth*> (p.get()); synth != nullptr && dynamic_cast<ModulatorSynthGroup*> (chainProcessor) == nullptr)
        synth->addDefaultEnvelope();

    makeProcessorIdsUnique (*p);

    // On a refusal p still owns the module and deletes it on return. On success release() gives it
    // up, since the chain now holds it.
    if (! chain->getHandler()->add (p.get(), nullptr))
        return nullptr;

    return p.release();
}

} // namespace norvo
