/*
 * Works out for an audio block the musical position, the grid line that falls into it and the
 * tempo, and tells listeners what changed. updatePlayHeadAndClock picks a path from the sync mode:
 * run the internal clock, follow the host, or leave the clock alone. Notifications come from
 * comparing the new position with lastPosition, which is then replaced, and the tempo is chosen
 * last. Listener lists are changed under the audio lock; tempo listeners hear of tempo, transport,
 * signature and resync, pulse listeners of beats and grid lines.
 */
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/TempoListener.h"
#include "engine/core/controller/WeakListenerList.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/core/controller/TransportClock.h"

#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
using PositionRecord = juce::AudioPlayHead::CurrentPositionInfo;
using TC = MainController::TransportClock;

PositionRecord makeDefaultRecord() noexcept
{
    PositionRecord r;
    r.resetToDefault();
    return r;
}

// Quarters whose beat and grid counts an int holds: a note value of 1/64 counts 16 beats in a
// quarter, the grid of 1/64 triplets 24 steps.
constexpr int maxNoteValue = 64;
// The largest int over 32 is about 67.1 million quarters; at 24 steps a quarter that counts to
// about 1.61 billion, still under the int limit of about 2.15 billion.
constexpr double maxQuarters = (double) std::numeric_limits<int>::max() / 32.0;

bool isMusicalPosition (double ppq) noexcept { return std::isfinite (ppq) && std::abs (ppq) <= maxQuarters; }

// Audio thread. Only the fields the engine reads are taken over. A host position no music has
// (not a number, infinite, past what a beat count holds) is ignored, as such a tempo is: the
// last position and signature stand, and a bar start of that kind counts as none reported.
bool readHostPosition (juce::AudioPlayHead& playHead, PositionRecord& r, const PositionRecord& last)
{
    const auto pos = playHead.getPosition();

    if (! pos.hasValue())
        return false;

    r = makeDefaultRecord();
    r.bpm = pos->getBpm().orFallback (120.0);

    if (auto sig = pos->getTimeSignature())
    {
        // A signature such as 4/0 keeps the last one, while a host that gives no signature leaves
        // the default record's 4/4.
        const bool usable = sig->numerator > 0 && sig->denominator > 0 && sig->denominator <= maxNoteValue;
        r.timeSigNumerator = usable ? sig->numerator : last.timeSigNumerator;
        r.timeSigDenominator = usable ? sig->denominator : last.timeSigDenominator;
    }

    r.timeInSamples = pos->getTimeInSamples().orFallback (0);
    r.timeInSeconds = pos->getTimeInSeconds().orFallback (0.0);
    r.editOriginTime = pos->getEditOriginTime().orFallback (0.0);
    r.ppqPosition = pos->getPpqPosition().orFallback (0.0);
    r.ppqPositionOfLastBarStart = pos->getPpqPositionOfLastBarStart().orFallback (0.0);

    if (! isMusicalPosition (r.ppqPosition))
        r.ppqPosition = last.ppqPosition;

    if (! isMusicalPosition (r.ppqPositionOfLastBarStart))
        r.ppqPositionOfLastBarStart = 0.0;
    r.isPlaying = pos->getIsPlaying();
    r.isRecording = pos->getIsRecording();
    r.isLooping = pos->getIsLooping();

    if (auto loop = pos->getLoopPoints())
    {
        r.ppqLoopStart = loop->ppqStart;
        r.ppqLoopEnd = loop->ppqEnd;
    }

    return true;
}
} // namespace

// Audio thread: where the music is, which grid line falls into this block, and the tempo.
void MainController::updatePlayHeadAndClock (int numSamples)
{
    auto& clock = *masterClock;
    const bool exporting = killStateHandler->isExporting();
    const int mode = clock.getSyncMode();
    const double sr = processingSampleRate.load();

    auto info = makeDefaultRecord();
    GridInfo grid;
    double hostTempo = -1.0;
    bool hasHostInfo = false;
    auto* playHead = hostProcessor != nullptr ? hostProcessor->getPlayHead() : nullptr;

    // None leaves the internal clock untouched, Internal advances it with process, and FollowHost
    // writes the host's state and position into it.
    enum class Path
    {
        None,
        Internal,
        FollowHost
    };

    auto path = Path::Internal;

    if (mode != TC::InternalOnly)
    {
        if (playHead != nullptr)
        {
            if (! exporting && readHostPosition (*playHead, info, lastPosition))
            {
                hasHostInfo = true;
                hostTempo = info.bpm;
            }
            else
            {
                clock.fillPositionInfo (info);
            }

            // The offset counts the host's samples, which oversampling does not raise.
            if (const double hostRate = hostSampleRate.load(); chunkOffset != 0 && hostRate > 0.0)
            {
                info.timeInSamples += chunkOffset;
                info.timeInSeconds += (double) chunkOffset / hostRate;
                // At 48000 Hz and half a second per quarter, an offset of 480 samples adds 0.01
                // seconds and 480 / 24000 = 0.02 quarters.
                info.ppqPosition += (double) chunkOffset / (hostRate * TempoSyncer::getSecondsPerQuarter (info.bpm));
            }
        }

        switch (mode)
        {
            case TC::InheritFromHost: path = exporting ? Path::Internal : Path::None; break;
            case TC::ExternalOnly: path = exporting ? Path::Internal : Path::FollowHost; break;
            case TC::PreferExternal:
                // After the host stops, the clock's external state keeps FollowHost for one more
                // block, so that the change of state is handled there; from then on the internal
                // path runs.
                if (info.isPlaying || (clock.getState() == TC::ExternalClockPlay && ! exporting))
                    path = exporting ? Path::Internal : Path::FollowHost;
                break;
            default: break;
        }
    }

    if (path == Path::Internal)
    {
        if (exporting)
            info.bpm = currentTempo.load();

        const bool hostPlaying = info.isPlaying;
        grid = clock.process (numSamples, info);
        clock.fillPositionInfo (info);

        if (! exporting)
        {
            // Compares with the previous block: a host that has just stopped sets the clock's next
            // state to Idle, and the stop is already reported in this block.
            if (clock.hostWasPlaying && ! hostPlaying)
            {
                clock.nextState.store (TC::Idle);
                info.isPlaying = false;
            }

            clock.hostWasPlaying = hostPlaying;
        }
    }
    else if (path == Path::FollowHost)
    {
        const bool hostPlaying = info.isPlaying;
        const bool following = clock.getState() == TC::ExternalClockPlay;
        const bool gridOn = clock.isGridEnabled();
        const double f = (double) TempoSyncer::getTempoFactor (clock.gridTempoIndex.load());
        const double q = TempoSyncer::getSecondsPerQuarter (info.bpm);
        bool firstGrid = false;
        int eventIndex = 0;

        if (hostPlaying != following)
        {
            clock.nextChangeOffset.store (0);

            // When the host stops, a requested internal run takes over unless stopOnExternalStop
            // is set.
            if (hostPlaying)
                clock.nextState.store (TC::ExternalClockPlay);
            else if (clock.internalRunRequested.load() && ! clock.stopOnExternalStop.load())
                clock.nextState.store (TC::InternalClockPlay);
            else
                clock.nextState.store (TC::Idle);

            // Has to be worked out before state is overwritten below: it marks a host that takes
            // over from the running internal clock.
            firstGrid = mode == TC::PreferExternal && clock.getState() == TC::InternalClockPlay
                        && clock.nextState.load() == TC::ExternalClockPlay;

            clock.state.store (clock.nextState.load());

            if (clock.getState() == TC::ExternalClockPlay && gridOn)
            {
                if (std::abs (std::fmod (info.ppqPosition, f)) <= 0.2)
                {
                    firstGrid = true;
                    eventIndex = (int) std::nearbyint (info.ppqPosition / f);
                    clock.waitForNextGrid.store (false);
                }
                else
                {
                    clock.waitForNextGrid.store (true);
                }
            }
        }

        const auto oldPosition = clock.position;
        // A position from the old one up to just under three blocks ahead counts as continuous:
        // with blocks of 512 from 10000, 11535 passes and 11536 causes a resync. Near the top of
        // the integer range the limit stays at oldPosition, since adding the span would overflow.
        const juce::int64 span = 3 * (juce::int64) clock.blockSize;
        const auto limit = oldPosition > std::numeric_limits<juce::int64>::max() - span ? oldPosition : oldPosition + span;
        clock.position = (juce::int64) (info.ppqPosition * q * clock.sampleRate);
        const bool inRange = oldPosition <= clock.position && clock.position < limit;

        if (! hostPlaying)
        {
            grid = { firstGrid, firstGrid, false, 0, eventIndex };
        }
        else
        {
            bool change = firstGrid;
            int timestamp = 0;

            if (gridOn)
            {
                const int a = (int) (info.ppqPosition / f);
                const int b = (int) ((info.ppqPosition + (double) numSamples / (q * clock.sampleRate)) / f);

                if (a != b)
                {
                    change = true;
                    eventIndex = b;
                    timestamp = (int) (clock.sampleRate * (f * b - info.ppqPosition) * TempoSyncer::getSecondsPerQuarter (clock.tempo));

                    // The exchange clears the wait in the same step, so one line after a late
                    // start is marked as the first.
                    if (clock.waitForNextGrid.exchange (false))
                        firstGrid = true;
                }
            }

            grid = { change, firstGrid, ! inRange, (juce::uint16) timestamp, eventIndex };
        }
    }

    // Notifications compare with lastPosition, so it is replaced after they are sent. When neither
    // the clock ran nor the host answered, the default record goes there and nothing is sent.
    if (path == Path::Internal || hasHostInfo)
    {
        sendTransportNotifications (info, grid);
        lastPosition = info;
    }
    else
    {
        lastPosition = makeDefaultRecord();
    }

    blockStartPpq = lastPosition.ppqPosition;

    // On the internal path the position is taken as the block's end, so the block's length comes
    // off again: 480 samples at 48000 Hz and half a second per quarter are 0.02 quarters.
    if (path == Path::Internal && sr > 0.0)
        blockStartPpq -= (double) numSamples / (sr * TempoSyncer::getSecondsPerQuarter (lastPosition.bpm));

    if (hostIsPlaying.load() != lastPosition.isPlaying)
        hostIsPlaying.store (lastPosition.isPlaying);

    // Still -1 when the host was not read above. Without a play head and outside an export it
    // stays negative, which chooseTempo treats as no host tempo.
    if (hostTempo < 0.0)
    {
        auto fresh = makeDefaultRecord();

        if (exporting)
            hostTempo = info.bpm;
        else if (playHead != nullptr)
            hostTempo = readHostPosition (*playHead, fresh, lastPosition) ? fresh.bpm : 120.0;
    }

    updateTempo (chooseTempo (hostTempo, getGlobalTempo(), clock.isTempoLinkedToSyncMode(), mode));
}

double MainController::chooseTempo (double hostTempo, double globalBpm, bool linkToSyncMode, int syncMode) noexcept
{
    // A host or a script may give NaN or a number no tempo has: NaN counts as none, the rest is
    // held, so that no listener divides by it or casts what it gives.
    if (! (hostTempo > 0.0))
        return TempoSyncer::getUsableTempo (globalBpm);

    if (! (globalBpm > 0.0))
        return TempoSyncer::getUsableTempo (hostTempo);

    // With both tempos above zero, an unlinked clock takes the global one. A linked clock takes it
    // in the three internal modes and the host's otherwise.
    if (! linkToSyncMode)
        return TempoSyncer::getUsableTempo (globalBpm);

    const bool internalMode = syncMode == TC::InternalOnly || syncMode == TC::PreferInternal || syncMode == TC::SyncInternal;
    return TempoSyncer::getUsableTempo (internalMode ? globalBpm : hostTempo);
}

// Audio thread.
void MainController::updateTempo (double newTempo)
{
    if (newTempo == currentTempo.load())
        return;

    // The clock and currentTempo are set before the listeners are called, so that a listener
    // reading either finds the new tempo.
    masterClock->setTempo (newTempo);
    currentTempo.store (newTempo);

    WeakListenerList::callEachListed (tempoListeners, [&] (TempoListener& l) { l.tempoChanged (newTempo); });
}

// Brings a pending state change into effect without waiting for the next updatePlayHeadAndClock:
// the clock processes the last block's length with lastPosition and the listeners are told at
// once. With no change pending nothing happens.
void MainController::applyInternalClockChangeInThisBlock()
{
    auto& clock = *masterClock;

    if (clock.getState() == clock.nextState.load())
        return;

    auto info = lastPosition;
    info.bpm = clock.getTempo();
    const auto grid = clock.process (clock.lastBlockLength, info);
    clock.fillPositionInfo (info);
    sendTransportNotifications (info, grid);
    lastPosition = info;
}

// Audio thread.
void MainController::sendTransportNotifications (const juce::AudioPlayHead::CurrentPositionInfo& newPosition,
                                                 const GridInfo& info)
{
    if (info.resync)
        WeakListenerList::callEachListed (tempoListeners, [&] (TempoListener& l) { l.onResync (newPosition.ppqPosition); });

    // A first grid event sends the transport change even when the playing flag is unchanged, as
    // when the host takes over from the internal clock.
    if (newPosition.isPlaying != lastPosition.isPlaying || info.firstGridEventAfterStart)
        WeakListenerList::callEachListed (tempoListeners, [&] (TempoListener& l) { l.onTransportChange (newPosition.isPlaying, newPosition.ppqPosition); });

    if (newPosition.timeSigNumerator != lastPosition.timeSigNumerator
        || newPosition.timeSigDenominator != lastPosition.timeSigDenominator)
        WeakListenerList::callEachListed (tempoListeners, [&] (TempoListener& l) { l.onSignatureChange (newPosition.timeSigNumerator, newPosition.timeSigDenominator); });

    if (pulseListeners.isEmpty())
        return;

    // Beats count in the signature's note value: quarters in 3/4, eighths in 6/8.
    const double beatsPerQuarter = newPosition.timeSigDenominator > 0 ? newPosition.timeSigDenominator * 0.25 : 1.0;
    // In 6/8 there are 8 * 0.25 = 2 beats a quarter, so position 1.5 is beat 3.
    const int newBeat = (int) (newPosition.ppqPosition * beatsPerQuarter);

    // A jump over several beats gives one call, with the beat landed on. With beats a quarter
    // long, 4.1 after a bar start of 4 is a new bar, as 0.1 is under one beat; with no bar start
    // in 3/4, beat 6 is one, as 6 % 3 is 0.
    if (newBeat != (int) (lastPosition.ppqPosition * beatsPerQuarter))
    {
        // A host that reports where the bar began says it; one that reports 0 leaves the
        // numerator to tell.
        const bool isNewBar = newPosition.ppqPositionOfLastBarStart != 0.0
                                  ? newPosition.ppqPosition - newPosition.ppqPositionOfLastBarStart < 1.0 / beatsPerQuarter
                                  : newPosition.timeSigNumerator > 0 && newBeat % newPosition.timeSigNumerator == 0;

        WeakListenerList::callEachListed (pulseListeners, [&] (TempoListener& l) { l.onBeatChange (newBeat, isNewBar); });
    }

    if (info.change)
        WeakListenerList::callEachListed (pulseListeners, [&] (TempoListener& l) { l.onGridChange (info.gridIndex, info.timestamp, info.firstGridEventAfterStart); });
}

void MainController::addTempoListener (TempoListener* l)
{
    if (l == nullptr)
        return;

    juce::AudioPlayHead::CurrentPositionInfo position;

    {
        // The position is copied under the lock, so the signature and transport calls below come
        // from the same record.
        const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);
        WeakListenerList::addUnique (tempoListeners, l);
        position = lastPosition;
    }

    // Brought up to date on the registering thread, outside the lock.
    const double tempo = currentTempo.load();
    l->tempoChanged (tempo > 0.0 ? tempo : 120.0);
    l->onSignatureChange (position.timeSigNumerator, position.timeSigDenominator);
    l->onTransportChange (position.isPlaying, position.ppqPosition);
}

void MainController::removeTempoListener (TempoListener* l)
{
    const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);
    WeakListenerList::removeAll (tempoListeners, l);
}

// Unlike addTempoListener this makes no opening calls: a pulse listener first hears of the next
// beat or grid change.
void MainController::addPulseListener (TempoListener* l)
{
    if (l == nullptr)
        return;

    const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);
    WeakListenerList::addUnique (pulseListeners, l);
}

void MainController::removePulseListener (TempoListener* l)
{
    const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);
    WeakListenerList::removeAll (pulseListeners, l);
}

// The lock keeps an add or a remove from changing the list while it is counted.
int MainController::getNumTempoListenerEntries() const
{
    const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);
    return tempoListeners.size();
}

int MainController::getNumPulseListenerEntries() const
{
    const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);
    return pulseListeners.size();
}
} // namespace norvo
