#pragma once

#include "engine/sampler/TimeStretch.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/control/ClockNodes.h"

#include <atomic>

namespace norvo
{
class MultiChannelAudioBuffer;
}

namespace patchgraph::core
{
/** Loops the audio file of its slot over a stereo signal: time-stretched ("Enable") at the speed
    "TimeRatio" and the transposition "Pitch" through the sampler's stretcher, or at the file's
    own speed resampled to the network's rate. With "ClockSync" it fits the loop to a power of
    two of quarter notes at the host tempo, follows that tempo (up to twice the loop's) and
    starts, stops and jumps with the host transport. Plain audio files only.

    The audio thread reads the file's published content without the data lock, so a block that
    meets another thread's change plays the content from before it; the node's own buffers are sized (under a lock the audio
    thread only tries) at every preparation and for every new file, for the block length in
    force. Every read stays inside the loop, however short it is. Setters may come from any
    thread: they store atomics, and a gate that opens leaves the primed position for the audio
    thread to take. The stretcher serialises itself; "Pitch" takes its lock too. */
class stretch_player : public data::base,
                       public polyphonic_base
{
public:
    static juce::String getDescription() { return "A buffer player with timestretching"; }

    /** Follows the host tempo and transport for the player; the listener calls come on the
        thread that feeds the network's tempo syncer. */
    class tempo_syncer : public control::clock_base
    {
    public:
        void tempoChanged (double bpm) override { hostTempo.store (bpm); }
        void onTransportChange (bool isPlaying, double ppq) override;
        void onResync (double ppq) override;

        void join (const ProcessSpecs& specs) { registerWithSyncer (specs); }

        std::atomic<double> hostTempo { 120.0 }, sourceTempo { 120.0 }, sourceLength { 0.0 }, quarters { 0.0 };
        std::atomic<float> syncPosition { 0.0f };
        std::atomic<bool> resyncPending { false }, clockSync { true }, playing { false };

    private:
        void mapIntoLoop (double ppq);
    };

    stretch_player();
    ~stretch_player() override;

    void initialise (NodeBase* n);
    data::dynamic::audiofile& getSlot() noexcept { return slot; }

    void prepare (ProcessSpecs specs);
    void reset();

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    // Audio thread.
    void process (BlockData& d) noexcept;

    void setGate (double v);
    void setTimeRatio (double v);
    void setPitch (double v);
    void setEnable (double v);
    void setClockSync (double v);
    void createParameters (ParameterSpecList& list);

    /** The speed the stretcher plays at: "TimeRatio", or with clock sync the host tempo over the
        loop's, at most 2. */
    double getEffectiveRatio() const noexcept;

    double getPosition() const noexcept { return position; }
    double getPitch() const noexcept { return pitch.load(); }
    double getTimeRatio() const noexcept { return timeRatio.load(); }
    const tempo_syncer& getTempoSyncer() const noexcept { return syncer; }

    /** The 4-point (Catmull-Rom) read of a loop of n samples at position p, wrapping its indices. */
    static float cubicRead (const float* data, int n, double p) noexcept;

private:
    /** Non-audio threads: sizes the buffers for the block length, the rates and the file. */
    void setUpBuffers();
    void updateLoopTempo (int numSamples, double rate);
    bool prime (const float* const* source, int length) noexcept;

    // Audio thread, inside a read of the file's content and under the node's own lock.
    void play (const norvo::MultiChannelAudioBuffer::PlayedContent& content, norvo::MultiChannelAudioBuffer& f, BlockData& d) noexcept;

    std::atomic<norvo::MultiChannelAudioBuffer*> file { nullptr };
    std::atomic<double> sourceRate { 0.0 }, rateRatio { 0.0 }, timeRatio { 1.0 }, pitch { 0.0 };
    std::atomic<bool> enabled { true }, gate { true };
    // Left by other threads for the audio thread, which owns the position.
    std::atomic<bool> openRequested { false }, resetRequested { false };
    ProcessSpecs lastSpecs;

    // Audio thread.
    double position = 0.0, remainder = 0.0;

    norvo::SpinReadWriteLock bufferLock { true };
    juce::AudioBuffer<float> work;

    // The loop repeated for as long as the stretcher's priming reads, for loops shorter than that.
    juce::AudioBuffer<float> primeSource;

    norvo::time_stretch_wrapper wrapper { true };
    tempo_syncer syncer;

    // Last: building its embedded buffer hands it to this node.
    data::dynamic::audiofile slot { *this, 0 };
};
} // namespace patchgraph::core
