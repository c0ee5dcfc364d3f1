/*
 * Checks the filter nodes from the registry down to the single voice: which kinds are offered, how
 * they shape a sine, how parameter ramps run, what curve they report for display and how they
 * behave when several threads use them. Network tests load a node by its path and push audio
 * blocks through it, while the plain tests build the node object directly and prepare it by hand.
 * Expected values come from closed forms and from JUCE's own coefficient designs. The threaded
 * tests use atomic flags to force or prolong an overlap, and join their threads before they check
 * the final state.
 */
#include "engine/dsp/filters/FilterKindKeys.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/nodes/filters/FilterFactory.h"
#include "patchgraph/nodes/filters/FilterNode.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <complex>
#include <thread>

namespace patchgraph::test
{
namespace
{
using namespace norvo;
constexpr double pi = juce::MathConstants<double>::pi;

// N is the number of voices: 1 for the monophonic form and 256 for the polyphonic one. Casts to
// this type must name the same sub-type and voice count as the node that was created.
template <typename SubType, int N>
using Node = filters::FilterNodeBase<MultiChannelFilter<SubType>, N>;

// The order matters, as the registry's entries are compared with it index by index. A new kind
// also needs a row in the table of mode maxima and a reader in the last test.
const juce::StringArray kindOrder { "one_pole", "svf", "svf_eq", "biquad", "ladder", "ring_mod", "moog", "allpass", "linkwitzriley" };

// Builds an ordinary chain and then swaps its factory path, so the children sit where a chain
// keeps them.
juce::ValueTree softBypass (const juce::String& id, std::initializer_list<juce::ValueTree> children)
{
    auto t = makeChain (id, children);
    t.setProperty (Keys::FactoryPath, "container.soft_bypass", nullptr);
    return t;
}

class FilterNodeTest : public NetworkTest
{
protected:
    FilterNodeTest() { filters::Factory::install(); }

    // The channel count is set before the network is prepared, so that the nodes are prepared for
    // the two channels the tests process.
    DspNetwork* loadAt (juce::ValueTree root, double rate, int blockSize)
    {
        auto* n = load (root, false);
        n->setNumChannels (2);
        n->prepareToPlay (rate, (double) blockSize);
        return n;
    }

    static void setParameter (DspNetwork& n, const juce::String& node, const juce::String& id, double v)
    {
        n.getNodeWithId (node)->getParameterFromName (id)->setValueSync (v);
    }

    // Steady-state gain of a sine through the network in blocks of the given size.
    static double sineGain (DspNetwork& n, double f, double rate, int blockSize)
    {
        // Half a second lets the filter's transient die away before 0.1 s is measured. At 48 kHz
        // that is 24000 + 4800 samples.
        const int settle = (int) rate / 2, window = (int) rate / 10;
        juce::AudioBuffer<float> buffer (2, settle + window);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (float) std::sin (2.0 * pi * f * i / rate));

        for (int pos = 0; pos < buffer.getNumSamples(); pos += blockSize)
        {
            float* channels[2] = { buffer.getWritePointer (0, pos), buffer.getWritePointer (1, pos) };
            // The last block is shortened to what is left: 28800 samples in blocks of 512 are 56
            // full blocks and one of 128.
            BlockData d { channels, nullptr, juce::jmin (blockSize, buffer.getNumSamples() - pos), 0, 2 };
            n.process (d);
        }

        double sum = 0.0;

        for (int i = settle; i < buffer.getNumSamples(); ++i)
            sum += juce::square ((double) buffer.getSample (0, i));

        // The mean square of a sine is half its squared amplitude, hence the factor 2. This is
        // exact when the window holds whole cycles, as it does for the probes used here: 100 Hz
        // makes 10 cycles in 4800 samples.
        return std::sqrt (2.0 * sum / window);
    }
};

// The state-variable equaliser's closed form, bilinear with the cutoff prewarped.
double svfEqMagnitude (int mode, double fc, double q, double gainDb, double f, double rate)
{
    // A is the square root of the linear gain, so A * A is the full gain: 6 dB gives A = 1.4125
    // and A * A = 1.9953.
    const auto A = std::pow (10.0, gainDb / 40.0);
    // Dividing by A as well narrows or widens the bell with its gain. At the centre S is j and
    // band is 1 / k, so the output is 1 + (A * A - 1) = A * A.
    const auto k = mode == 4 ? 1.0 / (q * A) : 1.0 / q;
    // The shelves move the corner by the root of A in opposite directions, the low shelf down and
    // the high shelf up for a boost.
    const auto scale = mode == 2 ? 1.0 / std::sqrt (A) : (mode == 3 ? std::sqrt (A) : 1.0);
    const std::complex<double> S (0.0, std::tan (pi * f / rate) / std::tan (pi * fc / rate) / scale);
    const auto D = S * S + k * S + 1.0;
    const auto low = 1.0 / D, band = S / D, high = S * S / D;
    // Indexed by mode: low pass, high pass, low shelf, high shelf, bell. The mode must lie in
    // 0..4, as nothing checks it here.
    const std::complex<double> out[] = { low, high, high + A * k * band + A * A * low, A * A * high + A * k * band + low,
                                         1.0 + k * (A * A - 1.0) * band };
    // The magnitude is taken of the complex response at one frequency, so phase plays no part in
    // the comparison.
    return std::abs (out[mode]);
}
} // namespace

TEST_F (FilterNodeTest, TheRegistryOffersNineKindsInBothFormsInOrder)
{
    auto* n = load (makeChain ("net", {}));
    const NodeFactory* factory = nullptr;

    for (const auto& f : n->getFactories())
        if (f->getId() == FactoryIds::filters)
            factory = f.get();

    ASSERT_NE (factory, nullptr);
    ASSERT_EQ (factory->getPolyEntries().size(), 9);
    // The monophonic list has one entry more than the polyphonic one. It comes last, so both lists
    // share the indices of kindOrder.
    ASSERT_EQ (factory->getMonoEntries().size(), 10);
    EXPECT_EQ (factory->getMonoEntries()[9].id.toString(), "convolution");

    for (int i = 0; i < kindOrder.size(); ++i)
    {
        EXPECT_EQ (factory->getPolyEntries()[i].id.toString(), kindOrder[i]);
        EXPECT_EQ (factory->getMonoEntries()[i].id.toString(), kindOrder[i]);
    }

    // The highest mode index of each kind, which is one less than its number of modes. A kind
    // without a row here makes the lookup throw.
    const std::map<juce::String, float> modeMaxima { { "one_pole", 1.0f }, { "svf", 4.0f }, { "svf_eq", 4.0f }, { "biquad", 5.0f }, { "ladder", 1.0f }, { "ring_mod", 1.0f }, { "moog", 2.0f }, { "allpass", 1.0f }, { "linkwitzriley", 2.0f } };

    // Each kind is created in both forms, and both must offer the same six parameters in the same
    // order.
    for (const bool poly : { false, true })
    {
        TestHolder polyHolder (mc, poly);
        auto* network = new DspNetwork (&polyHolder, makeNetworkTree ("n", makeChain ("net", {})), poly);
        polyHolder.addNetwork (network);

        for (const auto& kind : kindOrder)
        {
            SCOPED_TRACE ((kind + (poly ? " poly" : " mono")).toStdString());
            auto* node = network->createFromValueTree (poly, makeNode ("filters." + kind, kind + "1"), true);
            ASSERT_NE (node, nullptr);
            EXPECT_EQ (node->isPolyphonic(), poly);
            EXPECT_EQ (node->getDescriptionText(), "A filter node");

            const auto specs = node->getParameterSpecs();
            ASSERT_EQ (specs.size(), 6);
            const juce::StringArray ids { "Frequency", "Q", "Gain", "Smoothing", "Mode", "Enabled" };

            for (int i = 0; i < 6; ++i)
                EXPECT_EQ (specs[i].getId(), ids[i]);

            EXPECT_FLOAT_EQ (specs[4].max, modeMaxima.at (kind));
            // A mode parameter steps in whole numbers only when it has at least two names to
            // choose from.
            EXPECT_FLOAT_EQ (specs[4].interval, specs[4].valueNames.size() >= 2 ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ (specs[0].skew, 0.2299046f);
            EXPECT_FLOAT_EQ (specs[1].skew, 0.2647178f);
            EXPECT_FLOAT_EQ (specs[2].skew, 1.0f);
            // This exponent takes a tenth to one half: 0.1 to the power of 0.30103 is 0.5.
            EXPECT_NEAR (specs[3].skew, std::log (0.5) / std::log (0.1), 1.0e-6);
            EXPECT_FLOAT_EQ (specs[5].interval, 1.0f);
        }
    }

    const auto listed = NodeTraitRegistry::Reference()->getNodeIdsWithTrait (NetworkKeys::IsPolyphonic);

    for (const auto& kind : kindOrder)
    {
        int count = 0;

        // Counting instead of searching also catches a kind that is listed twice.
        for (const auto& id : listed)
            count += id == kind ? 1 : 0;

        EXPECT_EQ (count, 1) << kind;
    }
}

TEST_F (FilterNodeTest, TheProductsEqualiserShapesAsTheClosedForm)
{
    struct Case
    {
        int mode;
        double frequency, q, gainDb, probe;
    };

    // Each row is mode, cutoff, Q, gain in decibels and the probe frequency. The bell is probed at
    // its centre and a decade below, the shelves inside the range they change, and the two passes
    // on the side they attenuate.
    const Case cases[] = { { 4, 1000.0, 1.0, 6.0, 1000.0 }, { 4, 1000.0, 1.0, 6.0, 100.0 }, { 2, 500.0, 1.0, 9.0, 100.0 }, { 3, 3000.0, 1.0, -9.0, 8000.0 }, { 0, 1000.0, 0.7, 0.0, 3000.0 }, { 1, 1000.0, 2.0, 0.0, 400.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + " at " + std::to_string (c.probe));
        // The equaliser sits inside a soft bypass container, so the measured gain also shows that
        // the container passes the filtered signal on at full level.
        auto* n = loadAt (makeChain ("net", { softBypass ("soft1", { makeNode ("filters.svf_eq", "eq1") }) }), 48000.0, 512);
        setParameter (*n, "eq1", "Mode", c.mode);
        setParameter (*n, "eq1", "Frequency", c.frequency);
        setParameter (*n, "eq1", "Q", c.q);
        setParameter (*n, "eq1", "Gain", c.gainDb);

        const auto measured = sineGain (*n, c.probe, 48000.0, 512);
        EXPECT_NEAR (measured, svfEqMagnitude (c.mode, c.frequency, c.q, c.gainDb, c.probe, 48000.0), 3.0e-3);

        if (c.mode == 4 && c.probe == 1000.0)
        {
            // At the centre the bell reaches the full 6 dB, a factor of 1.9953. This does not
            // depend on the closed form above, so a mistake shared by both would still show.
            EXPECT_NEAR (measured, std::pow (10.0, 6.0 / 20.0), 3.0e-3);
        }

        if (c.mode == 4 && c.probe == 100.0)
        {
            EXPECT_NEAR (juce::Decibels::gainToDecibels (measured), 0.0, 0.1);
        }

        // The holder lets go of this network before the next case loads its own, so each case
        // starts from a fresh filter.
        holder.setActiveNetwork (nullptr);
    }
}

// Runs the same parameter change in blocks of 64 and of 512 samples. The frequency must follow the
// same steps in both runs, and the two outputs must agree sample by sample.
TEST_F (FilterNodeTest, AFrequencyRampLastsTheSmoothingTimeAtAnyBlockSize)
{
    juce::AudioBuffer<float> outputs[2];
    const int blockSizes[] = { 64, 512 };

    for (int run = 0; run < 2; ++run)
    {
        auto* n = loadAt (makeChain ("net", { makeNode ("filters.svf_eq", "eq1") }), 48000.0, blockSizes[run]);
        setParameter (*n, "eq1", "Mode", 4);
        setParameter (*n, "eq1", "Gain", 12.0);
        setParameter (*n, "eq1", "Smoothing", 0.1);

        // The static cast is right only because the node was created as a monophonic svf_eq;
        // another kind or voice count needs another type here.
        auto& object = *static_cast<Node<StateVariableEqSubType, 1>*> (dynamic_cast<InterpretedNode*> (n->getNodeWithId ("eq1"))->getWrappedObject());
        const auto& filter = object.getFilters().getFirst().getFilter();

        auto& out = outputs[run];
        out.setSize (2, 10240);

        for (int i = 0; i < out.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                out.setSample (c, i, (float) std::sin (2.0 * pi * 2000.0 * i / 48000.0));

        int pos = 0;
        // The end is fixed once, when the loop starts, while pos moves on across calls. Each
        // length must be a multiple of both block sizes, or the runs would stop at different
        // positions: 1024 is 16 or 2 blocks, and 4608 is 72 or 9. The three calls add up to the
        // 10240 samples of the buffer.
        const auto advance = [&] (int numSamples) {
            for (const auto end = pos + numSamples; pos < end; pos += blockSizes[run])
            {
                float* channels[2] = { out.getWritePointer (0, pos), out.getWritePointer (1, pos) };
                BlockData d { channels, nullptr, blockSizes[run], 0, 2 };
                n->process (d);
            }
        };

        // The filter runs first, so that the frequency change meets a filter in use and starts a
        // ramp from 1000 Hz.
        advance (1024);
        setParameter (*n, "eq1", "Frequency", 4000.0);

        // 0.1 s at 48 kHz is 75 steps of 64 samples: 4800 samples, whatever the block size.
        advance (4608);
        // 4608 samples are 72 of the 75 steps of 40 Hz, which gives 3880 Hz. The tolerance leaves
        // room for the rounding of repeated additions.
        EXPECT_NEAR (filter.getLastFrequency(), 1000.0 + 72.0 * 3000.0 / 75.0, 1.0e-6);
        advance (4608);
        // The ramp ends within this stretch, and the value must then be the target itself and not
        // a sum of steps close to it.
        EXPECT_DOUBLE_EQ (filter.getLastFrequency(), 4000.0);
        holder.setActiveNetwork (nullptr);
    }

    for (int i = 0; i < outputs[0].getNumSamples(); ++i)
        ASSERT_NEAR (outputs[0].getSample (0, i), outputs[1].getSample (0, i), 1.0e-6f) << i;
}

TEST (FilterNode, DisplayRecordsFollowTheStandardDesignsPerKindAndMode)
{
    using C = juce::IIRCoefficients;
    constexpr double fs = 44100.0, f = 1200.0, q = 2.0, gainDb = 6.0;
    // The JUCE designs take a linear gain, so 6 dB becomes 1.9953 here, while the node's own
    // setter is given decibels.
    const auto g = std::pow (10.0, gainDb * 0.05);
    // lpFixed and bp are designed without a Q, so they take JUCE's default of 1 / sqrt (2). Cases
    // that expect them show that the given Q of 2 is not used.
    const auto lp = C::makeLowPass (fs, f, q), lpFixed = C::makeLowPass (fs, f), hp = C::makeHighPass (fs, f, q),
               bp = C::makeBandPass (fs, f), peak = C::makePeakFilter (fs, f, q, g), ls = C::makeLowShelf (fs, f, q, g),
               hs = C::makeHighShelf (fs, f, q, g), ap = C::makeAllPass (fs, f, q);

    struct Case
    {
        juce::Identifier kind;
        int mode;
        C expected;
        int sections;
    };

    namespace K = FilterKindKeys;
    // Each row is kind, mode, expected design and number of sections. Modes out of range, such as
    // -1 for svf and 9 for svf_eq, fall back to the low pass of fixed Q. Two sections stand for
    // the same design applied twice, so the coefficients are still those of one.
    const Case cases[] = {
        { K::svf, 0, lp, 1 },
        { K::svf, 1, hp, 1 },
        { K::svf, 3, bp, 1 },
        { K::svf, 4, ap, 1 },
        { K::svf, -1, lpFixed, 1 },
        { K::biquad, 0, lpFixed, 1 },
        { K::biquad, 2, ls, 1 },
        { K::biquad, 3, hs, 1 },
        { K::biquad, 4, peak, 1 },
        { K::biquad, 5, lp, 1 },
        { K::moog, 1, lp, 1 },
        { K::moog, 2, lp, 2 },
        { K::svf_eq, 4, peak, 1 },
        { K::svf_eq, 2, ls, 1 },
        { K::svf_eq, 9, lpFixed, 1 },
        { K::linkwitzriley, 1, hp, 1 },
        { K::linkwitzriley, 2, ap, 1 },
        { K::ring_mod, 0, ap, 1 },
        { K::allpass, 1, lpFixed, 1 },
        { K::ladder, 0, lp, 2 },
        { K::ladder, 1, lpFixed, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind.toString().toStdString() + " mode " + std::to_string (c.mode));
        const auto d = filters::makeDisplayCoefficients (c.kind, c.mode, fs, f, q, g);
        EXPECT_EQ (d.numSections, c.sections);

        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (d.coefficients[(size_t) i], c.expected.coefficients[i]);
    }

    // Through a node: the setter values of its first filter, and nothing while disabled.
    auto node = std::make_unique<Node<StateVariableEqSubType, 1>>();
    // The node is not prepared here, yet its record must match a design at 44100 Hz, which is
    // therefore the rate it starts with.
    node->setMode (4);
    node->setFrequency (f);
    node->setQ (q);
    node->setGain (gainDb);
    EXPECT_FLOAT_EQ (node->getCoefficientData().coefficients[0], peak.coefficients[0]);
    node->setEnabled (0.0);
    EXPECT_TRUE (node->getCoefficientData().isEmpty());

    auto onePole = std::make_unique<Node<SimpleOnePoleSubType, 1>>();
    auto r = onePole->getCoefficientData();
    // The one-pole record holds a normalised frequency in place of a coefficient: 1000 / 44100 =
    // 0.0226757.
    EXPECT_FLOAT_EQ (r.coefficients[0], 0.022675737f);
    // At its cutoff the low pass has a gain of 1 / sqrt (2). The high pass of mode 1 is drawn as
    // one minus that, 0.2929.
    EXPECT_NEAR (r.customFunction (&r, true, r.coefficients[0]), 0.70710678, 1.0e-6);
    onePole->setMode (1);
    r = onePole->getCoefficientData();
    EXPECT_NEAR (r.customFunction (&r, false, r.coefficients[0]), 1.0 - 0.70710678, 1.0e-6);
}

TEST (FilterNode, VoiceSelectionAddressesAllVoicesOrTheRenderedOne)
{
    using Poly = Node<StateVariableEqSubType, 256>;
    auto node = std::make_unique<Poly>();
    auto& voices = node->getFilters();
    plexo::Types::PolyHandler handler (true);

    // Compares exactly, which works as the setter's value is stored unchanged. Each step below
    // uses a new frequency, so voices left over from an earlier step are not counted.
    const auto countAt = [&] (double hz) {
        int n = 0;

        for (int v = 0; v < 256; ++v)
            n += voices[v].getFrequency() == hz ? 1 : 0;

        return n;
    };

    // No handler: every change goes to all voices.
    node->prepare ({ 48000.0, 512, 2, nullptr });
    node->setFrequency (500.0);
    EXPECT_EQ (countAt (500.0), 256);

    node->prepare ({ 48000.0, 512, 2, &handler });
    handler.setVoiceIndex (7);
    node->setFrequency (700.0);
    // Only the voice being rendered changes; the other 255 keep the 500 Hz set before.
    EXPECT_EQ (countAt (700.0), 1);
    EXPECT_EQ (voices[7].getFrequency(), 700.0);

    // A voice index past the last voice is held to it.
    handler.setVoiceIndex (300);
    node->setFrequency (800.0);
    EXPECT_EQ (voices[255].getFrequency(), 800.0);

    // The all-voices thread reaches every voice even while one renders.
    {
        const plexo::Types::PolyHandler::ScopedAllVoicesThread allVoices (&handler);
        node->setFrequency (900.0);
        EXPECT_EQ (countAt (900.0), 256);
    }

    handler.setEnabled (false);
    handler.setVoiceIndex (7);
    node->setFrequency (1100.0);
    // With the handler disabled the voice index of 7 is ignored, and the change goes to the first
    // voice alone.
    EXPECT_EQ (countAt (1100.0), 1);
    EXPECT_EQ (voices[0].getFrequency(), 1100.0);

    // Channel counts are held to 0..16.
    node->prepare ({ 48000.0, 512, 24, nullptr });
    EXPECT_EQ (voices[0].getFilter().getNumChannels(), 16);
    node->prepare ({ 48000.0, 512, -1, nullptr });
    EXPECT_EQ (voices[255].getFilter().getNumChannels(), 0);
}

TEST (FilterNode, BlocksAllocateNothingAndChannelsPastSixteenPassUnchanged)
{
    auto node = std::make_unique<Node<StateVariableEqSubType, 256>>();
    // Prepared for 2 channels, while the block below carries 20.
    node->prepare ({ 48000.0, 512, 2, nullptr });
    node->setMode (4);
    node->setGain (12.0);

    // The embedded filter data object got the rate.
    auto* data = dynamic_cast<FilterDataObject*> (node->getSlot().getCurrentData());
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->getSampleRate(), 48000.0);

    juce::AudioBuffer<float> buffer (20, 512);

    for (int c = 0; c < 20; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, (float) std::sin (2.0 * pi * 1000.0 * i / 48000.0));

    const juce::AudioBuffer<float> original (buffer);
    BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 20 };
    // Only the process call is counted; the node, the buffer and its copy have been allocated by
    // now.
    EXPECT_EQ (norvo::test::countAllocations ([&] { node->process (d); }), 0);

    for (int c = 16; c < 20; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));

    // A boost of 12 dB is a factor of 3.98 at the centre, so a level above 1.5 shows that the
    // block was filtered and not just passed on. The second half is measured because the filter
    // needs time to build up.
    EXPECT_GT (buffer.getMagnitude (0, 256, 256), 1.5f);

    // Disabled: bit-identical, and the state stays where it was.
    node->setEnabled (0.0);
    // The sizes are equal, so the buffer keeps its memory and the channel pointers held by the
    // block stay valid.
    buffer.makeCopyOf (original);
    node->process (d);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}

TEST (FilterNode, ACurveUpdateSkipsABroadcasterListThatAnotherThreadChanges)
{
    auto node = std::make_unique<Node<SimpleOnePoleSubType, 1>>();
    auto* data = dynamic_cast<FilterDataObject*> (node->getSlot().getCurrentData());
    ASSERT_NE (data, nullptr);
    // Position 0 means the node is the first listener of its own embedded data object.
    EXPECT_EQ (data->tryGetIndexOf (node.get()), 0);

    std::atomic<bool> locked { false }, release { false };
    std::thread writer ([&] {
        // Held until the main thread sets release, so the calls in between are sure to meet a
        // locked list.
        SpinReadWriteLock::WriteScope sl (data->getDataLock());
        locked = true;

        while (! release)
            std::this_thread::yield();
    });

    while (! locked)
        std::this_thread::yield();

    // The answer is -1 although the node is still listed: a locked list is reported like a missing
    // entry.
    EXPECT_EQ (data->tryGetIndexOf (node.get()), -1);
    // If this call waited for the lock the test would hang, since release is set only after it.
    node->setFrequency (2000.0); // must return without waiting
    release = true;
    writer.join();
    // Only the curve update is dropped; the filter itself has taken the new frequency.
    EXPECT_EQ (node->getFilters().getFirst().getFrequency(), 2000.0);
}

// The slot rebinds the node's display object on the interface thread while the audio thread's
// parameter changes post the curve to it: each post reaches the object bound at that moment.
TEST (FilterNode, CurveUpdatesFromTheAudioThreadMeetTheObjectTheSlotRebindsTo)
{
    using OnePole = Node<SimpleOnePoleSubType, 1>;

    // The objects outlive the nodes, as the slot that binds them keeps them.
    FilterDataObject::Ptr first (new FilterDataObject()), second (new FilterDataObject());
    auto node = std::make_unique<OnePole>();
    auto* embedded = dynamic_cast<FilterDataObject*> (node->getSlot().getCurrentData());

    // The binding changes the object's list of listeners, so it is made under that object's write
    // lock.
    const auto bind = [] (OnePole& n, FilterDataObject& d) {
        const SpinReadWriteLock::WriteScope ws (d.getDataLock());
        n.bindExternalData (plexo::ExternalData (&d), 0);
    };

    // Two filters ahead of it in the second object's list: the node posts position 2 there.
    OnePole ahead[2];

    for (auto& a : ahead)
        bind (a, *second);

    std::atomic<bool> stop { false };
    std::atomic<int> numPosts { 0 };
    std::thread audio ([&] {
        // At least 1000 posts are made even if the rebinding loop finishes first, so the two loops
        // cannot miss each other through a late start alone.
        for (int i = 0; ! stop.load() || numPosts.load() < 1000; ++i, ++numPosts)
            node->setFrequency (200.0 + (i % 100) * 10.0);
    });

    // Even rounds bind to the first object and odd ones to the second. The last round is 399, so
    // the node ends up in the second.
    for (int i = 0; i < 400; ++i)
        bind (*node, i % 2 == 0 ? *first : *second);

    stop = true;
    audio.join();

    // A rebind must also take the node out of the list it leaves, or it would still be found in
    // the embedded or the first object.
    EXPECT_EQ (embedded->tryGetIndexOf (node.get()), -1);
    EXPECT_EQ (first->tryGetIndexOf (node.get()), -1);
    EXPECT_EQ (second->tryGetIndexOf (node.get()), 2);

    std::thread ([&] { node->setFrequency (5000.0); }).join();
    // The posted display value is the node's position in the list, after the two filters at 0 and
    // 1.
    EXPECT_EQ (second->getLastDisplayValue(), 2.0f);
    EXPECT_EQ (node->getFilters().getFirst().getFrequency(), 5000.0);
}

// One thread prepares the node at alternating rates while this one keeps asking for the curve. The
// last rate must win once the other thread is done.
TEST (FilterNode, TheCurveFollowsTheRateAHostPreparesAtOnItsOwnThread)
{
    auto node = std::make_unique<Node<StateVariableEqSubType, 1>>();
    node->setMode (4);
    node->setFrequency (1200.0);
    node->setQ (2.0);
    node->setGain (6.0);
    const auto g = std::pow (10.0, 6.0 * 0.05);

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < 200; ++i)
            node->prepare ({ i % 2 == 0 ? 44100.0 : 96000.0, 512, 2, nullptr });

        done = true;
    });

    while (! done)
        (void) node->getCoefficientData();

    host.join();
    // The last of the 200 rounds is number 199, an odd one, so the node ends at 96000 Hz.
    const auto expected = juce::IIRCoefficients::makePeakFilter (96000.0, 1200.0, 2.0, g);
    EXPECT_FLOAT_EQ (node->getCoefficientData().coefficients[0], expected.coefficients[0]);

    // A prepare without a rate keeps the one the filters run at.
    node->prepare ({ 0.0, 512, 2, nullptr });
    EXPECT_FLOAT_EQ (node->getCoefficientData().coefficients[0], expected.coefficients[0]);
}

using FilterNetworkTest = LibraryNetworkTest;

TEST_F (FilterNetworkTest, EveryKindTakesParametersFromAnotherThreadWhileItRuns)
{
    auto root = makeChain ("root", {});

    // Here the node's id is the kind itself, which lets the readers below find each node by the
    // kind's name.
    for (const auto& kind : kindOrder)
        root.getChildWithName (Keys::Nodes).appendChild (makeNode ("filters." + kind, kind), nullptr);

    auto* n = load (root, false, 48000.0);

    std::vector<ParameterChange> changes;

    // Each value is read from the filter its voice runs. A disabled filter takes what waits for
    // it when it runs again, so the reader takes it as the next block would.
    const auto addKind = [&changes]<typename SubType> (const juce::String& kind, SubType*) {
        using Filter = norvo::MultiChannelFilter<SubType>;
        // The kind is captured by value, because these functions are kept in the list and run
        // after the string passed to this call is gone.
        const auto filter = [kind] (DspNetwork& net) -> const Filter& { return object<Node<SubType, 1>> (net, kind).getFilters().getFirst().take(); };
        const auto within = [] (double low, double high) { return [low, high] (double v) { return juce::jlimit (low, high, v); }; };

        // The values run from 200 to 5150 Hz. The last function gives what the filter should hold,
        // which is the sent value limited to the filter's own range.
        changes.push_back ({ kind, "Frequency", [] (int i) { return 200.0 + (i % 100) * 50.0; },
                             [filter] (DspNetwork& net) { return filter (net).getFrequency(); }, within (Filter::minFrequency, Filter::maxFrequency) });
        changes.push_back ({ kind, "Q", [] (int i) { return 0.5 + (i % 10) * 0.3; }, [filter] (DspNetwork& net) { return filter (net).getQ(); },
                             within (Filter::minQ, Filter::maxQ) });
        // Sent in whole decibels from -12 to 11, but held by the filter as a linear factor: -12 dB
        // is read back as 0.2512.
        changes.push_back ({ kind, "Gain", [] (int i) { return (double) (i % 24) - 12.0; }, [filter] (DspNetwork& net) { return filter (net).getGain(); },
                             [] (double dB) { return juce::jlimit ((double) Filter::minGain, (double) Filter::maxGain, std::pow (10.0, dB * 0.05)); } });
        changes.push_back ({ kind, "Smoothing", [] (int i) { return (i % 5) * 0.02; }, [filter] (DspNetwork& net) { return filter (net).getSmoothingTime(); } });
        changes.push_back ({ kind, "Mode", [] (int i) { return (double) (i % 3); }, [filter] (DspNetwork& net) { return (double) filter (net).getType(); } });
        // Each seventh value turns the filter off, starting with the first, so changes to the
        // other parameters also arrive while it is disabled.
        changes.push_back ({ kind, "Enabled", [] (int i) { return i % 7 == 0 ? 0.0 : 1.0; },
                             [kind] (DspNetwork& net) { return object<Node<SubType, 1>> (net, kind).isEnabled() ? 1.0 : 0.0; } });
    };

    addKind ("one_pole", (norvo::SimpleOnePoleSubType*) nullptr);
    addKind ("svf", (norvo::StateVariableFilterSubType*) nullptr);
    addKind ("svf_eq", (norvo::StateVariableEqSubType*) nullptr);
    addKind ("biquad", (norvo::StaticBiquadSubType*) nullptr);
    addKind ("ladder", (norvo::LadderSubType*) nullptr);
    addKind ("ring_mod", (norvo::RingmodFilterSubType*) nullptr);
    addKind ("moog", (norvo::MoogFilterSubType*) nullptr);
    addKind ("allpass", (norvo::PhaseAllpassSubType*) nullptr);
    addKind ("linkwitzriley", (norvo::LinkwitzRiley*) nullptr);
    // Nine kinds with six parameters each make 54 rows; a kind added to the list without a reader
    // stops the test here.
    ASSERT_EQ (changes.size(), (size_t) kindOrder.size() * 6) << "a reader for every kind";

    EXPECT_EQ (allocationsWhileChanging (*n, changes), 0);
}
} // namespace patchgraph::test
