#pragma once

#include "engine/core/debug/DebugLogger.h"
#include "engine/core/threading/BoundedQueue.h"
#include "engine/core/threading/SampleThreadPool.h"
#include "engine/sampler/StreamingSamplerSound.h"

#include <atomic>

namespace norvo
{
class StreamingSamplerVoice;

/** A streaming voice's link to the disk. The voice starts from its sound's preload buffer while
    the loading thread fills a second buffer with the next part of the sample; the two streaming
    buffers change roles whenever the voice has read past the one it plays from.

    Audio thread: startNote, getBufferForThisBlock, advanceReadIndex, reset. Loading thread: the
    refill and the release of file handles. Message thread: buffer sizes, under the lock. */
class SampleLoader : public SampleThreadPool::Job
{
public:
    using Buffer = StreamingSamplerSound::Buffer;

    static constexpr int defaultBufferSize = 4096;
    static constexpr size_t maxPendingReleases = 16;

    explicit SampleLoader (SampleThreadPool* pool);
    ~SampleLoader() override;

    /** Audio thread: starts streaming the sound from a start offset. False when the first
        refill was refused: a streaming failure. */
    bool startNote (StreamingSamplerSound* s, int startOffset) noexcept;

    struct BlockSource
    {
        const Buffer* buffer = nullptr;
        int offset = 0;
        int numFrames = 0; // valid frames from the offset on
    };

    /** Audio thread: the buffer and frame offset this block interpolates from. Frames that cross
        the end of the read buffer are assembled in the voice buffer. */
    BlockSource getBufferForThisBlock (Buffer& voiceBuffer, double numFramesNeeded) noexcept;

    /** Audio thread: after a block, with the voice's position in frames from the sample start.
        False when streaming failed: the refill did not arrive in time. */
    bool advanceReadIndex (double uptime) noexcept;

    /** Audio thread: releases the sound and returns to idle. */
    void reset() noexcept;

    /** Not the audio thread, after a reset: a refill that took the sound before the reset has
        finished reading it, so the sound may go. */
    void waitUntilNotReading() const noexcept;

    JobStatus runJob() override;

    /** A pending pre-roll has a voice waiting for its callback. */
    bool survivesQueueClearing() const noexcept override { return stretchVoice.load() != nullptr; }

    /** Message thread: under the lock. Buffers only grow. */
    void setBufferSize (int newBufferSize);
    void setMinimumBufferSize (int newMinimum);
    void refreshBufferSizes();

    /** Message thread: gives the loader empty buffers of floats or of 16-bit data, as the sounds
        it will play hold, and sizes them again. */
    void setStreamingBufferDataType (bool shouldBeFloat);
    bool isUsingFloatBuffers() const noexcept { return b1.isFloatingPoint; }

    /** Non-realtime rendering: refills run at once on the calling thread. */
    void setSynchronous (bool shouldBeSynchronous) noexcept { synchronous.store (shouldBeSynchronous); }
    bool isSynchronous() const noexcept { return synchronous.load(); }

    /** Where a streaming failure is logged, and under which sampler id. */
    void setFailureLogger (DebugLogger* logger, const juce::String& samplerId);

    /** The largest share of time spent reading since the last call. */
    float getDiskUsage() noexcept { return diskUsage.exchange (0.0f); }

    juce::int64 getBufferMemory() const noexcept { return 4 * (juce::int64) b1.numSamples; }
    int getNumStreamingFailures() const noexcept { return numFailures.load(); }

    StreamingSamplerSound* getLoadedSound() const noexcept { return sound.load(); }
    int getReadMode() const noexcept { return readMode.load(); }
    void setReadMode (int mode) noexcept { readMode.store (mode); }
    void setSwitchToReleaseStart() noexcept { switchToReleaseStart = true; }
    bool isEntireSampleLoaded() const noexcept { return entireSampleIsLoaded; }

    /** Set while the loader must run that voice's stretcher pre-roll. */
    void setStretchVoice (StreamingSamplerVoice* v) noexcept { stretchVoice.store (v); }
    StreamingSamplerVoice* getStretchVoice() const noexcept { return stretchVoice.load(); }
    void clearCancelled() noexcept { cancelled.store (false); }

    /** Audio thread: queues the job (or runs it at once when synchronous). False when refused. */
    bool requestJob() noexcept;

    juce::CriticalSection& getLock() noexcept { return lock; }

    class Unmapper : public SampleThreadPool::Job
    {
    public:
        explicit Unmapper (SampleLoader& owner);
        ~Unmapper() override;

        /** Audio thread: queues one release of the sound; each release counts down its usage once. */
        void addSound (StreamingSamplerSound* s) noexcept;

        JobStatus runJob() override;

        /** Skipped releases would keep file handles open. */
        bool survivesQueueClearing() const noexcept override { return true; }

    private:
        SampleLoader& loader;
        BoundedQueue<StreamingSamplerSound*> pending { maxPendingReleases };
    };

private:
    void releaseSound() noexcept;
    void reportFailure() noexcept;

    std::atomic<int> readMode { 0 };
    bool switchToReleaseStart = false;
    std::atomic<bool> synchronous { false };
    std::atomic<StreamingSamplerVoice*> stretchVoice { nullptr };
    Unmapper unmapper { *this };
    juce::CriticalSection lock;
    std::atomic<bool> writing { false };
    double readIndexDouble = 0.0;
    double lastSwapPosition = 0.0;
    std::atomic<StreamingSamplerSound*> sound { nullptr };
    int bufferSize = defaultBufferSize;
    int minimumBufferSize = 0;
    // In 64 bits: a loop held for thirteen hours at 44.1 kHz passes the int range.
    std::atomic<juce::int64> positionInSampleFile { 0 };
    bool isReadingFromPreloadBuffer = false;
    bool entireSampleIsLoaded = false;
    bool usageRegistered = false;
    int sampleStartModValue = 0;
    std::atomic<const Buffer*> readBuffer { nullptr };
    std::atomic<Buffer*> writeBuffer { nullptr };
    std::atomic<float> diskUsage { 0.0f };
    double lastCallToRequestData = 0.0;
    SampleThreadPool* backgroundPool = nullptr;
    Buffer b1, b2;
    std::atomic<bool> cancelled { false };

    // Set when a note restarts the loader while its refill is queued or running: the refill then
    // serves the new note instead of being thrown away.
    std::atomic<bool> restartPending { false };

    // A note's first refill checks that the sound's open files are still the files on disk.
    std::atomic<bool> refreshPending { false };
    std::atomic<int> numFailures { 0 };
    DebugLogger* debugLogger = nullptr;
    juce::String samplerId;
};
} // namespace norvo
