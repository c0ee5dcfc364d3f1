/*
 * Builds floating tiles from JSON layouts and checks what their filter graph and plotter panels
 * show of a live synth. The fixture puts the modules in the synth first, since a layout refers to
 * its module by the ProcessorId text. Each test then reaches the panel through the tile and
 * compares its content with the module or with worked-out values. Some tests drive updates
 * directly, others run the message loop until the display has caught up.
 */
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/PolyFilterEffect.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/data/FilterGraphPanel.h"
#include "panels/data/PlotterPanel.h"
#include "ui/toolkit/displays/Plotter.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A synth with an LFO on its gain and a polyphonic filter in its effects.
struct ModuleDataPanelsTest : public ModulatorTest
{
    ModuleDataPanelsTest()
    {
        // Comes before any tile is made, because the layouts name their panel by a Type string.
        registerPanelTypes();
        lfo = addModulator<LfoModulator> (synth->getGainChain(), ModulatorTypeIds::LFO, "Wobble");
        filter = new PolyFilterEffect (&mc, "Filter", 8);
        EXPECT_TRUE (synth->getEffectChain().getHandler()->add (filter, nullptr));
    }

    // The caller owns the tile and keeps it alive while it uses the panel, graph or plotter taken
    // from it.
    std::unique_ptr<FloatingTile> makeTile (const juce::String& json)
    {
        auto t = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        t->setSize (300, 200);
        return t;
    }

    template <class PanelType>
    static PanelType& panelOf (FloatingTile& t)
    {
        auto* p = dynamic_cast<PanelType*> (t.getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    LfoModulator* lfo = nullptr;
    PolyFilterEffect* filter = nullptr;
};

// The magnitude of the bilinear-transform Butterworth low-pass of the second order.
double butterworthMagnitude (double f, double cutoff, double rate)
{
    // Both frequencies are warped by the tangent, so the curve is exact at the cutoff: there the
    // ratio is 1 and the result 1 / sqrt(2), about 0.707. For 400 Hz with a cutoff of 100 Hz the
    // ratio is about 4, which gives 1 / sqrt(257), about 0.062.
    const auto ratio = std::tan (juce::MathConstants<double>::pi * f / rate) / std::tan (juce::MathConstants<double>::pi * cutoff / rate);
    return 1.0 / std::sqrt (1.0 + std::pow (ratio, 4.0));
}
} // namespace

TEST_F (ModuleDataPanelsTest, GainRangeSetsRangeAndLinesAndSurvivesNewContentAndALayoutRoundTrip)
{
    struct Case
    {
        double gainRange;
        float range;
        int lines;
    };

    // The expected range is the layout's value less 6, and the line count is the range / 3 + 1: 24
    // gives 18 and 18 / 3 + 1 = 7.
    for (const auto& c : { Case { 12.0, 6.0f, 3 }, Case { 24.0, 18.0f, 7 }, Case { 36.0, 30.0f, 11 } })
    {
        SCOPED_TRACE (c.gainRange);
        const auto json = R"({"Type": "FilterDisplay", "ProcessorId": "Filter", "ShowLines": true, "GainRange": )"
                          + juce::String (c.gainRange) + "}";
        auto tile = makeTile (json);
        auto& panel = panelOf<FilterGraph::Panel> (*tile);

        // The content is made again, as a new connection or an undo makes it.
        panel.refreshContent();
        // Fetched only after the refresh, since a graph pointer taken earlier would belong to the
        // replaced content.
        auto* graph = panel.getGraph();
        ASSERT_NE (graph, nullptr);
        EXPECT_FLOAT_EQ (c.range, graph->getGainRange());
        EXPECT_EQ (c.lines, graph->getNumLines());
        EXPECT_TRUE (graph->isShowingLines());

        // Going through text, not just the dynamic object, also proves that the settings survive
        // being written and parsed as JSON.
        auto again = makeTile (juce::JSON::toString (panel.toDynamicObject()));
        auto* restored = panelOf<FilterGraph::Panel> (*again).getGraph();
        ASSERT_NE (restored, nullptr);
        EXPECT_FLOAT_EQ (c.range, restored->getGainRange());
        EXPECT_EQ (c.lines, restored->getNumLines());
        EXPECT_TRUE (restored->isShowingLines());
    }

    // The graph draws a grid line every 3 dB on each paint: the panel keeps its range within 1 to
    // 120 dB, and a number that is none gives the default.
    struct Limited
    {
        const char* gainRange;
        double kept;
        float range;
        int lines;
    };

    // The first two are finite but too large and end at 120, so the range is 120 - 6 = 114. 1e400
    // exceeds the largest double and falls back to 24. The negative one is raised to 1, where the
    // range stays at 1 instead of going below zero, leaving a single line.
    for (const auto& c : { Limited { "3e7", 120.0, 114.0f, 39 }, Limited { "1e308", 120.0, 114.0f, 39 },
                           Limited { "1e400", 24.0, 18.0f, 7 }, Limited { "-3e7", 1.0, 1.0f, 1 } })
    {
        SCOPED_TRACE (c.gainRange);
        auto tile = makeTile (R"({"Type": "FilterDisplay", "ProcessorId": "Filter", "GainRange": )" + juce::String (c.gainRange) + "}");
        auto& panel = panelOf<FilterGraph::Panel> (*tile);
        auto* graph = panel.getGraph();
        ASSERT_NE (graph, nullptr);
        EXPECT_FLOAT_EQ (c.range, graph->getGainRange());
        EXPECT_EQ (c.lines, graph->getNumLines());
        // The panel writes back the limited value, so a saved layout no longer carries the extreme
        // number.
        EXPECT_EQ ((double) panel.toDynamicObject()["GainRange"], c.kept);
    }

    // Without the two properties the graph matches a GainRange of 24 and hides its lines.
    auto plain = makeTile (R"({"Type": "FilterDisplay", "ProcessorId": "Filter"})");
    auto* graph = panelOf<FilterGraph::Panel> (*plain).getGraph();
    ASSERT_NE (graph, nullptr);
    EXPECT_FLOAT_EQ (18.0f, graph->getGainRange());
    EXPECT_EQ (7, graph->getNumLines());
    EXPECT_FALSE (graph->isShowingLines());
}

TEST_F (ModuleDataPanelsTest, AFilterEffectStartsWithAButterworthPlaceholderAndThenFollowsTheEffect)
{
    auto tile = makeTile (R"({"Type": "FilterDisplay", "ProcessorId": "Filter"})");
    auto& panel = panelOf<FilterGraph::Panel> (*tile);
    auto* graph = panel.getGraph();
    ASSERT_NE (graph, nullptr);
    ASSERT_EQ (1, graph->getNumBands());

    // The points lie on both sides of the 100 Hz cutoff. This loop runs before the first poll,
    // while the band still holds the placeholder.
    for (double f : { 20.0, 70.0, 100.0, 141.0, 400.0, 2000.0 })
    {
        SCOPED_TRACE (f);
        const auto expected = butterworthMagnitude (f, 100.0, 44100.0);
        // The tolerance is mostly relative, so the steep end is tested as strictly as the
        // passband: at 2000 Hz the magnitude is only about 0.0025 and the allowance about
        // 0.000006.
        EXPECT_NEAR (expected, graph->getBand (0)->getMagnitude (f), 2e-3 * expected + 1e-6);
    }

    // Polling by hand takes the effect's state over at once, without running the message loop.
    panel.pollFilterEffect();
    const auto shown = graph->getBand (0)->coefficients;
    EXPECT_EQ (filter->getDisplayCoefficients().coefficients, shown);

    filter->setBypassed (true);
    panel.pollFilterEffect();
    EXPECT_TRUE (graph->isBypassed());
    filter->setBypassed (false);
    panel.pollFilterEffect();
    EXPECT_FALSE (graph->isBypassed());
}

// The graph mirrors an equaliser's bands: a band added or removed rebuilds all of them, a changed
// band changes its own curve only.
TEST_F (ModuleDataPanelsTest, AnEqualisersBandsAreMirroredAndRebuiltWhenTheirNumberChanges)
{
    auto* eq = new CurveEq (&mc, "EQ");
    ASSERT_TRUE (synth->getEffectChain().getHandler()->add (eq, nullptr));
    eq->addFilterBand (1000.0, 2.0);

    auto tile = makeTile (R"({"Type": "FilterDisplay", "ProcessorId": "EQ"})");
    auto* graph = panelOf<FilterGraph::Panel> (*tile).getGraph();
    ASSERT_NE (graph, nullptr);
    ASSERT_EQ (1, graph->getNumBands());

    struct Step
    {
        std::function<void()> change;
        std::vector<std::pair<double, double>> gainAt; // per band: frequency, expected gain factor
    };

    // The steps build on each other, so their order matters. The first changes nothing and checks
    // the starting state. The third raises band 0 from a factor of 2 to 4, given as about 12 dB,
    // and must leave the second band alone. After the last, the 5000 Hz band has moved down to
    // index 0.
    const Step steps[] = {
        { [] {}, { { 1000.0, 2.0 } } },
        { [eq] { eq->addFilterBand (5000.0, 0.5); }, { { 1000.0, 2.0 }, { 5000.0, 0.5 } } },
        { [eq] { eq->setAttribute (CurveEq::Gain, fx::gainToDecibels (4.0f), juce::sendNotificationSync); },
          { { 1000.0, 4.0 }, { 5000.0, 0.5 } } },
        { [eq] { eq->removeFilterBand (0); }, { { 5000.0, 0.5 } } },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE ((int) i);
        steps[i].change();

        const auto shows = [&] {
            // The count is compared first, so that getBand is not asked for an index the graph has
            // yet to create.
            if (graph->getNumBands() != (int) steps[i].gainAt.size())
                return false;

            for (size_t b = 0; b < steps[i].gainAt.size(); ++b)
                if (std::abs (graph->getBand ((int) b)->getMagnitude (steps[i].gainAt[b].first) - steps[i].gainAt[b].second) > 0.05)
                    return false;

            return true;
        };

        // The same graph pointer serves every step, so the bands must be rebuilt inside the
        // existing graph.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil (shows, 3000));
    }
}

TEST_F (ModuleDataPanelsTest, ThePlotterShowsTheAttachedLfoAndLetsGoOfItWhenDisconnected)
{
    auto tile = makeTile (R"({"Type": "Plotter", "ProcessorId": "Wobble"})");
    auto& panel = panelOf<PlotterPanel> (*tile);
    auto* plotter = dynamic_cast<Plotter*> (panel.getContentComponent());
    ASSERT_NE (plotter, nullptr);
    EXPECT_EQ (static_cast<ModulationPlotter*> (plotter), lfo->getPlotter());
    EXPECT_TRUE (panel.fillModuleList().contains ("Wobble"));
    // The list offers the modulator but not the effect.
    EXPECT_FALSE (panel.fillModuleList().contains ("Filter"));

    plotter->setBounds (0, 0, 300, 200);
    // Paints into a cleared, transparent image and counts the pixels that received any alpha at
    // all.
    const auto countLit = [plotter] {
        juce::Image image (juce::Image::ARGB, 300, 200, true);
        juce::Graphics g (image);
        plotter->paintEntireComponent (g, true);
        int lit = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                lit += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return lit;
    };

    // Whatever the plotter paints before a note is the baseline, so only the additional pixels
    // count as the curve.
    const auto before = countLit();
    queue (NorvoEvent::Type::NoteOn, 60);
    render (40);

    // The plotter takes the written values in on the instance's UI timer.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            plotter->refresh();
            return countLit() > before + 200;
        },
        3000));

    // Connecting the panel to no module must also clear the modulator's pointer to the plotter.
    // The render after it runs the modulator with no plotter attached.
    panel.setContentWithUndo (nullptr, -1);
    EXPECT_EQ (nullptr, lfo->getPlotter());
    render (2);
}

TEST_F (ModuleDataPanelsTest, APlotterWithoutModulationKeepsItsOwnColours)
{
    auto tile = makeTile (R"({"Type": "Plotter", "ProcessorId": "Filter"})");
    auto* plotter = dynamic_cast<Plotter*> (panelOf<PlotterPanel> (*tile).getContentComponent());
    ASSERT_NE (plotter, nullptr);
    // A freshly built plotter supplies the reference colour, so the test holds no colour value of
    // its own.
    EXPECT_EQ (Plotter (nullptr).findColour (Plotter::pathColour), plotter->findColour (Plotter::pathColour));
}
} // namespace norvo::test
