#pragma once

#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/core/modulation/ModulatorChainCollection.h"
#include "engine/dsp/AhdsrBase.h"

namespace norvo
{
/** The five-stage envelope (attack, hold, decay, sustain, release) per voice or, monophonic,
    with one shared state. Five voice-start chains scale attack time, attack level, decay time,
    sustain level and release time per voice. It feeds its own display buffer.

    startVoice, stopVoice, reset and calculateBlock run on the audio thread; attributes may be
    set from any thread.
*/
class AhdsrEnvelope : public StagedEnvelope<AhdsrEnvelope>,
                      public patchgraph::envelope::pimpl::ahdsr_base
{
public:
    enum Attribute
    {
        Attack = EnvelopeModulator::numBaseAttributes,
        AttackLevel,
        Hold,
        Decay,
        Sustain,
        Release,
        AttackCurve,
        DecayCurve,
        EcoMode,
        numAttributes
    };

    /** One voice's stage machine; the audio thread's alone. */
    struct VoiceState : public ModulatorState,
                        public ahdsr_base::state_base
    {
        VoiceState (int voice, ahdsr_base& e) : ModulatorState (voice), state_base (e) {}
    };

    static constexpr int idleStage = ahdsr_base::Idle;

    // The floating-tile panel that shows the envelope's graph; the interface layer builds it.
    class Panel;

    AhdsrEnvelope (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);
    ~AhdsrEnvelope() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "AHDSR Envelope"; }
    juce::String getDescription() const override { return "A envelope modulator with five states"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numModulationValues; }
    int getNumInternalChains() const override { return numModulationValues; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    void reset (int voiceIndex) override;

    void handleNorvoEvent (const NorvoEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;

    // Where displays show the last started voice: stage index plus the fraction of the stage,
    // 3 in sustain, -1 when idle.
    float getDisplayPosition() const noexcept { return displayPosition.load(); }

private:
    void computeVoiceParameters (VoiceState& s) noexcept;
    void takeModulationValues (VoiceState& s, int voiceIndex) noexcept;
    void updateDisplay (const VoiceState& s) noexcept;
    double getRunningTime() const noexcept;

    ModulatorChainCollection chains;
    std::atomic<float> displayPosition { -1.0f };
    int displayStage = Idle;
    double stageStartTime = 0.0;
    int displayInterval = 1;
    int displayCounter = 0;
};
} // namespace norvo
