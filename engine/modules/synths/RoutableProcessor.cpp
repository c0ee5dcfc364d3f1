/*
 * Maps source channels to destination channels through a fixed table of 16 entries, where -1 means
 * unconnected. The channel counts only limit how much of the table is used, so lowering a count
 * keeps the entries beyond it. The owner is told after a count has changed, and the connections
 * can be saved, restored and metered.
 */
#include "engine/modules/synths/RoutableProcessor.h"

#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

RoutableProcessor::MatrixData::MatrixData (RoutableProcessor& o) : owner (o)
{
    // Sources 0 and 1 start on destinations 0 and 1, the rest unconnected.
    for (int i = 0; i < maxChannels; ++i)
        connections[(size_t) i] = i < 2 ? i : -1;
}

void RoutableProcessor::MatrixData::setNumSourceChannels (int newNumChannels)
{
    newNumChannels = juce::jlimit (1, maxChannels, newNumChannels);

    if (newNumChannels == numSourceChannels)
        return;

    // Stored before the call, so that the owner's callback reads the new count.
    numSourceChannels = newNumChannels;
    owner.numSourceChannelsChanged();
}

void RoutableProcessor::MatrixData::setNumDestinationChannels (int newNumChannels)
{
    newNumChannels = juce::jlimit (1, maxChannels, newNumChannels);

    if (newNumChannels == numDestinationChannels)
        return;

    numDestinationChannels = newNumChannels;
    owner.numDestinationChannelsChanged();
}

void RoutableProcessor::MatrixData::setConnection (int sourceChannel, int destinationChannel) noexcept
{
    if (juce::isPositiveAndBelow (sourceChannel, maxChannels))
        connections[(size_t) sourceChannel] = juce::isPositiveAndBelow (destinationChannel, maxChannels) ? destinationChannel : -1;
}

int RoutableProcessor::MatrixData::getConnectedDestination (int sourceChannel) const noexcept
{
    if (! juce::isPositiveAndBelow (sourceChannel, numSourceChannels))
        return -1;

    const int d = connections[(size_t) sourceChannel];
    // A target beyond the current destination count reads as -1 but stays stored: with source 1
    // sent to 5, two destinations give -1 and eight give 5.
    return d < numDestinationChannels ? d : -1;
}

juce::ValueTree RoutableProcessor::MatrixData::exportAsValueTree() const
{
    juce::ValueTree v (SynthKeys::RoutingMatrix);
    v.setProperty (SynthKeys::NumSourceChannels, numSourceChannels, nullptr);

    // Writes the stored entries, not the filtered ones, so a target that is out of range at the
    // moment survives saving.
    for (int i = 0; i < numSourceChannels; ++i)
        v.setProperty (SynthKeys::Channel.toString() + juce::String (i), connections[(size_t) i], nullptr);

    return v;
}

void RoutableProcessor::MatrixData::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType (SynthKeys::RoutingMatrix))
        return;

    // The count comes first because the loop below runs over it. A missing property leaves the
    // current value in place.
    setNumSourceChannels ((int) v.getProperty (SynthKeys::NumSourceChannels, numSourceChannels));

    for (int i = 0; i < numSourceChannels; ++i)
        setConnection (i, (int) v.getProperty (SynthKeys::Channel.toString() + juce::String (i), connections[(size_t) i]));
}

// Audio thread.
void RoutableProcessor::MatrixData::updatePeakLevels (const juce::AudioSampleBuffer& block, int numSamples) noexcept
{
    if (! metering.load (std::memory_order_relaxed))
        return;

    const int n = juce::jmin (numSourceChannels, block.getNumChannels());

    // An unconnected source stores 0, or its last peak would stay in the display.
    for (int c = 0; c < n; ++c)
        sourcePeaks[(size_t) c].store (connections[(size_t) c] >= 0 ? block.getMagnitude (c, 0, numSamples) : 0.0f,
                                       std::memory_order_relaxed);
}

float RoutableProcessor::MatrixData::getSourcePeak (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, maxChannels) ? sourcePeaks[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
}

} // namespace norvo
