#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/effects/fx/PolyshapeFX.h"
#include "engine/modules/effects/fx/ShapeFX.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/tests/MasterFxFixture.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "engine/modules/tests/StoredWhileLinked.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace norvo;
using namespace norvo::test;

namespace
{
void fillStraightLine (Table& t)
{
    const Table::ValueWriteScope scope (t);
    auto* w = t.getWritePointer();

    for (int i = 0; i < t.getTableSize(); ++i)
        w[i] = (float) i / (float) (t.getTableSize() - 1);
}

struct NamedShaper
{
    const char* name;
    std::unique_ptr<shapers::ShaperBase> shaper;
};

// The shapers that read a table, as the two shape effects make them.
std::vector<NamedShaper> tableShapersOf (Table& table)
{
    std::vector<NamedShaper> cases;
    cases.push_back ({ "curve", std::make_unique<shapers::TableShaper> (table, 511.0f) });
    cases.push_back ({ "poly curve", std::make_unique<shapers::TableShaper> (table, 512.0f) });
    cases.push_back ({ "asymmetrical curve", std::make_unique<shapers::AsymmetricalTableShaper> (table) });
    return cases;
}

class ShapeFXTest : public MasterFxFixture
{
protected:
    ShapeFXTest() : shape (*add (new ShapeFX (&mc, "Shape"))) { mc.prepareToPlay (rate, block); }

    void set (int index, float value) { shape.setAttribute (index, value, juce::dontSendNotification); }

    ShapeFX& shape;
};

class PolyshapeFXTest : public ModulatorTest
{
protected:
    PolyshapeFXTest()
    {
        poly = new PolyshapeFX (&mc, "Polyshape", 4);
        EXPECT_TRUE (synth->getEffectChain().getHandler()->add (poly, nullptr));
    }

    // One 64-sample slice of a voice holding the value x on both channels.
    float renderVoice (int voiceIndex, float x)
    {
        juce::AudioSampleBuffer b (2, 64);
        juce::FloatVectorOperations::fill (b.getWritePointer (0), x, 64);
        juce::FloatVectorOperations::fill (b.getWritePointer (1), x, 64);
        audio.run ([&] {
            poly->startVoice (voiceIndex, NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 1));
            poly->renderVoice (voiceIndex, b, 0, 64);
        });
        return b.getSample (0, 63);
    }

    // Whether a display of the effect is told that many times while the message loop runs.
    bool displayIsTold (int times)
    {
        struct Display : public WaveformBroadcaster::Listener
        {
            void waveformChanged (WaveformBroadcaster&) override { ++told; }
            int told = 0;
        } display;

        poly->addWaveformListener (&display);
        const auto told = brindle::test::runMessageLoopUntil ([&] { return display.told >= times; });
        poly->removeWaveformListener (&display);
        return told;
    }

    PolyshapeFX* poly = nullptr;
};
} // namespace

TEST (Shapers, FunctionsFollowTheirFormulas)
{
    using namespace shapers;
    namespace f = ShapeFunctions;

    struct Case
    {
        std::unique_ptr<ShaperBase> shaper;
        float in, out;
    };

    Case cases[] = {
        { make<f::Linear>(), 0.7f, 0.7f },
        { make<f::Atan>(), 0.5f, std::atan (0.5f) },
        { make<f::Tanh>(), 0.5f, std::tanh (0.5f) },
        { make<f::Sin>(), 0.5f, std::sin (0.5f) },
        { make<f::Asinh>(), 0.5f, std::asinh (0.5f) },
        { make<f::Square>(), 2.0f, 1.0f },
        { make<f::Square>(), -2.0f, -1.0f },
        { make<f::Square>(), -0.5f, -0.25f },
        { make<f::SquareRoot>(), -0.25f, -0.5f },
        { make<f::SquareRoot>(), 0.0f, 0.0f },
        { make<f::Chebichev1>(), 1.0f, 4.0f / 64.0f - 0.75f },
        { make<f::Chebichev2>(), 1.0f, 1.0f },
        { make<f::Chebichev2>(), 0.5f, 16.0f / 32.0f - 20.0f / 8.0f + 2.5f },
        { make<f::Chebichev3>(), 1.0f, 1.0f },
        { make<f::TanCos>(), 0.0f, 0.0f },
        { make<f::TanCos>(), 0.5f, std::cos (0.25f) * std::atan (1.0f) },
    };

    for (auto& c : cases)
    {
        EXPECT_NEAR (c.shaper->getSingleValue (c.in), c.out, 1.0e-6f) << c.in;
        float l[5] = { c.in, c.in, c.in, c.in, c.in }, r[5] = { c.in, c.in, c.in, c.in, c.in };
        c.shaper->processBlock (l, r, 5);
        EXPECT_EQ (l[4], c.shaper->getSingleValue (c.in));
        EXPECT_EQ (r[4], l[4]);
    }

    InternalSaturator saturator;
    EXPECT_FLOAT_EQ (saturator.getSingleValue (0.3f), 0.3f);
    saturator.factor = 1.0f;
    EXPECT_FLOAT_EQ (saturator.getSingleValue (0.5f), 2.0f * 0.5f / 1.5f);

    SampleLookupTable table;
    fillStraightLine (table);
    TableShaper symmetric (table, 511.0f);
    AsymmetricalTableShaper asymmetric (table);

    for (auto x : { -1.0f, -0.3f, 0.0f, 0.6f, 1.0f })
    {
        EXPECT_NEAR (symmetric.getSingleValue (x), x, 1.0e-5f);
        EXPECT_NEAR (asymmetric.getSingleValue (x * 0.99f), x * 0.99f, 1.0e-2f);
    }

    EXPECT_FLOAT_EQ (symmetric.getSingleValue (3.0f), 1.0f);
    EXPECT_FLOAT_EQ (symmetric.getSingleValue (-3.0f), -1.0f);
    EXPECT_FLOAT_EQ (asymmetric.getSingleValue (-5.0f), -1.0f);
    EXPECT_FLOAT_EQ (asymmetric.getSingleValue (5.0f), 1.0f);
}

// A sample that is not a number is shaped as silence: a table is never read outside itself.
TEST (Shapers, TheTablesShapeANotANumberAsSilence)
{
    using namespace shapers;

    SampleLookupTable table;
    fillStraightLine (table);

    auto cases = tableShapersOf (table);

    const auto nan = std::numeric_limits<float>::quiet_NaN();

    for (auto& c : cases)
    {
        const auto silence = c.shaper->getSingleValue (0.0f);
        EXPECT_EQ (c.shaper->getSingleValue (nan), silence) << c.name;
        EXPECT_EQ (c.shaper->getSingleValue (-nan), silence) << c.name;

        float l[3] = { 0.5f, nan, 0.5f }, r[3] = { nan, 0.25f, nan };
        c.shaper->processBlock (l, r, 3);
        EXPECT_EQ (l[1], silence) << c.name;
        EXPECT_EQ (r[0], silence) << c.name;
        EXPECT_EQ (l[0], c.shaper->getSingleValue (0.5f)) << c.name;
    }
}

// A block that meets an edit of its table on another thread, half written and still open, is
// shaped by the whole curve from before, without a lock waited for or an allocation; a single value
// read then is from that curve too, and the next block after the edit takes the new curve.
TEST (Shapers, ABlockMeetingAnEditOnAnotherThreadIsShapedByTheWholeCurveFromBefore)
{
    using namespace shapers;

    SampleLookupTable table;
    fillStraightLine (table);

    auto cases = tableShapersOf (table);

    constexpr int n = 64;
    std::array<float, n> in {};

    for (int i = 0; i < n; ++i)
        in[(size_t) i] = -1.0f + 2.0f * (float) i / (float) (n - 1);

    for (auto& c : cases)
    {
        std::array<float, n> before {};

        for (int i = 0; i < n; ++i)
            before[(size_t) i] = c.shaper->getSingleValue (in[(size_t) i]);

        std::array<float, n> left = in, right = in;
        float during = 0.0f;
        int locks = 0, allocations = 0;

        {
            // The first half of the entries at 0.9, the edit kept open.
            brindle::test::HeldElsewhere edit ([&table] (const brindle::test::HeldElsewhere::Hold& hold) {
                const Table::ValueWriteScope scope (table);
                std::fill_n (table.getWritePointer(), table.getTableSize() / 2, 0.9f);
                hold();
            });

            locks = countLocks ([&] { allocations = countAllocations ([&] { c.shaper->processBlock (left.data(), right.data(), n); }); });
            during = c.shaper->getSingleValue (in[n / 4]);
            edit.release();
            fillStraightLine (table);
        }

        EXPECT_LE (locks, 0) << c.name;
        EXPECT_EQ (allocations, 0) << c.name;
        EXPECT_EQ (during, before[n / 4]) << c.name;

        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (left[(size_t) i], before[(size_t) i]) << c.name << " at " << in[(size_t) i];
            EXPECT_EQ (right[(size_t) i], before[(size_t) i]) << c.name << " at " << in[(size_t) i];
        }
    }

    // After an edit the next block reads the new curve.
    TableShaper shaper (table, 511.0f);
    float l = 0.25f, r = -0.25f;
    shaper.processBlock (&l, &r, 1);
    table.setGraphPoints ({ Table::GraphPoint { 0.0f, 0.5f, 0.5f }, Table::GraphPoint { 1.0f, 0.5f, 0.5f } }, -1, true);
    l = 0.25f;
    r = -0.25f;
    shaper.processBlock (&l, &r, 1);
    EXPECT_FLOAT_EQ (l, 0.5f);
    EXPECT_FLOAT_EQ (r, -0.5f);
}

TEST_F (ShapeFXTest, ADrivenSineComesOutThroughTheCurveOfItsMode)
{
    using namespace shapers;
    namespace f = ShapeFunctions;

    struct Case
    {
        int mode;
        std::unique_ptr<ShaperBase> curve;
    };

    Case cases[] = { { 2, make<f::Atan>() }, { 3, make<f::Tanh>() }, { 7, make<f::Square>() } };

    // Filters, limiter and autogain off: the shaper is all that stands between the gain and the output.
    set (ShapeFX::BypassFilters, 1.0f);
    set (ShapeFX::LimitInput, 0.0f);
    set (ShapeFX::Autogain, 0.0f);
    set (ShapeFX::Gain, 12.0f);
    const float g = juce::Decibels::decibelsToGain (12.0f);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        set (ShapeFX::Mode, (float) c.mode);
        mc.prepareToPlay (rate, block);

        // Past the 40 ms mix ramps every sample is the curve's value of the driven input.
        juce::AudioSampleBuffer b (2, block);

        for (int k = 0; k < 8; ++k)
        {
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) (k * block + i) / (float) rate));

            process (b);
        }

        float peak = 0.0f;

        for (int i = 0; i < block; ++i)
        {
            const float x = 0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) (7 * block + i) / (float) rate);
            ASSERT_NEAR (b.getSample (0, i), c.curve->getSingleValue (g * x), 1.0e-4f) << i;
            peak = juce::jmax (peak, std::abs (b.getSample (0, i)));
        }

        EXPECT_LT (peak, 0.5f * g * 0.9f) << "the driven peaks are bent down";
    }
}

TEST_F (ShapeFXTest, DriveAddsItsDecibelsToTheGainBeforeTheShaperAndAutogainFollows)
{
    struct Case
    {
        float gainDb, driveDb;
        bool autogain;
        float expected;
    };

    // A Linear curve shows the input gain; with autogain on the driven level is brought back.
    const Case cases[] = {
        { 0.0f, 0.0f, false, 0.01f },
        { 0.0f, 20.0f, false, 0.1f },
        { -20.0f, 40.0f, false, 0.1f },
        { 6.0f, 14.0f, false, 0.1f },
        { 0.0f, 20.0f, true, 0.01f },
    };

    set (ShapeFX::BypassFilters, 1.0f);
    set (ShapeFX::LimitInput, 0.0f);
    set (ShapeFX::Mode, 1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.gainDb) + " dB gain, " + juce::String (c.driveDb) + " dB drive");
        set (ShapeFX::Autogain, c.autogain ? 1.0f : 0.0f);
        set (ShapeFX::Gain, c.gainDb);
        set (ShapeFX::Drive, c.driveDb);
        EXPECT_EQ (shape.getAttribute (ShapeFX::Drive), c.driveDb);
        mc.prepareToPlay (rate, block);

        // Past the 40 ms smoothers.
        const auto out = processConstant (0.01f, 0.01f, 8);
        EXPECT_NEAR (out.getSample (0, 8 * block - 1), c.expected, c.expected * 1.0e-3f);
        EXPECT_NEAR (out.getSample (1, 8 * block - 1), c.expected, c.expected * 1.0e-3f);
    }
}

TEST_F (ShapeFXTest, ADriveOutsideItsRangeIsLimited)
{
    const std::pair<float, float> cases[] = { { -30.0f, 0.0f }, { 250.0f, 100.0f }, { 12.5f, 12.5f } };

    for (const auto& [value, expected] : cases)
    {
        set (ShapeFX::Drive, value);
        EXPECT_EQ (shape.getAttribute (ShapeFX::Drive), expected) << value;
    }
}

TEST_F (ShapeFXTest, MixZeroIsTheDrySignalDelayedByTheOversamplerLatency)
{
    set (ShapeFX::Mix, 0.0f);
    set (ShapeFX::Oversampling, 3.0f);
    EXPECT_EQ (shape.getAttribute (ShapeFX::Oversampling), 4.0f) << "the factor used is stored";
    const auto latency = shape.getLatencySamples();
    ASSERT_GT (latency, 0);

    // Past the 40 ms mix ramps and the latency crossfade the output is the input, latency samples late.
    const auto in = randomSignal (block * 8, 5);
    std::vector<float> out;

    for (int k = 0; k < 8; ++k)
    {
        juce::AudioSampleBuffer b (2, block);
        b.copyFrom (0, 0, in.data() + k * block, block);
        b.copyFrom (1, 0, in.data() + k * block, block);
        process (b);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }

    for (int i = 5 * block; i < 8 * block; ++i)
        ASSERT_NEAR (out[(size_t) i], in[(size_t) (i - latency)], 1.0e-6f) << i;

    set (ShapeFX::Oversampling, 1.0f);
    EXPECT_EQ (shape.getLatencySamples(), 0);
}

// Oversampling switched off and on again delays only the dry signal that came in since: the
// noise the latency delays held when it was switched off never comes back. The control switches
// it on the first time, after the same silence.
TEST_F (ShapeFXTest, OversamplingSwitchedOnAgainNeverPlaysTheDrySignalItHeldWhenSwitchedOff)
{
    set (ShapeFX::Mix, 0.0f);

    for (const bool oversampledBefore : { false, true })
    {
        SCOPED_TRACE (oversampledBefore ? "switched on again" : "control: switched on the first time");
        set (ShapeFX::Oversampling, oversampledBefore ? 4.0f : 1.0f);

        for (int k = 0; k < 10; ++k)
        {
            auto b = noiseBlock (k);
            process (b);
        }

        set (ShapeFX::Oversampling, 1.0f);
        processConstant (0.0f, 0.0f, 20);
        set (ShapeFX::Oversampling, 4.0f);
        const auto out = processConstant (0.0f, 0.0f, 4);

        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    }
}

TEST_F (ShapeFXTest, BadSettingsAreLimitedAndStayFinite)
{
    set (ShapeFX::Mode, 40.0f);
    EXPECT_EQ (shape.getAttribute (ShapeFX::Mode), 33.0f);
    set (ShapeFX::Mode, -3.0f);
    EXPECT_EQ (shape.getAttribute (ShapeFX::Mode), 0.0f);
    set (ShapeFX::Oversampling, 1000.0f);
    EXPECT_EQ (shape.getAttribute (ShapeFX::Oversampling), 16.0f);
    set (ShapeFX::Oversampling, 0.0f);
    EXPECT_EQ (shape.getAttribute (ShapeFX::Oversampling), 1.0f);
    set (ShapeFX::HighPass, 5.0f);
    EXPECT_EQ (shape.getAttribute (ShapeFX::HighPass), 20.0f);

    // Silence through the gain leaves autogain at 0; the bit reduction then has nothing to divide by.
    set (ShapeFX::Gain, -100.0f);
    set (ShapeFX::Reduce, 8.0f);
    set (ShapeFX::LowPass, 20000.0f);
    mc.prepareToPlay (32000.0, block);

    for (int k = 0; k < 4; ++k)
    {
        auto b = noiseBlock (k);
        process (b);

        for (int i = 0; i < block; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
    }

    auto b = noiseBlock (9);
    EXPECT_EQ (countAllocations ([&] { process (b); }), 0);

    // Prepared for shorter blocks, a longer one is shaped in pieces the oversampler holds.
    set (ShapeFX::Gain, 0.0f);
    set (ShapeFX::Oversampling, 4.0f);
    mc.prepareToPlay (rate, 128);
    b = noiseBlock (10);
    process (b);
    EXPECT_TRUE (std::isfinite (b.getMagnitude (0, 0, block)));
    EXPECT_GT (b.getMagnitude (0, 0, block), 0.0f);
}

// A NaN in the input (from a module before it, say) comes out where it went in, or as silence,
// and is gone once it has passed: no filter, limiter or oversampler keeps it.
TEST_F (ShapeFXTest, ANotANumberInTheInputIsGoneOnceItHasPassed)
{
    struct Case
    {
        float mode, oversampling;
    };

    const Case cases[] = { { 1.0f, 1.0f }, { 1.0f, 4.0f }, { 6.0f, 1.0f }, { 32.0f, 1.0f }, { 32.0f, 4.0f } };

    for (const auto& c : cases)
    {
        set (ShapeFX::Mode, c.mode);
        set (ShapeFX::Oversampling, c.oversampling);
        mc.prepareToPlay (rate, block);

        auto b = noiseBlock (1);
        b.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        b.setSample (1, 200, std::numeric_limits<float>::infinity());
        process (b);

        // The dry copy waits in the latency delay for a block or two.
        for (int k = 0; k < 3; ++k)
        {
            b = noiseBlock (2 + k);
            process (b);
        }

        int numNotFinite = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                numNotFinite += std::isfinite (b.getSample (ch, i)) ? 0 : 1;

        EXPECT_EQ (numNotFinite, 0) << "mode " << c.mode << " x" << c.oversampling;
        EXPECT_GT (b.getMagnitude (0, block), 0.0f);
    }
}

TEST_F (ShapeFXTest, StateRoundTripsWithTheCurveAndMissingKeysTakeDefaults)
{
    set (ShapeFX::BiasLeft, 0.25f);
    set (ShapeFX::Mode, 6.0f);
    set (ShapeFX::Gain, 12.0f);
    set (ShapeFX::Mix, 0.5f);
    setTablePoints (*shape.getLookupTable (0), { { 0.0f, 0.0f, 0.5f }, { 0.5f, 0.8f, 0.5f }, { 1.0f, 1.0f, 0.5f } });

    auto tree = shape.exportAsValueTree();
    ShapeFX copy (&mc, "Copy");
    copy.restoreFromValueTree (tree);

    for (int i = 0; i < ShapeFX::numParameters; ++i)
        EXPECT_FLOAT_EQ (copy.getAttribute (i), shape.getAttribute (i)) << i;

    EXPECT_EQ (copy.getLookupTable (0)->exportAsBase64(), shape.getLookupTable (0)->exportAsBase64());

    tree.removeProperty (FxKeys::Mix, nullptr);
    copy.restoreFromValueTree (tree);
    EXPECT_EQ (copy.getAttribute (ShapeFX::Mix), 1.0f);
    EXPECT_EQ (copy.getModeNames()[6], "Saturate");
}

// The modulated drive moves the curve without an edit, so the module marks its waveform at the
// engine updater's ticks and a display is told again and again.
TEST_F (PolyshapeFXTest, ItsDisplayIsToldAtTheEngineTicksWithoutAnEdit)
{
    EXPECT_TRUE (displayIsTold (3));
}

// A builder deletes shapers on its thread while the message thread ticks the engine updater, whose
// ticks run each shaper's display refresh: a tick meets a shaper whole or not at all, and the
// shaper that stays is still told at the ticks after the others went.
TEST_F (PolyshapeFXTest, ShapersDeletedOnABuildersThreadWhileTheEngineTicksMeetNoTickInside)
{
    auto* updater = mc.getEngineUpdater();
    std::vector<std::unique_ptr<PolyshapeFX>> shapers;

    for (int i = 0; i < 64; ++i)
        shapers.push_back (std::make_unique<PolyshapeFX> (&mc, "Shaper" + juce::String (i), 1));

    std::atomic<bool> done { false };
    std::thread builder ([&] {
        for (auto& s : shapers)
            s = nullptr;

        done = true;
    });

    while (! done.load())
        updater->timerCallback();

    builder.join();
    EXPECT_TRUE (displayIsTold (1));
}

TEST_F (PolyshapeFXTest, LinearModeAtZeroDecibelsKeepsItsExtraPreGain)
{
    poly->setAttribute (PolyshapeFX::Mode, 1.0f, juce::dontSendNotification);
    EXPECT_NEAR (renderVoice (0, 0.1f), 0.1f * 2.0f / 1.03162f, 1.0e-6f);

    poly->setAttribute (PolyshapeFX::Mode, 4.0f, juce::dontSendNotification);
    EXPECT_NEAR (renderVoice (1, 0.5f), std::sin (0.5f) / 1.03162f, 1.0e-6f);

    EXPECT_EQ (renderVoice (300, 0.5f), 0.5f) << "beyond the voices nothing is touched";

    // A voice past the construction count still has an oversampler.
    poly->setAttribute (PolyshapeFX::Oversampling, 1.0f, juce::dontSendNotification);
    poly->setAttribute (PolyshapeFX::Mode, 99.0f, juce::dontSendNotification);
    EXPECT_EQ (poly->getAttribute (PolyshapeFX::Mode), 33.0f);
    EXPECT_TRUE (std::isfinite (renderVoice (20, 0.5f)));
}

// A voice that once put out NaN plays its next slices as before: the voice's oversampler and DC
// filter keep nothing of it.
TEST_F (PolyshapeFXTest, ANotANumberFromAVoiceIsGoneOnceItHasPassed)
{
    struct Case
    {
        float mode, oversampling;
    };

    const Case cases[] = { { 1.0f, 1.0f }, { 32.0f, 0.0f }, { 32.0f, 1.0f }, { 33.0f, 0.0f } };

    for (const auto& c : cases)
    {
        poly->setAttribute (PolyshapeFX::Mode, c.mode, juce::dontSendNotification);
        poly->setAttribute (PolyshapeFX::Oversampling, c.oversampling, juce::dontSendNotification);
        renderVoice (2, std::numeric_limits<float>::quiet_NaN());

        for (int k = 0; k < 2; ++k)
            renderVoice (2, 0.25f);

        EXPECT_TRUE (std::isfinite (renderVoice (2, 0.25f))) << "mode " << c.mode << " oversampling " << c.oversampling;
    }
}

TEST_F (PolyshapeFXTest, BiasIsStoredAndTheDisplayFollowsTheMode)
{
    poly->setAttribute (PolyshapeFX::Bias, 0.5f, juce::dontSendNotification);
    poly->setAttribute (PolyshapeFX::Drive, 6.0f, juce::dontSendNotification);

    PolyshapeFX copy (&mc, "Copy", 4);
    copy.restoreFromValueTree (poly->exportAsValueTree());
    EXPECT_EQ (copy.getAttribute (PolyshapeFX::Bias), 0.5f);
    EXPECT_NEAR (copy.getAttribute (PolyshapeFX::Drive), 6.0f, 1.0e-4f);

    auto tree = poly->exportAsValueTree();
    tree.removeProperty (FxKeys::Drive, nullptr);
    copy.restoreFromValueTree (tree);
    EXPECT_EQ (copy.getAttribute (PolyshapeFX::Drive), 0.0f);

    copy.setAttribute (PolyshapeFX::Mode, 2.0f, juce::dontSendNotification);
    const float* values = nullptr;
    int n = 0;
    float normalise = 0.0f;
    copy.getWaveformTableValues (0, &values, n, normalise);
    EXPECT_EQ (n, 512);
    EXPECT_FLOAT_EQ (normalise, 1.0f / std::atan (1.0f));
    EXPECT_FLOAT_EQ (values[0], std::atan (-1.0f));
}

// Each shape effect reads its curve off the audio thread (the shape effect's autogain as its gain
// is set, the polyphonic one's display) while a script's thread links its table to other modules'
// in turn, each of which lets its own go, so that the link lets the table before go last. Then the
// effect shows the curve linked last, and an edit of it.
TEST_F (PolyshapeFXTest, ACurveReadElsewhereWhileAScriptLinksTheTableIsReadWhole)
{
    auto* shape = new ShapeFX (&mc, "Shape");
    ASSERT_TRUE (synth->getEffectChain().getHandler()->add (shape, nullptr));
    shape->setAttribute (ShapeFX::Mode, 32.0f, juce::dontSendNotification);
    poly->setAttribute (PolyshapeFX::Mode, 32.0f, juce::dontSendNotification);

    struct Case
    {
        const char* name;
        ProcessorWithExternalData* module;
        WaveformBroadcaster* display;
        std::function<void (int)> read;
    };

    const Case cases[] = {
        { "the shape effect's autogain", shape, shape,
          [shape] (int i) { shape->setAttribute (ShapeFX::Gain, (float) (i % 2), juce::dontSendNotification); } },
        { "the polyphonic shape effect's display", poly, poly,
          [this] (int) {
              float normalise = 0.0f;
              poly->copyWaveformTable (0, normalise);
          } },
    };

    const auto levelShown = [] (WaveformBroadcaster& display) {
        float normalise = 0.0f, peak = 0.0f;

        for (const auto v : display.copyWaveformTable (0, normalise))
            peak = juce::jmax (peak, std::abs (v));

        return peak;
    };

    constexpr int numLenders = 32;
    auto* spare = addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO, "Spare");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<LfoModulator*> lenders;

        for (int i = 0; i < numLenders; ++i)
        {
            lenders.push_back (addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO,
                                                           juce::String (c.name) + juce::String (i)));
            setTablePoints (*lenders.back()->getCustomTable(), { { 0.0f, 0.5f, 0.5f }, { 1.0f, 0.5f, 0.5f } });
        }

        std::atomic<bool> linked { false };
        std::thread scriptThread ([&] {
            for (auto* lender : lenders)
            {
                c.module->linkTo (ComplexDataType::Table, *lender, 0, 0);
                lender->linkTo (ComplexDataType::Table, *spare, 0, 0);
            }

            linked = true;
        });

        for (int i = 0; ! linked.load(); ++i)
            c.read (i);

        scriptThread.join();
        auto* last = c.module->getTable (0);
        setTablePoints (*last, { { 0.0f, 0.75f, 0.5f }, { 1.0f, 0.75f, 0.5f } });
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::abs (levelShown (*c.display) - 0.75f) < 1e-4f; }, 20000))
            << levelShown (*c.display);
    }
}

// Each shape effect's curve is stored and restored on one thread while a script's thread links
// the table to other modules' in turn, each of which lets its own go, so that the link lets the
// table before go last. What is stored is a lent curve whole, and a new effect restored from the
// last store shows the curve the effect ends on.
TEST_F (PolyshapeFXTest, ACurveStoredAndRestoredWhileAScriptLinksTheTableIsALentCurveWhole)
{
    auto* shape = new ShapeFX (&mc, "Shape");
    ASSERT_TRUE (synth->getEffectChain().getHandler()->add (shape, nullptr));

    struct Case
    {
        const char* name;
        Processor* module;
        ProcessorWithExternalData* data;
        int tableIndex;
        const juce::Identifier& key;
        std::function<std::unique_ptr<Processor>()> makeFresh;
    };

    const Case cases[] = {
        { "the shape effect's curve", shape, shape, 0, FxKeys::Curve,
          [this] { return std::make_unique<ShapeFX> (&mc, "Fresh"); } },
        { "the polyphonic shape effect's curve", poly, poly, 0, FxKeys::Curve,
          [this] { return std::make_unique<PolyshapeFX> (&mc, "Fresh", 4); } },
        { "the polyphonic shape effect's asymmetrical curve", poly, poly, 1, FxKeys::AsymetricalCurve,
          [this] { return std::make_unique<PolyshapeFX> (&mc, "Fresh", 4); } },
    };

    constexpr int numLenders = 32;
    auto* spare = addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO, "Spare");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<LfoModulator*> lenders;
        juce::StringArray lentCurves;

        for (int i = 0; i < numLenders; ++i)
        {
            lenders.push_back (addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO,
                                                           juce::String (c.name) + juce::String (i)));
            const auto level = 0.1f + 0.02f * (float) i;
            setTablePoints (*lenders.back()->getCustomTable(), { { 0.0f, level, 0.5f }, { 1.0f, level, 0.5f } });
            lentCurves.add (lenders.back()->getCustomTable()->exportAsBase64());
        }

        // The effect's own curve before the first link.
        lentCurves.add (c.data->getTable (c.tableIndex)->exportAsBase64());

        const std::vector<ProcessorWithExternalData*> lending (lenders.begin(), lenders.end());
        const auto notLent = storeWhileLinked ({ *c.module, *c.data, ComplexDataType::Table, c.tableIndex, c.key }, lending,
                                               *spare, lentCurves);
        EXPECT_TRUE (notLent.isEmpty()) << notLent.joinIntoString (" | ");

        const auto endsOn = c.data->getTable (c.tableIndex)->exportAsBase64();
        EXPECT_TRUE (lentCurves.contains (endsOn)) << endsOn;

        auto fresh = c.makeFresh();
        fresh->restoreFromValueTree (c.module->exportAsValueTree());
        EXPECT_EQ (dynamic_cast<ProcessorWithExternalData&> (*fresh).getTable (c.tableIndex)->exportAsBase64(), endsOn);
    }
}
