#pragma once

#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/core/modulation/ModulatorChainCollection.h"

namespace norvo
{
/** The two-stage envelope: attack to full level, held while the key is down, release to 0;
    linear or exponential, per voice or shared in monophonic mode. One voice-start chain scales
    the attack time per voice.

    startVoice, stopVoice, reset and calculateBlock run on the audio thread; attributes may be
    set from any thread.
*/
class SimpleEnvelope : public StagedEnvelope<SimpleEnvelope>
{
public:
    enum Attribute
    {
        Attack = EnvelopeModulator::numBaseAttributes,
        Release,
        LinearMode,
        numAttributes
    };

    enum State
    {
        AttackState = 0,
        SustainState,
        RetriggerState,
        ReleaseState,
        IdleState
    };

    static constexpr int idleStage = IdleState;

    /** A stage in both shapes: the linear step, and the exponential value * coefficient + offset. */
    struct Recursion
    {
        float step = 0.0f;
        float coefficient = 0.0f;
        float offset = 0.0f;
    };

    /** One voice's stage, level and attack; the audio thread's alone. */
    struct VoiceState : public ModulatorState
    {
        using ModulatorState::ModulatorState;

        float value = 0.0f;
        Recursion attack { 1.0f, 0.0f, 0.0f };
        int state = IdleState;
    };

    SimpleEnvelope (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Simple Envelope"; }
    juce::String getDescription() const override { return "The most simple envelope (only attack and release)."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Processor* getChildProcessor (int index) override { return index == 0 ? chains.getChain (0) : nullptr; }
    const Processor* getChildProcessor (int index) const override { return index == 0 ? chains.getChain (0) : nullptr; }
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;

    void handleNorvoEvent (const NorvoEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;

private:
    void updateRelease() noexcept;
    Recursion computeAttack (float attackMs) const noexcept;

    ModulatorChainCollection chains;
    std::atomic<float> attackTime { 5.0f };
    std::atomic<float> releaseTime { 10.0f };
    std::atomic<bool> linearMode { true };

    // The release of every sounding voice, read per sample: the step alone and the exponential
    // pair are each published whole.
    struct Pair
    {
        float coefficient = 0.0f;
        float offset = 0.0f;
    };

    std::atomic<float> releaseStep { -1.0f };
    std::atomic<Pair> releasePair { Pair {} };
    static_assert (std::atomic<Pair>::is_always_lock_free);
};
} // namespace norvo
