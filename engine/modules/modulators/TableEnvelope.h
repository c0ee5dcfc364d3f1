#pragma once

#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/core/modulation/ModulatorChainCollection.h"
#include "engine/data/ExternalDataHolders.h"

namespace norvo
{
/** An envelope whose attack and release shapes are drawn in two tables: the attack plays its
    table over the attack time and holds the last value; the release plays its table over the
    release time, scaled by the value the release began at. Two voice-start chains scale the
    times per voice.

    startVoice, stopVoice, reset and calculateBlock run on the audio thread; attributes may be
    set from any thread. The audio thread reads both curves as they stand at the block (or at a
    voice's start), whole, through block readers, so an edit never reaches it half done.
*/
class TableEnvelope : public StagedEnvelope<TableEnvelope>,
                      public LookupTableProcessor
{
public:
    enum Attribute
    {
        Attack = EnvelopeModulator::numBaseAttributes,
        Release,
        numAttributes
    };

    enum State
    {
        AttackState = 0,
        SustainState,
        GlideState,
        ReleaseState,
        IdleState
    };

    static constexpr int idleStage = IdleState;

    /** One voice's stage, level, table position and speeds; the audio thread's alone. */
    struct VoiceState : public ModulatorState
    {
        using ModulatorState::ModulatorState;

        float value = 0.0f;
        float attackSpeed = 1.0f;
        float releaseSpeed = 1.0f;
        float releaseStartValue = 1.0f;
        float position = 0.0f;
        int state = IdleState;
    };

    TableEnvelope (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Table Envelope"; }
    juce::String getDescription() const override { return "A Envelope that uses two Tables for the attack and release time."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Processor* getChildProcessor (int index) override { return chains.getChain (index == 0 ? 0 : 1); }
    const Processor* getChildProcessor (int index) const override { return chains.getChain (index == 0 ? 0 : 1); }
    int getNumChildProcessors() const override { return 2; }
    int getNumInternalChains() const override { return 2; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;

    void handleNorvoEvent (const NorvoEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;
    void linkedDataChanged (ComplexDataType t, int index) override;

private:
    void tick (VoiceState& s) noexcept;
    int renderAttack (VoiceState& s, float* out, int numSamples) noexcept;
    void endAttack (VoiceState& s) noexcept;
    void takeCurves() noexcept;
    static float entry (const TableBlockReader& r, int index) noexcept;
    void updateTableTexts();
    static float stepFor (float ms, double sampleRate) noexcept;

    ModulatorChainCollection chains;
    std::atomic<float> attackTime { 20.0f };
    std::atomic<float> releaseTime { 20.0f };
    std::atomic<float> attackStep { 512.0f };
    std::atomic<float> releaseStep { 512.0f };
    int displayInterval = 1;
    int displayCounter = 0;
    TableBlockReader attackCurve, releaseCurve;
};
} // namespace norvo
