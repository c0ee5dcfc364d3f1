#pragma once

#include "engine/core/events/NorvoEventBuffer.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{

class ModulatorSynth;
class EventIdHandler;

/** A module that sees every event of a sound generator before the generator does, and may
    change it, mark it ignored or generate further events.
*/
class MidiProcessor : public Processor
{
public:
    MidiProcessor (ProcessorModelHost* host, const juce::String& id);
    ~MidiProcessor() override;

    /** Processors that work on the whole block's buffer get preprocessBuffer() first. */
    virtual bool isProcessingWholeBuffer() const { return false; }

    /** Audio thread. */
    virtual void processNorvoEvent (NorvoEvent& e) = 0;

    /** Audio thread. */
    virtual void preprocessBuffer (NorvoEventBuffer& buffer, int numSamples);

    virtual void setOwnerSynth (ModulatorSynth* newOwner) { ownerSynth = newOwner; }
    ModulatorSynth* getOwnerSynth() const noexcept { return ownerSynth; }

    /** The owner's timer slot (0..3) this processor claimed, -1 for none. */
    int getSynthTimerIndex() const noexcept { return synthTimerIndex; }
    void setSynthTimerIndex (int index) noexcept { synthTimerIndex = index; }

    juce::Colour getColour() const override { return juce::Colour (0xffc65638); }
    juce::Path getSymbol() const override;

    /** The instance's event-id handler, null outside a main controller. */
    EventIdHandler* getEventIdHandler() const noexcept;

private:
    ModulatorSynth* ownerSynth = nullptr;
    int synthTimerIndex = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiProcessor)
};

} // namespace norvo
