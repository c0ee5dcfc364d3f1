#pragma once

#include "engine/core/processors/RestorableObject.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/SafeChangeBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

namespace norvo
{

class Processor;

/** A module whose own channels are routed to its parent's channels by a matrix. */
class RoutableProcessor
{
public:
    static constexpr int maxChannels = 16;

    /** For each source channel (the module's own) the destination channel of the parent's bus
        it goes to, and an optional send destination. Counts and connections change under the
        matrix's write scope; the audio thread reads them without it and stores peaks only
        through a non-blocking read scope.
    */
    class MatrixData : public RestorableObject
    {
    public:
        explicit MatrixData (RoutableProcessor& owner);

        /** Binds the owner processor (the owner itself when null) and connects 0 → 0, 1 → 1. */
        void resetToDefault (Processor* ownerProcessor = nullptr);

        /** 2 keeps one stereo pair; any other value means no limit. */
        void setNumAllowedConnections (int n) noexcept { allowedConnections = n; }
        int getNumAllowedConnections() const noexcept { return allowedConnections; }
        bool isTwoConnectionMode() const noexcept { return allowedConnections == 2; }

        /** Limited to 1 ... 16; the owner hears of a change of the source count. */
        void setNumSourceChannels (int n);
        /** Limited to 1 ... 16; the owner hears of it, changed or not. */
        void setNumDestinationChannels (int n);
        int getNumSourceChannels() const noexcept { return numSourceChannels.load (std::memory_order_relaxed); }
        int getNumDestinationChannels() const noexcept { return numDestinationChannels.load (std::memory_order_relaxed); }

        bool addConnection (int source, int destination);
        bool removeConnection (int source, int destination);
        bool addSendConnection (int source, int destination);
        bool removeSendConnection (int source, int destination);

        /** Under the write lock: only source 0 -> 0 and 1 -> 1 stay, no sends, all peaks 0. */
        void resetConnectionsToStereoPair();

        /** -1 when the source is not connected. Audio thread. */
        int getConnectionForSourceChannel (int source) const noexcept;
        int getSendForSourceChannel (int source) const noexcept;

        /** The connection when it names a destination channel that exists, else -1. Audio thread. */
        int getConnectedDestination (int source) const noexcept;

        /** Selects the owner's channel range from the connections. */
        void refreshChannelRange();

        //==============================================================================
        /** Peak meters register the channels they show; metering runs while any is shown. */
        void addMeter (int channel);
        void removeMeter (int channel);
        bool isMetering() const noexcept { return metering.load (std::memory_order_relaxed); }
        int getMeterCount (int channel) const noexcept;

        /** The weights of the smoothing: a rising peak takes up × the new value, a falling one
            keeps down × the stored value. Any thread; each is read on the audio thread without
            a lock. */
        void setPeakCoefficients (float up, float down) noexcept;
        float getUpCoefficient() const noexcept { return riseFactor.load (std::memory_order_relaxed); }
        float getDownCoefficient() const noexcept { return fallFactor.load (std::memory_order_relaxed); }

        /** Smoothed peak storage; dropped while another thread writes. Audio thread. */
        void setGainValues (const float* values, bool isSource) noexcept;

        /** Audio thread. */
        void updatePeakLevels (const juce::AudioSampleBuffer& source, const juce::AudioSampleBuffer& destination,
                               bool measureDestination) noexcept;

        /** The peak of each channel with a meter, 0 for the others. Audio thread. */
        void measurePeaks (const juce::AudioSampleBuffer& b, int numSamples, float* peaks) const noexcept;

        float getGainValue (int channel, bool isSource) const noexcept;

        //==============================================================================
        juce::ValueTree exportAsValueTree() const override;

        /** Connections outside the channel counts or the matrix are refused (left unconnected). */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        Processor* getSourceProcessor() const noexcept;
        void setSourceProcessor (Processor* p);

        SpinReadWriteLock& getLock() noexcept { return lock; }

        /** Tells its listeners on the message thread that the counts or connections changed. */
        SafeChangeBroadcaster& getChangeBroadcaster() noexcept { return changeBroadcaster; }

        /** Sent from the audio thread when a stored peak moved, and when the channels change, so
            meters sleep while the peaks stand still. Its updater is the meters' to set. */
        PooledUIUpdater::Broadcaster& getPeakBroadcaster() noexcept { return peakBroadcaster; }

    private:
        bool isMasterChainMatrix() const;
        void selectChannelRange() noexcept;
        void storeSourceCount (int n);
        void keepPairRule (std::array<std::atomic<int>, maxChannels>& table, int source, int destination, bool adding);
        int countConnected (const std::array<std::atomic<int>, maxChannels>& table) const noexcept;

        RoutableProcessor& owner;
        Processor* ownerProcessor = nullptr;
        juce::WeakReference<Processor> sourceProcessor;

        int allowedConnections = -1;
        std::atomic<int> numSourceChannels { 2 };
        std::atomic<int> numDestinationChannels { 2 };
        std::atomic<bool> metering { false };
        std::atomic<float> riseFactor { 1.0f };
        std::atomic<float> fallFactor { 0.97f };
        mutable SpinReadWriteLock lock;

        std::array<std::atomic<int>, maxChannels> meterCounts {};
        // Written by the audio thread and read by meters on the message thread, both under the
        // read side of the lock: each peak is atomic on its own.
        std::array<std::atomic<float>, maxChannels> sourcePeaks {};
        std::array<std::atomic<float>, maxChannels> destinationPeaks {};
        PooledUIUpdater::Broadcaster peakBroadcaster;
        std::array<std::atomic<int>, maxChannels> connections {};
        std::array<std::atomic<int>, maxChannels> sendConnections {};
        SafeChangeBroadcaster changeBroadcaster { "RoutingMatrix" };

        JUCE_DECLARE_WEAK_REFERENCEABLE (MatrixData)
    };

    RoutableProcessor() : matrix (*this) {}
    virtual ~RoutableProcessor() = default;

    MatrixData& getMatrix() noexcept { return matrix; }
    const MatrixData& getMatrix() const noexcept { return matrix; }

    virtual void numSourceChannelsChanged() = 0;
    virtual void numDestinationChannelsChanged() = 0;

    /** Called after every new channel range. */
    virtual void connectionChanged() {}

    /** The channel range a stereo effect processes: -1 when unset. Audio thread. */
    int getLeftSourceChannel() const noexcept { return leftSourceChannel.load (std::memory_order_relaxed); }
    int getRightSourceChannel() const noexcept { return rightSourceChannel.load (std::memory_order_relaxed); }
    int getLeftDestinationChannel() const noexcept { return leftTarget.load (std::memory_order_relaxed); }
    int getRightDestinationChannel() const noexcept { return rightTarget.load (std::memory_order_relaxed); }

private:
    friend class MatrixData;

    // Before the matrix, which selects the range while it is built.
    std::atomic<int> leftSourceChannel { -1 }, rightSourceChannel { -1 }, leftTarget { -1 }, rightTarget { -1 };
    MatrixData matrix;
};

} // namespace norvo
