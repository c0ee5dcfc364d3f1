#pragma once

#include "engine/core/controller/SamplePreloadTarget.h"
#include "engine/core/processors/NonRealtimeProcessor.h"
#include "engine/core/processors/RestorableObject.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/modules/midi/RoundRobinGroupTarget.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/sampler/EnvelopeFilterBank.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/StretchTempoSyncer.h"
#include "engine/sampler/TimestretchOptions.h"

#include <array>
#include <atomic>
#include <mutex>

namespace norvo
{
/** The disk-streaming sampler: a sound generator whose sounds are the samples of its sample map.
    Every sound plays from its preload buffer at once while the rest streams from disk on the
    sample-loading thread. */
class ModulatorSampler : public ModulatorSynth,
                         public LookupTableProcessor,
                         public SamplerSoundOwner,
                         public RoundRobinGroupTarget,
                         public NonRealtimeProcessor,
                         public SamplePreloadTarget
{
public:
    enum Parameters
    {
        PreloadSize = numModulatorSynthParameters,
        BufferSize,
        VoiceAmount,
        RRGroupAmount,
        SamplerRepeatMode,
        PitchTracking,
        OneShot,
        CrossfadeGroups,
        Purged,
        Reversed,
        UseStaticMatrix,
        LowPassEnvelopeOrder,
        Timestretching,
        numModulatorSamplerParameters
    };

    /** The chains after the sound generator's own: the start offset and the group crossfade. */
    enum SamplerChains
    {
        SampleStartModulation = numInternalChains,
        CrossFadeModulation
    };

    /** One crossfade table per group, for the first eight groups. */
    static constexpr int numCrossfadeTables = 8;

    static constexpr int defaultPreloadSize = 8192;
    static constexpr int defaultBufferSize = 4096;
    static constexpr int maxMicPositions = 8;

    /** The most round-robin groups a sampler holds: the voice limit times the crossfaded groups
        must fit in an int. */
    static constexpr int maxRoundRobinGroups = 65536;

    /** One microphone position's settings: whether it plays, its gain factor and its name suffix.
        The state stores the level in decibels. */
    struct ChannelData : public RestorableObject
    {
        juce::ValueTree exportAsValueTree() const override;
        void restoreFromValueTree (const juce::ValueTree& v) override;

        bool enabled = true;
        float level = 1.0f;
        juce::String suffix;
    };

    ModulatorSampler (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~ModulatorSampler() override;

    /** Makes "StreamingSampler" known to the sound-generator factories; once, at start-up. */
    static void registerModuleCreator();

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Sampler"; }
    juce::String getDescription() const override { return "The main sampler class of NORVO."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Offline, the voices' loaders read on the rendering thread instead of queuing. */
    void setNonRealtimeMode (bool isNonRealtime) override;

    /** Audio thread: nothing while purged, events included. Takes the script's pending group
        selections first and, after the block, keeps the last one for the next. */
    void renderNextBlock (juce::AudioSampleBuffer& output, NorvoEventBuffer& inputEvents) override;
    using ModulatorSynth::renderNextBlock;

    /** Audio thread. */
    void noteOn (const NorvoEvent& e) override;
    using ModulatorSynth::noteOn;
    void noteOffForEvent (const NorvoEvent& noteOff) override;

    /** A voice that plays the note of a new note-on, by "SamplerRepeatMode": 0 fades it out,
        1 releases it, 2 keeps it, 3 fades out the voices of that note that started before it. */
    void markVoiceIfFlagged (ModulatorSynthVoice* v) override;
    bool soundCanBePlayed (ModulatorSynthSound* sound, int channel, int note, float velocity) override;

    /** Audio thread: the start value of the "Sample Start" chain (0 to 1) when it modulates, else
        minus the event's start offset; the voice reads it when it starts. */
    void preStartVoice (int voiceIndex, const NorvoEvent& e) override;

    /** Audio thread, while a voice renders with crossfaded groups: the group's table at the
        "Group Fade" chain's values, per sample from the block start, or null when the block
        has one value (then in getCrossfadeGain()) or the group has no table. */
    const float* calculateCrossfadeValuesForVoice (int voiceIndex, int startSample, int numSamples, int groupIndex) noexcept;
    float getCrossfadeGain() const noexcept { return crossfadeGain; }
    bool isUsingCrossfadeGroups() const noexcept { return crossfadeGroups.load(); }

    /** Whether the "Group Fade" chain holds modulators that are not bypassed. */
    bool isGroupFadeActive() noexcept;

    /** Keeps the limit as set (at least 2); crossfaded groups play together and a script may
        select several groups, so the voices that may sound grow with those groups, up to 256. */
    void setVoiceLimit (int voices) override;

    /** The number of voices, at most 256: with the voices stopped they are built again, one
        streaming voice per microphone position each. */
    void setVoiceAmount (int numVoices);
    int getVoiceAmount() const noexcept { return voiceAmount; }

    /** Loads the current map again from its pool entry; nothing when it has none or its file is
        gone. */
    void reloadSampleMap();

    /** Message thread: whether the pool's sounds are shared between samplers. A change reloads the
        maps of the samplers under the main chain whose maps come from that pool's expansion (or
        from the project for the project's pool), so their sounds are built again under the new
        rule; an unchanged value reloads nothing. */
    static void setAllowDuplicateSamples (MainController& mc, ModulatorSamplerSoundPool& pool, bool shouldAllow);

    /** Runs a job that changes sample data or voices: at once when the caller may (the loading
        thread, or the scripting thread unless restricted, with the audio stopped or the sampler
        not yet playing), else deferred to that thread once every voice was killed. True when it
        ran at once. */
    bool killAllVoicesAndCall (std::function<void()> job, bool restrictToSampleLoadingThread = true);

    /** Runs the job at once unless the sampler still has jobs queued for the loading thread;
        then it queues behind them. */
    void callWhenLoadingIsDone (std::function<void()> job);

    void prepareToPlay (double sampleRate, int blockSize) override;

    //==============================================================================
    using TempoSyncer = StretchTempoSyncer<maxVoices>;

    /** Stores the options and, with the voices stopped, hands them to every voice; tempo-synced
        stretching follows the host clock only while that mode is on. */
    void setTimestretchOptions (const TimestretchOptions& newOptions);
    TimestretchOptions getTimestretchOptions() const
    {
        const juce::SpinLock::ScopedLockType sl (optionsLock);
        return timestretchOptions;
    }

    /** The mode the voices play with: set options reach them once the voices were stopped. */
    TimestretchOptions::TimestretchMode getActiveStretchMode() const noexcept
    {
        return (TimestretchOptions::TimestretchMode) stretchMode.load();
    }

    /** The ratio of the voice-start and time-variant modes; scripts set it. */
    void setCurrentStretchRatio (double ratio) noexcept { currentStretchRatio.store (ratio); }

    /** Audio thread: the ratio for a voice that starts a stream. Tempo-synced, the stream's length
        and rate (known since its preload) and the sound's or the options' quarters set the voice's
        source tempo first. */
    double getStretchRatioForVoiceStart (int voiceIndex, const ModulatorSamplerSound& sound,
                                         const StreamingSamplerSound& stream) noexcept;

    /** Audio thread: the ratio of a playing voice in the time-variant mode. */
    double getStretchRatio (int voiceIndex) noexcept;

    TempoSyncer& getTempoSyncer() noexcept { return tempoSyncer; }

    //==============================================================================
    /** Picks a note-on's sounds from per-group lists instead of testing every sound: the lists
        follow the sample map on the message thread; the audio thread reads them without waiting. */
    class GroupedRoundRobinCollector : public SoundCollectorBase, public SampleMap::Listener
    {
    public:
        explicit GroupedRoundRobinCollector (ModulatorSampler& s);
        ~GroupedRoundRobinCollector() override;

        /** Audio thread. */
        void collectSounds (const NorvoEvent& e, juce::Array<ModulatorSynthSound*>& target) override;

        void sampleMapWasChanged (PoolHelpers::Reference) override { sampler.triggerGroupRebuild(); }
        void sampleAmountChanged() override { sampler.triggerGroupRebuild(); }
        void sampleMapCleared() override { sampler.triggerGroupRebuild(); }
        void samplePropertyWasChanged (ModulatorSamplerSound*, const juce::Identifier& id, const juce::var&) override;

        /** Message thread: rebuilds the lists at once. */
        void rebuildGroups();

        /** Takes a sound (null: every sound) out of the lists, where the sampler drops it under the
            audio lock: a note before the next rebuild must not start it. */
        void forget (ModulatorSamplerSound* sound);

        int getNumSoundsInGroup (int oneBasedGroup) const;

    private:
        using Groups = std::vector<juce::ReferenceCountedArray<ModulatorSamplerSound>>;

        ModulatorSampler& sampler;
        std::atomic<Groups*> groups { nullptr };
        std::atomic<int> numReaders { 0 };
    };

    /** Tests the sounds whose key range holds a note-on's key as the base tests every sound (every
        sound while the sounds wait to be sorted by key again), taking them as the sampler sounds
        that every sound of a sampler is, without a cast that asks each one's type. */
    class SoundTester : public SoundCollectorBase
    {
    public:
        explicit SoundTester (ModulatorSampler& s) : sampler (s) {}

        /** Audio thread. */
        void collectSounds (const NorvoEvent& e, juce::Array<ModulatorSynthSound*>& target) override;

    private:
        ModulatorSampler& sampler;
    };

    /** Installs the grouped collector (or removes it), under the audio lock. */
    void setSortByRRGroup (bool shouldSort);
    GroupedRoundRobinCollector* getGroupedCollector() const noexcept { return groupedCollector.get(); }

    SampleMap& getSampleMap() noexcept { return sampleMap; }
    void loadSampleMap (const PoolHelpers::Reference& ref) { sampleMap.load (ref); }

    int getNumMicPositions() const noexcept { return numChannels; }

    /** Any thread: the name of a position (clamped like getChannelData), a copy taken while no
        map load renames it. */
    juce::String getMicPositionName (int index) const;

    /** Sets the number of microphone positions (1 to 8): the routing matrix follows unless it is
        static, and only the slots below the count stay enabled, at full level and without a name. */
    void setNumChannels (int numPositions);

    /** The slot of one microphone position, 0 to 7. */
    ChannelData& getChannelData (int index) { return channelData[(size_t) juce::jlimit (0, maxMicPositions - 1, index)]; }
    const ChannelData& getChannelData (int index) const
    {
        return channelData[(size_t) juce::jlimit (0, maxMicPositions - 1, index)];
    }

    /** 0 while purged, else the playing voices times the enabled microphone positions. */
    int getNumActiveVoices() const override;
    int getCurrentRRGroup() const noexcept { return currentGroup; }

    static constexpr int numSelectionValues = 128;
    static constexpr int maxSelectableGroups = 64;

    /** A script's choice of the groups that may sound while round robin is off: entry g other
        than -1 enables group g (entries from 64 on are ignored), all -1 returns to the single
        current group. With an event id the choice holds for that note-on only. On the audio
        thread it applies at once; from any other thread it is handed over without a lock and
        applies from the next block on. Returns false when the hand-over is full, and on the audio
        thread when the block's event records are used up. */
    bool setGroupSelection (const std::array<int, numSelectionValues>& values, int activeGroupCount, int eventId);

    /** Any thread: the groups last asked for, by every script that reaches this sampler; with an
        event id those asked for that event among the latest ones, 0 when none was. */
    juce::uint64 getRequestedGroupBits (int eventId = -1) const noexcept;

    /** Event ids are 16 bits wide and wrap, as a NorvoEvent's do; -1 stays "no event". */
    static int toEventRecordId (int eventId) noexcept { return eventId == -1 ? -1 : (int) (juce::uint16) eventId; }

    /** Audio thread: whether a script's selection (rather than the current group) decides. */
    bool isUsingGroupSelection() const noexcept { return ! groupState.useCurrentGroupOnly; }

    /** Audio thread: the group a note-on with this event id plays: the lowest group that the
        block's first record for the event selects, else the current group. */
    int getRRGroupForEventId (int eventId) const noexcept;

    /** Any thread, no allocation, no lock: the gain of one group (counted from 1), which voices of
        its sounds take at their start. Switches group gains on, also for a group outside the
        table, which stores nothing and answers false. A gain that is no finite normal number is
        stored as 0. Setting the group amount switches group gains off again. */
    bool setGroupGain (int oneBasedGroup, float newGain) noexcept;

    /** 1 while group gains are off; else the group's gain, 0 outside the table. */
    float getGroupGain (int oneBasedGroup) const noexcept;
    bool isPitchTracking() const noexcept { return pitchTracking.load(); }
    juce::int64 getMemoryUsage() const noexcept { return memoryUsage.load(); }

    /** The lazy-load state of "Purged" (2): sounds load their preload buffers when first played. */
    bool isPlayingFromPurge() const noexcept { return playFromPurge.load(); }

    /** The factor of the disk mode: 2 doubles the preload and streaming buffers. A change reloads
        the preload buffers and resizes the voices' streaming buffers. */
    void setPreloadMultiplier (int multiplier) override;
    int getPreloadMultiplier() const noexcept { return preloadMultiplier.load(); }

    /** The preload size every stream gets: -1 for whole samples, else the size times the disk
        mode's factor. */
    int getPreloadSizeForSounds() const noexcept;

    /** With the voices stopped, every sound reloads its preload buffers; while the sample manager
        holds preloading back, the sampler only marks itself as pending. */
    void refreshPreloadSizes() override;
    bool isPreloadPending() const noexcept override { return preloadPending.load(); }

    /** What displays read, any thread: the velocity of the held note-on per note (0 while the
        note is not held), and where the last started voice plays, 0 to 1 (-1 when none). */
    int getHeldVelocity (int note) const noexcept;
    double getDisplayPosition() const noexcept { return displayPosition.load(); }

    /** Audio thread: the last started voice tells where it plays, or that it ended. */
    void setDisplayPosition (double position) noexcept { displayPosition.store (position); }

    /** Any thread: the sound the last started voice plays (null when none), only ever compared
        with a shown sound and never read through, and where that voice started within the
        sound's start-modulation range, 0 to 1. */
    const ModulatorSamplerSound* getDisplaySound() const noexcept { return displaySound.load(); }
    double getSampleStartDisplay() const noexcept { return sampleStartDisplay.load(); }

    /** Audio thread: the last started voice tells what it plays and where it began. */
    void setDisplaySound (const ModulatorSamplerSound* sound, double sampleStartShare) noexcept
    {
        sampleStartDisplay.store (sampleStartShare);
        displaySound.store (sound);
    }
    void clearHeldVelocity (int note) noexcept;

    /** Logs a stream that could not load and shows it as the status message. */
    void reportPreloadError (const StreamingSamplerSound& stream, const StreamingSamplerSound::LoadingError& e);

    /** Guards the sound list: written while sounds come and go, read by every walk over them. The
        audio thread only tries the read side and finds no sounds while a writer holds it. */
    SpinReadWriteLock& getSoundLock() noexcept { return soundLock; }

    //==============================================================================
    ModulatorSamplerSoundPool* getSamplerSoundPool() override;
    void setLoadingProgress (double progress) override;
    /** The instance's undo manager: the sounds' property edits with undo go there. */
    juce::UndoManager* getSampleUndoManager() override;
    PooledUIUpdater* getSampleUIUpdater() override;
    juce::ValueTree getSampleMapTree() const override { return sampleMap.getValueTree(); }
    StreamingHelpers::ReleaseStartOptions::Ptr getReleaseStartOptions() const override
    {
        return sampleMap.getReleaseStartOptions();
    }
    int getNumRoundRobinGroups() const override { return rrGroupAmount.load(); }

    // Note generators choose the group while the sampler's own selection is off.
    void setRoundRobinEnabled (bool shouldBeEnabled) override { ownGroupSelection.store (shouldBeEnabled); }
    bool isRoundRobinEnabled() const noexcept { return ownGroupSelection.load(); }
    bool setActiveRoundRobinGroup (int oneBasedGroup) override;
    /** What a new sound preloads: nothing while lazily loading. */
    int getSamplerPreloadSize() const override;
    bool isSamplerReversed() const override { return reversed.load(); }
    bool isSamplerPurged() const override { return purged.load(); }
    bool holdPreloadBack() override;
    void addSoundToSampler (ModulatorSamplerSound* sound) override;
    void deferToLoadingThread (std::function<void()> job) override;
    void refreshReleaseStartFlag() override;
    /** With the voices stopped, a filter bank of "LowPassEnvelopeOrder" stages for every voice
        and microphone channel replaces the current one. */
    void createEnvelopeFilters() override;
    void keyRangeWillChange() override;

    /** Whether note-ons test only the sounds of their key: false from a key range change until
        the message thread has sorted the sounds again. */
    bool areSoundsSortedByKey() const noexcept { return keyRangeChangesSorted.load() == keyRangeChanges.load(); }

    /** Audio thread: the bank the sounds' low-pass envelopes drive, or null. */
    EnvelopeFilterBank* getEnvelopeFilterBank() const noexcept { return envelopeFilters.get(); }
    void removeAllSounds() override;
    void removeSound (ModulatorSamplerSound* sound) override;
    ModulatorSamplerSound* getSoundForTree (const juce::ValueTree& sampleTree) const override;
    ModulatorSamplerSound::Ptr holdSoundForTree (const juce::ValueTree& sampleTree) const override;
    int getNumSounds() const override { return sounds.size(); }
    void setMicPositions (int numPositions, const juce::StringArray& names) override;
    void setNumRoundRobinGroups (int numGroups) override;
    void setStreamingBufferDataType (bool shouldBeFloat) override;
    void refreshMemoryUsage() override;
    SpinReadWriteLock* getSoundListLock() override { return &soundLock; }

    /** Message thread, after a slot's "enabled" changed: the positions that are off are purged in
        every sound, the others loaded again. */
    void purgeDisabledMicPositions() { callOnMessageThread (&ModulatorSampler::purgePending, &ModulatorSampler::purgeMicPositions); }

    void restoreSharedStreams() override;

private:
    // The sampler's own work on the message thread, once however often it was asked for before it
    // ran. The call names the sampler by a weak reference and looks it up in the module job gate:
    // a sampler retired on another thread meanwhile is left alone, or stays whole for the work
    // and goes once it is done. An asynchronous updater of the sampler's own would not do: its
    // message may be told while the sampler goes on another thread.
    void callOnMessageThread (std::atomic<bool> ModulatorSampler::*pending, void (ModulatorSampler::*work)());

    void triggerGroupRebuild() { callOnMessageThread (&ModulatorSampler::groupRebuildPending, &ModulatorSampler::rebuildGroups); }
    void rebuildGroups();

    // Callers hold the sound list's write lock.
    void addToKeyIndex (ModulatorSamplerSound* sound);
    void rebuildKeyIndex();

    // Purges single microphone positions, with the voices stopped.
    void purgeMicPositions();

    /** "Purged" 0 or 1. */
    void purgeAllSamples (bool shouldBePurged, bool changePreloadSize);

    /** "Purged" 2: sounds keep no preload until a voice plays them. */
    void setPlayFromPurge (bool shouldLoadOnStart);

    /** Loading thread: the voices are deleted and built for the voice amount and mic count. */
    void rebuildVoices();

    /** Every voice gets the loaders' buffer size and the lazy-load state, stopped. */
    void refreshVoiceBuffers();

    /** The hard and soft voice limits for the limit as set and the groups that may sound. */
    void refreshVoiceLimits() noexcept;

    /** Calls f for every sound under the read side of the sound lock (the writer itself passes). */
    void forEachSound (const std::function<void (ModulatorSamplerSound&)>& f) override;

    /** With the voices stopped: a size other than 0 becomes the preload size (-1 loads whole
        samples) and every sound reloads its preload buffers. */
    void setPreloadSizeAsync (int newSize);

    /** Loading thread, voices stopped: reloads every preload buffer, purging the streams of the
        microphone positions that are off; a stream that fails is logged and ends the walk with
        false, the sounds after it keeping their buffers. */
    bool preloadAllSamples();

    /** With the voices stopped, every sound reloads its preload in the new direction. */
    void setReversed (bool shouldBeReversed);

    std::atomic<int> preloadSize { defaultPreloadSize };
    std::atomic<int> preloadMultiplier { 1 };
    int bufferSize = defaultBufferSize;
    int voiceAmount;
    std::atomic<int> realVoiceLimit;
    std::atomic<int> rrGroupAmount { 1 };
    std::atomic<int> repeatMode { 3 };
    std::atomic<bool> pitchTracking { true };
    std::atomic<bool> oneShot { false };
    std::atomic<bool> crossfadeGroups { false };
    std::atomic<bool> purged { false };
    std::atomic<bool> playFromPurge { false };
    std::atomic<bool> preloadPending { false };
    std::array<std::atomic<std::uint8_t>, 128> heldVelocities {};
    std::atomic<double> displayPosition { -1.0 };
    std::atomic<const ModulatorSamplerSound*> displaySound { nullptr };
    std::atomic<double> sampleStartDisplay { 0.0 };
    bool nonRealtime = false;
    std::atomic<bool> hasReleaseStartSounds { false };
    std::atomic<bool> reversed { false };

    // The direction asked for last: the jobs that turn the samples wait for the audio to stop, so
    // the one after them must not be measured against a direction that is not there yet.
    std::atomic<bool> reversedAsked { false };
    bool useStaticMatrix = false;
    int lowPassEnvelopeOrder = 0;
    int numChannels = 1;
    std::array<ChannelData, maxMicPositions> channelData;
    // Guards the slots' names: a map load renames them while a script reads them.
    mutable juce::SpinLock channelNamesLock;
    std::atomic<juce::int64> memoryUsage { 0 };

    std::atomic<bool> ownGroupSelection { true };

    TimestretchOptions timestretchOptions;

    // A script sets the options while a job on the loading thread builds voices with them.
    mutable juce::SpinLock optionsLock;
    std::atomic<int> stretchMode { 0 };
    std::atomic<double> optionQuarters { 0.0 };
    std::atomic<double> currentStretchRatio { 1.0 };
    TempoSyncer tempoSyncer;

    // Audio thread only: the group the last note-on chose.
    int currentGroup = 1;

    // Audio thread only: what decides the groups of the next note-ons.
    struct GroupState
    {
        juce::uint64 groupBits = 0;
        bool useCurrentGroupOnly = true;
        int activeGroupCount = 0;
    };

    struct GroupRequest
    {
        GroupState state;
        int eventId = -1;
    };

    struct EventGroupRecord
    {
        int eventId = -1;
        GroupState state;
    };

    static constexpr int maxEventRecords = 63;

    bool applyGroupRequest (const GroupRequest& r) noexcept;
    void rememberRequest (const GroupRequest& r) noexcept;
    void applyGroupState (const GroupState& newState) noexcept;

    GroupState groupState;
    std::atomic<int> activeGroupCount { 0 };

    // One gain per group the amount ever reached, read through atomic references. Zeroed pages
    // beyond that are never touched.
    juce::HeapBlock<float> groupGains { (size_t) maxRoundRobinGroups, true };
    std::atomic<int> numGroupGains { 0 };
    std::atomic<bool> groupGainsOn { false };
    std::array<EventGroupRecord, maxEventRecords> eventRecords;
    int numEventRecords = 0;

    // Requests from threads other than the audio thread: one writer at a time, read by the
    // audio thread without a lock.
    std::mutex requestWriteLock;
    // What scripts asked for, shared by all of them: the mask and the latest events' masks.
    struct RequestedEventGroups
    {
        std::atomic<int> eventId { -1 };
        std::atomic<juce::uint64> groupBits { 0 };
    };

    std::atomic<juce::uint64> requestedGroupBits { 0 };
    std::array<RequestedEventGroups, maxEventRecords> requestedEventGroups;
    std::atomic<int> nextRequestedEvent { 0 };

    juce::AbstractFifo requestFifo { 64 };
    std::array<GroupRequest, 64> requests;

    // Audio thread: the crossfade of the voice that renders, and each voice's last fade value.
    juce::HeapBlock<float> crossfadeValues;
    int crossfadeValuesSize = 0;
    float crossfadeGain = 1.0f;

    // Each group-fade table's curve for the block. Audio thread.
    std::array<TableBlockReader, numCrossfadeTables> crossfadeReaders;
    std::array<float, maxVoices> lastCrossfadeValues {};

    std::unique_ptr<EnvelopeFilterBank> envelopeFilters;

    SpinReadWriteLock soundLock;

    // One job at a time: while the audio does not run, a job runs at once on the thread that asks
    // for it, and two threads asking would rebuild and walk the voices and sounds together.
    std::recursive_mutex jobLock;
    std::atomic<bool> purgePending { false };
    std::atomic<bool> keyIndexPending { false };
    std::atomic<bool> groupRebuildPending { false };
    SampleMap sampleMap { *this, this };
    SoundTester soundTester { *this };
    std::unique_ptr<GroupedRoundRobinCollector> groupedCollector;

    // Per key, the sounds whose range holds it, in the list's order, so that a note-on tests only
    // those. Changed under the sound list's write lock. It holds while no key range changed since
    // it was last sorted (the two counts agree); until then note-ons test every sound.
    std::array<juce::Array<ModulatorSamplerSound*>, 128> soundsByKey;
    std::atomic<juce::uint32> keyRangeChanges { 0 };
    std::atomic<juce::uint32> keyRangeChangesSorted { 0 };
};
} // namespace norvo
