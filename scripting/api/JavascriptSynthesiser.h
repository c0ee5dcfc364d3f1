#pragma once

#include "engine/modules/synths/ModulatorSynth.h"
#include "patchgraph/core/ActiveVoiceList.h"
#include "scripting/api/ScriptModuleBase.h"

namespace norvo
{
class PatchgraphVoiceKiller;

/** The sound generator whose voices a polyphonic network renders: each voice runs the network
    over its own block with the network's voice index set to it. The network ends voices
    through the voice killer in the gain chain; two extra chains carry values the network reads.

    The generator's own attributes come first; the network's parameters (or the interface's
    controls) follow them, and every look-up answers in that one index space.
*/
class JavascriptSynthesiser : public ScriptModuleBase,
                              public ModulatorSynth
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    /** The child processors after the generator's four chains. */
    enum ExtraChains
    {
        Extra1Chain = ModulatorSynth::numInternalChains,
        Extra2Chain
    };

    class Voice : public ModulatorSynthVoice
    {
    public:
        explicit Voice (JavascriptSynthesiser& ownerSynth);

        // Audio thread.
        void calculateBlock (int startSample, int numSamples) override;
        void resetVoiceState() override;

        void setStartPending() noexcept { startPending = true; }
        bool isStartPending() const noexcept { return startPending; }

    private:
        JavascriptSynthesiser& synth;
        bool startPending = false;
    };

    /** The one sound: every note, channel and velocity. */
    class Sound : public ModulatorSynthSound
    {
    public:
        bool appliesToNote (int) override { return true; }
        bool appliesToChannel (int) override { return true; }
        bool appliesToVelocity (int) override { return true; }
    };

    JavascriptSynthesiser (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~JavascriptSynthesiser() override;

    static void registerModuleCreator();

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Patchgraph Synthesiser"; }
    juce::String getDescription() const override { return "A polyphonic scriptable synthesiser."; }

    void registerApiClasses() override;
    void postCompileCallback() override;
    int getControlCallbackIndex() const override { return onControl; }
    bool isPolyphonicHolder() const override { return true; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    // Audio thread.
    void handleNorvoEvent (const NorvoEvent& e) override;
    void preStartVoice (int voiceIndex, const NorvoEvent& e) override;

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Where in the current block the last voice started; the network's extra-modulation
        nodes read the extra chains there. */
    int getVoiceStartOffset() const noexcept override { return voiceStartOffset; }

    int getNumListedVoices() const noexcept { return voices.size(); }

private:
    void registerVoiceKiller();

    patchgraph::ActiveVoiceList voices;
    int voiceStartOffset = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptSynthesiser)
};
} // namespace norvo
