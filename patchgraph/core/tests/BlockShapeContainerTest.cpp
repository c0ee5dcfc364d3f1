/*
 * Checks what containers that reshape blocks hand to their children and bring back: single frames,
 * extra sidechain channels, resampled blocks and chunks of a chosen length. A test loads a network
 * with one container, "box", mostly around a recorder, "rec", that logs the sizes it receives. It
 * then sends blocks straight through the box and compares the log, the prepared sizes and the
 * output with expected values. Tests that load several networks clear the holder between them.
 */
#include "patchgraph/core/containers/DynamicBlockSizeNode.h"
#include "patchgraph/core/containers/FixedBlockXNode.h"
#include "patchgraph/core/containers/RepitchNode.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
class BlockShapeContainerTest : public NetworkTest
{
protected:
    // A network of one container around a recorder, prepared for stereo 512-sample blocks.
    DspNetwork* loadAround (const juce::String& path)
    {
        return load (makeChain ("net", { container (path, "box", { makeNode ("core.test_wide_recorder", "rec") }) }));
    }

    // The size the child was prepared for, which can differ from what it gets: a bypassed
    // fixed-block container prepares for 512 and still sends 64 and 36.
    int childBlockSize (DspNetwork& n) const { return n.getNodeWithId ("rec")->getLastSpecs().blockSize; }
};

// An empty log gives an empty string, so "" in the tables below means that the child got no such
// call.
juce::String join (const juce::Array<int>& a)
{
    juce::StringArray s;

    for (auto v : a)
        s.add (juce::String (v));

    return s.joinIntoString (",");
}
} // namespace

TEST_F (BlockShapeContainerTest, FrameSidechainAndOfflineShapeWhatTheirChildrenSee)
{
    // Nine channels are too many for framex: no frame is made and the block stays as it was.
    // frame1 on a stereo block reaches channel 0 only, hence "10", and offline calls the child
    // with neither frames nor blocks.
    const struct
    {
        const char* path;
        int numChannels;
        const char* frameSizes;  // of the first two positions; empty: no frame
        const char* blockCounts; // channel counts of the blocks the child got
        const char* outputOnes;  // per channel: whether the recorder's 1 came out
        int profiledBlockSize;   // the update rate the editor shows; -1: not checked
    } cases[] = {
        { "container.framex_block", 3, "3,3", "", "111", 1 },
        { "container.framex_block", 9, "", "", "000000000", -1 },
        { "container.frame2_block", 1, "2,2", "", "1", 1 },
        { "container.frame1_block", 2, "1,1", "", "10", 1 },
        { "container.sidechain", 2, "", "4", "11", 1 },
        { "container.offline", 2, "", "", "00", 1 },
    };

    for (const auto& c : cases)
    {
        auto* n = loadAround (c.path);
        auto& rec = nodeObject<TestRecorder> (*n, "rec");
        EXPECT_EQ (childBlockSize (*n), juce::String (c.path).startsWith ("container.frame") ? 1 : 512) << c.path;

        // Two samples make two frames, so the logs list two sizes.
        RampBlock block (0, 2, c.numChannels);
        auto d = block.data();
        n->setCpuProfiling (true);
        n->getNodeWithId ("box")->process (d);

        if (c.profiledBlockSize >= 0)
        {
            EXPECT_EQ (n->getNodeWithId ("box")->getLastBlockSize(), c.profiledBlockSize) << c.path;
        }

        EXPECT_EQ (join (rec.frameSizes), c.frameSizes) << c.path << " " << c.numChannels;
        EXPECT_EQ (join (rec.channelCounts), c.blockCounts) << c.path << " " << c.numChannels;

        juce::String ones;

        for (int ch = 0; ch < c.numChannels; ++ch)
            ones << (block.buffer.getSample (ch, 1) == 1.0f ? "1" : "0");

        EXPECT_EQ (ones, c.outputOnes) << c.path << " " << c.numChannels;

        // A channel without the recorder's 1 must still hold its input: a container that leaves a
        // channel out may not silence or alter it.
        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            if (ones[ch] == '0')
            {
                EXPECT_EQ (block.buffer.getSample (ch, 1), block.original.getSample (ch, 1)) << c.path << " " << ch;
            }
        }

        holder.clearAllNetworks();
    }
}

TEST_F (BlockShapeContainerTest, SidechainChildrenGetSilentExtraChannelsInEveryBlock)
{
    auto* n = loadAround ("container.sidechain");
    auto& rec = nodeObject<TestRecorder> (*n, "rec");
    // The node's own two channels plus two extra ones.
    EXPECT_EQ (n->getNodeWithId ("rec")->getLastSpecs().numChannels, 4);
    EXPECT_EQ (n->getNodeWithId ("box")->getCurrentChannelCount(), 4);

    // The second block shows that the extra channels are silenced again, whatever the child wrote
    // into them during the first.
    for (int b = 0; b < 2; ++b)
    {
        RampBlock block (b * 512);
        auto d = block.data();
        n->getNodeWithId ("box")->process (d);
        // Asserted, since the lines below index up to element 3.
        ASSERT_EQ (rec.inputPeaks.size(), 4);
        EXPECT_GT (rec.inputPeaks[0], 0.0f);
        EXPECT_EQ (rec.inputPeaks[2], 0.0f) << b;
        EXPECT_EQ (rec.inputPeaks[3], 0.0f) << b;
    }

    // A re-preparation keeps the node's own two channels.
    n->getNodeWithId ("box")->setBypassed (true);
    n->prepareToPlay (44100.0, 512.0);
    // Still 4: the extra pair is added to the node's own two, not to the four of the previous
    // preparation.
    EXPECT_EQ (n->getNodeWithId ("rec")->getLastSpecs().numChannels, 4);

    // Bypassed, the block passes and the child is not called.
    rec.blockSizes.clear();
    RampBlock block (0);
    auto d = block.data();
    n->getNodeWithId ("box")->process (d);
    EXPECT_TRUE (block.isUnchanged());
    EXPECT_TRUE (rec.blockSizes.isEmpty());
}

TEST_F (BlockShapeContainerTest, FrameBypassReprepares)
{
    for (const auto* path : { "container.frame1_block", "container.frame2_block", "container.framex_block" })
    {
        auto* n = loadAround (path);
        auto* box = n->getNodeWithId ("box");
        auto& rec = nodeObject<TestRecorder> (*n, "rec");

        // Changing the bypass state prepares the children again by itself; no prepareToPlay() is
        // needed for the size to go from 1 to 512 and back.
        box->setBypassed (true);
        EXPECT_EQ (childBlockSize (*n), 512) << path;

        RampBlock block (0);
        auto d = block.data();
        box->process (d);
        // Unlike the sidechain container, a bypassed frame container still calls its child, with
        // the whole block.
        EXPECT_EQ (join (rec.blockSizes), "512") << path;
        EXPECT_TRUE (rec.frameSizes.isEmpty()) << path;

        box->setBypassed (false);
        EXPECT_EQ (childBlockSize (*n), 1) << path;

        // A frame shorter than the container's: the children see its width, the caller's
        // values only are written.
        float frame[3] = { 0.5f, 0.5f, 0.5f };
        // The frame covers one value of a longer array, so a write past its end would show in
        // frame[1].
        FrameData one (frame, 1);
        rec.frameSizes.clear();
        box->processFrame (one);
        EXPECT_EQ (frame[0], 1.0f) << path;
        EXPECT_EQ (frame[1], 0.5f) << path;
        EXPECT_EQ (rec.frameSizes[0], juce::String (path) == "container.frame2_block" ? 2 : 1) << path;

        holder.clearAllNetworks();
    }
}

TEST_F (BlockShapeContainerTest, RepitchResamplesForTheChildrenAndBack)
{
    auto* n = loadAround ("container.repitch");
    auto* box = n->getNodeWithId ("box");
    auto& rec = nodeObject<TestRecorder> (*n, "rec");
    auto* factor = box->getParameterFromName ("RepitchFactor");
    // Room for the smallest factor: 512 / 0.5 = 1024 samples.
    EXPECT_EQ (childBlockSize (*n), 1024);

    // The child gets the block length divided by the factor, rounded: 512 / 1.3 = 393.8 gives 394.
    // A factor of 3.0 gives the same 256 as 2.0, so values above 2 are limited.
    const struct
    {
        double factor;
        int childSamples;
    } cases[] = { { 2.0, 256 }, { 0.5, 1024 }, { 1.3, 394 }, { 3.0, 256 } };

    for (const auto& c : cases)
    {
        factor->setValueSync (c.factor);
        rec.blockSizes.clear();
        RampBlock block (0);
        auto d = block.data();
        box->process (d);
        EXPECT_EQ (join (rec.blockSizes), juce::String (c.childSamples)) << c.factor;
    }

    // Four channels, and a bypassed container, pass untouched.
    rec.blockSizes.clear();
    RampBlock four (0, 512, 4);
    auto fd = four.data();
    box->process (fd);
    EXPECT_TRUE (four.isUnchanged());

    box->setBypassed (true);
    RampBlock bypassed (0);
    auto bd = bypassed.data();
    box->process (bd);
    EXPECT_TRUE (bypassed.isUnchanged());
    // Covers both the four-channel and the bypassed block, as the log was last cleared before the
    // first of them.
    EXPECT_TRUE (rec.blockSizes.isEmpty());
}

TEST_F (BlockShapeContainerTest, LinearRepitchEqualsTheInterpolatorRunDownAndUp)
{
    auto* n = load (makeChain ("net", { container ("container.repitch", "box", { makeNode ("core.test_gain", "g") }) }));
    auto* box = n->getNodeWithId ("box");
    box->getParameterFromName ("RepitchFactor")->setValueSync (1.3);
    box->getParameterFromName ("Interpolation")->setValueSync (1.0);

    // Interpolators carry state from block to block, so they live outside the loop, one per
    // channel and direction.
    juce::LinearInterpolator down[2], up[2];
    // The ratio comes from the rounded length, 394 / 512 = 0.76953, and not from 1 / 1.3 =
    // 0.76923, so that each direction covers exactly one block.
    const int inner = juce::roundToInt ((float) (512.0 / 1.3));
    const auto ratio = (double) inner / 512.0;

    for (int b = 0; b < 3; ++b)
    {
        RampBlock block (b * 512);
        auto d = block.data();
        box->process (d);

        for (int c = 0; c < 2; ++c)
        {
            float resampled[1024], expected[512];
            // The speed is input samples per output sample: about 1.2995 on the way down to 394
            // samples and 0.7695 on the way back to 512.
            down[c].process (1.0 / ratio, block.original.getReadPointer (c), resampled, inner, 512, 0);
            up[c].process (ratio, resampled, expected, 512, inner, 0);

            // Compared without a tolerance: the container has to do the same arithmetic with the
            // same carried state.
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.buffer.getSample (c, i), expected[i]) << b << " " << c << " " << i;
        }
    }
}

TEST_F (BlockShapeContainerTest, AdjustableFixedBlocksCutChunksAndFallBackTo64)
{
    auto* n = loadAround ("container.fix_blockx");
    auto* box = n->getNodeWithId ("box");
    auto& rec = nodeObject<TestRecorder> (*n, "rec");
    EXPECT_EQ (childBlockSize (*n), 64);

    // The two events lie on either side of the first cut at 64. The second reaches the child at 70
    // - 64 = 6, and both time stamps must be back at their block positions afterwards.
    norvo::NorvoEvent events[2];
    const int positions[] = { 10, 70 };

    for (int i = 0; i < 2; ++i)
    {
        events[i] = norvo::NorvoEvent (norvo::NorvoEvent::Type::NoteOn, 60, 100);
        events[i].setTimeStamp (positions[i]);
    }

    juce::AudioSampleBuffer buffer (2, 100);
    buffer.clear();
    // The values are channels, events, sample count, event count and channel count.
    BlockData d { buffer.getArrayOfWritePointers(), events, 100, 2, 2 };
    box->process (d);
    EXPECT_EQ (join (rec.blockSizes), "64,36");
    EXPECT_EQ (join (rec.blockEventPositions), "10,6");
    EXPECT_EQ (events[0].getTimeStamp(), 10);
    EXPECT_EQ (events[1].getTimeStamp(), 70);

    const auto property = box->getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, "BlockSize");
    ASSERT_TRUE (property.isValid());

    // Spaces before and letters after a number are accepted, so " 32x" gives 32. Text without a
    // number, 100, 4 and a negative value fall back to 64. "1024" is no fallback: the child is
    // prepared for the 512 samples a block can have.
    const struct
    {
        const char* text;
        int length;
    } cases[] = { { "128", 128 }, { "abc", 64 }, { "100", 64 }, { "4", 64 }, { " 32x", 32 }, { "-16", 64 }, { "1024", 512 } };

    for (const auto& c : cases)
    {
        // The temporary refers to the same tree data, which allows writing through the const
        // handle.
        juce::ValueTree (property).setProperty (Keys::Value, c.text, nullptr);
        EXPECT_EQ (childBlockSize (*n), c.length) << c.text;
        // The property keeps the text as entered, even where the fallback length is in use.
        EXPECT_EQ (property[Keys::Value].toString(), c.text);
    }

    // A length above the block ("1024") still processes: the block goes on whole.
    rec.blockSizes.clear();
    // Relies on the last table row having left the property at "1024".
    RampBlock block (0);
    auto bd = block.data();
    box->process (bd);
    EXPECT_EQ (join (rec.blockSizes), "512");

    // Bypassed, the children are prepared for the whole block but still get the chunks.
    juce::ValueTree (property).setProperty (Keys::Value, "64", nullptr);
    box->setBypassed (true);
    EXPECT_EQ (childBlockSize (*n), 512);
    rec.blockSizes.clear();
    BlockData again { buffer.getArrayOfWritePointers(), nullptr, 100, 0, 2 };
    box->process (again);
    EXPECT_EQ (join (rec.blockSizes), "64,36");
}

TEST_F (BlockShapeContainerTest, DynamicBlockSizeTakesTheRoundedIndexAndPassesWhenBypassed)
{
    auto* n = loadAround ("container.dynamic_blocksize");
    auto* box = dynamic_cast<DynamicBlockSizeNode*> (n->getNodeWithId ("box"));
    auto& rec = nodeObject<TestRecorder> (*n, "rec");
    auto* index = box->getParameterFromName ("BlockSize");
    EXPECT_EQ (childBlockSize (*n), 64);

    // Halves round to the even index: 2.5 becomes 2, length 16, and 3.5 becomes 4, length 64. An
    // index outside the list or NaN gives 0, meaning no length.
    const struct
    {
        double index;
        int length;
    } cases[] = { { 0.0, 1 }, { 7.0, 512 }, { 2.5, 16 }, { 3.5, 64 }, { -1.0, 0 }, { 9.0, 0 }, { std::nan (""), 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (DynamicBlockSizeNode::lengthForIndex (c.index), c.length) << c.index;

    index->setValueSync (7.0);
    EXPECT_EQ (childBlockSize (*n), 512);
    index->setValueSync (0.0);
    // At length 1 the children get frames, here four samples of five channels.
    RampBlock five (0, 4, 5);
    auto fd = five.data();
    box->process (fd);
    EXPECT_EQ (join (rec.frameSizes), "5,5,5,5");

    box->setBypassed (true);
    RampBlock bypassed (0);
    auto bd = bypassed.data();
    box->process (bd);
    EXPECT_TRUE (bypassed.isUnchanged());
}

TEST_F (BlockShapeContainerTest, BlockSizeChangesOffTheMessageThreadAllocateNothingAndApplyLater)
{
    auto* n = loadAround ("container.dynamic_blocksize");
    auto* box = dynamic_cast<DynamicBlockSizeNode*> (n->getNodeWithId ("box"));
    auto& rec = nodeObject<TestRecorder> (*n, "rec");

    auto* index = box->getParameterFromName ("BlockSize");
    // Starts at -1, so the check for 0 passes only if the count was really taken.
    int allocations = -1;

    std::thread audio ([&] {
        // Only the direct call is counted; the parameter then takes the same index, 1, outside the
        // count.
        allocations = norvo::test::countAllocations ([box] { DynamicBlockSizeNode::setBlockSizeIndex (box, 1.0); });
        index->setValueSync (1.0);
    });

    audio.join();
    EXPECT_EQ (allocations, 0);

    // Meanwhile the children run as prepared.
    EXPECT_EQ (childBlockSize (*n), 64);
    // The message loop has not run since the change, so 128 samples are still cut into the old
    // 64s.
    RampBlock block (0, 128);
    auto d = block.data();
    box->process (d);
    EXPECT_EQ (join (rec.blockSizes), "64,64");

    // Running the message loop applies the pending index 1, which stands for 8 samples.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return childBlockSize (*n) == 8; }));
    EXPECT_EQ (box->getPreparedLength(), 8);
}
} // namespace patchgraph::test
