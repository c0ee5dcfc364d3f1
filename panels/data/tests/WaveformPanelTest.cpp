#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/fx/ShapeFX.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/data/WaveformPanel.h"
#include "panels/tests/PanelTestSupport.h"
#include "ui/toolkit/panels/WaveformComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace norvo::test
{
namespace
{
// Value i of table t is t + 1 times a ramp from -1 to 1, so each table has its own peak and
// every value differs from its neighbours.
WavetableSound::Ptr makeBank (int numTables, int tableLength)
{
    juce::AudioSampleBuffer data (1, numTables * tableLength);

    for (int t = 0; t < numTables; ++t)
        for (int i = 0; i < tableLength; ++i)
            data.setSample (0, t * tableLength + i, (float) (t + 1) * (2.0f * (float) i / (float) (tableLength - 1) - 1.0f));

    return new WavetableSound (data, tableLength);
}

std::vector<juce::Point<float>> pointsOf (const juce::Path& p)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (p);

    while (it.next())
        points.emplace_back (it.x1, it.y1);

    return points;
}

struct WaveformPanelTest : public ::testing::Test
{
    WaveformPanelTest()
    {
        registerPanelTypes();
        mc.prepareToPlay (44100.0, 512);
        auto* factory = mc.chain->getFactoryType();
        synth = dynamic_cast<WavetableSynth*> (factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::WavetableSynth), "Wavetable"));
        EXPECT_TRUE (mc.chain->getHandler()->add (synth, nullptr));
    }

    void load (WavetableSound::Ptr sound)
    {
        juce::ReferenceCountedArray<WavetableSound> sounds;
        sounds.add (sound);
        synth->setWavetables (sounds);
    }

    std::unique_ptr<FloatingTile> makeTile (int width, const juce::String& extra = {})
    {
        const auto json = "{\"Type\": \"Waveform\", \"ProcessorId\": \"Wavetable\"" + extra + "}";
        auto t = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        t->setSize (width, 102);
        return t;
    }

    static WaveformPanel* panelOf (FloatingTile& t) { return dynamic_cast<WaveformPanel*> (t.getCurrentFloatingPanel()); }

    // The y the display gives a table value at this height.
    static float yOf (float value, float peak, float height) { return height * 0.5f - value / peak * (height - 2.0f) * 0.5f; }

    SynthTestController mc;
    WavetableSynth* synth = nullptr;
};
} // namespace

TEST_F (WaveformPanelTest, TheRowShowsTheSynthesisersTableOnePointPerPixel)
{
    load (makeBank (1, 2048));
    auto tile = makeTile (512);
    auto* panel = panelOf (*tile);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->fillModuleList(), juce::StringArray ({ "Wavetable" }));
    EXPECT_EQ (panel->getProcessorTypeId().toString(), "WavetableSynth");

    // No index in the layout shows waveform 0.
    auto* w = panel->getWaveform();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getWaveformIndex(), 0);
    ASSERT_EQ (w->getWidth(), 512);
    EXPECT_EQ (w->getNumTableValues(), 2048);

    // 2048 values on 512 pixels: every fourth value, the line closed at the middle.
    const auto& sound = *synth->getDisplayData().sounds.getFirst();
    const auto points = pointsOf (w->getPath());
    const auto h = (float) w->getHeight();
    ASSERT_GT (h, 2.0f);
    ASSERT_EQ (points.size(), 514u);
    EXPECT_EQ (points.front(), juce::Point<float> (0.0f, h * 0.5f));
    EXPECT_EQ (points.back(), juce::Point<float> (512.0f, h * 0.5f));

    for (int x = 0; x < 512; x += 37)
    {
        SCOPED_TRACE (x);
        EXPECT_FLOAT_EQ (points[(size_t) x + 1].x, (float) x);
        EXPECT_NEAR (points[(size_t) x + 1].y, yOf (sound.getData().getSample (0, 4 * x), sound.getPeak (0), h), 1.0e-3f);
    }

    // The peak lies one pixel inside the edge.
    EXPECT_NEAR (points[1].y, h - 1.0f, 1.0e-3f);
}

TEST_F (WaveformPanelTest, InterpolatesBetweenNeighboursAndTheLastTowardsTheFirst)
{
    // Four values on eight pixels: every second point lies halfway, the last between the last
    // value and the first.
    load (makeBank (1, 4));
    auto tile = makeTile (8);
    auto* w = panelOf (*tile)->getWaveform();
    ASSERT_NE (w, nullptr);

    const float table[] = { -1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f };
    const auto points = pointsOf (w->getPath());
    ASSERT_EQ (points.size(), 10u);

    for (int x = 0; x < 8; ++x)
    {
        SCOPED_TRACE (x);
        const auto a = table[x / 2], b = table[(x / 2 + 1) % 4];
        const auto expected = x % 2 == 0 ? a : 0.5f * (a + b);
        EXPECT_NEAR (points[(size_t) x + 1].y, yOf (expected, 1.0f, (float) w->getHeight()), 1.0e-3f);
    }
}

TEST_F (WaveformPanelTest, FollowsTheTablePositionAndShowsNothingForAnIndexItDoesNotOffer)
{
    load (makeBank (3, 64));
    auto tile = makeTile (64);
    auto* panel = panelOf (*tile);
    auto* w = panel->getWaveform();
    ASSERT_NE (w, nullptr);

    // Table 1 is twice as loud as table 0 and drawn normalised like it: the table is followed
    // when the attribute changes, which a value taken from the table shows.
    const auto h = (float) w->getHeight();
    EXPECT_NEAR (pointsOf (w->getPath())[1].y, h - 1.0f, 1.0e-3f);
    w->setTableValues (nullptr, 0, 1.0f);
    synth->setAttribute (WavetableSynth::TableIndexValue, 0.5f, juce::sendNotificationSync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return w->getNumTableValues() == 64; }));
    EXPECT_NEAR (pointsOf (w->getPath())[1].y, h - 1.0f, 1.0e-3f);

    // A new bank is shown at the next tick; an empty one draws only the background.
    load (makeBank (1, 16));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return w->getNumTableValues() == 16; }));
    synth->setWavetables ({});
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return w->getNumTableValues() == 0; }));
    EXPECT_TRUE (w->getPath().isEmpty());

    // The synthesiser offers one waveform: index 5 shows nothing, and writes its index back.
    auto fifth = makeTile (64, ", \"Index\": 5");
    EXPECT_EQ (panelOf (*fifth)->getConnectedProcessorId(), "Wavetable");
    EXPECT_EQ (panelOf (*fifth)->getWaveform(), nullptr);
    EXPECT_EQ (panelOf (*fifth)->toDynamicObject()["Index"], juce::var (5));

    // An id that names no module, or a module without waveforms, shows nothing either.
    FloatingTile unknown (&mc, nullptr, juce::JSON::parse ("{\"Type\": \"Waveform\", \"ProcessorId\": \"Nothing\"}"));
    EXPECT_EQ (panelOf (unknown)->getWaveform(), nullptr);
    panel->setContentWithUndo (mc.chain.get(), -1);
    EXPECT_EQ (panel->getWaveform(), nullptr);
}

TEST_F (WaveformPanelTest, DrawsInThePanelColoursAndEmptiesWhenTheModuleIsRemoved)
{
    load (makeBank (1, 256));
    auto tile = makeTile (200, ", \"ColourData\": {\"bgColour\": \"ff102030\", \"itemColour1\": \"ffe0c000\"}");
    auto* panel = panelOf (*tile);
    auto* w = panel->getWaveform();
    ASSERT_NE (w, nullptr);
    EXPECT_TRUE (w->isOpaque());

    // The ramp fills below the middle on the left and above it on the right.
    const auto image = tile->createComponentSnapshot (tile->getLocalBounds());
    const auto at = [&] (int x, float share) {
        const auto p = tile->getLocalPoint (w, juce::Point<int> (x, (int) (share * (float) w->getHeight())));
        return image.getPixelAt (p.x, p.y);
    };
    EXPECT_EQ (at (10, 0.75f), juce::Colour (0xffe0c000));
    EXPECT_EQ (at (10, 0.25f), juce::Colour (0xff102030));
    EXPECT_EQ (at (190, 0.25f), juce::Colour (0xffe0c000));
    EXPECT_EQ (at (190, 0.75f), juce::Colour (0xff102030));

    // A panel whose background lets the tile through keeps its display transparent.
    auto seeThrough = makeTile (200, ", \"ColourData\": {\"bgColour\": \"80102030\"}");
    EXPECT_FALSE (panelOf (*seeThrough)->getWaveform()->isOpaque());

    juce::Component::SafePointer<juce::Component> content (w);
    mc.getGlobalAsyncModuleHandler().removeAsync (synth, [this] { mc.chain->getHandler()->remove (synth, false); });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return panel->getConnectedProcessor() == nullptr; }));
    EXPECT_EQ (content.getComponent(), nullptr);
    EXPECT_EQ (panel->getContentComponent(), nullptr);
    EXPECT_EQ (panel->toDynamicObject()["ProcessorId"], juce::var (juce::String()));
}
namespace
{
// A module that has a script's builder delete it on another thread the first time a display reads
// its waveform once armed: the function given tells whether it stayed whole until the builder was
// done. Nothing of the module is read after a deletion.
struct ShapeDeletedWhileRead : public ShapeFX
{
    using ShapeFX::ShapeFX;

    bool getWaveformTableValues (int displayIndex, float const** table, int& numValues, float& normalise) override
    {
        if (deleteWhileRead != nullptr)
        {
            if (auto f = std::exchange (deleteWhileRead, nullptr); ! f())
            {
                numValues = 0;
                return false;
            }
        }

        return ShapeFX::getWaveformTableValues (displayIndex, table, numValues, normalise);
    }

    std::function<bool()> deleteWhileRead;
};
} // namespace

// The display holds the module it shows while it reads the waveform: a builder that deletes the
// module elsewhere meanwhile leaves it whole until the values are copied, and after it went the
// display draws nothing of it.
TEST_F (WaveformPanelTest, AModuleDeletedElsewhereStaysWholeWhileItsDisplayReadsTheWaveform)
{
    auto& effects = mc.chain->getEffectChain();
    auto* shape = new ShapeDeletedWhileRead (&mc, "Doomed");
    ASSERT_TRUE (effects.getHandler()->add (shape, nullptr));

    WaveformComponent display (shape);
    display.setSize (200, 100);
    const int numValues = display.getNumTableValues();
    ASSERT_GT (numValues, 0);

    const juce::WeakReference<Processor> read (shape);
    bool called = false, wholeWhileRead = false;
    shape->deleteWhileRead = [&] {
        called = true;
        wholeWhileRead = removedElsewhereLeftWhole ([&] { effects.getHandler()->remove (shape, true); }, read);
        return wholeWhileRead;
    };

    display.updateFromBroadcaster();
    shape = nullptr;
    ASSERT_TRUE (called);
    EXPECT_TRUE (wholeWhileRead) << "the module was deleted while its display read it";
    EXPECT_EQ (display.getNumTableValues(), numValues) << "the values read while it was held arrive whole";

    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (ModuleJobGate::peek (read), nullptr);
    display.updateFromBroadcaster();
    display.setSize (201, 100);
    EXPECT_TRUE (display.getPath().isEmpty()) << "the display drew the module after it went";
}
} // namespace norvo::test
