#pragma once

#include "engine/modules/synths/ListFactoryType.h"
#include "engine/modules/synths/NorvoEventBuffer.h"
#include "engine/modules/synths/TypedChainHandler.h"

namespace norvo
{

/** What the MIDI processor chain needs of its members: a pass over the block's events, which
    may change, ignore or add events. The processor types themselves live with the MIDI
    processing.
*/
class MidiEventProcessor : public Processor
{
public:
    using Processor::Processor;

    /** Audio thread. */
    virtual void processEvents (NorvoEventBuffer& events, int numSamples) = 0;
};

/** The factory of the MIDI processor chain; the MIDI processor types register with it. */
class MidiProcessorFactoryType : public ListFactoryType
{
public:
    using ListFactoryType::ListFactoryType;
};

/** The MIDI processor chain "Midi Processor" of a sound generator. */
class MidiProcessorChain : public TypedChainProcessor<MidiEventProcessor>
{
public:
    MidiProcessorChain (Processor* owner, const juce::String& id);

    juce::Identifier getType() const override;

    /** Runs every member that is not bypassed over the events, in chain order. Audio thread. */
    void renderNextEventBuffer (NorvoEventBuffer& events, int numSamples);
};

} // namespace norvo
