/*
 * Queues descriptors, turns them into chains with render records, and passes each voice or block
 * call on to the records in index order. Until createChains() has run, the list of records is
 * empty, so prepare(), startVoice() and both calculate methods have nothing to work on.
 */
#include "engine/core/modulation/ModulatorChainCollection.h"

namespace norvo
{

ModulatorChainCollection::ModulatorChainCollection (Processor& ownerToUse, int voices)
    : owner (ownerToUse), numVoices (voices)
{
}

void ModulatorChainCollection::addDescriptor (const juce::String& chainId, ModulatorChainBuffer::Kind kind, Modulation::Mode mode)
{
    descriptors.add ({ chainId, kind, mode });
}

void ModulatorChainCollection::createChains()
{
    for (const auto& d : descriptors)
    {
        auto chain = std::make_unique<ModulatorChain> (owner.getModelHost(), d.chainId, numVoices, d.mode, &owner);
        records.add (new ModulatorChainBuffer (std::move (chain), d.kind));
    }

    // Emptied so that a second call would add only the descriptors queued since, not the first
    // chains again.
    descriptors.clear();
}

ModulatorChain* ModulatorChainCollection::getChain (int index) const noexcept
{
    auto* r = records[index];
    // An index out of range gives a null record and so a null chain; operator[] in the header
    // dereferences without this check and needs a valid index.
    return r != nullptr ? &r->getChain() : nullptr;
}

void ModulatorChainCollection::prepare (double sampleRate, int blockSize)
{
    for (auto* r : records)
        r->prepare (sampleRate, blockSize);
}

void ModulatorChainCollection::startVoice (int voiceIndex)
{
    for (auto* r : records)
        r->startVoice (voiceIndex);
}

void ModulatorChainCollection::calculateMonophonicValues (int startSample, int numSamples)
{
    for (auto* r : records)
        r->calculateMonophonicValues (startSample, numSamples);
}

void ModulatorChainCollection::calculateMonophonicBlock (int startSample, int numSamples)
{
    for (auto* r : records)
    {
        auto& c = r->getChain();

        if (c.isBypassed() || ! c.hasActiveModulators())
        {
            r->setConstantValue (r->getNeutralValue());
            continue;
        }

        r->calculateMonophonicValues (startSample, numSamples);
        r->calculateVoiceValues (0, startSample, numSamples);
        r->applyConstantBlockCheck (0, startSample, numSamples);
    }
}

} // namespace norvo
