/*
 * Checks the peak meter panel against the channel matrix of a gain effect: smoothing, choice of
 * channels, limits on options, drawing, saving and behaviour beside other threads. The usual path
 * is to store peaks in the matrix, call the timer callback by hand, which reads, skews and holds
 * them, and compare the values. Calling it by hand makes the ticks countable. The matrix belongs
 * to the effect and not to the meter, so smoothed peaks and metering requests are state that one
 * meter can leave to the next within a test.
 */
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/EffectTestSupport.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/frontend/MatrixPeakMeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace norvo::test
{
namespace
{
struct MatrixPeakMeterTest : public EffectChainFixture
{
    MatrixPeakMeterTest()
    {
        registerPanelTypes();
        gain = add (new norvo::GainEffect (&mc, "Gain"));
    }

    // A meter on the gain effect made from its layout entry, in a window so it ticks.
    std::unique_ptr<FloatingTile> makeTile (const juce::String& options, int width = 40, int height = 100)
    {
        // The options are pasted behind the last fixed key, so they must be empty or begin with a
        // comma.
        auto json = "{\"Type\": \"MatrixPeakMeter\", \"ProcessorId\": \"Gain\"" + options + "}";
        auto t = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        t->setSize (width, height);
        t->setVisible (true);
        t->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        return t;
    }

    static MatrixPeakMeter& panelOf (FloatingTile& t)
    {
        auto* p = dynamic_cast<MatrixPeakMeter*> (t.getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    // Null when the panel has no content, as after a disconnect or with a module it cannot meter,
    // so the tests check the result before they use it.
    static MatrixPeakMeter::InternalComp* meterOf (FloatingTile& t)
    {
        return dynamic_cast<MatrixPeakMeter::InternalComp*> (panelOf (t).getContentComponent());
    }

    RoutableProcessor::MatrixData& matrix() { return gain->getMatrix(); }

    // Stores these peaks as the audio thread would, unsmoothed.
    void storePeaks (std::initializer_list<float> peaks)
    {
        // The array covers every channel and starts at zero, so channels not named in the list get
        // silence. Both values of the flag are stored, giving a meter the same peaks whichever it
        // reads. A smoothing set on the matrix applies to these stores as well.
        float values[RoutableProcessor::maxChannels] = {};
        std::copy (peaks.begin(), peaks.end(), values);
        matrix().setGainValues (values, false);
        matrix().setGainValues (values, true);
    }

    norvo::GainEffect* gain = nullptr;
};
} // namespace

TEST_F (MatrixPeakMeterTest, CoefficientsFollowTheBlockRate)
{
    // About 86.13 blocks per second, so 300 ms last about 25.84 blocks. The expected numbers fit
    // down = exp (-2 pi / blocks) and up = 1 - down: exp (-0.2432) is 0.7842, which leaves 0.2158.
    const double rate = 44100.0 / 512.0;

    struct Case
    {
        float ms;
        double blocksPerSecond;
        float down, up;
    };

    // A time or a block rate of zero, or a negative time, means no smoothing, and then both
    // factors are 1 instead of adding up to 1.
    const Case cases[] = {
        { 0.0f, rate, 1.0f, 1.0f },
        { 300.0f, rate, 0.7842f, 0.2158f },
        { 300.0f, 0.0f, 1.0f, 1.0f },
        { 3000.0f, rate, 0.9760f, 0.0240f },
        // Too short to hold anything: the exponential underflows.
        { 0.001f, rate, 0.0f, 1.0f },
        { -5.0f, rate, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ms);
        EXPECT_NEAR (MatrixPeakMeter::getDownCoefficient (c.ms, c.blocksPerSecond), c.down, 1.0e-4f);
        EXPECT_NEAR (MatrixPeakMeter::getUpCoefficient (c.ms, c.blocksPerSecond), c.up, 1.0e-4f);
    }

    // A longer rise time rises more slowly.
    float previous = 1.0f;

    for (float ms : { 10.0f, 100.0f, 1000.0f, 10000.0f })
    {
        const float up = MatrixPeakMeter::getUpCoefficient (ms, rate);
        EXPECT_LT (up, previous) << ms;
        EXPECT_GT (up, 0.0f) << ms;
        previous = up;
    }
}

TEST_F (MatrixPeakMeterTest, TheMeterSetsTheMatrixSmoothing)
{
    auto t = makeTile (", \"UpDecayTime\": 300, \"DownDecayTime\": 300");
    ASSERT_NE (meterOf (*t), nullptr);
    EXPECT_NEAR (matrix().getUpCoefficient(), 0.2158f, 1.0e-4f);
    EXPECT_NEAR (matrix().getDownCoefficient(), 0.7842f, 1.0e-4f);

    // The silent block first puts the smoothed value at 0, so the next one rises from there to 1 *
    // 0.2158, and the silent one after it leaves 0.2158 * 0.7842, about 0.169.
    storePeaks ({ 0.0f });
    storePeaks ({ 1.0f });
    EXPECT_NEAR (matrix().getGainValue (0, false), 0.2158f, 1.0e-4f);
    storePeaks ({ 0.0f });
    EXPECT_NEAR (matrix().getGainValue (0, false), 0.2158f * 0.7842f, 1.0e-4f);

    // Below -90 dB a peak is silence.
    for (int i = 0; i < 60; ++i)
        storePeaks ({ 0.0f });

    // Multiplying alone would bring the value to roughly 8e-8 in 60 blocks but not to 0. -90 dB is
    // about 3.2e-5, passed after some 36 blocks, and from there an exact 0 is expected.
    EXPECT_EQ (matrix().getGainValue (0, false), 0.0f);
}

TEST_F (MatrixPeakMeterTest, AnEmptyChannelListMetersEveryChannelOfARealRender)
{
    auto t = makeTile ("");
    auto* meter = meterOf (*t);
    ASSERT_NE (meter, nullptr);

    for (int c = 0; c < RoutableProcessor::maxChannels; ++c)
        EXPECT_EQ (matrix().getMeterCount (c), 1) << c;

    // Its strips show before the first tick.
    EXPECT_EQ (meter->getNumChannels(), 2);

    renderOnes();
    meter->timerCallback();
    ASSERT_EQ (meter->getNumChannels(), 2);
    EXPECT_FLOAT_EQ (meter->getValue (0), 1.0f);
    EXPECT_FLOAT_EQ (meter->getValue (1), 1.0f);

    // Disconnecting hands every request back and stops the metering.
    panelOf (*t).setContentWithUndo (nullptr, -1);

    // Requests are counted per channel, so each one taken has to be given back; a count left above
    // 0 would show here as metering nobody uses.
    for (int c = 0; c < RoutableProcessor::maxChannels; ++c)
        EXPECT_EQ (matrix().getMeterCount (c), 0) << c;

    EXPECT_FALSE (matrix().isMetering());
}

TEST_F (MatrixPeakMeterTest, ChannelListsPickClampAndRequestTheirChannels)
{
    struct Case
    {
        const char* list;
        std::vector<float> shown;
        std::vector<int> requested;
    };

    // Channel 0 peaks at 0.25, channel 1 at 0.5; the matrix has two destination channels.
    const Case cases[] = {
        { "[3, 1]", { 0.5f, 0.5f }, { 1, 3 } },
        { "[1, 0, 1]", { 0.5f, 0.25f }, { 0, 1, 1 } },
        { "[1]", { 0.5f }, { 1 } },
        { "[-2, 20]", { 0.25f, 0.5f }, {} },
        // past the int range: the nearest end, never its low 32 bits
        { "[4294967297]", { 0.5f }, {} },
        { "[2147483648.0, -2147483649.0]", { 0.5f, 0.25f }, {} },
        { "[\"1e39\"]", { 0.5f }, {} },
    };

    // Row [3, 1] shows channel 3 as channel 1, the last one there is, yet requests 3 itself. In
    // 4294967297 the low 32 bits are 1, and channel 1 would show the same 0.5; only the empty list
    // of requests tells limiting from wrapping.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.list);
        {
            auto t = makeTile (juce::String (", \"ChannelIndexes\": ") + c.list);
            auto* meter = meterOf (*t);
            ASSERT_NE (meter, nullptr);

            // Duplicates count: [1, 0, 1] requests channel 1 twice and channel 0 once.
            std::array<int, RoutableProcessor::maxChannels> expected {};

            for (auto r : c.requested)
                ++expected[(size_t) r];

            for (int ch = 0; ch < RoutableProcessor::maxChannels; ++ch)
                EXPECT_EQ (matrix().getMeterCount (ch), expected[(size_t) ch]) << ch;

            storePeaks ({ 0.25f, 0.5f });
            meter->timerCallback();
            ASSERT_EQ (meter->getNumChannels(), (int) c.shown.size());

            for (int i = 0; i < meter->getNumChannels(); ++i)
                EXPECT_FLOAT_EQ (meter->getValue (i), c.shown[(size_t) i]) << i;
        }

        // The tile went at the end of the inner scope, and its destruction has to hand back what
        // it requested.
        for (int ch = 0; ch < RoutableProcessor::maxChannels; ++ch)
            EXPECT_EQ (matrix().getMeterCount (ch), 0) << ch;
    }
}

TEST_F (MatrixPeakMeterTest, SkewShapesAndTheMaximumHoldsFortyTicks)
{
    auto t = makeTile (", \"SkewFactor\": 0.5");
    auto* meter = meterOf (*t);
    ASSERT_NE (meter, nullptr);

    storePeaks ({ 0.5f, 0.5f });
    meter->timerCallback();
    EXPECT_NEAR (meter->getValue (0), 0.7071f, 1.0e-4f);
    EXPECT_NEAR (meter->getMaxPeak (0), 0.7071f, 1.0e-4f);

    storePeaks ({ 0.0f, 0.0f });

    // The loop makes one tick fewer than holdTicks, and the maximum has to stand at each of them.
    // The tick after the loop completes the hold and drops the maximum to the present value, 0.
    for (int tick = 1; tick < MatrixPeakMeter::InternalComp::holdTicks; ++tick)
    {
        meter->timerCallback();
        ASSERT_GT (meter->getMaxPeak (0), 0.7f) << tick;
    }

    meter->timerCallback();
    EXPECT_EQ (meter->getMaxPeak (0), 0.0f);
    EXPECT_EQ (meter->getValue (0), 0.0f);
}

// A skew of zero turns silence into a full meter and one below zero into infinity; a padding below
// zero has no size. Both are limited, and written back as limited; a number that is none is the default.
TEST_F (MatrixPeakMeterTest, SkewAndPaddingOutsideTheirRangesAreLimitedAndKeptSo)
{
    struct Case
    {
        const char *skew, *padding;
        float keptSkew, keptPadding;
    };

    // Skew is kept between 0.01 and 10 and padding at 0 or above. 1e30 is a finite number and so
    // is limited to 10, while 1e400 overflows a double to infinity and falls back to the default
    // of 1.
    const Case cases[] = { { "-1", "-5", 0.01f, 0.0f },
                           { "0", "-1e30", 0.01f, 0.0f },
                           { "1e30", "1e400", 10.0f, 1.0f },
                           { "1e400", "2", 1.0f, 2.0f },
                           { "-1e400", "-1e400", 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.skew) + ", " + c.padding);
        auto t = makeTile (", \"SkewFactor\": " + juce::String (c.skew) + ", \"PaddingSize\": " + c.padding);
        auto* meter = meterOf (*t);
        ASSERT_NE (meter, nullptr);

        storePeaks ({ 0.0f, 0.0f });
        meter->timerCallback();
        EXPECT_EQ (meter->getValue (0), 0.0f);
        EXPECT_EQ (meter->getMaxPeak (0), 0.0f);

        storePeaks ({ 0.5f, 2.0f });
        meter->timerCallback();
        EXPECT_TRUE (std::isfinite (meter->getValue (0)));
        EXPECT_TRUE (std::isfinite (meter->getValue (1)));

        const auto written = panelOf (*t).toDynamicObject();
        EXPECT_EQ ((float) written["SkewFactor"], c.keptSkew);
        EXPECT_EQ ((float) written["PaddingSize"], c.keptPadding);
    }
}

TEST_F (MatrixPeakMeterTest, NumbersThatAreNoNumberReadAsTheirDefaultsAndWriteBackAsNumbers)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const char* keys[] = { "SegmentLedSize", "UpDecayTime", "DownDecayTime", "SkewFactor", "PaddingSize", "ShowMaxPeak" };

    for (const auto* key : keys)
    {
        SCOPED_TRACE (key);
        auto t = makeTile ("");
        auto& panel = panelOf (*t);
        const auto defaults = panel.toDynamicObject();

        // Asked for a second time instead of copied, because a copied var would share its object
        // and setting the key would change the defaults too. JSON text has no NaN, so it is set on
        // the object.
        auto stored = panel.toDynamicObject();
        stored.getDynamicObject()->setProperty (key, nan);
        panel.fromDynamicObject (stored);

        // A NaN written back would be null, read again as 0: the layout would not survive a save.
        const auto written = panel.toDynamicObject()[key];
        EXPECT_TRUE (written.isDouble() || written.isInt() || written.isBool()) << written.toString();
        EXPECT_EQ ((double) written, (double) defaults[key]);
    }
}

// A block whose samples are no number or infinite (a filter that blew up) measures as
// silence: the meter reads no NaN, and a smoothed peak recovers with the next sound blocks
// instead of staying NaN or infinite for ever.
TEST_F (MatrixPeakMeterTest, APeakThatIsNoNumberReadsAsSilenceAndTheNextBlocksShowAgain)
{
    struct Case
    {
        const char* what;
        float peak;
    };

    const Case cases[] = { { "no number", std::numeric_limits<float>::quiet_NaN() },
                           { "infinite", std::numeric_limits<float>::infinity() } };

    for (const auto& c : cases)
    {
        // Without times the matrix does not smooth; with them it carries the value over, here also
        // from the round before, which left about 0.5 in channel 0. So the smoothed check asks for
        // a fall below 0.5, not for silence.
        for (const auto* options : { "", ", \"UpDecayTime\": 50, \"DownDecayTime\": 500" })
        {
            auto t = makeTile (options);
            auto* meter = meterOf (*t);
            ASSERT_NE (meter, nullptr);

            // Unsmoothed it reads as silence at once; smoothed, what an earlier run left falls.
            storePeaks ({ c.peak, 0.5f });
            meter->timerCallback();
            const auto v = meter->getValue (0);
            EXPECT_TRUE (options[0] == 0 ? v == 0.0f : std::isfinite (v) && v < 0.5f) << c.what << options << ": " << v;
            EXPECT_TRUE (std::isfinite (meter->getMaxPeak (0))) << c.what << options;
            EXPECT_FLOAT_EQ (meter->getValue (1), 0.5f) << c.what << options;

            for (int block = 0; block < 200; ++block)
                storePeaks ({ 0.5f, 0.5f });

            meter->timerCallback();
            EXPECT_NEAR (meter->getValue (0), 0.5f, 0.01f) << c.what << options << ": the peak after the bad block";
            EXPECT_NEAR (meter->getMaxPeak (0), 0.5f, 0.01f) << c.what << options;
        }
    }
}

TEST_F (MatrixPeakMeterTest, ATickAllocatesNothingAndABusyMatrixReadsAsZero)
{
    auto t = makeTile ("");
    auto* meter = meterOf (*t);
    ASSERT_NE (meter, nullptr);
    // The window's repaint request is the platform's; the reading, skewing and holding are
    // counted on a tick whose values stay within the repaint threshold.
    storePeaks ({ 0.8f, 0.4f });
    meter->timerCallback();
    // A change of 0.0005 is enough to see that the tick read a new value and small enough to ask
    // for no repaint.
    storePeaks ({ 0.7995f, 0.4f });
    EXPECT_EQ (countAllocations ([&] { meter->timerCallback(); }), 0);
    EXPECT_FLOAT_EQ (meter->getValue (0), 0.7995f);
    storePeaks ({ 0.8f, 0.4f });

    // holding tells the test that the lock is taken, release tells the writer to give it up.
    // Without the first wait the tick could run before the lock was held.
    std::atomic<bool> holding { false }, release { false };
    std::thread writer ([&] {
        SpinReadWriteLock::WriteScope sl (matrix().getLock());
        holding = true;

        while (! release)
            std::this_thread::yield();
    });

    while (! holding)
        std::this_thread::yield();

    // The tick must not wait for the lock: release is set by this same thread after it, so a
    // waiting read would hang the test. It shows 0 meanwhile, and the stored peak once the lock is
    // free.
    meter->timerCallback();
    EXPECT_EQ (meter->getValue (0), 0.0f);
    release = true;
    writer.join();

    meter->timerCallback();
    EXPECT_FLOAT_EQ (meter->getValue (0), 0.8f);
}

// A script's builder deletes the metered module on its own thread while the meter ticks on the
// message thread: each tick reads the matrix whole or not at all, and once the module went the
// meter shows no strips.
TEST_F (MatrixPeakMeterTest, AMeterTickingWhileABuilderDeletesItsModuleElsewhereEndsShowingNoStrips)
{
    auto t = makeTile ("");
    // Turns null by itself if the meter is deleted along with its module, so the ticks below never
    // reach a dead component.
    const juce::Component::SafePointer<MatrixPeakMeter::InternalComp> meter (meterOf (*t));
    ASSERT_NE (meter, nullptr);
    storePeaks ({ 0.8f, 0.4f });
    meter->timerCallback();
    ASSERT_EQ (meter->getNumChannels(), 2);

    std::atomic<bool> removed { false };
    std::thread builder ([&] {
        fx().getHandler()->remove (gain, true);
        removed = true;
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        if (meter != nullptr)
            meter->timerCallback();

        return removed.load();
    },
                                                     60000));
    builder.join();
    // The effect is gone, so the pointer would dangle; matrix() and storePeaks() cannot be used
    // after this.
    gain = nullptr;

    if (meter != nullptr)
    {
        meter->timerCallback();
        EXPECT_EQ (meter->getNumChannels(), 0) << "the meter still shows the strips of a module that went";
    }
}

TEST_F (MatrixPeakMeterTest, DrawsThePanelColoursAndOffersOnlyRoutableModules)
{
    // Ten pixels without padding give two bars of five, so x = 2 and x = 7 are their middles. The
    // maximum is off to keep its mark out of the pixels read.
    auto t = makeTile (", \"PaddingSize\": 0, \"ShowMaxPeak\": false", 10, 100);
    auto* meter = meterOf (*t);
    ASSERT_NE (meter, nullptr);
    EXPECT_TRUE (meter->isOpaque());

    storePeaks ({ 0.5f, 0.5f });
    meter->timerCallback();
    auto image = meter->createComponentSnapshot (meter->getLocalBounds(), false, 1.0f);

    // Two vertical bars, half lit from the bottom.
    EXPECT_EQ (image.getPixelAt (2, 90).getARGB(), 0xff555555u);
    EXPECT_EQ (image.getPixelAt (2, 10).getARGB(), 0xff222222u);
    EXPECT_EQ (image.getPixelAt (7, 90).getARGB(), 0xff555555u);

    auto& panel = panelOf (*t);
    const auto ids = panel.fillModuleList();
    EXPECT_TRUE (ids.contains ("Gain"));
    EXPECT_TRUE (ids.contains (chain().getId()));

    auto* modulators = chain().getChildProcessor (0);
    ASSERT_NE (modulators, nullptr);
    EXPECT_FALSE (ids.contains (modulators->getId()));
    // Connecting a module that the list leaves out must end with no content in the panel.
    panel.setContentWithUndo (modulators, -1);
    EXPECT_EQ (panel.getContentComponent(), nullptr);
}

TEST_F (MatrixPeakMeterTest, AFreshPanelRestoresTheOptionsAndTheConnection)
{
    const auto options = ", \"SegmentLedSize\": 3, \"UpDecayTime\": 10, \"DownDecayTime\": 500, \"UseSourceChannels\": true, "
                         "\"SkewFactor\": 0.5, \"PaddingSize\": 2, \"ShowMaxPeak\": false, \"ChannelIndexes\": [1, 0]";
    // The first tile is a temporary and goes at the end of this statement, giving back its
    // requests. The counts of 1 checked at the end therefore come from the restored panel alone.
    auto saved = panelOf (*makeTile (options)).toDynamicObject();
    const auto json = juce::JSON::toString (saved, true);

    auto restored = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
    auto& panel = panelOf (*restored);
    EXPECT_EQ (panel.getConnectedProcessorId(), "Gain");
    EXPECT_EQ (juce::JSON::toString (panel.toDynamicObject(), true), json);

    const auto again = panel.toDynamicObject();

    for (auto key : { "SegmentLedSize", "UpDecayTime", "DownDecayTime", "SkewFactor", "PaddingSize" })
        EXPECT_EQ ((float) again[key], (float) saved[key]) << key;

    EXPECT_TRUE ((bool) again["UseSourceChannels"]);
    EXPECT_EQ ((float) again["ShowMaxPeak"], 0.0f);
    ASSERT_TRUE (again["ChannelIndexes"].isArray());
    EXPECT_EQ (again["ChannelIndexes"].size(), 2);
    EXPECT_EQ ((int) again["ChannelIndexes"][0], 1);
    EXPECT_EQ (matrix().getMeterCount (0), 1);
    EXPECT_EQ (matrix().getMeterCount (1), 1);
}
} // namespace norvo::test
