#pragma once

#include "engine/core/modulation/Modulator.h"
#include "engine/core/modulation/TimeModulation.h"

#include <bitset>
#include <memory>

namespace norvo
{

/** Base of polyphonic envelope modulators: one state per voice, a monophonic mode with one
    shared state, and retriggering.

    Attributes 0 "Monophonic" and 1 "Retrigger" come first; derived envelopes register theirs
    after them and forward indexes 0 and 1 here. States are made by createState(), which only
    the derived class can answer: derived constructors call ensureStatesCreated() at their end
    (factories and chains call it again, it is done once).
*/
class EnvelopeModulator : public Modulator,
                          public TimeModulation
{
public:
    enum BaseAttribute
    {
        Monophonic = 0,
        Retrigger = 1,
        numBaseAttributes
    };

    /** Per-voice state; derived envelopes add their fields. */
    struct ModulatorState
    {
        explicit ModulatorState (int voice) : voiceIndex (voice) {}
        virtual ~ModulatorState() = default;

        const int voiceIndex;
    };

    EnvelopeModulator (ProcessorModelHost* controller, const juce::String& moduleId, int numVoices, Mode m);
    ~EnvelopeModulator() override;

    virtual std::unique_ptr<ModulatorState> createState (int voiceIndex) const = 0;

    /** Creates every voice state and the monophonic one, once. Not on the audio thread. */
    void ensureStatesCreated();

    /** The voice's state; -1 (and any voice in monophonic mode is up to the module) gives the
        monophonic state. Null before the states exist or out of range.
    */
    ModulatorState* getState (int voiceIndex) const noexcept;

    //==============================================================================
    /** Starts a voice and returns its start value. Audio thread. */
    virtual float startVoice (int voiceIndex) = 0;
    virtual void stopVoice (int voiceIndex) = 0;
    virtual bool isPlaying (int voiceIndex) const = 0;

    /** Clears the display value when the voice is the last started one. */
    virtual void reset (int voiceIndex);

    void voiceReset (int voiceIndex) override { reset (voiceIndex); }

    /** Keeps the held-note set of the monophonic mode. Audio thread. */
    void handleNorvoEvent (const NorvoEvent& e) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    //==============================================================================
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    /** The declared default; 0 for an attribute a derived envelope names at run time. */
    float getDefaultValue (int index) const override;

    bool isMonophonic() const noexcept { return monophonicMode; }
    bool shouldRetrigger() const noexcept { return retrigger; }

    /** True when monophonic or the rendered voice is the last started voice. */
    bool isMonophonicOrLastVoice() const noexcept;
    bool shouldUpdatePlotter() const override { return isMonophonicOrLastVoice(); }

    /** Set by the chain before it computes a voice's block; -1 outside. */
    void setVoiceBeingRendered (int voiceIndex) noexcept { voiceBeingRendered = voiceIndex; }
    int getVoiceBeingRendered() const noexcept { return voiceBeingRendered; }

    void setLastStartedVoice (int voiceIndex) noexcept { lastStartedVoice = voiceIndex; }
    int getLastStartedVoice() const noexcept { return lastStartedVoice; }

    int getNumPressedKeys() const noexcept { return numPressedKeys; }
    int getNumVoices() const noexcept { return voiceAmount; }

    /** The module tree plus "Monophonic", "Retrigger", "Intensity" and "Bipolar". */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

protected:
    /** For an envelope whose first two attributes are not the base's own: the table given is
        registered first and stored where the base's would be, under its stored keys. */
    EnvelopeModulator (AttributeTable firstAttributes, ProcessorModelHost* controller, const juce::String& moduleId,
                       int numVoices, Mode m);

    /** The first two attributes of an envelope that plays the same in every mode: they read and
        are stored as 0, so that is their default too. */
    static AttributeTable getFixedModeAttributes() noexcept;

    /** The state a voice runs with, as the module's state type: the shared one in monophonic
        mode. Audio thread. */
    template <class State>
    State* getStateOf (int voiceIndex) const noexcept
    {
        return static_cast<State*> (getState (isMonophonic() ? -1 : voiceIndex));
    }

private:
    const AttributeTable firstAttributes;
    const int voiceAmount;
    juce::OwnedArray<ModulatorState> states;
    std::unique_ptr<ModulatorState> monophonicState;

    bool monophonicMode = false;
    bool retrigger = true;

    int voiceBeingRendered = -1;
    int lastStartedVoice = -1;

    std::bitset<128> heldNotes;
    int numPressedKeys = 0;
};

/** The voice handling of the envelopes whose voice states run through stages to an idle one:
    a reset voice goes idle at 0 and a voice plays until it is idle, while the shared state of
    the monophonic mode runs on and always plays.

    The envelope names its state type `VoiceState`, which has an int `state` and a float
    `value`, and its idle stage `idleStage`. reset and isPlaying run on the audio thread.
*/
template <class Envelope>
class StagedEnvelope : public EnvelopeModulator
{
public:
    StagedEnvelope (ProcessorModelHost* controller, const juce::String& moduleId, int numVoices, Mode m)
        : Modulation (m), EnvelopeModulator (controller, moduleId, numVoices, m)
    {
    }

    /** The state the voice runs with; null before the states exist or out of range. */
    auto* getVoiceState (int voiceIndex) const noexcept { return getStateOf<typename Envelope::VoiceState> (voiceIndex); }

    void reset (int voiceIndex) override
    {
        if (isMonophonic())
            return;

        EnvelopeModulator::reset (voiceIndex);

        if (auto* s = getVoiceState (voiceIndex))
        {
            s->state = Envelope::idleStage;
            s->value = 0.0f;
        }
    }

    bool isPlaying (int voiceIndex) const override
    {
        if (isMonophonic())
            return true;

        const auto* s = getVoiceState (voiceIndex);
        return s != nullptr && s->state != Envelope::idleStage;
    }
};

} // namespace norvo
