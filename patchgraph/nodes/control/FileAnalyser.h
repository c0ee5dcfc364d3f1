#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodePartUpdater.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"

#include <atomic>

namespace patchgraph::control
{
/** Measures the audio file of its slot whenever the slot hands it over, and sends the result in
    the targets' own units: the peak level ("Peak"), the pitch in Hz ("Pitch") or the length in
    milliseconds ("Length", by the "Mode" property). A file without audio is ignored and leaves
    the last result on the targets; a silent file sends a peak of 0, a file without a pitch
    sends nothing in "Pitch".

    The slot hands the file over while it holds the file's write lock: the node only copies the
    audio then and measures the copy later on the message thread, outside the lock, so nothing
    that reads the file waits for the analysis and the audio thread never runs it. The
    measurement runs inside the network's message-thread target (see NodePartUpdater), so a
    node that goes on a script's thread meanwhile waits for it.
*/
class file_analyser : public data::base,
                      public mothernode,
                      public pimpl::templated_mode,
                      public pimpl::no_mod_normalisation,
                      public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    enum Mode
    {
        Peak,
        Pitch,
        Length
    };

    static constexpr bool isNormalisedModulation = false;
    static juce::String getDescription() { return "Extracts file information (pitch, length, etc) and sends it as modulation signal"; }
    static juce::StringArray getModeNames() { return { "Peak", "Pitch", "Length" }; }

    file_analyser();
    ~file_analyser() override;

    void initialise (NodeBase* node);

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void prepareToBind (const plexo::ExternalData& d, int index) override;
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    /** Any thread: the length of the last file taken, copied off the audio lock. */
    int getCopiedLength() const noexcept { return copiedLength.load(); }

    /** Message thread: measures the last copy in the current mode and sends the result, now,
        when a measurement waits. */
    void handleUpdateNowIfNeeded() { updater.handleUpdateNowIfNeeded(); }

    data::dynamic::audiofile& getSlot() noexcept { return slot; }
    int getModeIndex() const noexcept { return modeIndex; }

    /** The result of a mode for that audio at that rate; 0 where there is none. Any thread but
        the audio thread: the pitch search allocates. */
    static double analyse (int mode, const juce::AudioBuffer<float>& audio, double sampleRate);

    /** The median over the file of the tracked pitch estimates of half-overlapping windows,
        scaled from the detector's 44.1 kHz to the rate; 0 for a file no longer than a window. */
    static double detectPitch (const float* samples, int numSamples, double sampleRate);

private:
    void setMode (const juce::String& text);
    void measure();

    // Message thread, like the slot's hand-overs.
    juce::AudioBuffer<float> audio;
    // The copy made before the locks, and what it was copied from.
    juce::AudioBuffer<float> copied;
    const void* copiedFrom = nullptr;
    std::atomic<int> copiedLength { 0 };
    double sampleRate = 0.0;
    bool hasAudio = false;
    double lastValue = 0.0;
    int modeIndex = Peak;

    NodePropertyT<juce::String> mode { NetworkKeys::Mode, "Peak" };

    // After what the measurement reads: it goes, and waits for one under way, before they go.
    NodePartUpdater updater { [this] { measure(); } };

    // Last: building its embedded buffer hands it to this node.
    data::dynamic::audiofile slot { *this, 0 };
};
} // namespace patchgraph::control
