/*
 * Sends each source channel to up to two destinations, its channel target and its send target, and
 * sums whatever meets on a destination. The editable matrix is flattened by storeMatrix into two
 * tables of atomics, from which the audio calls take their targets, and the same call saves the
 * matrix as text in the node's property. A change of that text restores the matrix, with
 * `updating` separating the two directions.
 */
#include "patchgraph/core/routing/DynamicMatrix.h"

#include "codec/helpers/ValueTreeHelpers.h"
#include "patchgraph/core/DspNetwork.h"

namespace patchgraph::routing
{
namespace
{
// The peak is the larger magnitude of both extremes: a range of -0.8 to 0.5 gives 0.8. Channels
// the block lacks report 0.
void storePeaks (const BlockData& d, norvo::RoutableProcessor::MatrixData& matrix, bool isSource) noexcept
{
    std::array<float, norvo::RoutableProcessor::maxChannels> peaks {};
    const auto n = juce::jmin (d.numChannels, norvo::RoutableProcessor::maxChannels);

    for (int c = 0; c < n; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (d.getChannel (c), d.numSamples);
        peaks[(size_t) c] = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
    }

    matrix.setGainValues (peaks.data(), isSource);
}
} // namespace

dynamic_matrix::dynamic_matrix() : embeddedData (NetworkKeys::EmbeddedData, juce::String())
{
    for (int i = 0; i < maxChannels; ++i)
    {
        // -1 stands for no target and fails the range test made before routing.
        channelTargets[(size_t) i].store (-1);
        sendTargets[(size_t) i].store (-1);
    }
}

dynamic_matrix::~dynamic_matrix()
{
    masterReference.clear();
}

void dynamic_matrix::initialise (NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    undoManager = network != nullptr ? network->getUndoManager() : nullptr;
    getMatrix().resetToDefault (network != nullptr ? network->getScriptProcessor() : nullptr);

    embeddedData.initialise (node);
    embeddedData.setAdditionalCallback ([this] (juce::Identifier id, juce::var value) { restoreFromEmbeddedData (id, value); });

    // A new node stores its default matrix at once, so the tree always holds what runs.
    if (embeddedData.getValue().isEmpty())
        storeMatrix();
}

void dynamic_matrix::prepare (const ProcessSpecs& specs)
{
    // Both sides get the same count because routing happens in place, within the channels of one
    // block.
    getMatrix().setNumSourceChannels (specs.numChannels);
    getMatrix().setNumDestinationChannels (specs.numChannels);
}

// Copies the tables once per call, so that one block or frame uses the same targets from start to
// end. Relaxed loads suffice as each entry is range-checked on its own.
void dynamic_matrix::loadTargets (juce::int8* channels, juce::int8* sends) const noexcept
{
    for (int i = 0; i < maxChannels; ++i)
    {
        channels[i] = channelTargets[(size_t) i].load (std::memory_order_relaxed);
        sends[i] = sendTargets[(size_t) i].load (std::memory_order_relaxed);
    }
}

void dynamic_matrix::routeFrame (float* frame, int numChannels, const juce::int8* channels, const juce::int8* sends) const noexcept
{
    // Sums are collected apart from the frame, since writing in place would alter sources still to
    // be read. With channel targets {1, 0} and sends {-1, 1}, the frame {0.2, 0.7} becomes {0.7,
    // 0.9}.
    float out[maxRoutedChannels] {};

    for (int s = 0; s < numChannels; ++s)
    {
        // A target beyond this block's channels has nowhere to go.
        if (juce::isPositiveAndBelow ((int) channels[s], numChannels))
            out[channels[s]] += frame[s];

        if (juce::isPositiveAndBelow ((int) sends[s], numChannels))
            out[sends[s]] += frame[s];
    }

    std::copy (out, out + numChannels, frame);
}

// Audio thread.
void dynamic_matrix::process (BlockData& d) noexcept
{
    storePeaks (d, getMatrix(), true);

    // A block with more channels than the scratch buffer holds passes through unrouted, with its
    // peaks still measured.
    if (d.numChannels >= 1 && d.numChannels <= maxRoutedChannels)
    {
        juce::int8 channels[maxChannels], sends[maxChannels];
        loadTargets (channels, sends);

        // Whole runs through a copy of the input, in the order the frame routing adds, so
        // both give the same sums.
        constexpr int chunkSize = 64;
        float input[maxRoutedChannels][chunkSize];
        const auto numChannels = d.numChannels;

        // Chunks keep the scratch buffer at a fixed size on the stack: 150 samples run as 64, 64
        // and 22.
        for (int start = 0; start < d.numSamples; start += chunkSize)
        {
            const auto k = juce::jmin (chunkSize, d.numSamples - start);

            for (int c = 0; c < numChannels; ++c)
            {
                // Every channel is saved and zeroed before the first addition, because a source's
                // destination may itself be a source.
                juce::FloatVectorOperations::copy (input[c], d.channels[c] + start, k);
                juce::FloatVectorOperations::clear (d.channels[c] + start, k);
            }

            for (int source = 0; source < numChannels; ++source)
                for (const auto target : { channels[source], sends[source] })
                    if (juce::isPositiveAndBelow ((int) target, numChannels))
                        juce::FloatVectorOperations::add (d.channels[target] + start, input[source], k);
        }
    }

    // Measured after routing, so these values show the sums at the destinations.
    storePeaks (d, getMatrix(), false);
}

// Audio thread.
void dynamic_matrix::processFrame (FrameData& f) noexcept
{
    // Also guards routeFrame, whose local array holds maxRoutedChannels values.
    if (f.size() < 1 || f.size() > maxRoutedChannels)
        return;

    juce::int8 channels[maxChannels], sends[maxChannels];
    loadTargets (channels, sends);
    routeFrame (f.begin(), f.size(), channels, sends);
}

void dynamic_matrix::storeMatrix()
{
    if (updating)
        return;

    // While this is set, restoreFromEmbeddedData returns at once, so the text stored below is not
    // read back into the matrix it came from.
    const juce::ScopedValueSetter<bool> svs (updating, true);
    auto& m = getMatrix();

    embeddedData.storeValue (norvo::valueTreeToBase64 (m.exportAsValueTree()), undoManager);

    const auto numSources = m.getNumSourceChannels();
    const auto numDestinations = m.getNumDestinationChannels();

    // With 2 destinations, target 1 is kept and target 2 becomes -1.
    const auto targetOf = [numDestinations] (int d) { return (juce::int8) (juce::isPositiveAndBelow (d, numDestinations) ? d : -1); };

    for (int i = 0; i < maxChannels; ++i)
    {
        // Sources beyond the current count are written as -1 too, so no entry from a wider setup
        // lingers.
        channelTargets[(size_t) i].store (i < numSources ? targetOf (m.getConnectionForSourceChannel (i)) : (juce::int8) -1, std::memory_order_relaxed);
        sendTargets[(size_t) i].store (i < numSources ? targetOf (m.getSendForSourceChannel (i)) : (juce::int8) -1, std::memory_order_relaxed);
    }
}

void dynamic_matrix::restoreFromEmbeddedData (const juce::Identifier&, const juce::var& value)
{
    const auto text = value.toString();

    // Empty text leaves the present routing in place.
    if (updating || text.isEmpty())
        return;

    getMatrix().restoreFromValueTree (norvo::valueTreeFromBase64 (text));
}
} // namespace patchgraph::routing
