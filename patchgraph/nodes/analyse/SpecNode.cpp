/*
 * Measures the signal at one place in a network and turns it into the text of the node's body. The
 * audio calls write values through publish, which makes the sequence count odd before the writes
 * and even after them; getSnapshot copies the values and tries again while the count is odd or has
 * moved. getBodySegments works from one such snapshot, and getBodyText only joins its segments.
 * Publishing assumes one writer at a time, as two overlapping ones could leave the count even in
 * mid-write.
 */
#include "patchgraph/nodes/analyse/SpecNode.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/MidiContext.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ValueTexts.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"

#include <cmath>
#include <thread>

namespace patchgraph::analyse
{
SpecNode::SpecNode (DspNetwork* network, juce::ValueTree data) : NodeBase (network, data)
{
    NodeTraitRegistry::addNodeIdToTrait (NodeIds::specs.toString(), NetworkKeys::UncompileableNode);
}

NodeBase* SpecNode::createNode (DspNetwork* network, juce::ValueTree data)
{
    return new SpecNode (network, data);
}

void SpecNode::publish (const float* newValues, int numValues) noexcept
{
    sequence.fetch_add (1, std::memory_order_acq_rel);

    // Channels past numValues keep their earlier values; the body hides them by going by the
    // prepared channel count.
    for (int c = 0; c < juce::jmin (numValues, maxChannels); ++c)
        values[(size_t) c].store (newValues[c], std::memory_order_relaxed);

    sequence.fetch_add (1, std::memory_order_release);
}

void SpecNode::process (BlockData& data)
{
    std::array<float, maxChannels> peaks {};
    const auto n = juce::jmin (data.numChannels, maxChannels);

    for (int c = 0; c < n; ++c)
    {
        const auto r = juce::FloatVectorOperations::findMinAndMax (data.getChannel (c), data.numSamples);
        // The peak keeps its sign: a block between -0.8 and 0.5 publishes -0.8. On a tie the
        // positive end is taken.
        peaks[(size_t) c] = std::abs (r.getStart()) > std::abs (r.getEnd()) ? r.getStart() : r.getEnd();
    }

    publish (peaks.data(), n);
}

void SpecNode::processFrame (FrameData& data)
{
    publish (data.begin(), data.size());
}

void SpecNode::reset()
{
    const std::array<float, maxChannels> zeros {};
    publish (zeros.data(), maxChannels);
}

void SpecNode::prepare (ProcessSpecs newSpecs)
{
    specs = newSpecs;
    // The context is worked out here and stored, so a snapshot shows the answer of the last
    // preparation.
    midi.store (isInsideMidiContext());
}

bool SpecNode::isInsideMidiContext() const
{
    // The qualified name picks the namespace's function; unqualified, the member of the same name
    // would hide it.
    return patchgraph::isInsideMidiContext (*this);
}

SpecNode::Snapshot SpecNode::getSnapshot() const
{
    Snapshot s;
    s.specs = specs;
    s.midi = midi.load();

    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        for (size_t c = 0; c < s.values.size(); ++c)
            s.values[c] = values[c].load (std::memory_order_relaxed);

        if ((before & 1u) == 0 && sequence.load (std::memory_order_acquire) == before)
            return s;

        std::this_thread::yield();
    }
}

juce::String SpecNode::toFloatText (float v)
{
    return plexo::valueToString (plexo::VariableStorage::ofFloat (v));
}

juce::Array<SpecNode::BodySegment> SpecNode::getBodySegments() const
{
    const auto s = getSnapshot();
    auto* handler = s.specs.voiceIndex;
    const bool poly = handler != nullptr && handler->isEnabled();

    juce::Array<BodySegment> segments;
    segments.add ({ "Channel Amount: ", juce::String (s.specs.numChannels) + "\n" });
    segments.add ({ "Samplerate: ", juce::String ((int) std::nearbyint (s.specs.sampleRate)) + " | " });
    segments.add ({ "Block Size: ", juce::String (s.specs.blockSize) + "\n" });
    // Deliberately no blank after the bar in the false case: the polyphony label follows at once.
    segments.add ({ "MIDI: ", s.midi ? "true | " : "false |" });
    segments.add ({ "Polyphony: ", juce::String (poly ? "true" : "false") + "\n" });

    if (poly)
        if (auto* resetter = handler->getVoiceResetter())
            segments.add ({ "NumActiveVoices: ", juce::String (resetter->getNumActiveVoices()) + "\n" });

    juce::StringArray texts;

    // At most 16 values exist, so a 20-channel network lists 16 while its channel amount still
    // reads 20.
    for (int c = 0; c < juce::jlimit (0, maxChannels, s.specs.numChannels); ++c)
        texts.add (toFloatText (s.values[(size_t) c]));

    segments.add ({ "Values: ", "[ " + texts.joinIntoString (", ") + " ]\n" });
    return segments;
}

juce::String SpecNode::getBodyText() const
{
    juce::String t;

    // No separators are added, because the segments bring their own blanks and line breaks.
    for (const auto& segment : getBodySegments())
        t << segment.label << segment.value;

    return t;
}
} // namespace patchgraph::analyse
