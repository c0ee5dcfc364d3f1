#pragma once

#include "codec/vexa/FixedOrFloatBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <limits>
#include <vector>

namespace norvo
{
class StreamingSamplerSoundPool;
class VexaMonolithInfo;

namespace StreamingHelpers
{
/** The shared settings of the release-start feature; one record per sample map, never changed
    once handed out: new settings come in a new record. */
struct ReleaseStartOptions : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<ReleaseStartOptions>;

    enum GainMatchingMode
    {
        None = 0,
        Volume,
        Offset
    };

    /** "None", "Volume", "Offset", "undefined": the names scripts use. */
    static juce::StringArray getGainMatchingModeNames();

    bool operator== (const ReleaseStartOptions& other) const noexcept;

    int releaseFadeTime = 4096;
    float fadeGamma = 1.0f;
    bool useAscendingZeroCrossing = false;
    int gainMatchingMode = None;
    float peakSmoothing = 0.96f;
};

/** The key range, velocity range and root note that a sample tree maps to. */
struct BasicMappingData
{
    juce::uint8 lowKey = 0, highKey = 0, lowVelocity = 0, highVelocity = 0, rootNote = 0;
};

BasicMappingData getBasicMappingData (const juce::ValueTree& sampleTree);
} // namespace StreamingHelpers

/** The audio of one sample of one microphone position: a sample file or one section of a
    monolith. It keeps the first part in memory (the preload buffer) from which a voice starts at
    once, and serves any later range to the loading thread. Loops are unrolled into the preload
    buffer when they end inside it, or held whole in a small loop buffer; the loop crossfade and
    the release-start audio have buffers of their own.

    Positions given to the reading functions count from the start of the sample as it plays: for
    a reversed sound, position 0 is the last frame of the range. */
class StreamingSamplerSound : public juce::SynthesiserSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StreamingSamplerSound>;
    using Buffer = vexa::FixedOrFloatBuffer;

    struct LoadingError
    {
        juce::String fileName;
        juce::String errorDescription;
    };

    static constexpr int unknown = std::numeric_limits<int>::max();
    static constexpr int minimumPreloadSize = 2048;
    static constexpr int maxSmallLoopSize = 8192;

    /** A sound for a sample file, read through the pool's formats. It starts marked missing until
        checkFileReference() finds the file. */
    StreamingSamplerSound (const juce::File& file, StreamingSamplerSoundPool* pool);

    /** A sound for one sample and microphone position of a monolith. */
    StreamingSamplerSound (VexaMonolithInfo* info, int channelIndex, int sampleIndex);

    ~StreamingSamplerSound() override;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int) override { return true; }

    //==============================================================================
    /** Builds or frees the preload buffer: -1 holds the whole sample. Throws LoadingError when the
        buffer cannot be allocated. */
    void setPreloadSize (int newSize, bool forceReload = false);

    /** After a change of range, loop or crossfade: clamps the loop and rebuilds the small loop
        buffer, the crossfade buffer and, where the loop lies in it, the preload buffer. */
    void rebuildLoopBuffers();

    /** Copies frames from the position into the destination, following the loop in read mode 0;
        read mode 1 (the release part) stops at the sample end. From an audio thread the sound's
        lock is only tried and nothing is read from disk: the frames stay silent and the miss is
        counted. */
    void fillSampleBuffer (Buffer& destination, int numFrames, int position, int readMode = 0,
                           bool fromAudioThread = false) const;

    /** Loading thread: reads frames at a position of the playing order straight from the file. */
    void readFromDisk (Buffer& destination, int destStart, int numFrames, int position, bool useMemoryMapping) const;

    //==============================================================================
    // The range, loop and release settings, applied as the sample map changes them.
    void setSampleStart (int newStart);
    void setSampleEnd (int newEnd);
    void setSampleStartModulation (int newValue);
    void setLoopEnabled (bool shouldLoop);
    void setLoopStart (int newStart);
    void setLoopEnd (int newEnd);
    void setLoopCrossfade (int newLength);
    void setReleaseStart (int newStart);
    void setPurged (bool shouldBePurged);
    void setReversed (bool shouldBeReversed);
    void setCrossfadeGamma (float gamma);
    float getCrossfadeGamma() const noexcept { return crossfadeGamma; }
    void setReleaseStartOptions (StreamingHelpers::ReleaseStartOptions::Ptr options);
    void setDelayPreloadInitialisation (bool shouldDelay) noexcept { delayPreloadInitialisation = shouldDelay; }
    void setMidiNotes (const juce::BigInteger& notes) { midiNotes = notes; }

    /** Rebuilds the release-start buffer from the current options. */
    void rebuildReleaseStartData();

    /** Marks a file sound missing unless its file exists; a monolith sound is missing when its
        entry is. */
    void checkFileReference();

    //==============================================================================
    int getSampleStart() const noexcept { return sampleStart; }
    int getSampleEnd() const noexcept { return sampleEnd; }
    int getSampleLength() const noexcept { return sampleLength.load(); }
    int getSampleStartModulation() const noexcept { return sampleStartModulation; }
    bool isLoopEnabled() const noexcept { return loopEnabled; }
    int getLoopStart() const noexcept { return loopStart; }
    int getLoopEnd() const noexcept { return loopEnd; }
    int getLoopCrossfade() const noexcept { return crossfadeLength; }
    juce::Range<int> getCrossfadeArea() const noexcept { return { crossfadeAreaStart.load(), crossfadeAreaEnd.load() }; }
    int getReleaseStart() const noexcept { return releaseStart; }
    bool isPurged() const noexcept { return purged.load(); }
    bool isReversed() const noexcept { return reversed; }
    bool isMissing() const noexcept { return missing; }
    bool isMonolithic() const noexcept { return monolithInfo != nullptr; }

    /** Whether the sound's buffers hold floats; monolith sounds hold 16-bit data, and voices
        and loaders that play them use buffers of the same type. */
    bool usesFloatData() const noexcept { return ! isMonolithic(); }
    bool isStereo() const noexcept { return stereo; }
    bool isEntireSampleLoaded() const noexcept { return entireSampleLoaded.load(); }
    int getPreloadSize() const noexcept { return preloadSize.load(); }
    int getInternalPreloadSize() const noexcept { return internalPreloadSize; }

    /** Bytes of the preload and crossfade buffers, counted under the sound's lock. */
    juce::int64 getMemoryUsage() const;
    juce::int64 getLengthInFile() const noexcept { return lengthInFile; }
    bool isDelayingPreloadInitialisation() const noexcept { return delayPreloadInitialisation; }
    StreamingHelpers::ReleaseStartOptions::Ptr getReleaseStartOptions() const noexcept { return releaseStartOptions; }

    /** Known once the first reader opened (the preload reads it); -1 before. */
    double getSampleRate() const noexcept { return sampleRate.load(); }

    /** Whether a looping voice goes on past the end. */
    bool isLooping() const noexcept { return loopEnabled.load() && loopEnd.load() != loopStart.load(); }

    const Buffer& getPreloadBuffer() const noexcept { return preloadBuffer; }
    const Buffer* getSmallLoopBuffer() const noexcept { return smallLoopBuffer.get(); }
    const Buffer* getCrossfadeBuffer() const noexcept { return crossfadeBuffer.get(); }

    struct ReleaseStartData
    {
        std::vector<std::pair<int, float>> zeroCrossings;
        Buffer buffer;
        float releasePeak = 0.0f;
        std::atomic<float> runningPeak { 0.0f };
    };

    ReleaseStartData* getReleaseStartData() const noexcept { return releaseStartData.get(); }

    // Any thread: whether the sound has release-start data. The loading thread rebuilds the data
    // under the sound's lock while other threads ask this without it.
    bool hasReleaseStartData() const noexcept { return releaseStartPresent.load(); }

    /** The monolith sample's name, else the reference name or the file's name or path. */
    juce::String getFileName (bool getFullPath = false) const;
    void setReferenceName (const juce::String& newName) { referenceName = newName; }
    const juce::File& getLoadedFile() const noexcept { return loadedFile; }
    VexaMonolithInfo* getMonolithInfo() const noexcept { return monolithInfo; }
    int getMonolithIndex() const noexcept { return monolithIndex; }
    int getMonolithChannel() const noexcept { return monolithChannel; }

    /** "Normal", "Purged", "Missing" or "Purged+Missing". */
    static juce::String getSampleStateAsText (bool isMissing, bool isPurged);

    //==============================================================================
    // File access. Opening takes the write side of the file lock; readers hold the read side.
    void openFileHandles();
    void closeFileHandles (bool notifyPool = true);
    bool areFileHandlesOpen() const noexcept { return fileHandlesOpen.load(); }

    /** The sampler sounds that hold this sound. While one does, a file sound keeps its files open
        after its last voice ends, within the pool's limit of idle open sounds; when the last one
        lets go of an unused sound, its files close. */
    void addHolder() noexcept { holders.fetch_add (1); }
    void removeHolder();
    bool isHeld() const noexcept { return holders.load() > 0; }

    /** Audio thread safe: whether the end of a use can leave the files as they are, with no job
        on the loading thread: a held sound while the pool's open sounds fit its limit. */
    bool keepsFilesAfterUse() const noexcept;

    /** Closes the files unless a voice or loader streams from the sound or a sampler holds it;
        a held sound leaves it to the pool's limit of idle open sounds. */
    void closeFileHandlesUnlessKept();

    /** Loading thread, before the first refill of a note: a file that changed on disk since it
        was opened (size or modification time), or that went away, is opened again, and a
        mapped section that no longer covers the sample's range is mapped anew, so that a note
        never reads through readers of an earlier file. */
    void refreshFileHandles();

    /** Voices and loaders that stream from the sound right now. Audio thread safe. */
    void increaseUsageCount() noexcept { usageCount.fetch_add (1); }
    void decreaseUsageCount() noexcept;
    int getUsageCount() const noexcept { return usageCount.load(); }

    /** Audio-thread reads that found the sound's lock held and gave silence. */
    int getNumMissedReads() const noexcept { return missedReads.load(); }

    juce::CriticalSection& getSoundLock() const noexcept { return lock; }

    /** The reader of the sound for analysis; opened with the file handles. */
    juce::AudioFormatReader* getNormalReader() const noexcept { return normalReader.get(); }

private:
    friend class StreamingSamplerSoundPool;

    // Under the write side of the file lock, which closeReaders takes itself; neither tells the
    // pool's list of open sounds.
    void openReaders();
    void closeReaders (bool notifyPool);
    juce::Range<juce::int64> getRangeToMap() const noexcept;

    // Positions of the playing order inside the domain the reading functions count in: file frames
    // for a forward sound, frames back from the sample end for a reversed one.
    int domainStart() const noexcept { return reversed.load() ? 0 : sampleStart.load(); }
    int domainEnd() const noexcept { return reversed.load() ? sampleEnd.load() - sampleStart.load() : sampleEnd.load(); }
    int domainLoopStart() const noexcept { return reversed.load() ? sampleEnd.load() - loopEnd.load() : loopStart.load(); }
    int domainLoopEnd() const noexcept { return reversed.load() ? sampleEnd.load() - loopStart.load() : loopEnd.load(); }

    void fillInternal (Buffer& destination, int destStart, int numFrames, int domainPosition, int readMode,
                       bool fromAudioThread) const;
    void rebuildCrossfadeBuffer();
    void applyCrossfadeToBuffers();
    int getNumBufferChannels() const noexcept { return stereo ? 2 : 1; }
    void allocateBuffer (Buffer& b, int numFrames) const;
    void readFixedFromMonolith (Buffer& destination, int destStart, int numFrames, juce::int64 filePosition) const;
    juce::CriticalSection& getDecoderLock() const noexcept;
    void takeLengthFromFile();

    mutable juce::CriticalSection lock;

    // File access
    std::atomic<bool> reversed { false };
    StreamingSamplerSoundPool* pool = nullptr;
    VexaMonolithInfo* monolithInfo = nullptr;
    int monolithIndex = -1;
    int monolithChannel = 0;
    juce::String name;
    mutable juce::ReadWriteLock fileAccessLock;
    mutable juce::CriticalSection fileDecoderLock;
    std::atomic<bool> stereo { true };
    std::atomic<juce::int64> lengthInFile { 0 };
    juce::File loadedFile;
    juce::String referenceName;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> memoryReader;
    std::unique_ptr<juce::AudioFormatReader> normalReader;
    // Why the file gave no reader, in one line; the loading error names it.
    juce::String openProblem;
    std::atomic<bool> fileHandlesOpen { false };
    // The file as it was when the readers opened it.
    juce::int64 openedFileSize = 0;
    juce::Time openedFileTime;
    std::atomic<int> usageCount { 0 };
    std::atomic<int> holders { 0 };
    bool useMemoryMapping = false;
    std::atomic<bool> missing { false };

    // Set on the loading thread, read by the audio and interface threads.
    std::atomic<bool> purged { false };
    std::atomic<bool> delayPreloadInitialisation { false };
    Buffer preloadBuffer;
    std::atomic<double> sampleRate { -1.0 };
    // Set by the loading thread, read by displays and the voices' start checks.
    std::atomic<int> preloadSize { 0 };
    std::atomic<int> internalPreloadSize { 0 };
    std::atomic<bool> entireSampleLoaded { false };
    // The range and loop settings change under the sound's lock on the loading thread; voices,
    // loaders and displays read them without it, so each is read whole.
    std::atomic<int> sampleStart { 0 };
    std::atomic<int> sampleEnd { unknown };
    // No end was set: the end is the file's, and follows a file rewritten to another length.
    std::atomic<bool> endIsTheFiles { true };
    std::atomic<int> sampleLength { unknown };
    std::atomic<int> sampleStartModulation { 0 };
    std::atomic<bool> loopEnabled { false };
    std::atomic<int> loopStart { 0 };
    std::atomic<int> loopEnd { unknown };
    // Until a loop end is set, the loop ends where the sample does, also after a longer reload.
    std::atomic<bool> loopEndIsTheEnds { true };
    std::atomic<int> crossfadeLength { 0 };
    std::atomic<float> crossfadeGamma { 1.0f };
    std::atomic<int> crossfadeAreaStart { 0 }, crossfadeAreaEnd { 0 };
    juce::BigInteger midiNotes;
    std::unique_ptr<Buffer> crossfadeBuffer;
    std::unique_ptr<Buffer> smallLoopBuffer;
    std::atomic<int> releaseStart { 0 };
    StreamingHelpers::ReleaseStartOptions::Ptr releaseStartOptions;
    std::unique_ptr<ReleaseStartData> releaseStartData;
    std::atomic<bool> releaseStartPresent { false };
    mutable std::atomic<int> missedReads { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (StreamingSamplerSound)
    JUCE_DECLARE_NON_COPYABLE (StreamingSamplerSound)
};
} // namespace norvo
