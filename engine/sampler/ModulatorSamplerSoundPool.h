#pragma once

#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "engine/resources/PoolBase.h"
#include "engine/sampler/StreamingSamplerSound.h"
#include "engine/sampler/VexaMonolithInfo.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace norvo
{
/** What streaming sounds see of their pool: the formats that open their files, the count of
    open file handles and the list of file sounds whose handles are open, least recently used
    first. A sound that a sampler holds keeps its files open after its last voice ends, so that
    the next note reads no header again; once more than the limit of such idle sounds are open,
    the least recently used idle one closes its files.

    Any thread but the audio thread: the list has a lock of its own, which no audio thread takes. */
class StreamingSamplerSoundPool
{
public:
    static constexpr int defaultMaxIdleOpenSounds = 128;

    StreamingSamplerSoundPool();
    virtual ~StreamingSamplerSoundPool();

    /** Any thread. */
    virtual void fileHandleOpened() noexcept;
    virtual void fileHandleClosed() noexcept;

    int getNumOpenFileHandles() const noexcept { return numOpenFileHandles.load(); }

    /** How often a sound opened its file since the pool was made. */
    int getNumFileOpenings() const noexcept { return numFileOpenings.load(); }
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    /** How many sounds no voice plays may keep their files open; at least 0. Lowering it closes
        the least recently used ones at once. */
    void setMaxIdleOpenSounds (int newMaximum);
    int getMaxIdleOpenSounds() const noexcept { return maxIdleOpenSounds.load(); }

    /** Any thread, the audio thread too: whether the sounds with open files, in use or not,
        fit in the limit of idle ones, so that a release needs not close any. */
    bool openSoundsFitTheLimit() const noexcept { return numOpenSounds.load() <= maxIdleOpenSounds.load(); }

private:
    friend class StreamingSamplerSound;

    // The sound's files were opened or it plays again: it becomes the most recently used, and
    // idle sounds past the limit close their files.
    void soundUsed (StreamingSamplerSound& s);
    void soundClosed (StreamingSamplerSound& s);

    // After a sound's last voice ended.
    void limitIdleOpenSounds();
    void closeIdleSoundsPastTheLimit (const StreamingSamplerSound* keep);

    juce::AudioFormatManager formatManager;
    std::atomic<int> numOpenFileHandles { 0 };
    std::atomic<int> numFileOpenings { 0 };
    std::atomic<int> maxIdleOpenSounds { defaultMaxIdleOpenSounds };
    std::mutex openSoundsLock;
    std::vector<StreamingSamplerSound*> openSounds;
    std::atomic<int> numOpenSounds { 0 };
};

/** The instance's (or an expansion's) sampler sound pool: where sampler sounds that name the same
    sample share one streaming sound, with the monolith infos it has loaded. The entry list is
    guarded by the pool lock, which no audio thread takes. */
class ModulatorSamplerSoundPool : public StreamingSamplerSoundPool,
                                  public SafeChangeBroadcaster,
                                  public PoolBase
{
public:
    /** The pool holds its sounds: a sound that only its entry holds is dead, and goes with the
        entry under the pool lock. A weak reference would not do: the sound it names may be on its
        way out on another thread while a look-up takes it up again. */
    struct Entry
    {
        PoolHelpers::Reference reference;
        StreamingSamplerSound::Ptr sound;

        bool isDead() const noexcept { return sound == nullptr || sound->getReferenceCount() <= 1; }
    };

    static constexpr int cleanupIntervalMs = 300;

    ModulatorSamplerSoundPool (ResourceHost& resourceHost, FileHandlerBase* parent);
    ~ModulatorSamplerSoundPool() override;

    void fileHandleOpened() noexcept override;
    void fileHandleClosed() noexcept override;

    int getNumLoadedFiles() const override;
    PoolHelpers::Reference getReference (int index) const override;
    void clearData() override;
    juce::var getAdditionalData (const PoolHelpers::Reference&) const override { return {}; }
    juce::StringArray getTextDataForId (int index) const override;
    void writeItemToOutput (juce::OutputStream&, const PoolHelpers::Reference&) override {}

    //==============================================================================
    /** The streaming sound of the first entry with the reference's hash, when a sampler sound
        still holds it and it is of the wanted kind (file or monolith). An entry of the other kind
        is removed. Null without duplicates allowed. */
    StreamingSamplerSound::Ptr findReusableSound (const PoolHelpers::Reference& ref, bool monolithic);

    void addEntry (const PoolHelpers::Reference& ref, StreamingSamplerSound* sound);

    /** Any thread but the audio thread: the cleaner removes dead entries, and frees their sounds,
        within the next interval. */
    void markForCleanup() noexcept { cleaner.mark(); }

    /** Whether the cleaner's timer runs. */
    bool isCleanupScheduled() const noexcept { return cleaner.isTimerRunning(); }

    /** Message thread: what the cleaner does, at once. */
    void removeDeadEntries();

    void setAllowDuplicateSamples (bool shouldAllow) noexcept { allowDuplicateSamples.store (shouldAllow); }
    bool isAllowingDuplicateSamples() const noexcept { return allowDuplicateSamples.load(); }

    /** Bytes of the preload and crossfade buffers of every live entry that is neither missing nor
        purged. */
    juce::int64 getMemoryUsageForAllSamples() const;

    //==============================================================================
    /** Loads and registers the info of a monolith set; null after a loading error, which is
        logged and shown, and then nothing is registered. */
    VexaMonolithInfo::Ptr loadMonolithData (const juce::ValueTree& sampleMap, const juce::Array<juce::File>& monolithFiles);

    /** The registered info whose id matches the sample map's, or null. */
    VexaMonolithInfo::Ptr getMonolithInfo (const juce::Identifier& sampleMapId) const;

    /** Drops the infos that nothing but the pool holds. */
    void clearUnreferencedMonoliths();

    int getNumLoadedMonoliths() const;

private:
    struct AsyncCleaner : public juce::Timer
    {
        explicit AsyncCleaner (ModulatorSamplerSoundPool& p) : pool (p) {}
        ~AsyncCleaner() override { stopTimer(); }

        // The timer runs only while a clean-up waits; the first mark starts it (a timer may be
        // started from any thread).
        void mark() noexcept
        {
            if (! cleanupPending.exchange (true))
                startTimer (cleanupIntervalMs);
        }

        void timerCallback() override;

        ModulatorSamplerSoundPool& pool;
        std::atomic<bool> cleanupPending { false };
    };

    AsyncCleaner cleaner { *this };
    juce::ReferenceCountedArray<VexaMonolithInfo> loadedMonoliths;
    std::vector<Entry> entries;
    std::atomic<bool> allowDuplicateSamples { true };

    JUCE_DECLARE_NON_COPYABLE (ModulatorSamplerSoundPool)
};
} // namespace norvo
