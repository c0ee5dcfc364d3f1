#pragma once

#include "engine/core/controller/MPEListenerList.h"
#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/HeldDataPointer.h"
#include "engine/dsp/Smoother.h"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace norvo
{
/** Turns one MPE gesture of a note (pressure, slide, glide, stroke or lift) into a per-voice
    value: each voice follows the gesture messages on the MIDI channel of the note that started
    it, through the table and a smoother. It works only while it is connected in the MPE data
    and MPE mode is on; otherwise it is bypassed.

    Mode switches and gesture changes from other threads are handed to the audio thread, which
    alone touches the voice states and the list of active voices.
*/
class MPEModulator : public EnvelopeModulator,
                     public LookupTableProcessor,
                     public MPEListenerList::Listener
{
public:
    enum Attribute
    {
        GestureCC = EnvelopeModulator::numBaseAttributes,
        SmoothingTime,
        DefaultValue,
        SmoothedIntensity,
        numAttributes
    };

    enum Gesture
    {
        Press = 1,
        Slide,
        Glide,
        Stroke,
        Lift
    };

    /** One voice's channel, playing flags, smoother and values; the audio thread's alone. */
    struct MPEState : public ModulatorState
    {
        using ModulatorState::ModulatorState;

        int midiChannel = -1;
        bool isPlaying = false;
        bool isRingingOff = false;
        Smoother smoother;
        float targetValue = 0.0f;
        float outputValue = 0.0f;
    };

    MPEModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);
    ~MPEModulator() override;

    static const juce::Identifier& getTypeId();
    juce::Identifier getType() const override { return getTypeId(); }
    juce::String getName() const override { return "MPE Modulator"; }
    juce::String getDescription() const override
    {
        return "A modulator that uses MPE messages to create a polyphonic modulation signal.";
    }

    float getAttribute (int index) const override;

    /** The declared default, but for the gesture, the default value and the intensity, whose
        defaults follow the mode (and the default value's the gesture). */
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float value) override;

    /** The envelope's tree plus "GestureCC", "SmoothingTime", "DefaultValue", "SmoothedIntensity"
        (in the mode's units) and "Table"; missing keys restore their defaults. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int blockSize) override;

    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    void reset (int voiceIndex) override;
    bool isPlaying (int voiceIndex) const override;

    void handleNorvoEvent (const NorvoEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;

    void linkedDataChanged (ComplexDataType t, int index) override;

    void mpeModeChanged (bool isEnabled) override;
    void mpeModulatorAssigned (MPEModulator* m, bool wasAssigned) override;

    /** Gesture, default value, smoothing time, intensity and table back to their defaults. */
    void resetToDefaults();

    int getGesture() const noexcept { return gesture.load(); }
    int getNumActiveStates() const noexcept { return numActive; }

private:
    MPEState* getMPEState (int voiceIndex) const noexcept;

    void setGesture (int newGesture);
    void setSmoothingTimeForAllStates (float time);
    void setDefaultValueInModeUnits (float v);
    void updateInputAxisText();

    // Audio thread: applies a requested reset of all voices before touching any state.
    void applyPendingReset() noexcept;
    void resetChannelValues() noexcept;
    void addActiveState (MPEState* s) noexcept;
    void removeActiveState (MPEState* s) noexcept;

    // The gesture's raw value of an event, before clamping; none when it does not move it.
    std::optional<float> getRawValue (const NorvoEvent& e) const noexcept;

    std::atomic<int> gesture { Press };
    std::atomic<float> defaultValue { 0.0f };
    std::atomic<float> smoothingTime { -1.0f };
    std::atomic<float> smoothedIntensity { 1.0f };
    std::atomic<bool> resetRequested { false };
    std::atomic<bool> mpeEnabled { true };

    int lastNoteOnChannel = -1;
    float noteOnValue = 0.0f;
    std::array<float, 17> pressValues {}, slideValues {}, glideValues {};
    int monophonicVoiceCount = 0;

    // Room for every voice and the monophonic state, made at construction.
    std::vector<MPEState*> activeStates;
    int numActive = 0;

    // A script's link replaces it while other threads read it.
    HeldDataPointer<SampleLookupTable> table;
};
} // namespace norvo
