#pragma once

#include "engine/core/modulation/EnvelopeModulator.h"
#include "patchgraph/core/ActiveVoiceList.h"
#include "scripting/api/ScriptModuleBase.h"
#include "scripting/api/ScriptModulatorObjects.h"

#include <atomic>

namespace norvo
{
/** The polyphonic envelope whose per-voice values come from the polyphonic network its script
    activates: voices start on the network with the last note-on, events reach the voices they
    belong to, and a voice plays on after its note-off until the network reports it finished or
    the generator clears it. Without a network nothing is written.

    The envelope's own attributes ("Monophonic", "Retrigger") come first; the network's parameters
    (or the interface's components) follow them, and every look-up answers in that index space.
*/
class JavascriptEnvelopeModulator : public ScriptModuleBase,
                                    public EnvelopeModulator,
                                    public plexo::Types::VoiceResetter
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    struct ScriptEnvelopeState : public ModulatorState
    {
        using ModulatorState::ModulatorState;

        std::atomic<bool> active { false };
        std::atomic<bool> released { false };
    };

    JavascriptEnvelopeModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~JavascriptEnvelopeModulator() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Script Envelope Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable polyphonic modulation signal."; }

    void registerApiClasses() override;
    void postCompileCallback() override;
    int getControlCallbackIndex() const override { return onControl; }
    bool isPolyphonicHolder() const override { return true; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override;

    // Audio thread.
    void handleNorvoEvent (const NorvoEvent& e) override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    void reset (int voiceIndex) override;
    bool isPlaying (int voiceIndex) const override;
    void calculateBlock (int startSample, int numSamples) override;

    bool isReleased (int voiceIndex) const;

    // The network's reports about the voices.
    void onVoiceReset (bool allVoices, int voiceIndex) override;
    int getNumActiveVoices() const override;
    bool needsTail() const override { return true; }

private:
    ScriptEnvelopeState* getVoiceState (int voiceIndex) const noexcept;
    void endVoice (int voiceIndex) noexcept;

    NorvoEvent lastNoteOn;
    patchgraph::ActiveVoiceList voices;
    ScriptModulatorObjects objects;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptEnvelopeModulator)
};
} // namespace norvo
