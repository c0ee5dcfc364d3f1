/*
 * Holds the parts common to MIDI processors: a default preprocessBuffer() that leaves the buffer
 * alone, the socket symbol and access to the event-id handler.
 */
#include "engine/modules/midi/MidiProcessor.h"

#include "engine/core/controller/MainController.h"

namespace norvo
{

MidiProcessor::MidiProcessor (ProcessorModelHost* host, const juce::String& id)
    : Processor (host, id)
{
}

MidiProcessor::~MidiProcessor() = default;

void MidiProcessor::preprocessBuffer (NorvoEventBuffer&, int)
{
}

juce::Path MidiProcessor::getSymbol() const
{
    // A five-pin socket: the outline and its pins.
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);

    for (int i = 0; i < 5; ++i)
    {
        // Five pins from 0.75 pi to 2.25 pi, lower left over the top to lower right; subtracting
        // 0.6 centres each 1.2 wide pin.
        const auto angle = juce::MathConstants<float>::pi * (0.75f + 0.375f * (float) i);
        p.addEllipse (5.0f + 3.0f * std::cos (angle) - 0.6f, 5.0f + 3.0f * std::sin (angle) - 0.6f, 1.2f, 1.2f);
    }

    return p;
}

EventIdHandler* MidiProcessor::getEventIdHandler() const noexcept
{
    auto* mc = const_cast<MidiProcessor*> (this)->getMainController();
    return mc != nullptr ? &mc->getEventHandler() : nullptr;
}

} // namespace norvo
