/*
 * Adds bus channels onto other bus channels in place, as the matrix's send connections say, and
 * hands the matrix the peaks before and after the sends while it is metering. All the work is done
 * on the whole buffer.
 */
#include "engine/modules/effects/RouteEffect.h"

namespace norvo
{

RouteEffect::RouteEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    finaliseEffectConstruction();
}

juce::String RouteEffect::getDescription() const
{
    return "A signal chain tool that allows to duplicate and send the signal to other channels to build AUX signal paths.";
}

// Audio thread.
void RouteEffect::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    auto& m = getMatrix();
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    std::array<float, maxChannels> peaks {};

    if (m.isMetering())
    {
        m.measurePeaks (buffer, n, peaks.data());
        m.setGainValues (peaks.data(), true);
    }

    const int numSources = juce::jmin (c, m.getNumSourceChannels());

    // Ascending order: a channel that received a send before its turn passes the sum on.
    for (int i = 0; i < numSources; ++i)
    {
        const int s = m.getSendForSourceChannel (i);

        // A send outside the matrix's destinations or the buffer's channels is skipped: with two
        // channels in the buffer, send 3 adds nothing.
        if (s >= 0 && s < m.getNumDestinationChannels() && s < c)
            juce::FloatVectorOperations::add (buffer.getWritePointer (s), buffer.getReadPointer (i), n);
    }

    if (m.isMetering())
    {
        m.measurePeaks (buffer, n, peaks.data());
        m.setGainValues (peaks.data(), false);
    }
}

} // namespace norvo
