#pragma once

#include "patchgraph/core/NodeBase.h"

#include <array>
#include <atomic>

namespace patchgraph::analyse
{
/** Shows what reaches its place in a network: the specs, whether MIDI gets there, the voices
    and the peak of each channel in the last block. The audio passes untouched. The audio thread
    publishes the peaks under a sequence count, so the body always reads one block's set.
*/
class SpecNode : public NodeBase
{
public:
    static constexpr int maxChannels = 16;

    struct Snapshot
    {
        ProcessSpecs specs;
        bool midi = false;
        std::array<float, maxChannels> values {};
    };

    SpecNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* createNode (DspNetwork* network, juce::ValueTree data);

    // Audio thread: one minimum-and-maximum pass per channel, at most 16 channels.
    void process (BlockData& data) override;
    void processFrame (FrameData& data) override;
    void reset() override;
    void prepare (ProcessSpecs specs) override;

    /** Message thread: a consistent copy of what the audio thread last published. */
    Snapshot getSnapshot() const;

    /** One label of the body and the value after it, line breaks included. */
    struct BodySegment
    {
        juce::String label, value;
    };

    /** The body's segments in the order they are shown. */
    juce::Array<BodySegment> getBodySegments() const;

    /** The body's lines: "Channel Amount: 2\nSamplerate: 44100 | Block Size: 512\n...". */
    juce::String getBodyText() const;

    /** The float text of the expression layer: 1.f, 0.5f. */
    static juce::String toFloatText (float v);

    /** True when MIDI reaches the node: inside a "midichain", or anywhere in a polyphonic
        network, and never inside a "no_midi" container. */
    bool isInsideMidiContext() const;

private:
    void publish (const float* values, int numValues) noexcept;

    ProcessSpecs specs;
    std::atomic<bool> midi { false };

    // Odd while the audio thread writes the values.
    std::atomic<unsigned> sequence { 0 };
    std::array<std::atomic<float>, maxChannels> values {};
};
} // namespace patchgraph::analyse
