#include "engine/modules/midi/Transposer.h"

#include "engine/modules/midi/MidiKeys.h"

namespace norvo
{

Transposer::Transposer (ProcessorModelHost* host, const juce::String& id)
    : MidiProcessor (host, id)
{
    addParameterName (MidiKeys::TransposeAmount);
}

juce::Identifier Transposer::getType() const
{
    return MidiTypeIds::Transposer;
}

// Audio thread. 8-bit arithmetic, as the record holds the transposition in one signed byte.
void Transposer::processNorvoEvent (NorvoEvent& e)
{
    if (e.isNoteOn())
        e.setTransposeAmount ((juce::int8) (e.getTransposeAmount() + (juce::int8) (transposeAmount.load (std::memory_order_relaxed) & 0xFF)));
}

juce::ValueTree Transposer::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    v.setProperty (MidiKeys::TransposeAmount, transposeAmount.load(), nullptr);
    return v;
}

void Transposer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    setInternalAttribute (0, (float) v.getProperty (MidiKeys::TransposeAmount, 0));
}

} // namespace norvo
