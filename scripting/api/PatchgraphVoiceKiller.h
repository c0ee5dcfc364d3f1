#pragma once

#include "engine/core/modulation/EnvelopeModulator.h"
#include "patchgraph/core/DspNetwork.h"

#include <atomic>

namespace norvo
{
/** The envelope that lets a network decide when a voice ends. In the gain chain of a
    generator that hosts polyphonic networks it keeps every started voice at full gain and
    ignores note-offs; the voice ends once the network reports it finished.

    300 ms after its creation it registers itself with the network holder of its generator
    (on the message thread, once); the script synthesiser also registers it at every restore
    and preparation.
*/
class PatchgraphVoiceKiller : public EnvelopeModulator,
                              public plexo::Types::VoiceResetter
{
public:
    static constexpr int connectionDelayMs = 300;

    struct State : public ModulatorState
    {
        using ModulatorState::ModulatorState;

        std::atomic<bool> active { false };
    };

    PatchgraphVoiceKiller (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);
    ~PatchgraphVoiceKiller() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Patchgraph Voice Killer"; }
    juce::String getDescription() const override { return "kills the voices from a patchgraph envelope's gate output"; }

    float getAttribute (int) const override { return 0.0f; }
    float getDefaultValue (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    std::unique_ptr<ModulatorState> createState (int voiceIndex) const override;

    // Audio thread.
    void handleNorvoEvent (const NorvoEvent&) override {}
    bool isPlaying (int voiceIndex) const override;
    void reset (int voiceIndex) override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int) override {}
    void calculateBlock (int startSample, int numSamples) override;

    // The network's reports: the network's thread.
    void onVoiceReset (bool allVoices, int voiceIndex) override;
    int getNumActiveVoices() const override;
    bool needsTail() const override { return true; }

    /** Registers the killer with the network holder of its generator when it sits in that
        generator's gain chain; message thread. A killer elsewhere is only marked connected. */
    void connectToNetworkHolder();
    bool isConnected() const noexcept { return connected; }

    /** Makes the killer the holder's voice resetter; the killer lets go of it when it goes. */
    void registerWith (patchgraph::DspNetwork::Holder& holder);

private:
    static void scheduleConnection (juce::WeakReference<Processor> killer, double dueTime);

    State* getVoiceState (int voiceIndex) const noexcept;
    void setActive (int voiceIndex, bool shouldBeActive) noexcept;

    bool connected = false;
    juce::WeakReference<patchgraph::DspNetwork::Holder> registeredHolder;
};
} // namespace norvo
