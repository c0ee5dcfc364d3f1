/*
 * Checks the gate, compressor, limiter, up-down compressor and envelope follower, from how they
 * are listed and built in a network down to single samples. Most tests drive a node object
 * directly: prepare gives it a rate and channel count, setters choose curve and times, reset
 * clears the running state, and a constant or seeded signal is processed in place. Results are
 * compared with closed formulas, with the underlying kernel stepped by hand, or with the value
 * from handleModulation, which returns true when there is a new one. The last test changes
 * parameters across a whole chain while allocations are counted.
 */
#include "patchgraph/nodes/dynamics/DynamicsFactory.h"
#include "patchgraph/nodes/dynamics/DynamicsWrapper.h"
#include "patchgraph/nodes/dynamics/EnvelopeFollower.h"
#include "patchgraph/nodes/dynamics/UpDownComp.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <random>

namespace patchgraph::test
{
namespace
{
ProcessSpecs specs (double rate, int channels = 2) { return { rate, 512, channels, nullptr }; }

juce::StringArray ids (const juce::Array<NodeFactory::CreationEntry>& entries)
{
    juce::StringArray s;

    for (const auto& e : entries)
        s.add (e.id.toString());

    return s;
}

// A block whose first channel holds one level, run through the node; returns what came out.
template <typename Node>
juce::AudioBuffer<float> processLevel (Node& node, int numChannels, int numSamples, float level)
{
    TestBlock b (numChannels, numSamples);
    juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), level, numSamples);
    auto d = b.data();
    node.process (d);
    return b.buffer;
}

// The up-down compressor's curve: thresholds in dB, ratios, knee.
void setCurve (dynamics::updown_comp& u, double lowT, double lowR, double highT, double highR, double knee)
{
    u.setLowThreshold (lowT);
    u.setLowRatio (lowR);
    u.setHighThreshold (highT);
    u.setHighRatio (highR);
    u.setKnee (knee);
}

// One sample through a one-channel frame; returns what came out.
template <typename Node>
float processFrameOf (Node& node, float x)
{
    float frame[1] = { x };
    FrameData f (frame, 1);
    node.processFrame (f);
    return frame[0];
}

using DynamicsTest = LibraryNetworkTest;

TEST_F (DynamicsTest, RegistryListsItsNodesInOrderWithThePolyphonicFormFirst)
{
    dynamics::Factory f (nullptr);
    const juce::StringArray expected { "gate", "comp", "limiter", "updown_comp", "envelope_follower" };
    EXPECT_EQ (f.getId(), FactoryIds::dynamics);
    EXPECT_EQ (ids (f.getMonoEntries()), expected);
    EXPECT_EQ (ids (f.getPolyEntries()), expected);
}

// A node with a single state can't serve several voices, so the network puts a placeholder in its
// position that keeps the id, carries an error message and leaves the audio alone.
TEST_F (DynamicsTest, PolyphonicNetworkRefusesTheSingleStateNodesAndPassesTheirAudio)
{
    auto* n = load (makeChain ("root", { makeNode ("dynamics.comp", "comp"), makeNode ("dynamics.updown_comp", "ud"),
                                         makeNode ("dynamics.gate", "gate") }),
                    true);

    for (auto id : { "comp", "ud", "gate" })
    {
        auto* node = n->getNodeWithId (id);
        ASSERT_NE (node, nullptr) << id;
        EXPECT_EQ (node->getDescriptionText(), "(not available in a poly network)");
        EXPECT_TRUE (node->isPolyphonic());
        EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).endsWith ("Can't use this node in a polyphonic network")) << id;
    }

    setParameter (*n, "comp", "Threshhold", -60.0);
    // -6 dB is about 0.5, above nearly all samples of the signal below, so a working gate would
    // change it.
    setParameter (*n, "gate", "Threshhold", -6.0);

    TestBlock b (2, 512);

    for (int i = 0; i < 512; ++i)
        b.buffer.setSample (0, i, 0.1f * (float) (i % 7)), b.buffer.setSample (1, i, -0.05f * (float) (i % 5));

    const juce::AudioBuffer<float> original (b.buffer);
    auto d = b.data();
    n->process (d);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (b.buffer.getSample (c, i), original.getSample (c, i));

    const NodeTraitRegistry::Reference registry;
    const auto listed = registry->getNodeIdsWithTrait (NetworkKeys::IsPolyphonic);
    EXPECT_EQ (std::count (listed.begin(), listed.end(), juce::String ("illegal_poly")), 1);
}

TEST_F (DynamicsTest, MonophonicNetworkBuildsThePlainNodes)
{
    auto* n = load (makeChain ("root", { makeNode ("dynamics.comp", "comp"), makeNode ("dynamics.envelope_follower", "env") }), false);
    EXPECT_EQ (n->getNodeWithId ("comp")->getDescriptionText(), "A compressor with the ducking amount as modulation signal");
    EXPECT_FALSE (n->getNodeWithId ("comp")->isPolyphonic());
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (n->getNodeWithId ("comp")).isEmpty());
}

//==============================================================================
// The channels a kind changes and the key it runs on, against the kit stepped by hand.
template <typename Kit>
void checkChannelTable (const char* kind)
{
    struct Row
    {
        int channels, mode;
        std::vector<int> changed;
        std::function<double (const std::vector<float>&)> key;
    };

    const auto mag = [] (float v) { return std::abs ((double) v); };
    // With four channels, mode 0 handles the first channel alone, mode 1 links the first pair, and
    // mode 2 keys that pair from channels 2 and 3. With two channels, mode 0 links both, mode 1
    // works on the first alone, and mode 2 keys it from the second. With one channel the mode
    // makes no difference.
    const std::vector<Row> rows {
        { 4, 0, { 0 }, [&] (auto& s) { return mag (s[0]); } },
        { 4, 1, { 0, 1 }, [&] (auto& s) { return std::max (mag (s[0]), mag (s[1])); } },
        { 4, 2, { 0, 1 }, [&] (auto& s) { return std::max (mag (s[2]), mag (s[3])); } },
        { 2, 0, { 0, 1 }, [&] (auto& s) { return std::max (mag (s[0]), mag (s[1])); } },
        { 2, 1, { 0 }, [&] (auto& s) { return mag (s[0]); } },
        { 2, 2, { 0 }, [&] (auto& s) { return mag (s[1]); } },
        { 1, 0, { 0 }, [&] (auto& s) { return mag (s[0]); } },
        { 1, 1, { 0 }, [&] (auto& s) { return mag (s[0]); } },
        { 1, 2, { 0 }, [&] (auto& s) { return mag (s[0]); } },
    };

    for (const auto& row : rows)
    {
        dynamics::dynamics_wrapper<Kit> node;
        Kit reference;
        node.prepare (specs (44100.0, row.channels));
        reference.setSampleRate (44100.0);
        node.setThreshold (-20.0);
        reference.setThreshold (-20.0);
        node.setAttack (1.0);
        node.setRatio (4.0);

        // The wrapper's attack also sets a limiter's look-ahead, so the bare kernel needs the call
        // that sets both to stay in step with it.
        if constexpr (std::is_same_v<Kit, norvo::dsp::SimpleLimiter>)
            reference.setAttackAndHold (1.0);
        else
            reference.setAttack (1.0);

        if constexpr (std::is_same_v<Kit, norvo::dsp::SimpleCompressor>)
            reference.setRatio (4.0);

        node.setSidechain (row.mode);
        node.reset();
        reference.initRuntime();

        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        TestBlock b (row.channels, 256);

        // The key channels of mode 2 are more than three times as loud as the first channel, so
        // taking the key from the wrong place changes the gain and fails the comparison.
        for (int c = 0; c < row.channels; ++c)
            for (int i = 0; i < 256; ++i)
                b.buffer.setSample (c, i, dist (rng) * (c >= 2 || (row.channels == 2 && c == 1) ? 1.0f : 0.3f));

        const juce::AudioBuffer<float> in (b.buffer);
        auto d = b.data();
        node.process (d);

        const auto both = row.changed.size() == 2;

        for (int i = 0; i < 256; ++i)
        {
            std::vector<float> s;

            for (int c = 0; c < row.channels; ++c)
                s.push_back (in.getSample (c, i));

            // The kernel works on its arguments in place. When a row changes one channel, r merely
            // repeats l and its result is ignored.
            double l = s[0];
            double r = both ? (double) s[1] : l;
            reference.processWithKey (l, r, row.key (s));

            const auto where = juce::String (kind) + " channels " + juce::String (row.channels) + " mode " + juce::String (row.mode)
                               + " sample " + juce::String (i);
            ASSERT_EQ (b.buffer.getSample (0, i), (float) l) << where;

            // Channel 1 is expected to change if the row links two channels; otherwise it, like
            // the channels beyond, must come out as it went in.
            for (int c = 1; c < row.channels; ++c)
                ASSERT_EQ (b.buffer.getSample (c, i), c == 1 && both ? (float) r : s[(size_t) c]) << where;
        }
    }
}

TEST (DynamicsWrapperTest, ChannelsChangedAndKeyFollowTheSidechainMode)
{
    checkChannelTable<norvo::dsp::SimpleCompressor> ("comp");
    checkChannelTable<norvo::dsp::SimpleLimiter> ("limiter");
    checkChannelTable<norvo::dsp::SimpleGate> ("gate");
}

// The key is a constant -1.0, which is 0 dB in magnitude and 20 dB over the threshold, so the gain
// should fall to about 0.1 and the first channel to 0.05, half the bound tested. Compared with its
// sign, the key would never exceed the threshold.
TEST (DynamicsWrapperTest, NegativeSidechainSignalLimitsLikeItsMagnitude)
{
    dynamics::limiter node;
    node.prepare (specs (44100.0));
    node.setThreshold (-20.0);
    node.setAttack (1.0);
    node.setSidechain (2);
    node.reset();

    TestBlock b (2, 2048);

    for (int i = 0; i < 2048; ++i)
        b.buffer.setSample (0, i, 0.5f), b.buffer.setSample (1, i, -1.0f);

    auto d = b.data();
    node.process (d);
    EXPECT_LT (b.buffer.getSample (0, 2047), 0.5f * 0.2f);
    EXPECT_EQ (b.buffer.getSample (1, 2047), -1.0f);
}

TEST (DynamicsWrapperTest, LimiterAtTheBottomOfItsRangeSilencesWithoutNaN)
{
    dynamics::limiter node;
    node.prepare (specs (44100.0, 1));
    node.setThreshold (-100.0);
    node.reset();

    TestBlock b (1, 64);
    juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), 0.5f, 64);
    auto d = b.data();
    node.process (d);

    double v = 0.0;
    EXPECT_EQ (b.buffer.getMagnitude (0, 0, 64), 0.0f);
    // A gain of 0 is reported as a ducking amount of 1, the top of the modulation range.
    EXPECT_TRUE (node.handleModulation (v));
    EXPECT_EQ (v, 1.0);
}

// The look-ahead in samples is attack times rate: 50 ms gives 2205 at 44.1 kHz. At 96 kHz it would
// be 4800 but is limited to 4095, and at 22.05 kHz 1102.5 becomes 1102.
TEST (DynamicsWrapperTest, LimiterLookAheadFollowsAttackAndTheLatestRate)
{
    dynamics::limiter node;
    node.prepare (specs (44100.0));
    node.setAttack (50.0);
    EXPECT_EQ (node.processor.getHold(), 2205);

    node.prepare (specs (96000.0));
    EXPECT_EQ (node.processor.getHold(), 4095);

    // The hold is derived again from the attack time, not from the limited 4095 before it.
    node.prepare (specs (22050.0));
    EXPECT_EQ (node.processor.getHold(), 1102);

    node.setAttack (0.0);
    EXPECT_EQ (node.processor.getHold(), 0);

    // The delay is the look-ahead: an impulse comes out 2205 samples later.
    node.prepare (specs (44100.0, 1));
    node.setThreshold (0.0);
    node.setAttack (50.0);
    node.reset();
    TestBlock b (1, 4096);
    b.buffer.setSample (0, 0, 0.25f);
    auto d = b.data();
    node.process (d);
    EXPECT_EQ (b.buffer.findMinMax (0, 0, 2205).getEnd(), 0.0f);
    EXPECT_NEAR (b.buffer.getSample (0, 2205), 0.25f, 1.0e-6f);
}

TEST (DynamicsWrapperTest, CompressorSettlesOnItsStaticCurve)
{
    struct Case
    {
        double threshold, ratio, level;
    };

    for (auto c : { Case { -20.0, 4.0, 0.5 }, Case { -10.0, 2.0, 0.9 }, Case { -30.0, 8.0, 0.1 }, Case { -6.0, 3.0, 0.1 } })
    {
        dynamics::comp node;
        node.prepare (specs (44100.0, 1));
        node.setThreshold (c.threshold);
        node.setRatio (c.ratio);
        node.setAttack (1.0);
        node.setRelease (1.0);
        node.reset();

        // 8192 samples are about 186 ms, far more than the 1 ms times, so the last sample shows
        // the settled gain.
        TestBlock b (1, 8192);
        juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), (float) c.level, 8192);
        auto d = b.data();
        node.process (d);

        // In the first case 0.5 is -6.02 dB, 13.98 dB over the threshold. A ratio of 4 removes
        // three quarters of that, about 10.5 dB, which leaves a gain of about 0.3. In the last
        // case the level stays below the threshold, so the gain is 1.
        const auto levelDb = 20.0 * std::log10 (c.level);
        const auto over = std::max (0.0, levelDb - c.threshold);
        const auto expectedGain = std::pow (10.0, (1.0 / c.ratio - 1.0) * over / 20.0);
        EXPECT_NEAR (b.buffer.getSample (0, 8191) / c.level, expectedGain, 1.0e-3) << c.threshold << " " << c.ratio;
    }
}

TEST (DynamicsWrapperTest, GateOpensAboveAndClosesBelowItsThreshold)
{
    dynamics::gate node;
    node.prepare (specs (44100.0, 1));
    node.setThreshold (-20.0);
    node.setAttack (1.0);
    node.setRelease (1.0);
    node.reset();

    TestBlock b (1, 4096);
    // 0.5 is about -6 dB and opens the gate set to -20 dB; 0.05 is about -26 dB and closes it.
    juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), 0.5f, 2048);
    juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0, 2048), 0.05f, 2048);
    auto d = b.data();
    node.process (d);

    // One-pole opening: 1 - exp(-n / (ms * rate / 1000)).
    const auto open = 1.0 - std::exp (-100.0 / 44.1);
    // Index 99 is the hundredth sample, 100 / 44.1 = 2.27 time constants in: the gate is about
    // 0.896 open and the output near 0.448.
    EXPECT_NEAR (b.buffer.getSample (0, 99), 0.5 * open, 1.0e-3);
    EXPECT_NEAR (b.buffer.getSample (0, 2047), 0.5f, 1.0e-4f);
    EXPECT_LT (b.buffer.getSample (0, 4095), 1.0e-4f);
}

TEST (DynamicsWrapperTest, LimiterHoldsALoudStepAtItsThreshold)
{
    // The kit's look-ahead is one attack time constant, so a step settles onto the threshold
    // within a few of them and never goes above it after that.
    dynamics::limiter node;
    node.prepare (specs (44100.0, 2));
    node.setThreshold (-6.0);
    node.setAttack (5.0);
    node.setRelease (50.0);
    node.reset();

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (0.9f, 1.0f);
    TestBlock b (2, 8192);

    // The step from 0.2 to 1.0 comes at sample 1000, and each magnitude is scattered by up to a
    // tenth below that. Signs alternate, so the detector has to work on magnitudes.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8192; ++i)
            b.buffer.setSample (c, i, (i < 1000 ? 0.2f : 1.0f) * (i % 2 == 0 ? 1.0f : -1.0f) * dist (rng));

    auto d = b.data();
    node.process (d);

    const auto threshold = std::pow (10.0, -6.0 / 20.0);
    const auto lookAhead = node.processor.getHold();
    EXPECT_EQ (lookAhead, 220);
    EXPECT_NEAR (b.buffer.getMagnitude (0, lookAhead, 1000), 0.2f, 1.0e-6f);
    // Measuring starts at 1000 + 6 * 220 = 2320: the delay plus five more time constants for
    // settling. The length of 5872 runs to the end of the block, and the peak is taken over both
    // channels.
    EXPECT_LE (b.buffer.getMagnitude (1000 + lookAhead + 5 * lookAhead, 8192 - 6 * lookAhead - 1000), threshold * 1.001);
}

TEST (DynamicsWrapperTest, DuckingStartsAtZeroAndSendsOnlyChanges)
{
    dynamics::comp node;
    node.prepare (specs (44100.0, 3));
    node.reset();
    double v = -1.0;

    // Three channels are not a layout this wrapper handles: the audio stays as it is and there is
    // no modulation to send.
    TestBlock three (3, 64);
    juce::FloatVectorOperations::fill (three.buffer.getWritePointer (0), 0.9f, 64);
    auto d3 = three.data();
    node.process (d3);
    EXPECT_FALSE (node.handleModulation (v));
    EXPECT_EQ (three.buffer.getSample (0, 10), 0.9f);

    // Ratio 1 never reduces.
    node.prepare (specs (44100.0, 2));
    node.setThreshold (-40.0);
    TestBlock b (2, 512);
    juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), 0.9f, 512);
    auto d = b.data();
    node.process (d);
    EXPECT_FALSE (node.handleModulation (v));

    // With zero times the gain settles at once, so the first block brings a new value and the two
    // after it repeat it. At 0.9 the signal is about 39 dB over the threshold and is turned down
    // by some 29 dB, so the amount comes near 0.97.
    node.setRatio (4.0);
    node.setAttack (0.0);
    node.setRelease (0.0);

    for (int block = 0; block < 3; ++block)
    {
        // The previous pass changed the block in place, so the level has to be written again; d
        // still points at the same buffer.
        juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), 0.9f, 512);
        node.process (d);
        EXPECT_EQ (node.handleModulation (v), block == 0) << block;
        EXPECT_FALSE (node.handleModulation (v));
    }

    EXPECT_GT (v, 0.5);
    // Going back to zero through reset is not reported as a change.
    node.reset();
    EXPECT_FALSE (node.handleModulation (v));
}

//==============================================================================
TEST (EnvelopeFollowerTest, StepReachesNinetyNinePercentAfterTheAttackTime)
{
    dynamics::envelope_follower<1> env;
    env.setAttack (10.0);
    env.prepare (specs (48000.0, 1));
    env.reset();

    // 480 samples at 48 kHz are exactly the 10 ms attack. The distance to the target shrinks to a
    // hundredth over that time, so the envelope stands at 0.99.
    const auto out = processLevel (env, 1, 480, 1.0f);

    double v = 0.0;
    EXPECT_TRUE (env.handleModulation (v));
    EXPECT_NEAR (v, 0.99, 1.0e-6);
    EXPECT_EQ (out.getSample (0, 479), 1.0f);
    EXPECT_FALSE (env.handleModulation (v));
}

TEST (EnvelopeFollowerTest, ProcessSignalReplacesEveryChannelWithTheEnvelope)
{
    dynamics::envelope_follower<1> env;
    env.setAttack (0.0);
    env.setRelease (5.0);
    env.setProcessSignal (1.0);
    env.prepare (specs (44100.0));
    env.reset();

    TestBlock b (2, 64);
    b.buffer.setSample (0, 0, 0.5f);
    // The detector takes the larger magnitude of the two channels, here 0.8 from the negative
    // sample, and with a zero attack it gets there on the first sample.
    b.buffer.setSample (1, 0, -0.8f);
    auto d = b.data();
    env.process (d);

    EXPECT_EQ (b.buffer.getSample (0, 0), 0.8f);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (b.buffer.getSample (0, i), b.buffer.getSample (1, i));

    EXPECT_LT (b.buffer.getSample (0, 63), 0.8f);
}

TEST (EnvelopeFollowerTest, UnpreparedFollowerPassesAudioAndReportsNothing)
{
    dynamics::envelope_follower<1> env;
    env.setProcessSignal (1.0);
    env.setAttack (0.0);
    // An attack of 0 needs no rate, so its coefficient is known already. The 50 ms release does
    // need one, and without a prepare its coefficient stays at -1.
    EXPECT_EQ (env.getVoiceState (0).attackCoefficient.load(), 0.0);
    EXPECT_EQ (env.getVoiceState (0).releaseCoefficient.load(), -1.0);
    EXPECT_EQ (env.getVoiceState (0).release.load(), 50.0f);

    TestBlock b (1, 16);
    b.buffer.setSample (0, 3, 0.7f);
    auto d = b.data();
    // ProcessSignal is on, yet without a prepare the block must come out untouched instead of
    // carrying an envelope.
    env.process (d);

    double v = 0.0;
    EXPECT_FALSE (env.handleModulation (v));
    EXPECT_EQ (b.buffer.getSample (0, 3), 0.7f);
    EXPECT_EQ (b.buffer.getSample (0, 4), 0.0f);
}

TEST (EnvelopeFollowerTest, DisplayGetsTheLevelOnEveryModulationCallButTargetsOnlyANewOne)
{
    dynamics::envelope_follower<1> env;
    norvo::SimpleRingBuffer::Ptr rb (new norvo::SimpleRingBuffer());
    env.setExternalData (plexo::ExternalData (rb.get()), 0);
    env.setAttack (0.0);
    env.prepare (specs (44100.0, 1));
    env.reset();

    processLevel (env, 1, 32, 0.25f);

    double v = 0.0;
    // Write positions are compared modulo the buffer length because the ring may wrap. Each
    // handleModulation call draws as many samples as the last block had, 32 here, whether or not
    // it returns true.
    const auto start = rb->getWriteIndex();
    EXPECT_TRUE (env.handleModulation (v));
    EXPECT_EQ (v, 0.25);
    EXPECT_EQ (rb->getWriteIndex(), (start + 32) % rb->getBufferLength());
    EXPECT_FALSE (env.handleModulation (v));
    EXPECT_EQ (rb->getWriteIndex(), (start + 64) % rb->getBufferLength());

    // Three channels are not followed: the audio stays, nothing is reported, the old level is drawn.
    env.prepare (specs (44100.0, 3));
    const auto three = processLevel (env, 3, 48, 0.9f);
    // Taken after processing, so the 48 samples counted below come from handleModulation alone.
    const auto before = rb->getWriteIndex();
    v = -1.0;
    EXPECT_FALSE (env.handleModulation (v));
    EXPECT_EQ (v, -1.0);
    EXPECT_EQ (three.getSample (0, 47), 0.9f);
    EXPECT_EQ (env.getVoiceState (0).envelope, 0.25);
    EXPECT_EQ (rb->getWriteIndex(), (before + 48) % rb->getBufferLength());
}

TEST (EnvelopeFollowerTest, ChangeFromTheAllVoicesThreadReachesEveryVoice)
{
    plexo::Types::PolyHandler handler (true);
    dynamics::envelope_follower<256> env;
    env.prepare ({ 44100.0, 512, 1, &handler });

    // With a voice index set, a setter reaches that voice alone; the others keep the default
    // attack of 20 ms.
    handler.setVoiceIndex (5);
    env.setAttack (7.0);

    for (int v = 0; v < 256; ++v)
        ASSERT_EQ (env.getVoiceState (v).attack.load(), v == 5 ? 7.0f : 20.0f) << v;

    {
        // While this scope lives, a change from this thread goes to all voices, and voice 5's own
        // value is overwritten too.
        const plexo::Types::PolyHandler::ScopedAllVoicesThread all (&handler);
        env.setAttack (3.0);
    }

    for (int v = 0; v < 256; ++v)
        ASSERT_EQ (env.getVoiceState (v).attack.load(), 3.0f) << v;
}

TEST (EnvelopeFollowerTest, PolyphonicFormFollowsTheRenderedVoiceOnly)
{
    plexo::Types::PolyHandler handler (true);
    dynamics::envelope_follower<256> env;
    env.setAttack (0.0);
    env.prepare ({ 44100.0, 512, 1, &handler });
    env.reset();

    handler.setVoiceIndex (3);
    TestBlock b (1, 8);
    juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), 0.5f, 8);
    auto d = b.data();
    env.process (d);
    // No voice is current from here on, so the reset below reaches voice 3 as well.
    handler.setVoiceIndex (-1);

    for (int v = 0; v < 256; ++v)
        ASSERT_EQ (env.getVoiceState (v).envelope, v == 3 ? 0.5 : 0.0) << v;

    env.reset();
    EXPECT_EQ (env.getVoiceState (3).envelope, 0.0);
}

//==============================================================================
TEST (UpDownCompTest, TransferCurveAndGainMatchTheFormulas)
{
    struct Case
    {
        double lowT, lowR, highT, highR, knee;
        float level, expected;
    };

    // Below this level the output is a blend of the curve and the untouched input, with level /
    // silence as the curve's share. For 4.0e-5 that share is about 0.504.
    const auto silence = 7.9432844e-5f;
    const auto lowUp = std::max (0.0f, 0.01f + (4.0e-5f - 0.01f) / 2.0f);

    // Ratios act on linear levels, not on decibels. Above -6 dB (0.5012) at ratio 4, a level of
    // 1.0 gives 0.5012 + 0.4988 / 4 = 0.6259; below -40 dB (0.01) at ratio 2, 0.001 gives 0.01 -
    // 0.009 / 2 = 0.0055. The second case shows the output limited to 1.0 although its ratio is 1.
    for (auto c : { Case { -100.0, 1.0, 0.0, 1.0, 0.15, 0.5f, 0.5f },
                    Case { -100.0, 1.0, 0.0, 1.0, 0.15, 1.2f, 1.0f },
                    Case { -100.0, 1.0, -6.0, 4.0, 0.0, 1.0f, 0.6258904f },
                    Case { -40.0, 2.0, 0.0, 1.0, 0.0, 0.001f, 0.0055f },
                    Case { -40.0, 2.0, 0.0, 1.0, 0.0, 4.0e-5f, (1.0f - 4.0e-5f / silence) * 4.0e-5f + (4.0e-5f / silence) * lowUp },
                    // Thresholds 0.1 apart narrow a knee of 0.3 to 0.05.
                    Case { -20.0, 2.0, 20.0 * std::log10 (0.2), 1.0, 0.3, 0.11f, 0.11f + 0.5f * 0.015f * 0.015f / 0.1f },
                    // The high threshold below the low one: a negative knee, so no knee applies.
                    Case { -20.0, 2.0, -40.0, 1.0, 0.15, 0.05f, 0.075f } })
    {
        dynamics::updown_comp u;
        setCurve (u, c.lowT, c.lowR, c.highT, c.highR, c.knee);
        EXPECT_NEAR (u.computeOutputLevel (c.level), c.expected, 1.0e-6f) << c.level;
    }

    // The gain reaches the audio (5.5 times up) while the modulation shows it clamped to 1.
    dynamics::updown_comp u;
    setCurve (u, -40.0, 2.0, 0.0, 1.0, 0.0);
    // With RMS off, and the level below the low threshold where the envelope jumps, a single
    // sample is enough to see the full gain.
    u.setRMS (0.0);
    u.prepare (specs (48000.0, 1));
    u.reset();
    EXPECT_NEAR (processFrameOf (u, 0.001f), 0.0055f, 1.0e-7f);
    double v = 0.0;
    EXPECT_TRUE (u.handleModulation (v));
    EXPECT_EQ (v, 1.0);
}

TEST (UpDownCompTest, EnvelopeJumpsBelowTheLowThresholdAndTheGainStopsAt24)
{
    dynamics::updown_comp u;
    setCurve (u, -20.0, 100.0, 0.0, 1.0, 0.0);
    u.setAttack (1000.0);
    u.setRMS (0.0);
    u.prepare (specs (44100.0, 1));
    u.reset();

    // Rising below the threshold skips the attack; the curve asks for 99 times, 24 arrives.
    EXPECT_NEAR (processFrameOf (u, 0.001f), 0.024f, 1.0e-7f);
    EXPECT_EQ (u.getEnvelope(), (double) 0.001f);

    // Above it the second-long attack applies.
    processFrameOf (u, 0.5f);
    EXPECT_LT (u.getEnvelope(), 0.01);
}

// Every channel takes part: the loudest of them drives the detector, and all get the gain.
TEST (UpDownCompTest, DetectsOnAndChangesEveryChannel)
{
    for (const int numChannels : { 1, 3, 4 })
    {
        dynamics::updown_comp u;
        u.setLowThreshold (-100.0);
        u.setLowRatio (1.0);
        u.setHighThreshold (-20.0);
        u.setHighRatio (100.0);
        u.setKnee (0.0);
        u.setAttack (0.0);
        u.setRelease (0.0);
        u.setRMS (0.0);
        u.prepare (specs (48000.0, numChannels));
        u.reset();

        TestBlock b (numChannels, 64);

        // The last channel is the loud one, so with three or four channels a detector that looked
        // at just the first two would read 0.05.
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (b.buffer.getWritePointer (c), c == numChannels - 1 ? 0.8f : 0.05f, 64);

        auto d = b.data();
        u.process (d);
        EXPECT_NEAR (u.getEnvelope(), 0.8, 1.0e-6) << numChannels;

        // Down to about the threshold of 0.1: a gain of 1/8 on every channel.
        const auto g = b.buffer.getSample (numChannels - 1, 63) / 0.8f;
        EXPECT_NEAR (g, (0.1f + 0.7f / 100.0f) / 0.8f, 1.0e-5f) << numChannels;

        for (int c = 0; c + 1 < numChannels; ++c)
            EXPECT_NEAR (b.buffer.getSample (c, 63), 0.05f * g, 1.0e-6f) << numChannels << " " << c;

        // The frame path has to give the same gain as the block path. It can run straight on from
        // the block, because the envelope already stands at 0.8.
        float frame[4] = { 0.05f, 0.05f, 0.05f, 0.05f };
        frame[numChannels - 1] = 0.8f;
        FrameData f (frame, numChannels);
        u.processFrame (f);

        for (int c = 0; c + 1 < numChannels; ++c)
            EXPECT_NEAR (frame[c], 0.05f * g, 1.0e-6f) << numChannels << " frame " << c;
    }
}

TEST (UpDownCompTest, StartsWithFiftyMillisecondTimesAndTakesAKneeUpToHalf)
{
    dynamics::updown_comp u;
    EXPECT_EQ (u.getSettings().attack, 50.0);
    EXPECT_EQ (u.getSettings().release, 50.0);

    // Beyond the parameter's range of 0.3: the setter's own limit is 0.5.
    for (const auto& [knee, stored] : { std::pair { 0.4, 0.4f }, std::pair { 0.7, 0.5f }, std::pair { -1.0, 0.0f } })
    {
        // 0.4 is stored as given, 0.7 is cut to 0.5 and -1 is raised to 0.
        u.setKnee (knee);
        u.computeOutputLevel (0.0f);
        EXPECT_EQ (u.getSettings().knee, stored) << knee;
    }
}

// Fifty milliseconds at 48 kHz are 2400 steps, and each computeOutputLevel call advances the glide
// by one.
TEST (UpDownCompTest, ThresholdGlidesOverFiftyMilliseconds)
{
    dynamics::updown_comp u;
    setCurve (u, -100.0, 1.0, 0.0, 1.0, 0.0);
    u.prepare (specs (48000.0, 1));
    u.reset();

    // Ratio 100 below the threshold: output level = threshold + tiny slope, so it shows the ramp.
    u.setLowRatio (100.0);
    // Runs the ratio's own glide to its end, so the threshold is what moves in the second loop.
    for (int i = 0; i < 2400; ++i)
        u.computeOutputLevel (0.5f);

    u.setLowThreshold (-20.0);
    float y = 0.0f;

    for (int i = 0; i < 2399; ++i)
        y = u.computeOutputLevel (0.0f + 0.01f);

    EXPECT_LT (y, 0.1f * 0.999f);
    // The 2400th step ends the glide; the next call reads 0.1 - 0.09 / 100 = 0.0991 from the
    // settled curve.
    u.computeOutputLevel (0.01f);
    EXPECT_NEAR (u.computeOutputLevel (0.01f), 0.1f + (0.01f - 0.1f) / 100.0f, 1.0e-6f);
}

TEST (UpDownCompTest, RmsOfAConstantReadsItsAmplitude)
{
    dynamics::updown_comp u;
    u.setLowThreshold (-100.0);
    u.setLowRatio (1.0);
    u.setHighThreshold (0.0);
    u.setHighRatio (1.0);
    u.setAttack (0.0);
    u.setRelease (0.0);
    u.setRMS (1.0);
    u.prepare (specs (44100.0, 2));
    u.reset();

    TestBlock b (2, 2048);
    // The squares of -0.25 average 0.0625, whose root is 0.25, so the sign is lost. The second
    // channel is not filled; as the louder one drives the detector, it doesn't pull the reading
    // down.
    juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), -0.25f, 2048);
    auto d = b.data();
    u.process (d);
    EXPECT_NEAR (u.getEnvelope(), 0.25, 1.0e-6);

    // A block with fewer channels than prepared for goes through as well. Both ratios are 1, so
    // its level must come out unchanged.
    TestBlock mono (1, 64);
    juce::FloatVectorOperations::fill (mono.buffer.getWritePointer (0), 0.5f, 64);
    auto dm = mono.data();
    u.process (dm);
    EXPECT_NEAR (mono.buffer.getSample (0, 63), 0.5f, 1.0e-6f);
}

//==============================================================================
TEST_F (DynamicsTest, ProcessingAllocatesNothingWhileParametersChange)
{
    auto* n = load (makeChain ("root", { makeNode ("dynamics.comp", "comp"), makeNode ("dynamics.limiter", "lim"),
                                         makeNode ("dynamics.gate", "gate"), makeNode ("dynamics.updown_comp", "ud"),
                                         makeNode ("dynamics.envelope_follower", "env") }),
                    false);

    // Every parameter of every node, from another thread while the blocks run; each read back
    // from what the node runs with.
    const auto ud = [] (DspNetwork& net) { return object<dynamics::updown_comp> (net, "ud").getSettings(); };
    const auto env = [](DspNetwork & net) -> const auto& { return object<dynamics::envelope_follower<1>> (net, "env").getVoiceState (0); };
    // Thresholds are set in dB but kept as linear floats, so the expected value takes the same
    // conversion and the same narrowing: -20 becomes 0.1.
    const auto level = [] (double dB) { return (double) (float) std::pow (10.0, dB * 0.05); };

    // An entry names the node and parameter, gives the value for step i and reads back what the
    // node holds. A last function, where present, turns the value set into the one expected.
    std::vector<ParameterChange> changes {
        { "ud", "LowThreshold", [] (int i) { return -(double) (i % 60); }, [ud] (DspNetwork& net) { return (double) ud (net).lowThreshold; }, level },
        { "ud", "LowRatio", [] (int i) { return 1.0 + i % 4; }, [ud] (DspNetwork& net) { return (double) ud (net).lowRatio; } },
        { "ud", "HighThreshold", [] (int i) { return -(double) (i % 12); }, [ud] (DspNetwork& net) { return (double) ud (net).highThreshold; }, level },
        { "ud", "HighRatio", [] (int i) { return 1.0 + i % 8; }, [ud] (DspNetwork& net) { return (double) ud (net).highRatio; } },
        { "ud", "Knee", [] (int i) { return (i % 4) * 0.1; }, [ud] (DspNetwork& net) { return (double) ud (net).knee; } },
        { "ud", "Attack", [] (int i) { return (double) (i % 30); }, [ud] (DspNetwork& net) { return ud (net).attack; } },
        { "ud", "Release", [] (int i) { return (double) (i % 40); }, [ud] (DspNetwork& net) { return ud (net).release; } },
        { "ud", "RMS", [] (int i) { return (double) (i % 2); }, [ud] (DspNetwork& net) { return ud (net).rms ? 1.0 : 0.0; } },
        { "env", "Attack", [] (int i) { return (double) (i % 30); }, [env] (DspNetwork& net) { return (double) env (net).attack.load(); } },
        { "env", "Release", [] (int i) { return (double) (i % 20); }, [env] (DspNetwork& net) { return (double) env (net).release.load(); } },
        { "env", "ProcessSignal", [] (int i) { return (double) (i % 2); },
          [] (DspNetwork& net) { return object<dynamics::envelope_follower<1>> (net, "env").processesSignal() ? 1.0 : 0.0; } },
    };

    // The kernels keep their times above a floor; only the compressor has a ratio.
    const auto atLeast = [] (double floor) { return [floor] (double v) { return juce::jmax (floor, v); }; };

    const auto addKernel = [&]<typename Wrapper> (const char* id, double attackFloor) {
        const auto processor = [id](DspNetwork & net) -> const auto& { return object<Wrapper> (net, id).processor; };
        changes.push_back ({ id, "Threshhold", [] (int i) { return -(double) (i % 40); }, [processor] (DspNetwork& net) { return processor (net).getThreshold(); } });
        // Where i % 30 is 0 the attack asked for is 0 ms, which the kernel raises to its floor;
        // atLeast applies the same floor to the expected value.
        changes.push_back ({ id, "Attack", [] (int i) { return (double) (i % 30); }, [processor] (DspNetwork& net) { return processor (net).getAttack(); }, atLeast (attackFloor) });
        changes.push_back ({ id, "Release", [] (int i) { return (double) (i % 50); }, [processor] (DspNetwork& net) { return processor (net).getRelease(); }, atLeast (0.01) });

        // Decided at compile time, so getRatio is asked of the compressor's kernel alone. The
        // other wrappers still have a Ratio parameter, which is changed along with the rest.
        if constexpr (std::is_same_v<Wrapper, dynamics::comp>)
            changes.push_back ({ id, "Ratio", [] (int i) { return 1.0 + i % 8; }, [processor] (DspNetwork& net) { return processor (net).getRatio(); } });
        else
            changes.push_back ({ id, "Ratio", [] (int i) { return 1.0 + i % 8; }, unusedByTheNode });

        changes.push_back ({ id, "Sidechain", [] (int i) { return (double) (i % 3); },
                             [id] (DspNetwork& net) { return (double) object<Wrapper> (net, id).getSidechainMode(); } });
    };

    // The wrapper type can't be deduced from the arguments, so the call operator is named in order
    // to pass it. The limiter's attack floor is 0.02, twice that of the other two.
    addKernel.operator()<dynamics::comp> ("comp", 0.01);
    addKernel.operator()<dynamics::limiter> ("lim", 0.02);
    addKernel.operator()<dynamics::gate> ("gate", 0.01);

    EXPECT_EQ (allocationsWhileChanging (*n, changes), 0);
}
} // namespace
} // namespace patchgraph::test
