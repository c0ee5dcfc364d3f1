#pragma once

#include "engine/core/controller/AudioChain.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
class MainController;

/** The smallest chain that passes audio: it has no children, renders nothing and leaves the
    host's audio as it came. It roots the module tree until the master chain replaces it. */
class PassThroughChain : public Processor, public AudioChain
{
public:
    static const juce::Identifier typeId;

    explicit PassThroughChain (MainController& mc, const juce::String& id = "PassThroughChain");

    juce::Identifier getType() const override { return typeId; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    void prepareToPlay (double sampleRate, int blockSize) override { Processor::prepareToPlay (sampleRate, blockSize); }

    // Audio thread.
    void renderNextBlock (juce::AudioSampleBuffer&, NorvoEventBuffer&) override {}

    bool hasActiveVoicesOrTail() const override { return false; }
    void killAllVoices() override {}
    void setActiveInTree (bool shouldBeActive) override { Processor::setActiveInTree (shouldBeActive); }
};
} // namespace norvo
