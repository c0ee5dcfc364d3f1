// A nested layout of 40 tiles (4 stacking containers of 9 spacers each, side by side) built from
// its JSON description and laid out at 800 x 600, against 40 plain components added to a parent
// and placed by hand.
#include "bench/BenchJson.h"
#include "panels/FloatingTile.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int numColumns = 4;
constexpr int perColumn = 9;

juce::var fortyTileLayout()
{
    juce::StringArray columns;

    for (int c = 0; c < numColumns; ++c)
    {
        juce::StringArray leaves;

        for (int i = 0; i < perColumn; ++i)
            leaves.add (R"({"Type":"Spacer","ColourData":{"bgColour":"ff222222"}})");

        columns.add (R"({"Type":"HorizontalTile","Content":[)" + leaves.joinIntoString (",") + "]}");
    }

    return brindle::bench::parseJson (R"({"Type":"VerticalTile","Dynamic":false,"Content":[)" + columns.joinIntoString (",") + "]}");
}

void BM_NestedLayoutFromJson (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto description = fortyTileLayout();

    for (auto _ : state)
    {
        norvo::FloatingTile root (nullptr, nullptr, description);
        root.setBounds (0, 0, 800, 600);
        benchmark::DoNotOptimize (root.getCurrentFloatingPanel());
    }
}
BENCHMARK (BM_NestedLayoutFromJson)->Unit (benchmark::kMillisecond);

// A chain of containers of the three kinds in turn, each the only tile of the one above, built and
// laid out: the time per level stays flat up to the deepest a layout may nest.
juce::var chainLayout (int depth)
{
    const char* kinds[] = { "VerticalTile", "HorizontalTile", "Tabs" };
    juce::var bottom (new juce::DynamicObject());
    bottom.getDynamicObject()->setProperty ("Type", "Spacer");

    for (int i = depth; --i >= 0;)
    {
        juce::var level (new juce::DynamicObject());
        level.getDynamicObject()->setProperty ("Type", kinds[i % 3]);
        level.getDynamicObject()->setProperty ("Content", juce::Array<juce::var> { bottom });
        bottom = level;
    }

    return bottom;
}

void BM_DeepLayout (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto description = chainLayout ((int) state.range (0));

    for (auto _ : state)
    {
        norvo::FloatingTile root (nullptr, nullptr, description);
        root.setBounds (0, 0, 800, 600);
        benchmark::DoNotOptimize (root.getCurrentFloatingPanel());
    }

    state.SetComplexityN (state.range (0));
}
BENCHMARK (BM_DeepLayout)->RangeMultiplier (2)->Range (16, norvo::FloatingTile::maxDepth)->Complexity()->Unit (benchmark::kMillisecond);

void BM_FortyComponentsByHand (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    for (auto _ : state)
    {
        juce::Component root;
        root.setBounds (0, 0, 800, 600);
        std::vector<std::unique_ptr<juce::Component>> children;

        for (int c = 0; c < numColumns; ++c)
        {
            for (int i = 0; i <= perColumn; ++i)
            {
                auto& child = children.emplace_back (std::make_unique<juce::Component>());
                root.addAndMakeVisible (*child);
                child->setBounds (c * 200, i * 60, 198, 58);
            }
        }

        benchmark::DoNotOptimize (root.getNumChildComponents());
    }
}
BENCHMARK (BM_FortyComponentsByHand)->Unit (benchmark::kMillisecond);
} // namespace
