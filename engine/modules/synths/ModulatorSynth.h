#pragma once

#include "engine/core/controller/PresetRoot.h"
#include "engine/core/modulation/ModulatorChainCollection.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/SafeFunctionCall.h"
#include "engine/core/events/NorvoEventBuffer.h"
#include "engine/modules/effects/EffectProcessorChain.h"
#include "engine/modules/effects/RoutableProcessor.h"
#include "engine/modules/midi/MidiProcessorChain.h"
#include "engine/modules/synths/ModulatorSynthSound.h"
#include "engine/modules/synths/ModulatorSynthVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bit>
#include <atomic>

namespace norvo
{
class UniformVoiceHandler;

/** The base of every sound generator.

    It owns four internal chains (MIDI processors, gain and pitch modulation, effects), the
    voices and sounds, the block's event buffer, four timer slots and the attributes gain,
    balance, voice limit and kill-fade time. It turns each block's events into voice starts
    and stops and hands every step of a voice's life to its modulation chains and its effects.
    Voices are made by the concrete generator at construction; nothing on the audio path
    allocates.
*/
class ModulatorSynth : public Processor,
                       public RoutableProcessor,
                       public juce::Synthesiser,
                       public SoftBypassTarget
{
public:
    enum Parameters
    {
        Gain = 0,
        Balance,
        VoiceLimit,
        KillFadeTime,
        numModulatorSynthParameters
    };

    enum InternalChains
    {
        MidiProcessorChainIndex = 0,
        GainModulation,
        PitchModulation,
        EffectChainIndex,
        numInternalChains
    };

    static constexpr int maxVoices = 256;
    static constexpr int numTimerSlots = 4;
    static constexpr int clockSpeedOff = 4095;

    ModulatorSynth (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~ModulatorSynth() override;

    //==============================================================================
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float getAttribute (int index) const override;

    /** The declared default; 0 for an attribute a subclass names at run time. */
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return getNumInternalChains(); }
    int getNumInternalChains() const override { return numInternalChains + (modChains.size() - 2); }
    bool isSoundGenerator() const override { return true; }

    juce::Colour getColour() const override { return iconColour; }
    void setIconColour (juce::Colour c) noexcept { iconColour = c; }

    void setBypassed (bool shouldBeBypassed, juce::NotificationType n = juce::sendNotification) override;

    /** Under the audio lock: grows the internal buffer and prepares voices, chains and effects. */
    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    using Processor::getSampleRate;

    //==============================================================================
    /** One block of output with the block's events. Audio thread. */
    virtual void renderNextBlock (juce::AudioSampleBuffer& output, NorvoEventBuffer& inputEvents);
    using juce::Synthesiser::renderNextBlock;

    /** Note-state reset, then the event to the active modulation chains and the effects. Audio thread. */
    virtual void handleNorvoEvent (const NorvoEvent& e);

    /** Starts voices for a note-on. Audio thread. */
    virtual void noteOn (const NorvoEvent& e);
    using juce::Synthesiser::noteOn;

    /** Releases the voices of the note-off's event id, or without an id those that play its
        note on its channel. Audio thread. */
    virtual void noteOffForEvent (const NorvoEvent& noteOff);

    /** The retrigger hook: a voice marked at its start is flagged for a kill. Audio thread. */
    virtual void markVoiceIfFlagged (ModulatorSynthVoice* v);

    /** Before each voice start. Audio thread. */
    virtual void preStartVoice (int voiceIndex, const NorvoEvent& e);

    /** The voice's release in the modulation chains and voice effects. Audio thread. */
    void startVoiceRelease (int voiceIndex);

    /** Flags every voice for the kill fade and ends the master effects' ringing. Audio thread. */
    virtual void killAllVoices();

    virtual int getNumActiveVoices() const;

    /** Stores the configured limit (2 ... 256) and derives the number of voices really used. */
    virtual void setVoiceLimit (int voices);
    int getSoftVoiceLimit() const noexcept { return softVoiceLimit; }

    /** The global voice-amount multiplier (1, 2, 4 or 8; anything else counts as 1). */
    void setVoiceAmountMultiplier (int multiplier);

    /** The container's shared voice indices, or none: a note then starts its first voice at the
        index the handler gives. Under the audio lock. */
    void setUniformVoiceHandler (UniformVoiceHandler* h) noexcept { uniformVoiceHandler = h; }
    UniformVoiceHandler* getUniformVoiceHandler() const noexcept { return uniformVoiceHandler; }

    virtual bool soundCanBePlayed (ModulatorSynthSound* sound, int channel, int note, float velocity) { return true; }

    /** What picks the sounds of a note-on instead of the sounds' own tests. */
    class SoundCollectorBase
    {
    public:
        virtual ~SoundCollectorBase() = default;

        /** Appends the sounds for the event; at most the target's free capacity. Audio thread. */
        virtual void collectSounds (const NorvoEvent& e, juce::Array<ModulatorSynthSound*>& target) = 0;
    };

    void setSoundCollector (SoundCollectorBase* c) noexcept { soundCollector = c; }

    /** Fills the list of sounds for a note-on. Audio thread. */
    void collectSoundsForEvent (const NorvoEvent& e);

    /** Whether the sound plays the note-on: its key, channel and velocity, and the generator's
        own test. Audio thread. */
    bool soundIsForEvent (ModulatorSynthSound& sound, const NorvoEvent& e);

    /** Adds a voice; the concrete generator calls it while it is built. */
    void addModulatorSynthVoice (ModulatorSynthVoice* v);

    //==============================================================================
    /** Puts the default envelope into the gain chain, when the gain chain's factory can make it. */
    virtual void addDefaultEnvelope();

    /** Runs inside a deferred job; the state is apart from the bypass flag. */
    void setSoftBypass (bool shouldBeSoftBypassed) override;
    bool isSoftBypassed() const noexcept { return softBypassed.load(); }

    /** The bypass flag a load re-applies as the soft-bypass state. */
    bool isBypassedForSoftBypass() const override { return isBypassed(); }

    /** Every master effect re-applies its stored bypass request. */
    void resetEffectChainSoftBypass() override;

    //==============================================================================
    MidiProcessorChain& getMidiProcessorChain() noexcept { return *midiProcessorChain; }
    EffectProcessorChain& getEffectChain() noexcept { return *effectChain; }
    const EffectProcessorChain& getEffectChain() const noexcept { return *effectChain; }
    ModulatorChain& getGainChain() const noexcept { return *modChains.getChain (0); }
    ModulatorChain& getPitchChain() const noexcept { return *modChains.getChain (1); }

    /** The render records of the modulation chains: gain 0, pitch 1, derived chains after. */
    ModulatorChainCollection& getModulationRecords() noexcept { return modChains; }

    /** The pitch factors of the voice being rendered, its pitch fade included: the pitch chain's
        scratch buffer when only the fade moves them, else the chain's values (null when constant). */
    const float* getVoicePitchValues() const noexcept { return pitchValuesInScratch ? modChains[1].getScratchValues() : modChains[1].getValues(); }
    bool arePitchValuesInScratch() const noexcept { return pitchValuesInScratch; }

    /** The gain values of the voice being rendered: per sample, or null when constant. */
    const float* getVoiceGainValues() const noexcept { return modChains[0].getValues(); }
    float getConstantVoiceGain() const noexcept { return modChains[0].getCurrentValue(); }

    NorvoEventBuffer& getEventBuffer() noexcept { return eventBuffer; }

    ModulatorSynthVoice* getModulatorSynthVoice (int index) const;
    ModulatorSynthVoice* getLastStartedVoice() const noexcept { return lastStartedVoice; }

    /** Where in the current block the latest voice started, for readers of the voice's chains
        at its start; 0 for generators that do not keep it. Audio thread. */
    virtual int getVoiceStartOffset() const noexcept { return 0; }
    void clearLastStartedVoice() noexcept { lastStartedVoice = nullptr; }

    //==============================================================================
    /** Slot 0 ... 3; an interval of 0 frees the slot. Any thread. */
    void setTimerInterval (int slot, double seconds, double firstCallbackTime);
    double getTimerInterval (int slot) const noexcept;
    double getNextTimerCallbackTime (int slot) const noexcept;
    bool areTimersInUse() const noexcept { return timersInUse.load(); }

    /** Gives a free slot to the owner (a MIDI processor) and answers it, -1 when all four are
        taken. Any thread.
    */
    int claimTimerSlot (const void* owner) noexcept;
    void releaseTimerSlot (int slot, const void* owner) noexcept;

    /** The clock speed k of the song-position events; clockSpeedOff disables them. */
    void setClockSpeed (int k) noexcept { clockSpeed.store (k); }
    int getClockSpeed() const noexcept { return clockSpeed.load(); }

    void setKillRetriggeredNote (bool shouldKill) noexcept { killRetriggeredNote = shouldKill; }
    bool shouldKillRetriggeredNote() const noexcept { return killRetriggeredNote; }

    float getMidiActivity() const noexcept { return midiActivity; }
    juce::uint64 getNoteStateWord (int index) const noexcept { return noteStates[(size_t) (index & 7)]; }

    /** The synth group this generator was added to, or none. */
    ModulatorSynth* getGroup() const noexcept { return group; }
    void setGroup (ModulatorSynth* newGroup) noexcept { group = newGroup; }

    /** The channel factors of the balance, equal power, 1 at the centre times √2 / √2. */
    float getBalanceFactor (int channel) const noexcept { return (channel == 0 ? leftBalanceGain : rightBalanceGain).load (std::memory_order_relaxed); }

    /** The per-sample factor that fades a killed voice 60 dB over the kill-fade time. */
    static float calculateKillFactor (float milliseconds, double sampleRate) noexcept;

    /** The engine time the timer slots count in. */
    double getUptime() const noexcept;

    juce::AudioSampleBuffer& getInternalBuffer() noexcept { return internalBuffer; }

    /** Notification hooks of the routing matrix. */
    void numSourceChannelsChanged() override;
    void numDestinationChannelsChanged() override {}

protected:
    /** Adds a derived modulation chain before finishChainSetup(). */
    void addModulationChainDescriptor (const juce::String& chainId, ModulatorChainBuffer::Kind kind, Modulation::Mode mode);

    /** Creates the modulation chains from their descriptors; the most derived constructor calls it. */
    void finishChainSetup();

    /** Deletes every voice, with the free list and the last started voice; under the audio lock
        while the generator plays. */
    void deleteAllVoices();

    /** Every voice's kill factor for the kill-fade time and the sample rate. */
    void updateKillFactors();

    /** Copies the input events, inserts timer events and runs the MIDI processor chain. Audio thread. */
    void prepareEventBuffer (const NorvoEventBuffer& inputEvents, int numSamples);

    /** The voices over a range of the block, summed into the internal buffer. Audio thread. */
    virtual void renderVoiceRange (int startSample, int numSamples);

    /** The effect chain over the internal buffer's first channels, then the mix into the output
        with gain, balance and routing. Audio thread.
    */
    void finishBlock (juce::AudioSampleBuffer& output, int numChannels, int numSamples);

    /** Handles one event of the own buffer. Audio thread. */
    void handleEventInBlock (const NorvoEvent& e);

    /** Display values from the rendered range. Audio thread. */
    void updateDisplayValues (const juce::AudioSampleBuffer& b, int numSamples);

    /** Audio thread: a voice leaves the active voices. */
    void voiceEnded (ModulatorSynthVoice& v);

    std::unique_ptr<MidiProcessorChain> midiProcessorChain;
    std::unique_ptr<EffectProcessorChain> effectChain;

    /** For a generator whose first attributes are not the base's working ones: the table given
        is registered, stored and restored in their place. */
    ModulatorSynth (AttributeTable baseAttributes, ProcessorModelHost* mc, const juce::String& id, int numVoices);

private:
    friend class ModulatorSynthVoice;

    const AttributeTable baseAttributes;

    ModulatorSynthVoice* findVoiceToStart();

    // Calls f with each playing voice in index order; f may end the voice it gets.
    template <class Function>
    void forEachPlayingVoice (Function&& f)
    {
        for (size_t w = 0; w < activeVoiceBits.size(); ++w)
            for (auto word = activeVoiceBits[w]; word != 0; word &= word - 1)
                f (static_cast<ModulatorSynthVoice*> (voices.getUnchecked ((int) (w * 64) + std::countr_zero (word))));
    }

    bool isPlaying (int voiceIndex) const noexcept
    {
        return (activeVoiceBits[(size_t) voiceIndex / 64] >> (voiceIndex % 64)) & 1;
    }
    ModulatorSynthVoice* findUniformVoice (const NorvoEvent& noteOn);
    void startPitchFade (const NorvoEvent& fade);
    void startVolumeFade (const NorvoEvent& fade);
    void applyPitchFade (ModulatorSynthVoice& v, int startSample, int numSamples);
    void insertTimerEvents (int numSamples);
    void insertClockEvents (int numSamples);

    ModulatorChainCollection modChains;
    const int numVoicesCreated;

    NorvoEventBuffer eventBuffer;
    juce::AudioSampleBuffer internalBuffer;

    std::atomic<float> gain { 1.0f };
    std::atomic<float> balance { 0.0f };
    // Written by a script or by modulation on the audio thread.
    std::atomic<float> leftBalanceGain { 1.0f }, rightBalanceGain { 1.0f };
    int voiceLimit = 64;
    int softVoiceLimit = 32;
    int voiceAmountMultiplier = 2;
    std::atomic<float> killFadeTime { 20.0f };
    juce::Colour iconColour { 0x00000000 };

    std::atomic<bool> softBypassed { false };

    juce::Array<ModulatorSynthSound*> soundsForEvent;
    SoundCollectorBase* soundCollector = nullptr;
    UniformVoiceHandler* uniformVoiceHandler = nullptr;

    // Bit i is set while voice i plays, so note events and renders visit only the playing
    // voices, still in index order.
    std::array<juce::uint64, maxVoices / 64> activeVoiceBits {};
    int numPlayingVoices = 0;
    ModulatorSynthVoice* lastStartedVoice = nullptr;
    int lastStartedVoiceIndex = -1;
    juce::uint32 nextStartStamp = 0;

    std::array<std::atomic<double>, numTimerSlots> timerIntervals {};
    std::array<std::atomic<double>, numTimerSlots> nextTimerTimes {};
    std::atomic<bool> timersInUse { false };
    std::array<std::atomic<const void*>, numTimerSlots> timerOwners {};
    double ownUptime = 0.0;

    std::atomic<int> clockSpeed { clockSpeedOff };
    bool killRetriggeredNote = false;
    float midiActivity = 0.0f;
    // Set while a voice's pitch fade wrote its factors into the pitch chain's scratch buffer;
    // cleared as each voice's computation starts.
    bool pitchValuesInScratch = false;
    std::array<juce::uint64, 8> noteStates {};

    ModulatorSynth* group = nullptr;
};

} // namespace norvo
