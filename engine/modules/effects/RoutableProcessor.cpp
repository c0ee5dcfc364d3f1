/*
 * Keeps the table that sends each source channel to a destination, with a second table for sends,
 * and derives from the first the left and right channels a stereo effect processes. Edits to the
 * connections or counts end in refreshChannelRange(), which selects the range again, calls the
 * owner's hook and notifies the listeners. Peaks take another path: measurePeaks() reads the
 * channels that have a meter, and setGainValues() smooths and stores the result, or drops it when
 * the lock is not free. Saving and restoring go through a value tree with one property per channel
 * and table.
 */
#include "engine/modules/effects/RoutableProcessor.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/synths/SynthKeys.h"

#include <cmath>

namespace norvo
{

namespace
{
// About -90 dB. A smoothed peak below it is stored as 0, so a falling meter comes to rest instead
// of decaying on and on.
constexpr float silenceLevel = 3.1622778e-5f;

// Appends the index in decimal. Export and restore both build their property names here, so a
// change of the format would lose the connections of stored trees.
juce::Identifier indexedKey (const juce::Identifier& base, int index)
{
    return base.toString() + juce::String (index);
}
} // namespace

RoutableProcessor::MatrixData::MatrixData (RoutableProcessor& o) : owner (o)
{
    for (int i = 0; i < maxChannels; ++i)
    {
        connections[(size_t) i].store (i < 2 ? i : -1);
        sendConnections[(size_t) i].store (-1);
    }

    // The owner is still being built, so only the selection runs: refreshChannelRange() would call
    // connectionChanged() before an override in a derived class can be reached.
    selectChannelRange();
}

void RoutableProcessor::MatrixData::resetToDefault (Processor* p)
{
    // With a null argument the owner itself is bound if it is also a Processor; otherwise the
    // pointer stays null and no updater is set.
    ownerProcessor = p != nullptr ? p : dynamic_cast<Processor*> (&owner);

    // The pooled path serves a change made on the audio thread (see refreshChannelRange).
    if (auto* mc = ownerProcessor != nullptr ? ownerProcessor->getMainController() : nullptr)
        changeBroadcaster.setPooledUpdater (mc->getEngineUpdater());

    for (int i = 0; i < maxChannels; ++i)
    {
        connections[(size_t) i].store (i < 2 ? i : -1);
        sendConnections[(size_t) i].store (-1);
        sourcePeaks[(size_t) i].store (0.0f, std::memory_order_relaxed);
        destinationPeaks[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }

    refreshChannelRange();
}

bool RoutableProcessor::MatrixData::isMasterChainMatrix() const
{
    auto* p = ownerProcessor != nullptr ? ownerProcessor : dynamic_cast<const Processor*> (&owner);
    return p != nullptr && p->getModelHost() != nullptr && p->getModelHost()->getMainSynthChain() == p;
}

void RoutableProcessor::MatrixData::storeSourceCount (int n)
{
    // The range is selected again before the scope ends, so connectionChanged() runs with the
    // write lock held here. An override must not wait for a thread that needs this lock.
    SpinReadWriteLock::WriteScope sl (lock);
    numSourceChannels.store (juce::jmax (1, n));
    refreshChannelRange();
}

void RoutableProcessor::MatrixData::setNumSourceChannels (int n)
{
    const int c = juce::jmax (1, juce::jmin (n, maxChannels));

    if (c == getNumSourceChannels())
        return;

    // The lock is released again when this returns, so the owner's callback runs outside that
    // scope.
    storeSourceCount (c);
    owner.numSourceChannelsChanged();
}

void RoutableProcessor::MatrixData::setNumDestinationChannels (int n)
{
    const int c = juce::jmax (1, juce::jmin (n, maxChannels));

    if (c != getNumDestinationChannels())
    {
        SpinReadWriteLock::WriteScope sl (lock);
        numDestinationChannels.store (c);
        refreshChannelRange();
    }

    owner.numDestinationChannelsChanged();
}

int RoutableProcessor::MatrixData::countConnected (const std::array<std::atomic<int>, maxChannels>& table) const noexcept
{
    // Connections stored for sources at or beyond the current count are ignored.
    int n = 0;

    for (int i = 0; i < getNumSourceChannels(); ++i)
        if (table[(size_t) i].load (std::memory_order_relaxed) >= 0)
            ++n;

    return n;
}

// In two-connection mode a third connection drops the others of its parity, and a removal that
// leaves fewer than two reconnects the pair's own channel, so a stereo effect keeps its pair.
void RoutableProcessor::MatrixData::keepPairRule (std::array<std::atomic<int>, maxChannels>& table, int source, int, bool adding)
{
    if (! isTwoConnectionMode())
        return;

    if (adding)
    {
        // The caller has stored the new connection already, so it is counted. With 0 and 1
        // connected, adding source 2 makes three, and source 0 is dropped as the other even one.
        if (countConnected (table) <= 2)
            return;

        for (int i = 0; i < getNumSourceChannels(); ++i)
            if (i != source && (i % 2) == (source % 2))
                table[(size_t) i].store (-1);
    }
    else if (countConnected (table) < 2)
    {
        // Removing source 1 from the default pair leaves one connection, so source 1 gets
        // destination 1 back at once. Removing source 3 from the pair 2 and 3 connects source 1
        // instead.
        table[(size_t) (source % 2)].store (source % 2);
    }
}

bool RoutableProcessor::MatrixData::addConnection (int source, int destination)
{
    SpinReadWriteLock::WriteScope sl (lock);

    // The unsigned comparison also catches negative indices, which turn into very large values.
    if ((unsigned) destination >= (unsigned) getNumDestinationChannels())
    {
        // The master chain always reaches the host's stereo pair.
        if (! (isMasterChainMatrix() && (destination == 0 || destination == 1)))
            return false;
    }

    if ((unsigned) source >= (unsigned) getNumSourceChannels())
        return false;

    // A source has one destination, so this replaces an earlier one. The store must come before
    // keepPairRule(), which counts the finished table.
    connections[(size_t) source].store (destination);
    keepPairRule (connections, source, destination, true);
    refreshChannelRange();
    return true;
}

bool RoutableProcessor::MatrixData::removeConnection (int source, int destination)
{
    if (source < 0 || destination < 0 || source >= getNumSourceChannels() || destination >= getNumDestinationChannels())
        return false;

    SpinReadWriteLock::WriteScope sl (lock);
    connections[(size_t) source].store (-1);
    keepPairRule (connections, source, destination, false);
    refreshChannelRange();
    return true;
}

bool RoutableProcessor::MatrixData::addSendConnection (int source, int destination)
{
    if (source < 0 || destination < 0 || source >= getNumSourceChannels() || destination >= getNumDestinationChannels())
        return false;

    SpinReadWriteLock::WriteScope sl (lock);
    sendConnections[(size_t) source].store (destination);
    keepPairRule (sendConnections, source, destination, true);
    // The range is selected from the connections alone, so a send does not move it; the call is
    // needed for the owner's hook and the change messages.
    refreshChannelRange();
    return true;
}

// Sends are unset in every default state, so their removal keeps no pair.
bool RoutableProcessor::MatrixData::removeSendConnection (int source, int destination)
{
    if (source < 0 || destination < 0 || source >= getNumSourceChannels() || destination >= getNumDestinationChannels())
        return false;

    SpinReadWriteLock::WriteScope sl (lock);
    sendConnections[(size_t) source].store (-1);
    refreshChannelRange();
    return true;
}

void RoutableProcessor::MatrixData::resetConnectionsToStereoPair()
{
    {
        SpinReadWriteLock::WriteScope sl (lock);

        for (int i = 0; i < maxChannels; ++i)
        {
            connections[(size_t) i].store (i < 2 ? i : -1);
            sendConnections[(size_t) i].store (-1);
        }

        for (int i = 0; i < maxChannels; ++i)
        {
            sourcePeaks[(size_t) i].store (0.0f, std::memory_order_relaxed);
            destinationPeaks[(size_t) i].store (0.0f, std::memory_order_relaxed);
        }
    }

    // Called after the scope has ended, so the hook and the messages run without the write lock
    // taken above.
    refreshChannelRange();
}

int RoutableProcessor::MatrixData::getConnectionForSourceChannel (int source) const noexcept
{
    // The limit is the table size, not the current source count, so a connection beyond that count
    // can still be read.
    return juce::isPositiveAndBelow (source, maxChannels) ? connections[(size_t) source].load (std::memory_order_relaxed) : -1;
}

int RoutableProcessor::MatrixData::getSendForSourceChannel (int source) const noexcept
{
    return juce::isPositiveAndBelow (source, maxChannels) ? sendConnections[(size_t) source].load (std::memory_order_relaxed) : -1;
}

int RoutableProcessor::MatrixData::getConnectedDestination (int source) const noexcept
{
    if (! juce::isPositiveAndBelow (source, getNumSourceChannels()))
        return -1;

    const int d = getConnectionForSourceChannel (source);
    // A lower destination count leaves the stored connections alone. Source 3 connected to 5 reads
    // as -1 while there are 4 destinations and as 5 again once there are 6.
    return juce::isPositiveAndBelow (d, getNumDestinationChannels()) ? d : -1;
}

void RoutableProcessor::MatrixData::selectChannelRange() noexcept
{
    const int n = getNumSourceChannels();
    int first = -1, second = -1, last = -1;

    for (int i = 0; i < n; ++i)
    {
        if (connections[(size_t) i].load (std::memory_order_relaxed) < 0)
            continue;

        if (first < 0)
            first = i;
        else if (second < 0)
            second = i;

        last = i;
    }

    auto target = [this] (int s) { return s >= 0 ? connections[(size_t) s].load (std::memory_order_relaxed) : -1; };

    if (isTwoConnectionMode())
    {
        // With nothing connected, pair mode keeps the previous range; without the limit all four
        // values become -1.
        if (first < 0)
            return;

        // With sources 0, 2 and 5 connected the pair is 0 and 5 in this mode, but 0 and 2 without
        // the limit. A single connection makes left and right the same channel, which
        // MasterEffectProcessor::renderWholeBuffer() handles separately.
        second = last;
    }

    owner.leftSourceChannel.store (first);
    owner.rightSourceChannel.store (second);
    owner.leftTarget.store (target (first));
    owner.rightTarget.store (target (second));
}

void RoutableProcessor::MatrixData::refreshChannelRange()
{
    // Selected first, so that the hook and the listeners find the new range.
    selectChannelRange();
    owner.connectionChanged();

    // A note callback may change the matrix on the audio thread, where the framework's message
    // post may allocate: the listeners hear of it through the pooled updater there.
    const auto onAudioThread = ownerProcessor != nullptr && isAudioOrExportThread (ownerProcessor->getModelHost());

    if (onAudioThread && changeBroadcaster.getPooledUpdater() != nullptr)
        changeBroadcaster.sendPooledChangeMessage();
    else
        changeBroadcaster.sendAsynchronousChangeMessage();

    peakBroadcaster.sendPooledChangeMessage();
}

//==============================================================================
void RoutableProcessor::MatrixData::addMeter (int channel)
{
    if (! juce::isPositiveAndBelow (channel, maxChannels))
        return;

    // Meters are counted because several may show one channel; each addMeter() needs its own
    // removeMeter().
    meterCounts[(size_t) channel].fetch_add (1);
    metering.store (true);
}

void RoutableProcessor::MatrixData::removeMeter (int channel)
{
    if (! juce::isPositiveAndBelow (channel, maxChannels))
        return;

    auto& count = meterCounts[(size_t) channel];
    // The floor of 0 keeps a surplus removal from cancelling the next addMeter().
    count.store (juce::jmax (0, count.load() - 1));
    metering.store (std::any_of (meterCounts.begin(), meterCounts.end(), [] (const std::atomic<int>& c) { return c.load() > 0; }));
}

int RoutableProcessor::MatrixData::getMeterCount (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, maxChannels) ? meterCounts[(size_t) channel].load (std::memory_order_relaxed) : 0;
}

void RoutableProcessor::MatrixData::setPeakCoefficients (float up, float down) noexcept
{
    riseFactor.store (up);
    fallFactor.store (down);
}

// Audio thread.
void RoutableProcessor::MatrixData::setGainValues (const float* values, bool isSource) noexcept
{
    SpinReadWriteLock::TryReadScope sl (lock);

    if (! sl.hasReadAccess())
        return;

    auto& peaks = isSource ? sourcePeaks : destinationPeaks;
    const int n = isSource ? getNumSourceChannels() : getNumDestinationChannels();
    const float up = getUpCoefficient();
    const float down = getDownCoefficient();
    bool moved = false;

    for (int i = 0; i < n; ++i)
    {
        const float oldValue = peaks[(size_t) i].load (std::memory_order_relaxed);
        // A block that blew up measures as silence: smoothed, a NaN or an infinity would stay.
        const float newValue = std::isfinite (values[i]) ? values[i] : 0.0f;
        float v = newValue;

        // Two factors of 1 mean no smoothing. The formula below could not express that: with down
        // at 1 a falling peak would keep its old value for good.
        if (up != 1.0f || down != 1.0f)
        {
            // With the default factors 1 and 0.97, a rise from 0.2 to 0.5 is taken at once, while
            // a fall from 1 to silence stores 0.97, then about 0.94.
            v = newValue > oldValue ? newValue * up + oldValue * (1.0f - up) : newValue * (1.0f - down) + oldValue * down;
            v = v < silenceLevel ? 0.0f : v;
        }

        peaks[(size_t) i].store (v, std::memory_order_relaxed);
        moved = moved || v != oldValue;
    }

    // A flag test while the meters are awake already; silence at rest sends nothing.
    if (moved)
        peakBroadcaster.sendPooledChangeMessage();
}

// Audio thread.
void RoutableProcessor::MatrixData::measurePeaks (const juce::AudioSampleBuffer& b, int numSamples, float* peaks) const noexcept
{
    const int n = juce::jmin (b.getNumChannels(), maxChannels);

    // Writes maxChannels entries whatever the buffer holds, so the array must have room for them
    // and no value of an earlier call remains.
    for (int i = 0; i < maxChannels; ++i)
        peaks[i] = (i < n && meterCounts[(size_t) i].load (std::memory_order_relaxed) >= 1 && ! b.hasBeenCleared()) ? b.getMagnitude (i, 0, numSamples) : 0.0f;
}

// Audio thread.
void RoutableProcessor::MatrixData::updatePeakLevels (const juce::AudioSampleBuffer& source, const juce::AudioSampleBuffer& destination,
                                                      bool measureDestination) noexcept
{
    if (! isMetering())
        return;

    // The shorter length keeps both measurements inside their buffers.
    const int n = juce::jmin (source.getNumSamples(), destination.getNumSamples());
    std::array<float, maxChannels> values {};

    measurePeaks (source, n, values.data());
    setGainValues (values.data(), true);

    // When the destination is not measured, the source peaks are still in the array and are stored
    // for both sides.
    if (measureDestination)
        measurePeaks (destination, n, values.data());

    setGainValues (values.data(), false);
}

float RoutableProcessor::MatrixData::getGainValue (int channel, bool isSource) const noexcept
{
    SpinReadWriteLock::TryReadScope sl (lock);

    // A reader does not wait for a writer either: it gets 0 for this call.
    if (! sl.hasReadAccess())
        return 0.0f;

    const int n = isSource ? getNumSourceChannels() : getNumDestinationChannels();

    if (! juce::isPositiveAndBelow (channel, n))
        return 0.0f;

    return (isSource ? sourcePeaks : destinationPeaks)[(size_t) channel].load (std::memory_order_relaxed);
}

//==============================================================================
juce::ValueTree RoutableProcessor::MatrixData::exportAsValueTree() const
{
    juce::ValueTree v (SynthKeys::RoutingMatrix);
    v.setProperty (SynthKeys::NumSourceChannels, getNumSourceChannels(), nullptr);

    // Connections beyond the source count are not saved, nor is the destination count.
    for (int i = 0; i < getNumSourceChannels(); ++i)
    {
        v.setProperty (indexedKey (SynthKeys::Channel, i), getConnectionForSourceChannel (i), nullptr);
        v.setProperty (indexedKey (EffectKeys::Send, i), getSendForSourceChannel (i), nullptr);
    }

    return v;
}

void RoutableProcessor::MatrixData::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType (SynthKeys::RoutingMatrix))
        return;

    {
        SpinReadWriteLock::WriteScope sl (lock);

        // The whole table is emptied first, so channels that the tree does not cover keep no old
        // connection and the owner's callback below sees none.
        for (int i = 0; i < maxChannels; ++i)
        {
            connections[(size_t) i].store (-1);
            sendConnections[(size_t) i].store (-1);
        }

        refreshChannelRange();
    }

    const int c = juce::jlimit (1, maxChannels, saturatingInt (v.getProperty (SynthKeys::NumSourceChannels, 2)));

    // The scope above must have ended by now, because storeSourceCount() takes the write lock
    // itself.
    if (c != getNumSourceChannels())
    {
        storeSourceCount (c);
        owner.numSourceChannelsChanged();
    }

    // A stored index outside the matrix would address channels that no table holds: such a
    // connection stays unconnected.
    auto readIndex = [&v] (const juce::Identifier& key) {
        const int d = saturatingInt (v.getProperty (key, -1));
        return juce::isPositiveAndBelow (d, maxChannels) ? d : -1;
    };

    SpinReadWriteLock::WriteScope sl (lock);

    for (int i = 0; i < getNumSourceChannels(); ++i)
    {
        // A missing property or an index such as 99 gives -1. An index below maxChannels but
        // beyond the destination count is kept, and getConnectedDestination() reports -1 for it
        // until the count grows.
        connections[(size_t) i].store (readIndex (indexedKey (SynthKeys::Channel, i)));
        sendConnections[(size_t) i].store (readIndex (indexedKey (EffectKeys::Send, i)));
    }

    refreshChannelRange();
}

Processor* RoutableProcessor::MatrixData::getSourceProcessor() const noexcept
{
    // The reference is weak, so this is null once the processor has been deleted.
    return sourceProcessor.get();
}

void RoutableProcessor::MatrixData::setSourceProcessor (Processor* p)
{
    sourceProcessor = p;
}

} // namespace norvo
