/*
 * A concrete AudioProcessor whose overrides do no work and return fixed answers, so it can be
 * created wherever a processor is required; buses can be chosen through the second constructor.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace norvo::test
{
/** A plug-in processor that does nothing: tests give it parameters or a controller. */
class StubAudioProcessor : public juce::AudioProcessor
{
public:
    StubAudioProcessor() = default;
    explicit StubAudioProcessor (const BusesProperties& buses) : juce::AudioProcessor (buses) {}

    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    // Leaves the buffer as it came, so input samples stay in place as output. The using
    // declaration above keeps the double-precision overload visible, which this override would
    // otherwise hide.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // One rather than zero, since some hosts cope badly with a plug-in that reports no programs.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace norvo::test
