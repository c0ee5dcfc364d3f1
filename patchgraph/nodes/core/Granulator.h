#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/nodes/PolyState.h"
#include "patchgraph/nodes/core/VoiceSampleSlot.h"

#include <array>
#include <atomic>

namespace patchgraph::core
{
/** A granular synthesiser over the audio file of its slot: while notes are held it starts short
    windowed grains at a distance set by "GrainSize" and "Density", each at a random offset from
    "Position", a random stereo place ("Spread") and a random detune ("Detune"), pitched by the
    held note against note 64 (or a multi-sample item's root), and adds their stereo sum to a
    two-channel signal. Up to seven held notes are picked at random; the sustain pedal counts
    65 and above as down, as the envelopes do. "Pitch" sets the increment of grains started from
    then on.

    Grains read only samples the file has, also when the audio is shorter than two grains. The
    audio thread reads the file's published content once per block or frame, without the data
    lock, and points the grains at its samples again in it, so a block that meets another
    thread's change plays the content from before; a new file silences every grain at the next
    call. Each node draws
    from a random generator of its own. Setters may run on any thread (atomics). Audio thread:
    no allocation, no waiting. */
class granulator : public data::base
{
public:
    static constexpr int numGrains = 128;
    static constexpr int maxNotes = 8;

    static juce::String getDescription() { return "A granular synthesiser"; }

    struct Grain
    {
        double position = 0.0, increment = 1.0;
        int fadeLength = 0;
        float envelopeStep = 1.0f, envelope = 0.0f;
        int state = 3;
        float gain = 1.0f, leftGain = 1.0f, rightGain = 1.0f;

        // Where the grain reads: the item (-1 for plain audio), its first sample and length.
        int item = -1, start = 0, length = 0;
        const float* left = nullptr;
        const float* right = nullptr;
    };

    granulator();

    void initialise (NodeBase* n) { slot.initialise (n); }
    data::dynamic::audiofile& getSlot() noexcept { return slot; }

    void prepare (ProcessSpecs specs);
    void reset() noexcept;

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    // Audio thread.
    void handleEvent (norvo::NorvoEvent& e) noexcept;
    void process (BlockData& d) noexcept;
    void processFrame (FrameData& f) noexcept;

    void setPosition (double v);
    void setPitch (double v);
    void setGrainSize (double v);
    void setDensity (double v);
    void setSpread (double v);
    void setDetune (double v);

    void createParameters (ParameterSpecList& list);

    double getPosition() const noexcept { return position.load(); }
    double getPitch() const noexcept { return pitch.load(); }
    double getGrainLength() const noexcept { return grainLength.load(); }
    int getGrainDistance() const noexcept { return grainDistance.load(); }
    float getGainCompensation() const noexcept { return gainCompensation.load(); }
    int getNumHeldNotes() const noexcept { return numHeld; }
    int getNumPlayingGrains() const noexcept;
    const Grain& getGrain (int index) const noexcept { return grains[(size_t) index]; }

    /** Seeds the node's own generator, for repeatable grain timing. */
    void setSeed (juce::int64 seed) { random.setSeed (seed); }

private:
    /** Inside a read of the content: false when the file holds no audio to play. */
    bool pointGrainsAtFile (const norvo::MultiChannelAudioBuffer::PlayedContent& file) noexcept;
    void renderFrame (const norvo::MultiChannelAudioBuffer::PlayedContent& file, float& left, float& right) noexcept;
    void startGrainIfDue (const norvo::MultiChannelAudioBuffer::PlayedContent& file) noexcept;
    void handleNoteOff (const norvo::NorvoEvent& e) noexcept;
    void takeRequests() noexcept;
    void updateTiming() noexcept;

    /** The channels of plain audio or of an item; null and 0 when it is gone. */
    static int findSource (const norvo::MultiChannelAudioBuffer::PlayedContent& file, int item, const float*& left, const float*& right) noexcept;

    RecordField<norvo::MultiChannelAudioBuffer*> object { nullptr };
    std::atomic<bool> silenceRequested { false };

    std::array<Grain, numGrains> grains;
    int sampleCounter = 0, nextStart = 0, nextNote = 0;
    std::array<norvo::NorvoEvent, maxNotes> held {}, sustained {};
    int numHeld = 0, numSustained = 0;
    bool pedalDown = false;

    std::atomic<double> grainLength { 0.0 }, pitch { 1.0 }, sampleRate { 44100.0 }, sourceRate { 44100.0 }, density { 0.0 }, detune { 0.0 },
        position { 0.0 };
    std::atomic<int> grainDistance { 400 }, grainSize { 80 };
    std::atomic<float> gainCompensation { 1.0f }, spread { 0.0f };

    juce::Random random;

    // Last: building its embedded buffer hands it to this node.
    data::dynamic::audiofile slot { *this, 0 };
};
} // namespace patchgraph::core
