#pragma once

#include "engine/modules/effects/MasterEffectProcessor.h"

#include <atomic>

namespace norvo
{
/** What the metronome needs of a MIDI player; the player module implements it. */
class MetronomePlayer
{
public:
    /** The player's transport, as the metronome reads it. */
    struct Position
    {
        bool playing = false;
        bool hasSequence = false;
        double playbackPosition = 0.0; // 0 .. 1 over the sequence
        double lengthInQuarters = 0.0;
        double numerator = 4.0;
        double denominator = 4.0;
    };

    virtual ~MetronomePlayer() = default;

    // Audio thread: no allocation, no waiting.
    virtual Position getMetronomePosition() const = 0;
};

/** Adds a click on every beat of a connected player's sequence, higher on the first beat of a bar. */
class MidiMetronome : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Enabled,
        Volume,
        NoiseAmount,
        numParameters
    };

    MidiMetronome (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "MidiMetronome"; }
    juce::String getDescription() const override { return "A simple metronome that connects to a MIDI player."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool hasTail() const override { return false; }

    // Connects to the module with this id when it is a player; anything else disconnects.
    void connectToPlayer (const juce::String& playerId);
    Processor* getConnectedPlayer() const { return playerModule.get(); }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

private:
    void stopClick() noexcept;

    juce::WeakReference<Processor> playerModule;
    MetronomePlayer* player = nullptr;
    std::atomic<bool> enabled { false };
    std::atomic<float> volume { 0.0f };
    std::atomic<float> noiseAmount { 0.5f };
    float gain = 0.0f;
    juce::int64 lastBeat = -1;
    double angle = 0.0, angleDelta = 0.0;
    int numerator = 4, denominator = 4;
    juce::Random random;
};
} // namespace norvo
