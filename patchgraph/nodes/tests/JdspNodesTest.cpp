/*
 * Compares the nodes that wrap JUCE's dsp processors with the processors themselves. Most tests
 * load a single node named x, set its parameters, and run the same signal through the node and
 * through a directly driven processor, expecting identical samples. Others check what the wrappers
 * add: limits on values, voice addressing, splitting of long blocks, handling of extra channels,
 * and the data offered for graphs and modulation. A closing test changes parameters from another
 * thread and checks that the values arrive without allocations.
 */
#include "patchgraph/nodes/jdsp/JdspFactory.h"
#include "patchgraph/nodes/jdsp/JdspNodes.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"
#include "tests/support/MessageLoop.h"

namespace patchgraph::test
{
namespace
{
// A stereo test signal that differs per channel and sample.
void fill (juce::AudioBuffer<float>& b, int offset)
{
    // The offset continues the sine from block to block, so block 1 starts at sample 512 with no
    // jump. The channels advance by 0.013 and 0.020 radians per sample, so swapped channels would
    // show up.
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.8f * std::sin ((float) (offset + i) * (0.013f + 0.007f * (float) c)));
}

// Runs three blocks through the node "x" and through the processor directly, and compares
// them sample by sample.
template <typename Processor>
void expectSameAsDirect (DspNetwork& n, Processor& direct, std::function<void (Processor&)> afterPrepare = {}, int numChannels = 2)
{
    // The caller sets up the direct processor before this call where order does not matter.
    // afterPrepare is for values that must arrive after preparation, so that their smoothing runs
    // on both sides alike.
    direct.prepare ({ 44100.0, 512, (juce::uint32) numChannels });

    if (afterPrepare)
        afterPrepare (direct);

    for (int block = 0; block < 3; ++block)
    {
        TestBlock viaNode (numChannels, 512);
        fill (viaNode.buffer, block * 512);
        // The copy is taken before the node runs, because the node overwrites its block in place.
        // Both paths therefore start from the same input, and their internal state carries on over
        // all three blocks.
        juce::AudioBuffer<float> expected (viaNode.buffer);

        auto d = viaNode.data();
        n.getNodeWithId ("x")->process (d);

        juce::dsp::AudioBlock<float> b (expected);
        direct.process (juce::dsp::ProcessContextReplacing<float> (b));

        // An ASSERT returns from this helper only; the test that called it continues after a
        // mismatch.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (viaNode.buffer.getSample (c, i), expected.getSample (c, i)) << block << " " << c << " " << i;
    }
}
} // namespace

class JdspNodeTest : public LibraryNetworkTest
{
protected:
    // The id x is what expectSameAsDirect and the parameter calls in the tests look up, so it has
    // to stay the same in all of them.
    DspNetwork* loadNode (const juce::String& path, bool polyphonic = false, double rate = 44100.0, int numChannels = 2)
    {
        return load (makeChain ("root", { makeNode (path, "x") }), polyphonic, rate, numChannels);
    }
};

TEST_F (JdspNodeTest, RegistryListsItsNodesAndPolyphonicNetworksGetTheirForms)
{
    jdsp::Factory f (nullptr);
    EXPECT_EQ (f.getId(), FactoryIds::jdsp);
    EXPECT_EQ (entryIds (f.getMonoEntries()), juce::StringArray ({ "jchorus", "jlinkwitzriley", "jdelay", "jdelay_thiran", "jdelay_cubic", "jcompressor", "jpanner" }));
    // The Linkwitz-Riley filter has no polyphonic entry, while the chorus and the compressor are
    // listed although a polyphonic network refuses them.
    EXPECT_EQ (entryIds (f.getPolyEntries()), juce::StringArray ({ "jchorus", "jdelay", "jdelay_thiran", "jdelay_cubic", "jcompressor", "jpanner" }));

    // Being refused and being polyphonic are separate facts. The chorus and compressor report
    // themselves as polyphonic yet are refused, and the Linkwitz-Riley filter loads in its plain
    // form without an error.
    const struct
    {
        const char* id;
        bool refused, polyphonic;
    } cases[] = {
        { "jchorus", true, true },
        { "jcompressor", true, true },
        { "jlinkwitzriley", false, false },
        { "jpanner", false, true },
        { "jdelay", false, true },
        { "jdelay_thiran", false, true },
        { "jdelay_cubic", false, true },
    };

    for (const auto& c : cases)
    {
        auto* n = loadNode ("jdsp." + juce::String (c.id), true);
        auto* node = n->getNodeWithId ("x");
        ASSERT_NE (node, nullptr) << c.id;
        EXPECT_EQ (node->isPolyphonic(), c.polyphonic) << c.id;
        EXPECT_EQ (node->getDescriptionText() == "(not available in a poly network)", c.refused) << c.id;
        EXPECT_EQ (n->getErrorHandler().getErrorMessage (node).endsWith ("Can't use this node in a polyphonic network"), c.refused) << c.id;

        // A refused node must pass audio through untouched rather than silence it.
        if (c.refused)
        {
            TestBlock b (2, 512);
            fill (b.buffer, 0);
            const juce::AudioBuffer<float> original (b.buffer);
            auto d = b.data();
            node->process (d);

            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (b.buffer.getSample (0, i), original.getSample (0, i)) << c.id;
        }

        // Empties the holder so that the next case starts with a fresh network; n and node are not
        // used after this.
        polyHolder.clearAllNetworks();
    }

    EXPECT_EQ (loadNode ("jdsp.jdelay_cubic")->getNodeWithId ("x")->getDescriptionText(),
               "A delay line using a 3rd order Lagrange interpolator. Flat amplitude response, modulatable but the highest CPU usage");
}

// The 256-voice forms: a change before any preparation or outside voice rendering reaches every
// voice, one made while voice 7 renders only voice 7; audio outside a voice runs voice 0.
TEST_F (JdspNodeTest, PolyphonicFormsAddressTheVoicesTheHandlerNames)
{
    jdsp::jpanner<256> panner;
    jdsp::jdelay<256> delay;

    // The functions give both node types one shape: set a value, read the value waiting in voice
    // i, prepare, and process. They capture the nodes by reference, so the nodes have to be
    // declared first and outlive the table.
    const VoiceAddressingCase cases[] = {
        { "jpanner", [&] (double v) { panner.set (jdsp::jpanner<256>::Pan, v); },
          [&] (int i) { return panner.getVoices()[i].settings.get (jdsp::jpanner<256>::Pan); }, [&] (ProcessSpecs ps) { panner.prepare (ps); },
          [&] {
              TestBlock b (2, 16);
              auto d = b.data();
              panner.process (d);
          } },
        { "jdelay", [&] (double v) { delay.setDelayTime (v); }, [&] (int i) { return delay.getVoices()[i].settings.get (0); },
          [&] (ProcessSpecs ps) { delay.prepare (ps); },
          [&] {
              TestBlock b (2, 16);
              auto d = b.data();
              delay.process (d);
          } },
    };

    for (const auto& c : cases)
    {
        c.set (0.25);

        // The first, a middle and the last voice stand for all 256.
        for (int i : { 0, 7, 255 })
            EXPECT_EQ (c.read (i), 0.25) << c.name << " " << i;

        plexo::Types::PolyHandler handler (true);
        c.prepare ({ 44100.0, 512, 2, &handler });
        handler.setVoiceIndex (7);
        c.set (0.5);
        // Voice 7 changes while its neighbours 6 and 8 keep 0.25, which would catch an index that
        // is off by one.
        EXPECT_EQ (c.read (7), 0.5) << c.name;
        EXPECT_EQ (c.read (6), 0.25) << c.name;
        EXPECT_EQ (c.read (8), 0.25) << c.name;

        // With no voice active, a change goes to every voice again, so the 0.5 that only voice 7
        // held is replaced by 0.75.
        handler.setVoiceIndex (-1);
        c.set (0.75);
        EXPECT_EQ (c.read (7), 0.75) << c.name;
        c.process();
    }

    // Outside a voice the audio ran voice 0: it alone took its waiting value.
    EXPECT_EQ (panner.getVoices()[0].settings.getGiven (jdsp::jpanner<256>::Pan), 0.75);
    // Voice 7 was set to 0.5 and then 0.75, but has not processed audio since. Its processor
    // therefore still has the 0.25 from before, while get already returns the newest value.
    EXPECT_EQ (panner.getVoices()[7].settings.getGiven (jdsp::jpanner<256>::Pan), 0.25);
}

TEST_F (JdspNodeTest, PannerMatchesTheDependencyWithTheTruncatedRuleAndPassesMono)
{
    // The parameter snaps to its steps: the rule's own truncation shows through the callback.
    auto* n = loadNode ("jdsp.jpanner");
    auto& panner = object<jdsp::jpanner<1>> (*n, "x");
    // Truncation turns 2.9 into 2, which is sin3dB in JUCE's list of rules. Rounding would give 3,
    // a different rule, and the comparison below would fail.
    jdsp::jpanner<1>::setter<jdsp::jpanner<1>::Rule> (&panner, 2.9);
    setParameter (*n, "x", "Pan", 0.3);

    // The node takes the values after its preparation, so the dependency's gains glide there too.
    juce::dsp::Panner<float> direct;
    // The processor type is written out because a lambda cannot be used to deduce the argument of
    // std::function.
    expectSameAsDirect<juce::dsp::Panner<float>> (*n, direct, [] (juce::dsp::Panner<float>& p) {
        p.setRule (juce::dsp::PannerRule::sin3dB);
        p.setPan (0.3f);
    });

    // Beyond the end, the pan stays at the side.
    jdsp::jpanner<1> side;
    side.prepare ({ 44100.0, 512, 2, nullptr });
    side.set (jdsp::jpanner<1>::Pan, 1.5);
    // Reset comes after the value is set, so the gains stand at their target instead of gliding
    // towards it while the block runs. A pan of 1.5 then acts as 1.0: the left channel is silent
    // and the right one is not.
    side.reset();
    TestBlock b (2, 512);
    fill (b.buffer, 0);
    auto d = b.data();
    side.process (d);
    EXPECT_EQ (b.buffer.getSample (0, 511), 0.0f);
    EXPECT_NE (b.buffer.getSample (1, 511), 0.0f);

    auto* mono = loadNode ("jdsp.jpanner", false, 44100.0, 1);
    // In stereo this pan would silence the first channel, so the unchanged sample shows that the
    // panner does nothing to a mono signal.
    setParameter (*mono, "x", "Pan", 1.0);
    TestBlock m (1, 512);
    fill (m.buffer, 0);
    const juce::AudioBuffer<float> original (m.buffer);
    auto md = m.data();
    mono->getNodeWithId ("x")->process (md);
    EXPECT_EQ (m.buffer.getSample (0, 300), original.getSample (0, 300));
}

TEST_F (JdspNodeTest, CompressorMatchesTheDependencyAndModulatesByItsGainReduction)
{
    // A ratio below 1 would expand rather than compress, so the node runs 0.5 as 1. At ratio 1 the
    // compressor changes nothing and the modulation is exactly 0.
    const struct
    {
        double ratio;
        float directRatio;
    } cases[] = { { 4.0, 4.0f }, { 0.5, 1.0f } };

    for (const auto& c : cases)
    {
        auto* n = loadNode ("jdsp.jcompressor");
        setParameter (*n, "x", "Threshold", -20.0);
        setParameter (*n, "x", "Ratio", c.ratio);
        setParameter (*n, "x", "Attack", 5.0);

        juce::dsp::Compressor<float> direct;
        direct.setThreshold (-20.0f);
        direct.setRatio (c.directRatio);
        direct.setAttack (5.0f);
        // The test does not set a release on the node, so the match also depends on the node's
        // default being 100 ms.
        direct.setRelease (100.0f);
        expectSameAsDirect (*n, direct);

        // The last sample's gain: what the compressor did to it.
        auto& comp = object<jdsp::jcompressor> (*n, "x");
        // Starting at -1 makes sure that neither check below can pass on a value that was left
        // unwritten.
        double modulation = -1.0;
        EXPECT_TRUE (comp.handleModulation (modulation));

        if (c.directRatio == 1.0f)
            EXPECT_EQ (modulation, 0.0);
        else
            EXPECT_GT (modulation, 0.1);

        // Three blocks went through in expectSameAsDirect, so this fourth one continues the signal
        // at sample 1536 and the compressor's envelope sees no jump.
        TestBlock last (2, 512);
        fill (last.buffer, 3 * 512);
        // Has to be read before processing, as the output replaces it.
        const auto in = last.buffer.getSample (1, 511);
        auto d = last.data();
        n->getNodeWithId ("x")->process (d);
        ASSERT_NE (in, 0.0f);
        comp.handleModulation (modulation);
        // The modulation is one minus the gain of the last sample on the last channel: a gain of
        // 0.4 would read as 0.6. The assertion above keeps the division from meeting a zero input.
        EXPECT_NEAR (modulation, 1.0 - (double) (last.buffer.getSample (1, 511) / in), 1.0e-5) << c.ratio;

        monoHolder.clearAllNetworks();
    }
}

// Each modulation value fills one prepared block's length of the trace, whatever the block
// that produced it, and is computed without a trace as well.
TEST_F (JdspNodeTest, CompressorTraceAdvancesByThePreparedBlockSize)
{
    for (const bool attached : { true, false })
    {
        jdsp::jcompressor comp;
        norvo::SimpleRingBuffer::Ptr rb (new norvo::SimpleRingBuffer());

        if (attached)
        {
            // The buffer is connected before prepare. In the second pass nothing is connected, and
            // the ring buffer serves only to show that its write index stays put.
            comp.setExternalData (plexo::ExternalData (rb.get()), 0);
            rb->setRingBufferSize (1, 2048);
        }

        ProcessSpecs ps;
        ps.sampleRate = 44100.0;
        ps.blockSize = 512;
        ps.numChannels = 2;
        comp.prepare (ps);
        // A sample at about -5 dB lies 35 dB over this threshold, and a ratio of 8 takes away 7/8
        // of that, about 31 dB. With no attack time the reduction is there within the 64 samples,
        // so the modulation comes close to 1.
        comp.set (jdsp::jcompressor::Threshold, -40.0);
        comp.set (jdsp::jcompressor::Ratio, 8.0);
        comp.set (jdsp::jcompressor::Attack, 0.0);

        const auto before = rb->getWriteIndex();
        // Deliberately shorter than the prepared 512 samples. The write index must still advance
        // by 512 for the one modulation value, not by 64.
        TestBlock b (2, 64);
        fill (b.buffer, 0);
        auto d = b.data();
        comp.process (d);
        double modulation = 0.0;
        EXPECT_TRUE (comp.handleModulation (modulation));
        EXPECT_GT (modulation, 0.5) << attached;

        EXPECT_EQ (rb->getWriteIndex(), attached ? before + 512 : before) << rb->getBufferLength();
    }
}

TEST_F (JdspNodeTest, ChorusMatchesTheDependencyWithItsCentreDelayLimited)
{
    auto* n = loadNode ("jdsp.jchorus");
    // The node passes 100 on as 99.9, because JUCE's chorus takes centre delays below 100 ms only.
    // The reference is given the limited value directly.
    setParameter (*n, "x", "CentreDelay", 100.0);
    setParameter (*n, "x", "Depth", 0.6);
    setParameter (*n, "x", "Rate", 3.0);
    setParameter (*n, "x", "Feedback", -0.4);

    juce::dsp::Chorus<float> direct;
    direct.setCentreDelay (99.9f);
    direct.setDepth (0.6f);
    direct.setRate (3.0f);
    direct.setFeedback (-0.4f);
    expectSameAsDirect (*n, direct);
}

TEST_F (JdspNodeTest, DelaysFollowTheirTimeInMillisecondsAtEveryRate)
{
    // Returns the index of the first sample above half scale, or -1 if the impulse does not
    // appear. The threshold skips small ripples from the interpolators. The 4096 samples are much
    // longer than the delays used, so an impulse from an earlier call has left the line.
    const auto impulseAt = [] (DspNetwork& n) {
        TestBlock b (2, 4096);
        b.buffer.setSample (0, 0, 1.0f);
        auto d = b.data();
        n.getNodeWithId ("x")->process (d);

        for (int i = 0; i < 4096; ++i)
            if (std::abs (b.buffer.getSample (0, i)) > 0.5f)
                return i;

        return -1;
    };

    for (const auto* path : { "jdsp.jdelay", "jdsp.jdelay_cubic", "jdsp.jdelay_thiran" })
    {
        auto* n = loadNode (path);
        setParameter (*n, "x", "DelayTime", 10.0);
        EXPECT_EQ (impulseAt (*n), 441) << path;

        // The time is kept in milliseconds, so twice the rate needs twice the samples: 10 ms is
        // 441 at 44100 Hz and 882 at 88200 Hz.
        n->prepareToPlay (88200.0, 512.0);
        EXPECT_EQ (impulseAt (*n), 882) << path;

        // Past the limit, the limit.
        n->prepareToPlay (44100.0, 512.0);
        // 5 ms is 220.5 samples at 44100 Hz, and the limit is rounded to a whole number with ties
        // going to the even one, hence 220. The delay time itself is still set to 10 ms.
        setParameter (*n, "x", "Limit", 5.0);
        EXPECT_EQ (impulseAt (*n), 220) << path;

        monoHolder.clearAllNetworks();
    }
}

TEST_F (JdspNodeTest, LinkwitzRileyMatchesTheDependencyAndPublishesItsSection)
{
    auto* n = loadNode ("jdsp.jlinkwitzriley");
    setParameter (*n, "x", "Frequency", 800.0);
    // Type 2 selects the all-pass, matching the order of JUCE's own filter types.
    setParameter (*n, "x", "Type", 2.0);

    juce::dsp::LinkwitzRileyFilter<float> direct;
    direct.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
    direct.setCutoffFrequency (800.0f);
    expectSameAsDirect (*n, direct);

    auto& lr = object<jdsp::jlinkwitzriley> (*n, "x");
    // The coefficients are stored as b0, b1, b2, a1, a2, with a0 taken as 1. An all-pass has the
    // same numbers in numerator and denominator in reverse order, so b2 is 1, b0 equals a2 and b1
    // equals a1.
    const auto record = lr.getCoefficientData();
    const auto& k = record.coefficients;
    EXPECT_EQ (record.numSections, 1);
    EXPECT_FLOAT_EQ (k[2], 1.0f);
    EXPECT_FLOAT_EQ (k[0], k[4]);
    EXPECT_FLOAT_EQ (k[1], k[3]);

    // Values outside the range are refused; its ends are taken, as a modulation at its limits
    // sends them.
    for (const auto hz : { 20000.5, 19.5, std::nan ("") })
    {
        lr.setFrequency (hz);
        EXPECT_EQ (lr.getVoices().getFirst().processor.getCutoffFrequency(), 800.0f) << hz;
    }

    for (const auto hz : { 20000.0, 20.0, 19999.9 })
    {
        setParameter (*n, "x", "Frequency", hz);
        // The short block gives the node the chance to hand the new cutoff to its processor, which
        // is where the value is read.
        TestBlock b (2, 16);
        auto d = b.data();
        n->getNodeWithId ("x")->process (d);
        EXPECT_FLOAT_EQ (lr.getVoices().getFirst().processor.getCutoffFrequency(), (float) hz) << hz;
    }
}

// One second-order section of unit Q for the graph: low pass, high pass and all pass, zero for
// any other type, nothing before a rate is known.
TEST_F (JdspNodeTest, LinkwitzRileyGraphsOneSectionOfUnitQ)
{
    // Without a sample rate no coefficients can be computed, so the record reports no sections and
    // counts as empty.
    jdsp::jlinkwitzriley unprepared;
    EXPECT_EQ (unprepared.getCoefficientData().numSections, 0);
    EXPECT_TRUE (unprepared.getCoefficientData().isEmpty());

    auto* n = loadNode ("jdsp.jlinkwitzriley", false, 48000.0);
    setParameter (*n, "x", "Frequency", 800.0);
    auto& lr = object<jdsp::jlinkwitzriley> (*n, "x");

    // The usual bilinear transform: at 800 Hz and 48000 Hz, a is about 19.08 and c about 0.0026.
    // The middle term of 1 + a + a * a has a factor of 1 because Q is 1. The high pass uses the
    // same form with the reciprocal t, and d and e are the all-pass pair.
    const auto a = 1.0 / std::tan (juce::MathConstants<double>::pi * (double) 800.0f / 48000.0);
    const auto t = 1.0 / a;
    const auto c = 1.0 / (1.0 + a + a * a), ch = 1.0 / (1.0 + t + t * t);
    const auto d = c * (1.0 - a + a * a), e = 2.0 * c * (1.0 - a * a);

    // An unknown type such as 3 still yields one section, but with all coefficients at zero, so
    // code that counts sections must not take a count of 1 to mean there is a curve to draw.
    const struct
    {
        double type;
        std::array<double, 5> expected;
    } cases[] = {
        { 0.0, { c, 2.0 * c, c, 2.0 * c * (1.0 - a * a), c * (1.0 - a + a * a) } },
        { 1.0, { ch, -2.0 * ch, ch, 2.0 * ch * (t * t - 1.0), ch * (1.0 - t + t * t) } },
        { 2.0, { d, e, 1.0, e, d } },
        { 3.0, { 0.0, 0.0, 0.0, 0.0, 0.0 } },
    };

    for (const auto& k : cases)
    {
        setParameter (*n, "x", "Type", k.type);
        const auto record = lr.getCoefficientData();
        EXPECT_EQ (record.numSections, 1) << k.type;

        for (size_t i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (record.coefficients[i], (float) k.expected[i]) << k.type << " " << i;
    }
}

// The network is prepared for one channel and then given three. The chorus has state for the first
// only, so the other two must come back unchanged.
TEST_F (JdspNodeTest, BlocksWiderThanPreparedRunOnThePreparedChannelsOnly)
{
    auto* n = loadNode ("jdsp.jchorus", false, 44100.0, 1);
    TestBlock b (3, 512);
    fill (b.buffer, 0);
    const juce::AudioBuffer<float> original (b.buffer);
    auto d = b.data();
    n->getNodeWithId ("x")->process (d);

    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (b.buffer.getSample (1, i), original.getSample (1, i));
        ASSERT_EQ (b.buffer.getSample (2, i), original.getSample (2, i));
    }
}

// A processor's buffers hold the prepared block size: a longer block goes through in pieces.
TEST_F (JdspNodeTest, BlocksLongerThanPreparedRunInPreparedPieces)
{
    auto* n = loadNode ("jdsp.jchorus");
    // Prepared for 64 samples and given 512, the node has to make eight passes of 64, with its
    // state carried from one to the next.
    n->prepareToPlay (44100.0, 64.0);

    TestBlock b (2, 512);
    fill (b.buffer, 0);
    juce::AudioBuffer<float> expected (b.buffer);
    auto d = b.data();
    n->getNodeWithId ("x")->process (d);

    juce::dsp::Chorus<float> direct;
    // The test sets no parameters on the node, so this has to equal the node's default centre
    // delay.
    direct.setCentreDelay (7.0f);
    direct.prepare ({ 44100.0, 64, 2 });

    for (int start = 0; start < 512; start += 64)
    {
        // The sub-block is a view into expected, not a copy, so processing it writes the result
        // straight into the buffer compared below.
        auto piece = juce::dsp::AudioBlock<float> (expected).getSubBlock ((size_t) start, 64);
        direct.process (juce::dsp::ProcessContextReplacing<float> (piece));
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (b.buffer.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
}

TEST_F (JdspNodeTest, SettersFromAnotherThreadReachTheProcessorsBeforeTheNextBlock)
{
    auto* n = load (makeChain ("root", { makeNode ("jdsp.jdelay", "delay"), makeNode ("jdsp.jlinkwitzriley", "lr"), makeNode ("jdsp.jchorus", "chorus"),
                                         makeNode ("jdsp.jcompressor", "comp"), makeNode ("jdsp.jpanner", "pan") }),
                    false);

    const auto time = [] (int i) { return 1.0 + (double) (i % 50); };

    // The limits run from 400 to 499 ms while the delay times stay between 1 and 50 ms, so a
    // changing limit does not cut short a delay that is being checked.
    const auto cutoff = [] (int i) { return 300.0 + (double) (i % 100); };
    const auto limit = [] (int i) { return 400.0 + (double) (i % 100); };

    // Each read from the processor, or where the dependency's processor tells nothing, from what
    // its voice handed it last. The limit sizes the lines on the message thread.
    const auto delayOf = [](DspNetwork & net) -> auto& { return object<jdsp::jdelay<1>> (net, "delay"); };
    const auto given = [] (auto& node, int setting) { return node.getVoices().getFirst().settings.getGiven (setting); };
    // Rows with a conversion expect samples although the parameter is in milliseconds, and they
    // ask the node itself for it because it depends on the rate. The trailing true appears on the
    // limit row alone, the change that is applied on the message thread and not by the audio
    // block.
    const std::vector<ParameterChange> changes {
        { "delay", "DelayTime", time, [delayOf] (DspNetwork& net) { return (double) delayOf (net).getVoices().getFirst().processor.getDelay(); },
          [n, delayOf] (double ms) { return (double) delayOf (*n).toSamples (ms); } },
        { "delay", "Limit", limit, [delayOf] (DspNetwork& net) { return (double) delayOf (net).getVoices().getFirst().processor.getMaximumDelayInSamples(); },
          [n, delayOf] (double ms) { return (double) juce::roundToInt (delayOf (*n).toSamples (ms)); }, true },
        { "lr", "Frequency", cutoff,
          [] (DspNetwork& net) { return (double) object<jdsp::jlinkwitzriley> (net, "lr").getVoices().getFirst().processor.getCutoffFrequency(); } },
        { "chorus", "Depth", [] (int i) { return (double) (i % 10) / 10.0; },
          [given] (DspNetwork& net) { return given (object<jdsp::jchorus> (net, "chorus"), jdsp::jchorus::Depth); } },
        { "comp", "Threshold", [] (int i) { return -(double) (i % 40); },
          [given] (DspNetwork& net) { return given (object<jdsp::jcompressor> (net, "comp"), jdsp::jcompressor::Threshold); } },
        { "pan", "Pan", [] (int i) { return (double) (i % 3) - 1.0; },
          [given] (DspNetwork& net) { return given (object<jdsp::jpanner<1>> (net, "pan"), jdsp::jpanner<1>::Pan); } },
    };

    EXPECT_EQ (allocationsWhileChanging (*n, changes), 0);

    // The last values set reached the processors; the limit comes from the message thread.
    auto& delay = object<jdsp::jdelay<1>> (*n, "delay");
    EXPECT_FLOAT_EQ (delay.getVoices().getFirst().processor.getDelay(), delay.toSamples (n->getNodeWithId ("delay")->getParameterFromName ("DelayTime")->getValue()));
    EXPECT_FLOAT_EQ (object<jdsp::jlinkwitzriley> (*n, "lr").getVoices().getFirst().processor.getCutoffFrequency(),
                     (float) n->getNodeWithId ("lr")->getParameterFromName ("Frequency")->getValue());

    const auto expectedMaximum = juce::roundToInt (delay.toSamples (n->getNodeWithId ("delay")->getParameterFromName ("Limit")->getValue()));
    // Resizing the lines happens on the message thread, so the new maximum may not be there yet.
    // The loop is run until it is, instead of the value being read once.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return delay.getVoices().getFirst().processor.getMaximumDelayInSamples() == expectedMaximum; }));
}
} // namespace patchgraph::test
