#pragma once

#include "engine/modules/effects/VoiceEffectProcessor.h"
#include "patchgraph/core/ActiveVoiceList.h"
#include "scripting/api/ScriptModuleBase.h"

namespace norvo
{
/** The voice effect whose audio is rendered by the polyphonic network its script activates:
    every voice of the generator passes through the network with the network's voice index set
    to that voice. Events reach the voices they belong to, and the network keeps a voice
    sounding until it reports the voice finished. Without a network the voices pass unchanged. */
class JavascriptPolyphonicEffect : public ScriptModuleBase,
                                   public VoiceEffectProcessor,
                                   public plexo::Types::VoiceResetter
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    JavascriptPolyphonicEffect (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~JavascriptPolyphonicEffect() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Polyphonic Script FX"; }
    juce::String getDescription() const override { return "A polyphonic scriptable audio effect."; }

    void registerApiClasses() override;
    void postCompileCallback() override;
    int getControlCallbackIndex() const override { return onControl; }
    bool isPolyphonicHolder() const override { return true; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    bool hasTail() const override;
    bool isSuspendedOnSilence() const override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }

    float getAttribute (int index) const override { return getAppendedAttribute (index); }
    void setInternalAttribute (int index, float newValue) override { setAppendedAttribute (index, newValue); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    // Audio thread. Whole voice blocks go through renderVoice; the chunked paths do nothing.
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void applyEffect (int, juce::AudioSampleBuffer&, int, int) override {}
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}
    void startVoice (int voiceIndex, const NorvoEvent& e) override;
    void resetVoice (int voiceIndex) override;
    void handleNorvoEvent (const NorvoEvent& e) override;

    // The network's questions about the voices.
    void onVoiceReset (bool allVoices, int voiceIndex) override;
    int getNumActiveVoices() const override { return voices.size(); }
    bool needsTail() const override { return hasTail(); }

private:
    patchgraph::ActiveVoiceList voices;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptPolyphonicEffect)
};
} // namespace norvo
