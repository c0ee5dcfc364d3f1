#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

namespace norvo
{

/** A module whose internal channels are routed to its parent's channels by a matrix. */
class RoutableProcessor
{
public:
    static constexpr int maxChannels = 16;

    /** Source channels (the module's own) and where each goes among the destination channels. */
    class MatrixData
    {
    public:
        explicit MatrixData (RoutableProcessor& owner);

        /** Clamps to 1 ... 16 and tells the owner only on a change. */
        void setNumSourceChannels (int newNumChannels);
        void setNumDestinationChannels (int newNumChannels);
        int getNumSourceChannels() const noexcept { return numSourceChannels; }
        int getNumDestinationChannels() const noexcept { return numDestinationChannels; }

        /** -1 disconnects the source. */
        void setConnection (int sourceChannel, int destinationChannel) noexcept;
        int getConnectedDestination (int sourceChannel) const noexcept;

        juce::ValueTree exportAsValueTree() const;
        void restoreFromValueTree (const juce::ValueTree& v);

        void setEditorShown (bool shouldMeter) noexcept { metering.store (shouldMeter); }

        /** Stores the peaks for the matrix display while it is shown. Audio thread. */
        void updatePeakLevels (const juce::AudioSampleBuffer& block, int numSamples) noexcept;
        float getSourcePeak (int channel) const noexcept;

    private:
        RoutableProcessor& owner;
        int numSourceChannels = 2;
        int numDestinationChannels = 2;
        std::array<int, maxChannels> connections {};
        std::array<std::atomic<float>, maxChannels> sourcePeaks {};
        std::atomic<bool> metering { false };
    };

    RoutableProcessor() : matrix (*this) {}
    virtual ~RoutableProcessor() = default;

    MatrixData& getMatrix() noexcept { return matrix; }
    const MatrixData& getMatrix() const noexcept { return matrix; }

    virtual void numSourceChannelsChanged() = 0;
    virtual void numDestinationChannelsChanged() = 0;

private:
    MatrixData matrix;
};

} // namespace norvo
