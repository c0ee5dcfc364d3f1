/*
 * Turns the host's tempo and position and the scheduled starts and stops into a running sample
 * position and at most one grid event per block. scheduleStateChange() only stores a wanted state
 * and its offset; process() applies them, taking a difference between state and nextState as a
 * pending change. The grid length depends on tempo, sample rate and note index, so each setter
 * that alters one of them recomputes it while the grid is enabled, and process() merely counts
 * down to the next line.
 */
#include "engine/core/controller/TransportClock.h"

#include "engine/core/controller/TempoSyncer.h"

namespace norvo
{
using TC = MainController::TransportClock;

void TC::updateGridLength() noexcept
{
    // At 120 BPM and 44100 Hz, index 8 (1/8) gives 44100 * 0.5 * 0.5 = 11025 samples; the default
    // index 19 lies outside the table and gives a quarter, 22050.
    samplesPerGridStep.store (TempoSyncer::getTempoInSamples (tempo, sampleRate, gridTempoIndex.load()));
}

void TC::prepareToPlay (double newSampleRate, int newBlockSize) noexcept
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    if (gridEnabled.load())
        updateGridLength();
}

void TC::setTempo (double newTempo) noexcept
{
    tempo = TempoSyncer::getUsableTempo (newTempo);

    if (gridEnabled.load())
        updateGridLength();
}

void TC::setGridEnabled (bool shouldBeEnabled, int tempoIndex) noexcept
{
    gridTempoIndex.store (tempoIndex);
    gridEnabled.store (shouldBeEnabled);

    if (shouldBeEnabled)
        updateGridLength();
}

void TC::fillPositionInfo (juce::AudioPlayHead::CurrentPositionInfo& info) const noexcept
{
    info.bpm = tempo;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.timeInSamples = position;
    info.timeInSeconds = sampleRate > 0.0 ? (double) position / sampleRate : 0.0;

    // Doubles from the sample position: quarters from whole milliseconds in single precision drift.
    info.ppqPosition = sampleRate > 0.0 ? (double) position / (sampleRate * TempoSyncer::getSecondsPerQuarter (tempo)) : 0.0;
    info.isPlaying = state.load() != Idle;
}

void TC::scheduleStateChange (bool shouldRun, int timestamp) noexcept
{
    internalRunRequested.store (shouldRun);

    const int mode = syncMode.load();
    const int current = state.load();
    const int target = shouldRun ? InternalClockPlay : Idle;
    const bool internalMode = mode == InternalOnly || mode == PreferInternal || mode == SyncInternal;

    // Outside the internal modes a clock in ExternalClockPlay is left alone, and InheritFromHost
    // schedules nothing; the request itself is remembered in either case.
    if (mode != InheritFromHost && current != target && (internalMode || current != ExternalClockPlay))
    {
        nextChangeOffset.store (timestamp);
        nextState.store (target);
    }
}

void TC::startInternalClock (int timestamp) noexcept
{
    scheduleStateChange (true, timestamp);
}

void TC::stopInternalClock (int timestamp) noexcept
{
    scheduleStateChange (false, timestamp);
}

// Audio thread.
MainController::GridInfo TC::process (int numSamples, const juce::AudioPlayHead::CurrentPositionInfo& info) noexcept
{
    GridInfo gi;
    lastBlockLength = numSamples;
    const int mode = syncMode.load();
    const bool internalMode = mode == InternalOnly || mode == PreferInternal || mode == SyncInternal;

    // The host's value is compared after it was made usable: a bpm of 0 counts as 120, so it does
    // not recompute the grid in every block.
    if (! (linkTempoToSyncMode.load() && internalMode) && TempoSyncer::getUsableTempo (info.bpm) != tempo)
        setTempo (info.bpm);

    if (mode == InheritFromHost)
        return gi;

    const int gridLength = samplesPerGridStep.load();

    if (mode == SyncInternal && info.isPlaying && gridLength > 0)
    {
        // At 120 BPM and 44100 Hz, a ppq position of 2.5 gives sample 55125; with a grid of 22050
        // that is 11025 past a line, so 11025 remain.
        position = (juce::int64) (TempoSyncer::getSecondsPerQuarter (tempo) * sampleRate * info.ppqPosition);
        samplesToNextGrid = gridLength - (int) (position % gridLength);
    }

    if (state.load() == nextState.load())
    {
        if (state.load() != Idle)
        {
            const int before = samplesToNextGrid;
            position += numSamples;
            samplesToNextGrid -= numSamples;

            // With 100 samples left and a block of 512 the count falls to -412: the line lies at
            // timestamp 100, and adding 22050 leaves 21638. A count of exactly 0 waits for the
            // next block and fires at its timestamp 0.
            if (samplesToNextGrid < 0 && gridEnabled.load())
            {
                ++gridIndex;
                samplesToNextGrid += gridLength;
                gi.change = true;
                gi.firstGridEventAfterStart = waitForNextGrid.exchange (false);
                gi.timestamp = (juce::uint16) juce::jmax (0, before);
                gi.gridIndex = gridIndex;
            }
        }
        else
        {
            position = 0;
        }
    }
    else
    {
        // A script may ask for any sample: the change happens at the block's nearest one.
        const int offset = juce::jlimit (0, juce::jmax (0, numSamples - 1), nextChangeOffset.load());
        state.store (nextState.load());
        position = numSamples - offset;
        gridIndex = 0;

        if (state.load() != Idle && gridEnabled.load())
        {
            // Counted from the start of the next block, like the count of a running clock: the
            // part of this block after the start has passed already.
            samplesToNextGrid = gridLength - (numSamples - offset);
            gi.change = true;
            gi.firstGridEventAfterStart = true;
            gi.timestamp = (juce::uint16) offset;
            gi.gridIndex = 0;
        }

        nextChangeOffset.store (0);
    }

    return gi;
}
} // namespace norvo
