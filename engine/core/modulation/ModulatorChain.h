#pragma once

#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/core/processors/Chain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <bitset>
#include <functional>

namespace norvo
{

/** A chain of modulators that combines its members by its mode; itself an envelope modulator.

    Members change only under the iterator and audio locks; the audio thread computes without
    locks. Whether a member is active (not bypassed) or an envelope monophonic is read when it
    is used, so a change of either takes effect with the next block.
*/
class ModulatorChain : public EnvelopeModulator,
                       public Chain
{
public:
    class ModulatorChainHandler : public Chain::Handler
    {
    public:
        explicit ModulatorChainHandler (ModulatorChain& chain);

        /** Takes modulators only; a voice-start-only chain takes voice-start modulators only. */
        bool add (Processor* p, Processor* sibling) override;

        const juce::Array<VoiceStartModulator*>& getVoiceStartModulators() const noexcept { return voiceStartModulators; }
        const juce::Array<EnvelopeModulator*>& getEnvelopes() const noexcept { return envelopes; }
        const juce::Array<TimeVariantModulator*>& getTimeVariantModulators() const noexcept { return timeVariantModulators; }

    protected:
        void processorInserted (Processor* p) override;
        void processorRemoved (Processor* p) override;

    private:
        ModulatorChain& modChain;
        juce::Array<VoiceStartModulator*> voiceStartModulators;
        juce::Array<EnvelopeModulator*> envelopes;
        juce::Array<TimeVariantModulator*> timeVariantModulators;
    };

    ModulatorChain (ProcessorModelHost* controller, const juce::String& chainId, int voices, Mode m, Processor* owner);
    ~ModulatorChain() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Modulator Chain"; }

    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }
    ModulatorChainHandler& getModulatorHandler() noexcept { return handler; }

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }

    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override;

    //==============================================================================
    /** Installs the factory type of the mode and sets the mode on every member. */
    void setMode (Mode newMode, juce::NotificationType n);
    void setMode (Mode newMode) override { setMode (newMode, juce::dontSendNotification); }

    /** A voice-start-only chain takes only voice-start modulators and has no render buffers. */
    void setIsVoiceStartChain (bool isVoiceStartOnly);
    bool isVoiceStartChain() const noexcept { return voiceStartOnly; }

    /** A time-variant-only chain takes only time-variant modulators and offers only their types. */
    void setIsTimeVariantChain (bool isTimeVariantOnly);
    bool isTimeVariantChain() const noexcept { return timeVariantOnly; }

    bool hasActiveVoiceStartMods() const noexcept;
    bool hasActiveTimeVariantMods() const noexcept;
    bool hasActivePolyEnvelopes() const noexcept;
    bool hasActiveMonoEnvelopes() const noexcept;
    bool hasActiveModulators() const noexcept;

    //==============================================================================
    /** Starts the voice on every active member and returns the combined start value of the
        voice-start modulators and polyphonic envelopes. Audio thread.
    */
    float startVoice (int voiceIndex) override;

    /** The chain's combined start value for the voice (voice-start modulators and polyphonic
        envelopes); starts the voice first when the chain has not started it yet. Audio thread.
    */
    float startEnvelopeVoices (int voiceIndex);

    /** The combination of the voice-start modulators' values for the voice. Audio thread. */
    float getVoiceStartValue (int voiceIndex) const noexcept;

    /** The combined start value of the monophonic envelopes at the last voice start. */
    float getMonophonicStartValue() const noexcept { return monophonicStartValue; }

    void stopVoice (int voiceIndex) override;
    void reset (int voiceIndex) override;
    bool isPlaying (int voiceIndex) const override;

    void handleNorvoEvent (const NorvoEvent& e) override;
    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    /** Writes the chain's voice-independent values into the output buffer. Audio thread. */
    void calculateBlock (int startSample, int numSamples) override;

    //==============================================================================
    /** Fills target[startSample...] with the neutral value combined with every active
        time-variant modulator and monophonic envelope. scratch holds at least
        startSample + numSamples floats. Audio thread.
    */
    void calculateMonophonicValues (float* target, float* scratch, int startSample, int numSamples);

    /** Fills target[startSample...] with the voice's start value combined with every active
        polyphonic envelope's block. Audio thread.
    */
    void calculateVoiceValues (int voiceIndex, float* target, float* scratch, int startSample, int numSamples);

    /** Combines a member's raw block m into target by the chain's mode and the member's
        intensity (ramped per sample while it ramps, when advanceRamp is set; otherwise the
        current ramp value holds for the block) and bipolar flag. m is overwritten. Audio thread.
    */
    static void applyModulation (Mode mode, Modulation& member, float* target, float* m, int numSamples,
                                 bool advanceRamp = true) noexcept;

    /** Combines start values of members into one by the mode. */
    struct StartValueCombiner
    {
        explicit StartValueCombiner (Mode m) noexcept;
        void add (float value, const Modulation& member) noexcept;
        float get() const noexcept;

        Mode mode;
        float value;
    };

    //==============================================================================
    float getCurrentValue() const noexcept { return currentValue; }
    void setCurrentValue (float v) noexcept { currentValue = v; }

    /** Text for a value of this chain, installed by the owner for editors and tables. */
    std::function<juce::String (float)> valueToText;

protected:
    std::function<juce::String (float)> getPlotterValueToText() const override { return valueToText; }

private:
    void updateFactoryType();

    ModulatorChainHandler handler;
    bool voiceStartOnly = false;
    bool timeVariantOnly = false;

    float currentValue = 1.0f;
    float monophonicStartValue = 1.0f;
    std::bitset<256> activeVoices;
    juce::HeapBlock<float> startValues;

    juce::HeapBlock<float> ownScratch;
    int ownScratchSize = 0;
};

} // namespace norvo
