#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "engine/modules/synths/ModulatorSynthSound.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace norvo
{

class ModulatorSynth;

/** One playing note of a sound generator: it keeps the note-on event it plays, renders into its
    own two-channel buffer and ends by release or by the kill fade.
*/
class ModulatorSynthVoice : public juce::SynthesiserVoice
{
public:
    explicit ModulatorSynthVoice (ModulatorSynth& owner);

    //==============================================================================
    /** Writes the voice's material into the voice buffer, over the range. Audio thread. */
    virtual void calculateBlock (int startSample, int numSamples) = 0;

    /** Sizes the voice buffer; not on the audio thread. */
    virtual void prepareToPlay (double sampleRate, int blockSize);

    /** Clears a derived voice's own playing state when the voice ends. Audio thread. */
    virtual void resetVoiceState() {}

    /** Ends the voice at once and returns it to the free voices. Audio thread. */
    virtual void resetVoice();

    /** Ends the voice once its kill fade is over, or once neither the gain chain nor a voice
        effect still sounds it. Audio thread.
    */
    virtual void checkRelease();

    //==============================================================================
    /** Starts the voice with a copy of the event. Audio thread. */
    void startVoice (const NorvoEvent& e, ModulatorSynthSound* sound);

    /** calculateBlock, the gain values, the script gain and the kill fade, all in the voice
        buffer. Audio thread.
    */
    void renderVoiceBuffer (int startSample, int numSamples);

    /** Renders the voice buffer and adds it to the output. Audio thread. */
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    /** Adds the voice buffer's range to the output. Audio thread. */
    void addVoiceBufferTo (juce::AudioBuffer<float>& output, int startSample, int numSamples) const;

    /** Flags the voice for the kill fade. Audio thread. */
    void killVoice() noexcept;

    //==============================================================================
    bool canPlaySound (juce::SynthesiserSound* s) override { return dynamic_cast<ModulatorSynthSound*> (s) != nullptr; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    bool isVoiceActive() const override { return active; }
    bool isPlayingChannel (int midiChannel) const override;

    /** The key: the event's transposed note plus the voice's transposition; -1 while free. */
    int getCurrentlyPlayingNote() const noexcept { return active ? currentNote : -1; }

    //==============================================================================
    int getVoiceIndex() const noexcept { return voiceIndex; }
    void setVoiceIndex (int newIndex) noexcept { voiceIndex = newIndex; }
    ModulatorSynth& getOwnerSynth() const noexcept { return owner; }
    const NorvoEvent& getCurrentEvent() const noexcept { return currentEvent; }
    ModulatorSynthSound* getCurrentSound() const noexcept { return currentSound; }

    bool isReleased() const noexcept { return released; }
    void setReleased() noexcept { released = true; }
    bool isKilled() const noexcept { return killed; }
    float getKillFadeGain() const noexcept { return killFadeGain; }
    // Any thread: a kill-fade time set by modulation on the audio thread or by a script.
    void setKillFadeFactor (float f) noexcept { killFadeFactor.store (f, std::memory_order_relaxed); }
    float getKillFadeFactor() const noexcept { return killFadeFactor.load (std::memory_order_relaxed); }

    bool isMarkedForRetriggerKill() const noexcept { return retriggerMark; }

    /** Written by scripts, read while rendering. */
    void setScriptGainValue (float g) noexcept { scriptGain = g; }
    void setScriptPitchValue (double p) noexcept { scriptPitch = p; }
    float getScriptGainValue() const noexcept { return scriptGain; }
    double getScriptPitchValue() const noexcept { return scriptPitch; }

    /** Glides the voice's pitch to the factor over the time, from where an earlier fade left it;
        0 ms jumps. Audio thread. */
    void startPitchFade (double targetFactor, double fadeTimeMs) noexcept;

    /** True while a fade moves the pitch or holds it away from the voice's own. */
    bool hasPitchFade() const noexcept { return pitchFadeSamplesLeft > 0 || pitchFadeFactor != 1.0; }

    /** Multiplies the range of pitch factors by the fade's and moves the fade on. Audio thread. */
    void applyPitchFade (float* pitchFactors, int numSamples) noexcept;

    /** Moves the voice's gain to the factor over the time, from where an earlier fade left it;
        0 ms jumps. Audio thread. */
    void startVolumeFade (double targetGain, double fadeTimeMs) noexcept;

    void setTransposeAmount (int semitones) noexcept { transposeAmount = semitones; }
    int getTransposeAmount() const noexcept { return transposeAmount; }

    /** A sequence number of the start; the oldest voice is stolen first. */
    juce::uint32 getStartStamp() const noexcept { return startStamp; }

    juce::AudioSampleBuffer& getVoiceBuffer() noexcept { return voiceBuffer; }
    bool isVoiceBufferClear() const noexcept { return voiceBufferIsClear; }

protected:
    /** The owner's per-sample pitch factors of the block (null when constant) and the constant
        factor; the script pitch value is not in the per-sample ones.
    */
    const float* getPitchValues() const noexcept;
    double getConstantPitchFactor() const noexcept;

    double voiceUptime = 0.0;
    double uptimeDelta = 0.0;
    double constantUptimeDelta = 0.0;

    juce::AudioSampleBuffer voiceBuffer;

private:
    friend class ModulatorSynth;

    ModulatorSynth& owner;
    int voiceIndex = -1;
    NorvoEvent currentEvent;
    ModulatorSynthSound* currentSound = nullptr;
    int currentNote = -1;
    int transposeAmount = 0;
    juce::uint32 startStamp = 0;

    bool active = false;
    bool released = false;
    bool killed = false;
    bool retriggerMark = false;
    bool voiceBufferIsClear = true;

    float killFadeGain = 1.0f;
    std::atomic<float> killFadeFactor { 0.0f };
    float scriptGain = 1.0f;
    double scriptPitch = 1.0;

    double pitchFadeFactor = 1.0;
    double pitchFadeTarget = 1.0;
    double pitchFadeStep = 1.0;
    int pitchFadeSamplesLeft = 0;

    double volumeFadeGain = 1.0;
    double volumeFadeTarget = 1.0;
    double volumeFadeStep = 1.0;
    int volumeFadeSamplesLeft = 0;
};

} // namespace norvo
