/*
 * Declares a modulator that fixes its compiled network to one channel, so the channel check and
 * the node's preparation replace the shared host's versions. Events go to the network through the
 * host's guarded call.
 */
#pragma once

#include "patchgraph/core/hosts/HardcodedModule.h"
#include "engine/core/modulation/TimeVariantModulator.h"

namespace norvo
{
/** The time-variant modulator whose signal a one-channel compiled network generates from
    silence, block by block. */
class HardcodedTimeVariantModulator : public HardcodedModule<TimeVariantModulator>
{
public:
    HardcodedTimeVariantModulator (ProcessorModelHost* mc, const juce::String& id, Mode m);
    ~HardcodedTimeVariantModulator() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "HardcodedTimeVariantModulator"; }
    juce::String getDescription() const override { return "Atime variant modulator wrapper around a compiled DSP network"; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    // Matches only a present network with exactly one channel; calculateBlock renders nothing
    // while channelsMatch is false.
    bool checkChannels() override;
    juce::String prepareNode (patchgraph::OpaqueNode* node) override;

    // Audio thread.
    void handleNorvoEvent (const NorvoEvent& e) override { sendEventToNetwork (e); }
    void calculateBlock (int startSample, int numSamples) override;
};
} // namespace norvo
