#pragma once

#include "engine/core/controller/MainController.h"

namespace norvo
{
/** The master clock: follows the host's transport, runs an internal clock that scripts start and
    stop, or mixes both by its sync mode, and finds the grid lines that fall into a block. */
class MainController::TransportClock
{
public:
    enum SyncModes
    {
        InheritFromHost = 0,
        ExternalOnly = 1,
        InternalOnly = 2,
        PreferInternal = 3,
        PreferExternal = 4,
        SyncInternal = 5
    };

    enum State
    {
        Idle = 0,
        InternalClockPlay = 1,
        ExternalClockPlay = 2
    };

    static constexpr int defaultGridTempoIndex = 19;

    TransportClock() = default;

    // Advances the internal clock by one block and answers the grid line it crossed, if any.
    // Audio thread.
    GridInfo process (int numSamples, const juce::AudioPlayHead::CurrentPositionInfo& info) noexcept;

    void prepareToPlay (double newSampleRate, int newBlockSize) noexcept;

    // Fills a record from the clock itself: its tempo, 4/4, its position and whether it plays.
    void fillPositionInfo (juce::AudioPlayHead::CurrentPositionInfo& info) const noexcept;

    // Keeps the tempo as TempoSyncer::getUsableTempo() holds it.
    void setTempo (double newTempo) noexcept;
    double getTempo() const noexcept { return tempo; }

    void setSyncMode (int newMode) noexcept { syncMode.store (newMode); }
    int getSyncMode() const noexcept { return syncMode.load(); }

    // Index into the tempo-sync table; 19 or more means a quarter note.
    void setGridEnabled (bool shouldBeEnabled, int tempoIndex) noexcept;
    bool isGridEnabled() const noexcept { return gridEnabled.load(); }
    int getGridTempoIndex() const noexcept { return gridTempoIndex.load(); }
    int getSamplesPerGridStep() const noexcept { return samplesPerGridStep.load(); }

    // Schedules a start or stop of the internal clock at a sample offset of the next block.
    void startInternalClock (int timestamp) noexcept;
    void stopInternalClock (int timestamp) noexcept;

    void setStopInternalClockOnExternalStop (bool shouldStop) noexcept { stopOnExternalStop.store (shouldStop); }
    void setLinkBpmToSyncMode (bool shouldLink) noexcept { linkTempoToSyncMode.store (shouldLink); }
    bool isTempoLinkedToSyncMode() const noexcept { return linkTempoToSyncMode.load(); }
    void sendGridSyncOnNextCallback() noexcept { waitForNextGrid.store (true); }

    int getState() const noexcept { return state.load(); }
    juce::int64 getPosition() const noexcept { return position; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    friend class MainController;

    void updateGridLength() noexcept;
    void scheduleStateChange (bool shouldRun, int timestamp) noexcept;

    std::atomic<bool> gridEnabled { false };
    std::atomic<int> gridTempoIndex { defaultGridTempoIndex };
    std::atomic<int> syncMode { InheritFromHost };
    juce::int64 position = 0;
    int samplesToNextGrid = 0;
    std::atomic<int> samplesPerGridStep { 1 };
    int gridIndex = 0;
    int blockSize = 512;
    int lastBlockLength = 0;
    std::atomic<bool> internalRunRequested { false };
    std::atomic<bool> stopOnExternalStop { false };
    bool hostWasPlaying = false;
    std::atomic<bool> linkTempoToSyncMode { false };
    double sampleRate = 44100.0;
    double tempo = 120.0;
    std::atomic<int> nextChangeOffset { 0 };
    std::atomic<int> state { Idle };
    std::atomic<int> nextState { Idle };
    std::atomic<bool> waitForNextGrid { false };
};
} // namespace norvo
