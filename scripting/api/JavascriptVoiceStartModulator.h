#pragma once

#include "engine/core/modulation/VoiceStartModulator.h"
#include "scripting/api/ScriptModuleBase.h"
#include "scripting/api/ScriptModulatorObjects.h"

namespace norvo
{
/** The voice-start modulator whose value the script's "onVoiceStart" returns when a voice
    starts. "onVoiceStop" runs at each voice's stop with that voice's index. */
class JavascriptVoiceStartModulator : public ScriptModuleBase,
                                      public VoiceStartModulator
{
public:
    enum Callback
    {
        onInit = 0,
        onVoiceStart,
        onVoiceStop,
        onController,
        onControl,
        numCallbacks
    };

    JavascriptVoiceStartModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~JavascriptVoiceStartModulator() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Script Voice Start Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable modulation value at the start of the voice."; }

    void registerApiClasses() override;
    int getControlCallbackIndex() const override { return onControl; }

    float getAttribute (int index) const override { return getContentAttribute (index); }
    void setInternalAttribute (int index, float newValue) override { setContentAttribute (index, newValue); }
    int getNumParameters() const override { return getNumScriptParameters(); }
    juce::Identifier getIdentifierForParameterIndex (int index) const override;
    int getParameterIndexForIdentifier (const juce::Identifier& id) const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    // Audio thread.
    float calculateVoiceStartValue (const NorvoEvent&) override { return 0.0f; }
    void handleNorvoEvent (const NorvoEvent& e) override;
    void startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;

private:
    // The value a voice gets when "onVoiceStart" fails: one that leaves the signal as it is.
    float getNeutralValue() const noexcept;

    ScriptModulatorObjects objects;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptVoiceStartModulator)
};
} // namespace norvo
