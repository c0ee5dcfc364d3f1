/*
 * Checks that the selector, the mid/side pair and the matrix route or mix channels as configured.
 * Signal fills each channel with values that tell its origin, so results are stated as lists of
 * source channels instead of samples. Some tests run the node objects directly; others load a
 * network and reach the wrapped object through object(). The last test loads mutated matrix data
 * and checks only that targets stay in range and the output is finite.
 */
#include "patchgraph/core/routing/DynamicMatrix.h"
#include "patchgraph/core/routing/MidSide.h"
#include "patchgraph/core/routing/Selector.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/Mutator.h"

#include <random>

namespace patchgraph::test
{
namespace
{
/** Channel c holds (c + 1) * 100 + i at sample i, so every channel can be told apart. */
struct Signal
{
    Signal (int numChannels, int numSamples) : buffer (numChannels, numSamples)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, original (c, i));

        // The data points into this object's own buffer, so processing changes the buffer in
        // place; a copied Signal would still point at the first one.
        data.channels = buffer.getArrayOfWritePointers();
        data.numChannels = numChannels;
        data.numSamples = numSamples;
    }

    // Channels stay distinct below 100 samples: with 64, channel 0 ends at 163 and channel 1
    // starts at 200. The values are whole numbers that a float holds exactly, so they can be
    // compared with ASSERT_EQ.
    static float original (int c, int i) { return (float) ((c + 1) * 100 + i); }

    /** Each channel equals the original channel sources[c] (-1: silent, -2: the sum of 0 and 1). */
    void expectChannels (const std::vector<int>& sources, const juce::String& label) const
    {
        // The list needs an entry for each channel of the buffer.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto s = sources[(size_t) c];
                const auto expected = s == -1 ? 0.0f : (s == -2 ? original (0, i) + original (1, i) : original (s, i));
                // A failed assertion leaves only this function; the calling test goes on.
                ASSERT_EQ (buffer.getSample (c, i), expected) << label << " channel " << c << " sample " << i;
            }
    }

    juce::AudioBuffer<float> buffer;
    BlockData data;
};

template <typename T>
T& object (DspNetwork& n, const juce::String& id)
{
    // The static_cast is unchecked: the id must name an interpreted node whose wrapped object
    // really is a T.
    return *static_cast<T*> (dynamic_cast<InterpretedNode*> (n.getNodeWithId (id))->getWrappedObject());
}

class ChannelRoutingTest : public NetworkTest
{
};
} // namespace

TEST_F (ChannelRoutingTest, SelectorRoutesAndClearsChannelsInPlace)
{
    struct Case
    {
        int numChannels, index, count;
        bool selectOutput, clearOthers;
        std::vector<int> expected;
    };

    // In the first row, index 2 and a count of 2 bring channels 2 and 3 to the front and silence
    // the rest. The second row sends channels 0 and 1 the other way.
    const Case cases[] = {
        { 4, 2, 2, false, true, { 2, 3, -1, -1 } },
        { 4, 2, 2, true, true, { -1, -1, 0, 1 } },
        // Overlapping ranges copy in order: channel 2 gets channel 1 after it became channel 0.
        { 3, 1, 2, true, false, { 0, 0, 0 } },
        { 2, 0, 1, false, true, { 0, -1 } },
        // An index past the block routes nothing.
        { 4, 5, 1, false, true, { 0, -1, -1, -1 } },
    };

    for (const auto& c : cases)
    {
        // A new selector per case, so no setting carries over. It is never prepared, which is
        // enough for one voice: the slot is 0 without a handler.
        routing::selector<1> s;
        s.setChannelIndex (c.index);
        s.setNumChannels (c.count);
        s.setSelectOutput (c.selectOutput ? 1.0 : 0.0);
        s.setClearOtherChannels (c.clearOthers ? 1.0 : 0.0);

        Signal signal (c.numChannels, 64);
        s.process (signal.data);
        const auto label = juce::String (c.numChannels) + " channels, index " + juce::String (c.index);
        signal.expectChannels (c.expected, label);

        // A frame follows the same rule.
        if (c.numChannels == 2)
        {
            // Only the row with index 0 and count 1 has two channels, so the fixed results below,
            // first value kept and second cleared, belong to that row.
            float frame[2] = { 1.0f, 2.0f };
            FrameData f (frame, 2);
            s.processFrame (f);
            EXPECT_EQ (frame[0], 1.0f);
            EXPECT_EQ (frame[1], 0.0f);
        }
    }

    routing::selector<1> s;

    // Halves go to the even channel, 2.5 to 2 and 3.5 to 4, and values outside 0 to 16 are
    // clamped.
    for (const auto& [value, index] : { std::pair { 2.5, 2 }, std::pair { 3.5, 4 }, std::pair { 20.0, 16 }, std::pair { -3.0, 0 } })
    {
        s.setChannelIndex (value);
        EXPECT_EQ (s.getChannelIndex(), index) << value;
    }
}

TEST_F (ChannelRoutingTest, ThePolyphonicSelectorKeepsOneIndexPerVoice)
{
    plexo::Types::PolyHandler handler (true);
    routing::selector<256> s;
    // Sample rate, block size, channel count and the handler that tells the current voice.
    s.prepare ({ 44100.0, 512, 2, &handler });

    handler.setVoiceIndex (3);
    s.setChannelIndex (1);
    EXPECT_EQ (s.getChannelIndex(), 1);
    handler.setVoiceIndex (4);
    // Voice 4 still has its initial 0, so the write for voice 3 touched one slot only.
    EXPECT_EQ (s.getChannelIndex(), 0);

    // While every voice is addressed, every voice gets it; reads then see voice 0.
    {
        const plexo::Types::PolyHandler::ScopedAllVoicesThread allVoices (&handler);
        s.setChannelIndex (2);
        EXPECT_EQ (s.getChannelIndex(), 2);
    }
    // The last slot was never set on its own, so its 2 can only come from the write to all voices.
    handler.setVoiceIndex (255);
    EXPECT_EQ (s.getChannelIndex(), 2);

    // The factory gives a polyphonic network the per-voice form.
    TestHolder polyHolder { mc, true };
    // The last constructor argument decides between the per-voice and the single form. The holder
    // is declared before the network, so it is destroyed after it.
    DspNetwork::Ptr poly (new DspNetwork (&polyHolder, makeNetworkTree ("net", makeChain ("net", { makeNode ("routing.selector", "sel") })), true));
    DspNetwork::Ptr mono (new DspNetwork (&holder, makeNetworkTree ("net", makeChain ("net", { makeNode ("routing.selector", "sel") })), false));
    EXPECT_TRUE (poly->getNodeWithId ("sel")->isPolyphonic());
    EXPECT_FALSE (mono->getNodeWithId ("sel")->isPolyphonic());
    EXPECT_EQ (mono->getNodeWithId ("sel")->getDescriptionText(), "A dynamic router of the first channel (pair)");
}

TEST_F (ChannelRoutingTest, MidSideEncodingIsUndoneByDecoding)
{
    routing::ms_encode encode;
    routing::ms_decode decode;

    float frame[2] = { 1.0f, 1.0f };
    FrameData f (frame, 2);
    encode.processFrame (f);
    // Equal channels have no side part: (1 + 1) / 2 = 1 and (1 - 1) / 2 = 0.
    EXPECT_EQ (frame[0], 1.0f);
    EXPECT_EQ (frame[1], 0.0f);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, dist (random));

    // A separate copy of the samples, needed because encoding and decoding overwrite the buffer.
    juce::AudioBuffer<float> input (buffer);
    BlockData d { buffer.getArrayOfWritePointers(), nullptr, 256, 0, 2 };
    encode.process (d);
    // Encoding halves the sum and the difference, so decoding has to add and subtract without a
    // further factor.
    EXPECT_NEAR (buffer.getSample (0, 9), (input.getSample (0, 9) + input.getSample (1, 9)) * 0.5f, 1e-7f);
    EXPECT_NEAR (buffer.getSample (1, 9), (input.getSample (0, 9) - input.getSample (1, 9)) * 0.5f, 1e-7f);
    decode.process (d);

    // A small tolerance, as the sums and differences round in float.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i), 1e-6f);

    // Mono blocks and frames pass unchanged.
    Signal mono (1, 32);
    encode.process (mono.data);
    decode.process (mono.data);
    // Mono is not halved either: the samples must equal the input exactly.
    mono.expectChannels ({ 0 }, "mono");

    float one[1] = { 0.25f };
    FrameData monoFrame (one, 1);
    encode.processFrame (monoFrame);
    EXPECT_EQ (one[0], 0.25f);
}

TEST_F (ChannelRoutingTest, TheMatrixRoutesByItsStoredConnections)
{
    auto* n = load (makeChain ("net", { makeNode ("routing.matrix", "matrix") }));
    auto& m = object<routing::dynamic_matrix> (*n, "matrix");

    Signal identity (2, 64);
    n->process (identity.data);
    identity.expectChannels ({ 0, 1 }, "default");

    // The arguments are source, then target. A source has one target, so the new connection
    // replaces its default; otherwise channel 1 would hold a sum here.
    m.getMatrix().addConnection (0, 1);
    m.getMatrix().addConnection (1, 0);
    Signal swapped (2, 64);
    n->process (swapped.data);
    swapped.expectChannels ({ 1, 0 }, "swap");

    // The stored text brings the swap back in a network loaded from the tree.
    const auto stored = n->getValueTree().createCopy();
    EXPECT_TRUE (m.getEmbeddedText().isNotEmpty());
    // Loaded from a copy of the stored root node, so the second network shares no tree data with
    // the first, which is used again below.
    auto* reloaded = load (stored.getChild (0).createCopy());
    Signal restored (2, 64);
    reloaded->process (restored.data);
    restored.expectChannels ({ 1, 0 }, "restored");

    m.getMatrix().addConnection (0, 0);
    m.getMatrix().addConnection (1, 0);
    Signal summed (2, 64);
    n->process (summed.data);
    // Both sources now go to channel 0, which gets their sum, and channel 1 is left without a
    // source and falls silent.
    summed.expectChannels ({ -2, -1 }, "sum");

    // Frames route the same way.
    float frame[2] = { 1.0f, 2.0f };
    FrameData f (frame, 2);
    m.processFrame (f);
    EXPECT_EQ (frame[0], 3.0f);
    EXPECT_EQ (frame[1], 0.0f);
}

TEST_F (ChannelRoutingTest, TheMatrixPassesWideBlocksAndIgnoresBadText)
{
    auto tree = makeChain ("net", { makeNode ("routing.matrix", "matrix") });
    auto matrixTree = tree.getChildWithName (Keys::Nodes).getChild (0);
    juce::ValueTree property (Keys::Property);
    // Builds the property by hand in the form a stored network has, with text that holds no
    // matrix.
    property.setProperty (Keys::ID, Keys::EmbeddedData.toString(), nullptr);
    property.setProperty (Keys::Value, "12.not a tree", nullptr);
    juce::ValueTree properties (Keys::Properties);
    properties.addChild (property, -1, nullptr);
    matrixTree.addChild (properties, -1, nullptr);

    auto* n = load (tree, false);
    // Set ahead of prepareToPlay(), so that the preparation sees ten channels.
    n->setNumChannels (10);
    n->prepareToPlay (44100.0, 512.0);

    auto& m = object<routing::dynamic_matrix> (*n, "matrix");
    EXPECT_EQ (m.getMatrix().getNumSourceChannels(), 10);
    // Unreadable text leaves the default routing: the first two channels go to themselves and
    // channel 2 has no target.
    EXPECT_EQ (m.getChannelTarget (0), 0);
    EXPECT_EQ (m.getChannelTarget (1), 1);
    EXPECT_EQ (m.getChannelTarget (2), -1);

    Signal wide (10, 64);
    n->process (wide.data);
    // Although channel 2 has no target, it comes out unchanged: a block this wide passes whole
    // instead of being routed, which would have silenced channels 2 to 9.
    wide.expectChannels ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, "ten channels");
}
TEST_F (ChannelRoutingTest, MutatedMatrixTextLeavesTargetsInRangeAndAudioFinite)
{
    auto* source = load (makeChain ("net", { makeNode ("routing.matrix", "matrix") }));
    auto& original = object<routing::dynamic_matrix> (*source, "matrix");
    original.getMatrix().addConnection (0, 1);
    // Puts both kinds of connection into the data that is mutated.
    original.getMatrix().addSendConnection (1, 0);

    juce::MemoryOutputStream raw;
    original.getMatrix().exportAsValueTree().writeToStream (raw);
    const auto rawTree = raw.getMemoryBlock();
    juce::MemoryBlock gzipped;
    // Undoes the text encoding, so that mutations hit the compressed bytes and not the characters
    // around them.
    gzipped.fromBase64Encoding (original.getEmbeddedText());

    // A fixed seed, so that a failing iteration can be repeated.
    brindle::test::Mutator mutator (4711);

    for (int i = brindle::test::fuzzIterations (120); --i >= 0;)
    {
        // Half the inputs reach the tree reader whole, half only get past the decompression.
        juce::String text;

        if (mutator.getRandom().nextBool())
        {
            const auto bytes = mutator.mutate (rawTree);
            juce::MemoryOutputStream out;

            {
                // The scope ends the compressor before the stream is read; its destructor writes
                // out what is still buffered.
                juce::GZIPCompressorOutputStream gzip (out);
                gzip.write (bytes.getData(), bytes.getSize());
            }

            text = out.getMemoryBlock().toBase64Encoding();
        }
        else
        {
            text = mutator.mutate (gzipped).toBase64Encoding();
        }

        auto tree = makeChain ("net", { makeNode ("routing.matrix", "matrix") });
        juce::ValueTree property (Keys::Property);
        property.setProperty (Keys::ID, Keys::EmbeddedData.toString(), nullptr);
        property.setProperty (Keys::Value, text, nullptr);
        juce::ValueTree properties (Keys::Properties);
        properties.addChild (property, -1, nullptr);
        tree.getChildWithName (Keys::Nodes).getChild (0).addChild (properties, -1, nullptr);

        // Between 1 and 8 channels, so stored targets can also lie beyond the channels in use.
        const auto numChannels = 1 + mutator.getRandom().nextInt (8);
        auto* n = load (tree, false);
        n->setNumChannels (numChannels);
        n->prepareToPlay (44100.0, 512.0);

        auto& m = object<routing::dynamic_matrix> (*n, "matrix");

        for (int c = 0; c < numChannels; ++c)
        {
            // -1 means no target; any other value has to be a channel that exists.
            EXPECT_GE (m.getChannelTarget (c), -1);
            EXPECT_LT (m.getChannelTarget (c), numChannels);
            EXPECT_GE (m.getSendTarget (c), -1);
            EXPECT_LT (m.getSendTarget (c), numChannels);
        }

        Signal signal (numChannels, 64);
        n->process (signal.data);

        // Mutated data may give any valid routing, so the samples are only required to be finite.
        // The iteration number is printed on failure.
        for (int c = 0; c < numChannels; ++c)
            for (int s = 0; s < 64; ++s)
                ASSERT_TRUE (std::isfinite (signal.buffer.getSample (c, s))) << i;
    }
}
} // namespace patchgraph::test
