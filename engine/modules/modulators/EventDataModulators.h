#pragma once

#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/core/modulation/VoiceStartModulator.h"

namespace norvo
{
class EventDataTable;

// What both event-data modulators share: the slot they read (stored by the event-data slot rule) and
// the value of notes without an entry.
struct EventDataSlot
{
    // The note's value, or the default when the store has none for it. Audio thread.
    float read (const EventDataTable* table, juce::uint16 eventId) const noexcept;

    std::atomic<int> slotIndex { 0 };
    std::atomic<float> defaultValue { 0.0f };
};

// The value a script or network attached to the note, clamped to 0 to 1, as the voice's
// start value.
class EventDataModulator : public VoiceStartModulator
{
public:
    enum Attribute
    {
        SlotIndex = 0,
        DefaultValue,
        numAttributes
    };

    EventDataModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Event Data Modulator"; }
    juce::String getDescription() const override
    {
        return "Creates a modulation value based on the event data written through the global routing manager.";
    }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float calculateVoiceStartValue (const NorvoEvent& noteOn) override;

private:
    EventDataSlot slot;
};

// Follows the note's event-data slot for the whole voice, read again every block, ramping
// linearly to each new value over the smoothing time. It never ends a voice.
class EventDataEnvelope : public EnvelopeModulator
{
public:
    enum Attribute
    {
        SlotIndex = EnvelopeModulator::numBaseAttributes,
        DefaultValue,
        SmoothingTime,
        numAttributes
    };

    struct EventDataEnvelopeState : public ModulatorState
    {
        using ModulatorState::ModulatorState;

        NorvoEvent noteOn;
        float currentValue = 0.0f;
        float targetValue = 0.0f;
        float stepIncrement = 0.0f;
        float inverseStepCount = 0.0f;
        int stepCount = 0;
        int remainingSteps = 0;
    };

    EventDataEnvelope (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "EventData Envelope"; }
    juce::String getDescription() const override { return "An envelope modulator for time-varying event data slots"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int blockSize) override;

    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int) override {}
    bool isPlaying (int) const override { return true; }

    void handleNorvoEvent (const NorvoEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;

    EventDataEnvelopeState* getEnvelopeState (int voiceIndex) const noexcept;

private:
    void updateStepCounts() noexcept;
    const EventDataTable* getStore() const noexcept;

    EventDataSlot slot;
    std::atomic<float> smoothingTime { 0.0f };
    NorvoEvent pendingNoteOn;
};
} // namespace norvo
