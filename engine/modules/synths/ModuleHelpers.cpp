#include "engine/modules/synths/ModuleHelpers.h"

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/modules/synths/ModulatorSynthGroup.h"

namespace norvo
{

Processor* addProcessorToChain (Processor* parent, const juce::Identifier& typeId, int chainIndex)
{
    if (parent == nullptr)
        return nullptr;

    auto& host = *parent->getModelHost();
    host.checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::ProcessorInsertion);

    if (host.getCurrentThread() == ProcessorModelHost::TargetThread::AudioThread)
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

    p->setId (host.getUniqueProcessorName (p.get(), typeId.toString()));

    if (auto* synth = dynamic_cast<ModulatorSynth*> (p.get()); synth != nullptr && dynamic_cast<ModulatorSynthGroup*> (chainProcessor) == nullptr)
        synth->addDefaultEnvelope();

    if (! chain->getHandler()->add (p.get(), nullptr))
        return nullptr;

    return p.release();
}

} // namespace norvo
