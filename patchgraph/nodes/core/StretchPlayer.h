#pragma once

#include "engine/sampler/TimeStretch.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/control/ClockNodes.h"

#include <atomic>
#include <memory>
#include <mutex>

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
    meets another thread's change plays the content from before it. The stretcher and the buffers
    sized for the block length, the rates and the file are built off the audio thread at every
    preparation and for every new file, and handed to the audio thread whole: it takes them at the
    start of a block, primes the new stretcher with the loop and plays on, never skipping a block.
    The one it left is freed off the audio thread. Every read stays inside the loop, however
    short it is. Setters may come from any thread: they store atomics that the audio thread
    applies (a pitch, a reset), and a gate that opens leaves the primed position for it to take. */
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
    void prepareToBind (const plexo::ExternalData& d, int index) override;

    // Audio thread.
    void process (BlockData& d) noexcept;

    void setGate (double v);
    void setTimeRatio (double v);
    void setPitch (double v);
    void setEnable (double v);
    void setClockSync (double v);
    void createParameters (ParameterSpecList& list);

    /** The speed the stretcher plays at: "TimeRatio", or with clock sync the host tempo over the
        loop's, at most 2 and at least the stretcher's slowest (a NaN tempo plays at 1). */
    double getEffectiveRatio() const noexcept;

    double getPosition() const noexcept { return position; }
    double getPitch() const noexcept { return pitch.load(); }
    double getTimeRatio() const noexcept { return timeRatio.load(); }
    const tempo_syncer& getTempoSyncer() const noexcept { return syncer; }
    /** The rate and the pitch of the stretcher the audio thread plays with; read while no block runs. */
    double getPlayedSourceRate() const noexcept { return current != nullptr ? current->wrapper.getSampleRate() : 0.0; }
    double getPlayedPitch() const noexcept { return current != nullptr ? current->pitch : 0.0; }

    /** A stretcher for a file of that rate is built and not yet played; read while no block runs. */
    bool hasStretcherBuiltFor (double rate);

    /** The 4-point (Catmull-Rom) read of a loop of n samples at position p, wrapping its indices. */
    static float cubicRead (const float* data, int n, double p) noexcept;

private:
    /** What the audio thread alone uses once it has taken it: the stretcher, set up for one file
        and one preparation, with the buffers sized for them. */
    struct Stretcher
    {
        norvo::time_stretch_wrapper wrapper { true };
        juce::AudioBuffer<float> work;

        // The loop repeated for as long as the stretcher's priming reads, for loops shorter than that.
        juce::AudioBuffer<float> primeSource;

        double rateRatio = 1.0, pitch = 0.0;
        bool primePending = true;
    };

    /** Non-audio threads, with the file's content held still: builds a stretcher for the block
        length, the rates and the file, and hands it to the audio thread. */
    void setUpStretcher();
    std::unique_ptr<Stretcher> buildStretcher (norvo::MultiChannelAudioBuffer* f, double source) const;

    /** What a stretcher was built for: a file's content, its rate and the preparation. */
    struct BuiltFor
    {
        const void* content = nullptr;
        int length = 0;
        double source = 0.0, rate = 0.0;
        int blockSize = 0, numChannels = 0;
        bool operator== (const BuiltFor&) const = default;
    };

    BuiltFor builtFor (norvo::MultiChannelAudioBuffer* f, double source) const;
    void updateLoopTempo (int numSamples, double rate);

    // Audio thread.
    void takeNewStretcher() noexcept;
    void prime (Stretcher& s, const float* const* source, int length) noexcept;
    void play (const norvo::MultiChannelAudioBuffer::PlayedContent& content, norvo::MultiChannelAudioBuffer& f, BlockData& d) noexcept;

    std::atomic<norvo::MultiChannelAudioBuffer*> file { nullptr };
    std::atomic<double> sourceRate { 0.0 }, timeRatio { 1.0 }, pitch { 0.0 };
    std::atomic<bool> enabled { true }, gate { true };
    // Left by other threads for the audio thread, which owns the position.
    std::atomic<bool> openRequested { false }, resetRequested { false };
    ProcessSpecs lastSpecs;

    // Audio thread.
    double position = 0.0, remainder = 0.0;
    Stretcher* current = nullptr;

    // Built, not yet taken; and the one the audio thread left, for another thread to free. The
    // audio thread takes a new one only once the one it left before has been freed.
    std::atomic<Stretcher*> pending { nullptr }, retired { nullptr };
    std::mutex publishLock;

    // Built for a binding before it took the locks, for the binding to hand over.
    std::unique_ptr<Stretcher> prepared;
    BuiltFor preparedFor;

    tempo_syncer syncer;

    // Last: building its embedded buffer hands it to this node.
    data::dynamic::audiofile slot { *this, 0 };
};
} // namespace patchgraph::core
