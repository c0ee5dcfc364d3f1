#include "engine/modules/synths/MidiProcessorChain.h"

#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

MidiProcessorChain::MidiProcessorChain (Processor* owner, const juce::String& id)
    : Processor (owner->getModelHost(), id), handler (*this)
{
    setFactoryType (new MidiProcessorFactoryType (owner));
    setParentProcessor (owner);
}

MidiProcessorChain::~MidiProcessorChain()
{
    handler.clear();
}

juce::Identifier MidiProcessorChain::getType() const
{
    return SynthTypeIds::MidiProcessorChain;
}

void MidiProcessorChain::prepareToPlay (double sampleRate, int blockSize)
{
    Processor::prepareToPlay (sampleRate, blockSize);

    for (auto* m : members)
        m->prepareToPlay (sampleRate, blockSize);
}

// Audio thread.
void MidiProcessorChain::renderNextEventBuffer (NorvoEventBuffer& events, int numSamples)
{
    if (isBypassed())
        return;

    for (auto* m : members)
        if (! m->isBypassed())
            m->processEvents (events, numSamples);
}

bool MidiProcessorChain::MidiChainHandler::add (Processor* p, Processor* sibling)
{
    if (dynamic_cast<MidiEventProcessor*> (p) == nullptr)
        return false;

    return Handler::add (p, sibling);
}

} // namespace norvo
