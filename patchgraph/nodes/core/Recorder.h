#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/ParameterSpec.h"

#include <atomic>

namespace patchgraph::core
{
/** Records its input into the audio file of its slot: while "State" is on, the audio thread
    copies each sample into a buffer of "RecordingLength" milliseconds at the network's rate and
    channel count; once the buffer is full, a pooled timer on the message thread hands the
    recording to the audio file ("{INTERNAL}", the whole range, the network's rate) and
    recording stops. The signal passes unchanged.

    Only the message thread allocates: the timer builds the buffer again when the length, the
    rate or the channel count changed, after it has handed a finished recording over, so a new
    length never wipes a recording. A hand-over that a restart made stale is dropped. Without a
    pooled updater on the file nothing can be handed over; each preparation then records an
    error on the node. The audio thread takes the buffer's read lock without waiting and skips
    a block while the timer swaps the buffer. */
class recorder : public data::base
{
public:
    enum State
    {
        Idle,
        Recording,
        Full
    };

    static juce::String getDescription() { return "Record the signal input into a audio file slot"; }

    /** The message-thread side: rebuilds the buffer and hands finished recordings over. */
    class InternalUpdater : public norvo::PooledUIUpdater::SimpleTimer
    {
    public:
        // Started by the recorder once it holds it: the tick reads the recorder's link to it.
        InternalUpdater (recorder& r, norvo::PooledUIUpdater* u) : SimpleTimer (u, false), owner (r) {}
        ~InternalUpdater() override { leave(); }

        void timerCallback() override { owner.timerTick(); }

        std::atomic<bool> rebuild { false }, handOver { false };

    private:
        recorder& owner;
    };

    /** Gives an audio file audio made in memory as its whole content, under the reference
        "{INTERNAL}": the file loads it through this provider as it loads any reference, and
        keeps its own provider for what it loads next. Message thread. */
    class RecordingProvider : public norvo::MultiChannelAudioBuffer::DataProvider
    {
    public:
        static void load (norvo::MultiChannelAudioBuffer& file, const juce::AudioSampleBuffer& audio, double sampleRate);

        norvo::MultiChannelAudioBuffer::SampleReference::Ptr loadReference (const juce::String& referenceString) override;
        juce::File resolveFile (const juce::String&) override { return {}; }

    private:
        norvo::MultiChannelAudioBuffer::SampleReference::Ptr recording;
    };

    ~recorder() override;

    void initialise (NodeBase* n);
    data::dynamic::audiofile& getSlot() noexcept { return slot; }

    void prepare (ProcessSpecs specs);
    void reset() noexcept { writePosition.store (0); }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    // Audio thread.
    void process (BlockData& d) noexcept;
    void processFrame (FrameData& f) noexcept;

    void setState (double v);
    void setRecordingLength (double ms);
    void createParameters (ParameterSpecList& list);

    /** Message thread: what the pooled timer does on each tick. */
    void timerTick();

    int getState() const noexcept { return state.load(); }
    int getWritePosition() const noexcept { return writePosition.load(); }
    int getBufferLength() const noexcept { return bufferLength.load(); }
    int getBufferChannels() const noexcept { return bufferChannels.load(); }
    bool hasUpdater() const noexcept { return updater != nullptr; }

private:
    template <typename F>
    void record (int numChannels, int numFrames, F&& sampleAt) noexcept;

    void raiseRebuild() noexcept;
    void reportError (const juce::String& message) const;

    std::unique_ptr<InternalUpdater> updater;
    std::atomic<int> writePosition { 0 }, state { Idle }, bufferLength { 0 }, bufferChannels { 0 };
    std::atomic<double> recordingLength { 0.0 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> numChannels { 0 };
    norvo::SpinReadWriteLock bufferLock { true };
    juce::AudioBuffer<float> buffer;
    std::atomic<bool> bufferIsClear { true };
    juce::WeakReference<NodeBase> node;

    // Last: building its embedded buffer hands it to this node.
    data::dynamic::audiofile slot { *this, 0 };
};
} // namespace patchgraph::core
