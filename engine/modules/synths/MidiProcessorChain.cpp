/*
 * Builds a MIDI processor chain with its owner as parent and runs it over a block's events.
 */
#include "engine/modules/synths/MidiProcessorChain.h"

#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

MidiProcessorChain::MidiProcessorChain (Processor* owner, const juce::String& id)
    : TypedChainProcessor (owner, id)
{
    setFactoryType (new MidiProcessorFactoryType (owner));
    setParentProcessor (owner);
}

juce::Identifier MidiProcessorChain::getType() const
{
    return SynthTypeIds::MidiProcessorChain;
}

// Audio thread.
void MidiProcessorChain::renderNextEventBuffer (NorvoEventBuffer& events, int numSamples)
{
    if (isBypassed())
        return;

    // Members share one buffer, so a later one gets the events as the earlier ones left them.
    for (auto* m : getMembers())
        if (! m->isBypassed())
            m->processEvents (events, numSamples);
}

} // namespace norvo
