#pragma once

#include "engine/core/processors/NonRealtimeProcessor.h"
#include "engine/core/processors/RestorableObject.h"
#include "engine/modules/midi/RoundRobinGroupTarget.h"
#include "engine/modules/synths/ModulatorSynth.h"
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
                         public SamplerSoundOwner,
                         public RoundRobinGroupTarget,
                         public NonRealtimeProcessor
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

    static constexpr int defaultPreloadSize = 8192;
    static constexpr int defaultBufferSize = 4096;
    static constexpr int maxMicPositions = 8;

    /** One microphone position's settings: whether it plays, its gain factor and its name suffix.
        The state stores the level in decibels. */
    struct ChannelData : public RestorableObject
    {
        juce::ValueTree exportAsValueTree() const override;
        void restoreFromValueTree(const juce::ValueTree& v) override;

        bool enabled = true;
        float level = 1.0f;
        juce::String suffix;
    };

    ModulatorSampler(ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~ModulatorSampler() override;

    /** Makes "StreamingSampler" known to the sound-generator factories; once, at start-up. */
    static void registerModuleCreator();

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Sampler"; }

    float getAttribute(int index) const override;
    void setInternalAttribute(int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree(const juce::ValueTree& v) override;

    /** Offline, the voices' loaders read on the rendering thread instead of queuing. */
    void setNonRealtimeMode(bool isNonRealtime) override;

    /** Audio thread: nothing while purged, events included. Takes the script's pending group
        selections first and, after the block, keeps the last one for the next. */
    void renderNextBlock(juce::AudioSampleBuffer& output, NorvoEventBuffer& inputEvents) override;
    using ModulatorSynth::renderNextBlock;

    /** Audio thread. */
    void noteOn(const NorvoEvent& e) override;
    void noteOffForEvent(const NorvoEvent& noteOff) override;

    /** A voice that plays the note of a new note-on, by "SamplerRepeatMode": 0 fades it out,
        1 releases it, 2 keeps it, 3 fades out the voices of that note that started before it. */
    void markVoiceIfFlagged(ModulatorSynthVoice* v) override;
    bool soundCanBePlayed(ModulatorSynthSound* sound, int channel, int note, float velocity) override;

    /** Keeps the limit as set (at least 2); crossfaded groups play together, so the voices that
        may sound grow with the group count, up to 256. */
    void setVoiceLimit(int voices) override;

    //==============================================================================
    using TempoSyncer = StretchTempoSyncer<maxVoices>;

    /** Stores the options and, with the voices stopped, hands them to every voice; tempo-synced
        stretching follows the host clock only while that mode is on. */
    void setTimestretchOptions(const TimestretchOptions& newOptions);
    TimestretchOptions getTimestretchOptions() const { return timestretchOptions; }

    /** The mode the voices play with: set options reach them once the voices were stopped. */
    TimestretchOptions::TimestretchMode getActiveStretchMode() const noexcept
    {
        return (TimestretchOptions::TimestretchMode) stretchMode.load();
    }

    /** The ratio of the voice-start and time-variant modes; scripts set it. */
    void setCurrentStretchRatio(double ratio) noexcept { currentStretchRatio.store(ratio); }

    /** Audio thread: the ratio for a voice that starts a stream. Tempo-synced, the stream's length
        and rate (known since its preload) and the sound's or the options' quarters set the voice's
        source tempo first. */
    double getStretchRatioForVoiceStart(int voiceIndex, const ModulatorSamplerSound& sound,
                                        const StreamingSamplerSound& stream) noexcept;

    /** Audio thread: the ratio of a playing voice in the time-variant mode. */
    double getStretchRatio(int voiceIndex) noexcept;

    TempoSyncer& getTempoSyncer() noexcept { return tempoSyncer; }

    //==============================================================================
    /** Picks a note-on's sounds from per-group lists instead of testing every sound: the lists
        follow the sample map on the message thread; the audio thread reads them without waiting. */
    class GroupedRoundRobinCollector : public SoundCollectorBase, public SampleMap::Listener, private juce::AsyncUpdater
    {
    public:
        explicit GroupedRoundRobinCollector(ModulatorSampler& s);
        ~GroupedRoundRobinCollector() override;

        /** Audio thread. */
        void collectSounds(const NorvoEvent& e, juce::Array<ModulatorSynthSound*>& target) override;

        void sampleMapWasChanged(PoolHelpers::Reference) override { triggerAsyncUpdate(); }
        void sampleAmountChanged() override { triggerAsyncUpdate(); }
        void sampleMapCleared() override { triggerAsyncUpdate(); }
        void samplePropertyWasChanged(ModulatorSamplerSound*, const juce::Identifier& id, const juce::var&) override;

        /** Message thread: rebuilds the lists at once. */
        void rebuildGroups();

        int getNumSoundsInGroup(int oneBasedGroup) const;

    private:
        using Groups = std::vector<juce::ReferenceCountedArray<ModulatorSamplerSound>>;

        void handleAsyncUpdate() override { rebuildGroups(); }

        ModulatorSampler& sampler;
        std::atomic<Groups*> groups { nullptr };
        std::atomic<int> numReaders { 0 };
    };

    /** Installs the grouped collector (or removes it), under the audio lock. */
    void setSortByRRGroup(bool shouldSort);
    GroupedRoundRobinCollector* getGroupedCollector() const noexcept { return groupedCollector.get(); }

    SampleMap& getSampleMap() noexcept { return sampleMap; }
    void loadSampleMap(const PoolHelpers::Reference& ref) { sampleMap.load(ref); }

    int getNumMicPositions() const noexcept { return numChannels; }

    /** Sets the number of microphone positions (1 to 8): the routing matrix follows unless it is
        static, and only the slots below the count stay enabled, at full level and without a name. */
    void setNumChannels(int numPositions);

    /** The slot of one microphone position, 0 to 7. */
    ChannelData& getChannelData(int index) { return channelData[(size_t) juce::jlimit(0, maxMicPositions - 1, index)]; }
    const ChannelData& getChannelData(int index) const
    {
        return channelData[(size_t) juce::jlimit(0, maxMicPositions - 1, index)];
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
        applies from the next block on. Returns false when the hand-over is full. */
    bool setGroupSelection(const std::array<int, numSelectionValues>& values, int activeGroupCount, int eventId);

    /** Audio thread: whether a script's selection (rather than the current group) decides. */
    bool isUsingGroupSelection() const noexcept { return !groupState.useCurrentGroupOnly; }
    bool isPitchTracking() const noexcept { return pitchTracking.load(); }
    juce::int64 getMemoryUsage() const noexcept { return memoryUsage.load(); }

    //==============================================================================
    ModulatorSamplerSoundPool* getSamplerSoundPool() override;
    juce::UndoManager* getSampleUndoManager() override { return nullptr; }
    PooledUIUpdater* getSampleUIUpdater() override { return nullptr; }
    juce::ValueTree getSampleMapTree() const override { return sampleMap.getValueTree(); }
    StreamingHelpers::ReleaseStartOptions::Ptr getReleaseStartOptions() const override
    {
        return sampleMap.getReleaseStartOptions();
    }
    int getNumRoundRobinGroups() const override { return rrGroupAmount.load(); }

    // Note generators choose the group while the sampler's own selection is off.
    void setRoundRobinEnabled(bool shouldBeEnabled) override { ownGroupSelection.store(shouldBeEnabled); }
    bool setActiveRoundRobinGroup(int oneBasedGroup) override;
    int getSamplerPreloadSize() const override { return preloadSize.load(); }
    bool isSamplerReversed() const override { return reversed.load(); }
    bool isSamplerPurged() const override { return purged.load(); }
    void addSoundToSampler(ModulatorSamplerSound* sound) override;
    void deferToLoadingThread(std::function<void()> job) override;
    void refreshReleaseStartFlag() override;
    void createEnvelopeFilters() override {}
    void removeAllSounds() override;
    void removeSound(ModulatorSamplerSound* sound) override;
    ModulatorSamplerSound* getSoundForTree(const juce::ValueTree& sampleTree) const override;
    int getNumSounds() const override { return sounds.size(); }
    void setMicPositions(int numPositions, const juce::StringArray& names) override;
    void setNumRoundRobinGroups(int numGroups) override;
    void setStreamingBufferDataType(bool shouldBeFloat) override;
    void refreshMemoryUsage() override;

private:
    void setPurged(bool shouldBePurged);

    /** With the voices stopped: a size other than 0 becomes the preload size (-1 loads whole
        samples) and every sound reloads its preload buffers. */
    void setPreloadSizeAsync(int newSize);

    /** Loading thread, voices stopped: reloads every preload buffer; a sound that fails is logged
        and keeps no buffer. */
    void preloadAllSamples();

    /** With the voices stopped, every sound reloads its preload in the new direction. */
    void setReversed(bool shouldBeReversed);

    std::atomic<int> preloadSize { defaultPreloadSize };
    int bufferSize = defaultBufferSize;
    int voiceAmount;
    int realVoiceLimit;
    std::atomic<int> rrGroupAmount { 1 };
    std::atomic<int> repeatMode { 3 };
    std::atomic<bool> pitchTracking { true };
    std::atomic<bool> oneShot { false };
    std::atomic<bool> crossfadeGroups { false };
    std::atomic<bool> purged { false };
    std::atomic<bool> hasReleaseStartSounds { false };
    std::atomic<bool> reversed { false };
    bool useStaticMatrix = false;
    int lowPassEnvelopeOrder = 0;
    int numChannels = 1;
    std::array<ChannelData, maxMicPositions> channelData;
    std::atomic<juce::int64> memoryUsage { 0 };

    std::atomic<bool> ownGroupSelection { true };

    TimestretchOptions timestretchOptions;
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

    void applyGroupRequest(const GroupRequest& r) noexcept;

    GroupState groupState;
    std::array<EventGroupRecord, maxEventRecords> eventRecords;
    int numEventRecords = 0;

    // Requests from threads other than the audio thread: one writer at a time, read by the
    // audio thread without a lock.
    std::mutex requestWriteLock;
    juce::AbstractFifo requestFifo { 64 };
    std::array<GroupRequest, 64> requests;

    SampleMap sampleMap { *this };
    std::unique_ptr<GroupedRoundRobinCollector> groupedCollector;
};
} // namespace norvo
