#include "engine/modules/midi/Transposer.h"

#include "engine/modules/midi/MidiKeys.h"

namespace norvo
{

namespace
{
constexpr auto anyWhole = AttributeSpec::wholeNumberLimit;

// An event takes the amount modulo 256, so a stored amount of any size keeps its effect.
constexpr AttributeSpec attributes[] = {
    { &MidiKeys::TransposeAmount, "Transpose", -anyWhole, anyWhole, 0.0f, 0, StoredAs::Integer },
};
} // namespace

Transposer::Transposer (ProcessorModelHost* host, const juce::String& id)
    : MidiProcessor (host, id)
{
    addAttributes (attributes);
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
    exportAttributes (v, attributes);
    return v;
}

void Transposer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
}

} // namespace norvo
