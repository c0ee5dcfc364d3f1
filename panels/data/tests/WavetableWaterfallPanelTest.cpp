/*
 * Checks how the wavetable waterfall panel lists a synth's sounds, picks and places its outlines,
 * stores its displacement and copes with banks swapped from another thread. The fixture puts a
 * synth with two banks into a controller's chain; a test connects the panel to one bank by index
 * and reads the waterfall it gets back. A connect fills the outlines at once, while a bank or
 * table position changed later is read after a timerCallback(), which the tests call by hand so
 * that no result hangs on a running timer.
 */
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "panels/FloatingTile.h"
#include "panels/data/WavetableWaterfallPanel.h"
#include "ui/toolkit/panels/WaterfallComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace norvo::test
{
namespace
{
constexpr int tableLength = 64;

// Table t is a sine of amplitude t + 1, so every table has a peak.
WavetableSound::Ptr makeBank (int numTables, int rootNote = 60, float reversed = 0.0f, int numChannels = 1)
{
    // Tables lie end to end in one buffer, so sample i of table t is at t * tableLength + i:
    // sample 10 of table 3 is at 3 * 64 + 10 = 202. All channels get the same data.
    juce::AudioSampleBuffer data (numChannels, numTables * tableLength);

    for (int c = 0; c < numChannels; ++c)
        for (int t = 0; t < numTables; ++t)
            for (int i = 0; i < tableLength; ++i)
                data.setSample (c, t * tableLength + i, (float) (t + 1) * std::sin (juce::MathConstants<float>::twoPi * (float) i / tableLength));

    return new WavetableSound (data, tableLength, rootNote, reversed);
}

struct WavetableWaterfallPanelTest : public ::testing::Test
{
    WavetableWaterfallPanelTest()
    {
        mc.prepareToPlay (44100.0, 512);
        auto* factory = mc.chain->getFactoryType();
        synth = dynamic_cast<WavetableSynth*> (factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::WavetableSynth), "Wavetable"));
        // EXPECT_ and not ASSERT_: a fatal assertion returns from its function, which googletest
        // does not allow in a constructor.
        EXPECT_TRUE (mc.chain->getHandler()->add (synth, nullptr));
        load ({ makeBank (200), makeBank (10, 36) });
        panel.setSize (100, 100);
    }

    // Replaces the synth's whole set of sounds. It touches no panel, so one test can call it from
    // a second thread while the panel ticks and paints.
    void load (std::initializer_list<WavetableSound::Ptr> bank)
    {
        juce::ReferenceCountedArray<WavetableSound> sounds;

        for (auto& s : bank)
            sounds.add (s);

        synth->setWavetables (sounds);
    }

    WaterfallComponent* connect (int index)
    {
        panel.setContentWithUndo (synth, index);
        return panel.getWaterfall();
    }

    // The order matters: the tile takes the controller's address and the panel the tile's, and
    // members go in reverse, so the panel goes first and the controller last.
    SynthTestController mc;
    WavetableSynth* synth = nullptr;
    FloatingTile tile { &mc, nullptr };
    WavetableWaterfallPanel panel { &tile };
};
} // namespace

TEST_F (WavetableWaterfallPanelTest, NamesTheSoundsByRootNoteAndShowsOnlyThoseThatExist)
{
    EXPECT_EQ (panel.fillModuleList(), juce::StringArray ({ "Wavetable" }));
    ASSERT_NE (connect (0), nullptr);
    EXPECT_EQ (panel.fillIndexList(), juce::StringArray ({ "C1", "C-1" }));
    EXPECT_EQ (WavetableWaterfallPanel::getRootNoteName (128), "");

    EXPECT_EQ (connect (2), nullptr);
    EXPECT_EQ (connect (-1), nullptr);
}

TEST_F (WavetableWaterfallPanelTest, DrawsAtMostSixtyFourTablesStackedInTheArea)
{
    auto* w = connect (0);
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getBounds(), juce::Rectangle<int> (0, 0, 100, 100));

    // 200 tables, step 3.125.
    const auto& tables = w->getDrawnTables();
    ASSERT_EQ (w->getOutlines().size(), 64);
    ASSERT_EQ (tables.size(), 64);
    // Outline i shows table i * 3.125 rounded down: 7 gives 21.875 and so 21, 8 gives exactly 25.
    // The jump by four shows that the fraction is carried and not dropped at each step.
    const int firstTables[] = { 0, 3, 6, 9, 12, 15, 18, 21, 25 };

    for (int i = 0; i < (int) std::size (firstTables); ++i)
        EXPECT_EQ (tables[i], firstTables[i]) << i;

    EXPECT_EQ (tables.getLast(), 196);

    // totalX 16, totalY 64: the first outline is 74 x 26 from (5, 69).
    const auto first = w->getOutlines().getFirst().getBounds();
    EXPECT_FLOAT_EQ (first.getX(), 5.0f);
    EXPECT_FLOAT_EQ (first.getY(), 69.0f);
    EXPECT_FLOAT_EQ (first.getBottom(), 95.0f);
    EXPECT_NEAR (first.getRight(), 79.0f, 1.0e-3f);

    // Position 0.5 of 64 outlines is 31.5, which goes to the even neighbour.
    synth->setAttribute (WavetableSynth::TableIndexValue, 0.5f, juce::dontSendNotification);
    w->timerCallback();
    EXPECT_EQ (w->getCurrentTableIndex(), 32);

    // A bank with the reversed value at 1 is drawn from its end, so the first outline shows the
    // last of the 200 tables.
    load ({ makeBank (200, 60, 1.0f) });
    w->timerCallback();
    ASSERT_EQ (w->getDrawnTables().size(), 64);
    EXPECT_EQ (w->getDrawnTables().getFirst(), 199);

    // The other sound: ten outlines, one per table.
    ASSERT_NE (connect (0), nullptr);
    load ({ makeBank (10) });
    panel.getWaterfall()->timerCallback();
    EXPECT_EQ (panel.getWaterfall()->getOutlines().size(), 10);
}

// A bank read from a file whose samples are no number or infinite, or a displacement past any
// screen, still gives outlines whose points are numbers within reach of the screen.
TEST_F (WavetableWaterfallPanelTest, SamplesOrDisplacementsThatAreNoNumbersGiveOutlinesInsideTheArea)
{
    struct Case
    {
        const char* what;
        float sample;
        juce::Point<float> displacement;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { "a sample that is no number", nan, { 0.25f, 1.0f } },
        { "an infinite sample", inf, { 0.25f, 1.0f } },
        { "a displacement past any screen", 0.5f, { 1.0e30f, 1.0e30f } },
    };

    for (const auto& c : cases)
    {
        juce::AudioSampleBuffer data (makeBank (3)->getData());
        data.setSample (0, 10, c.sample);
        load ({ new WavetableSound (data, tableLength, 60, 0.0f) });

        auto* w = connect (0);
        ASSERT_NE (w, nullptr);
        w->setDisplacement (c.displacement);
        w->timerCallback();
        // JUCE calls resized() only when the size changes, so one pixel more makes the component
        // lay itself out with the new displacement too.
        w->setSize (w->getWidth() + 1, w->getHeight());

        int points = 0;

        for (const auto& outline : w->getOutlines())
        {
            for (juce::Path::Iterator it (outline); it.next();)
            {
                ++points;
                EXPECT_TRUE (std::isfinite (it.x1) && std::isfinite (it.y1)) << c.what;
                EXPECT_LE (std::abs (it.x1), 1.0e5f) << c.what;
                EXPECT_LE (std::abs (it.y1), 1.0e5f) << c.what;
            }
        }

        // Without this count the checks above would pass on outlines that have no points.
        EXPECT_GT (points, 0) << c.what;
    }
}

TEST_F (WavetableWaterfallPanelTest, DisplacementIsStoredInTheContent)
{
    ASSERT_NE (connect (0), nullptr);
    EXPECT_EQ (panel.toDynamicObject()["Displacement"], juce::var (juce::Array<juce::var> { 0.25f, 1.0f }));

    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("ProcessorId", "Wavetable");
    o->setProperty ("Index", 0);
    // A plain number where an array of two belongs reads as (0, 0), not as the default (0.25, 1).
    o->setProperty ("Displacement", 3.0);
    panel.fromDynamicObject (juce::var (o.get()));
    ASSERT_NE (panel.getWaterfall(), nullptr);
    EXPECT_EQ (panel.getWaterfall()->getDisplacement(), juce::Point<float>());

    // Each coordinate is judged alone: 0.5 is kept, and the NaN beside it becomes 0.
    o->setProperty ("Displacement", juce::Array<juce::var> { 0.5, std::nan ("") });
    panel.fromDynamicObject (juce::var (o.get()));
    EXPECT_EQ (panel.getWaterfall()->getDisplacement(), juce::Point<float> (0.5f, 0.0f));
}

TEST_F (WavetableWaterfallPanelTest, ABankLoadedOnAnotherThreadWhilePaintingIsDrawnFromACopy)
{
    panel.getColourHolder().setColour (FloatingTileContent::ColourHolder::bgColour, juce::Colours::black);
    panel.getColourHolder().setColour (FloatingTileContent::ColourHolder::itemColour1, juce::Colours::white);
    auto* w = connect (0);
    ASSERT_NE (w, nullptr);

    std::atomic<bool> running { true };
    std::thread loader ([&] {
        // i % 3 gives 8, 48 and 88 tables in turn, on both sides of the limit of 64 outlines, so
        // the number of outlines changes between paints too.
        for (int i = 0; running; ++i)
            load ({ makeBank (8 + i % 3 * 40) });
    });

    juce::Image image (juce::Image::ARGB, 100, 100, true);

    for (int k = 0; k < 200; ++k)
    {
        w->timerCallback();
        juce::Graphics g (image);
        w->paintEntireComponent (g, true);
    }

    // The loader must have ended before the next load, or one of its banks could replace the 48
    // tables checked below.
    running = false;
    loader.join();

    // The last bank, which has 8, 48 or 88 tables, is what is drawn after the next tick.
    load ({ makeBank (48) });
    w->timerCallback();
    EXPECT_EQ (w->getSound()->getNumTables(), 48);
    EXPECT_EQ (w->getOutlines().size(), 48);

    // Wipes what the loop painted, so that the pixels below come from the last bank alone.
    image.clear (image.getBounds());
    {
        juce::Graphics g (image);
        w->paintEntireComponent (g, true);
    }

    // The background is black; the outlines cross the middle column.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff000000));
    int lit = 0;

    for (int y = 0; y < 100; ++y)
        lit += image.getPixelAt (40, y).getRed() > 0x40 ? 1 : 0;

    EXPECT_GT (lit, 0);
}
} // namespace norvo::test
