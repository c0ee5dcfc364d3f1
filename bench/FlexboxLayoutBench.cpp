// One layout pass of a three-level flex tree (a column of 10 rows, each of 10 growing
// children: 100 leaves) read from its style sheets, against juce::FlexBox::performLayout on
// the same tree's items built once beforehand; and the passes of the rows page, whose sheets are
// set before its rows are added, against the same page with the sheets set after.
#include "ui/css/FlexboxComponent.h"
#include "ui/css/Parser.h"

#include "bench/StyleSheetBenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace norvo::simple_css;
using norvo::simple_css::bench::Root;
using norvo::simple_css::bench::FlexRows;
using norvo::simple_css::bench::rule;

constexpr int numRows = 10;
constexpr int perRow = 10;

struct Tree
{
    Tree()
    {
        root.setSize (1000, 800);
        root.addAndMakeVisible (top);

        root.setStyleSheets ({ rule ({ SelectorType::Class, "top" }, { { "display", "flex" }, { "flex-direction", "column" }, { "gap", "4px" }, { "padding-top", "8px" } }),
                               rule ({ SelectorType::Class, "row" }, { { "display", "flex" }, { "width", "100%" }, { "height", "40px" }, { "gap", "2px" }, { "align-items", "stretch" } }),
                               rule ({ SelectorType::Class, "leaf" }, { { "width", "50px" }, { "min-height", "20px" }, { "flex-grow", "1" } }) });
        top.setBounds (root.getLocalBounds());
        top.setCSS (root.css);
    }

    Root root;
    FlexboxComponent top { { SelectorType::Class, "top" } };
    FlexRows content { top, numRows, perRow };
};

void BM_FlexboxLayoutPassOf3LevelsAnd100Children (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Tree t;

    for (auto _ : state)
    {
        t.top.needsRelayout = true;
        t.top.resized();
        benchmark::DoNotOptimize (t.content.leaves.back()->getBounds());
    }
}

void BM_FlexboxBaselinePerformLayoutOnPrebuiltItems (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Tree t;

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.alignItems = juce::FlexBox::AlignItems::center;
    std::vector<juce::FlexBox> rowBoxes (numRows);

    for (int r = 0; r < numRows; ++r)
    {
        column.items.add (juce::FlexItem (*t.content.rows[(size_t) r]).withWidth (1000.0f).withHeight (40.0f).withMargin ({ 2, 0, 2, 0 }));
        rowBoxes[(size_t) r].alignItems = juce::FlexBox::AlignItems::stretch;

        for (int i = 0; i < perRow; ++i)
            rowBoxes[(size_t) r].items.add (juce::FlexItem (*t.content.leaves[(size_t) (r * perRow + i)])
                                                .withWidth (50.0f)
                                                .withMinHeight (20.0f)
                                                .withFlex (1.0f)
                                                .withMargin ({ 0, 1, 1, 1 }));
    }

    for (auto _ : state)
    {
        column.performLayout (juce::Rectangle<float> (0.0f, 8.0f, 1000.0f, 792.0f));

        for (int r = 0; r < numRows; ++r)
            rowBoxes[(size_t) r].performLayout (t.content.rows[(size_t) r]->getLocalBounds().toFloat());

        benchmark::DoNotOptimize (t.content.leaves.back()->getBounds());
    }
}

// The page of brindle-flexbox-page's flexbox-rows-page: 1,000 boxes in padded rows of ten, laid
// out again at widths alternating between 1000 and 900 pixels. Its sheets are set on the root
// before the rows are added, as dialogs and script panels build their trees; the baseline sets
// them once the whole tree stands.
template <bool sheetsBeforeRows>
void BM_FlexboxRowsPageRelayoutAtAlternatingWidths (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int pageRows = 100;
    constexpr int height = 8 + pageRows * 44;
    auto outcome = Parser::parseToCollection (norvo::simple_css::bench::flexRowsPageSheet);
    Root root;
    root.setSize (1000, height);
    FlexboxComponent top { { SelectorType::Class, "top" } };
    root.addAndMakeVisible (top);
    std::unique_ptr<FlexRows> content;

    auto setSheets = [&] {
        root.setStyleSheets (outcome.collection.getSheets());
        top.setBounds (root.getLocalBounds());
        top.setCSS (root.css);
    };

    if (sheetsBeforeRows)
        setSheets();

    content = std::make_unique<FlexRows> (top, pageRows, perRow);

    if (! sheetsBeforeRows)
        setSheets();

    int pass = 0;

    for (auto _ : state)
    {
        top.setBounds (0, 0, ++pass % 2 == 0 ? 900 : 1000, height);
        benchmark::DoNotOptimize (content->leaves.back()->getRight());
    }
}
} // namespace

BENCHMARK (BM_FlexboxLayoutPassOf3LevelsAnd100Children)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FlexboxBaselinePerformLayoutOnPrebuiltItems)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (BM_FlexboxRowsPageRelayoutAtAlternatingWidths, true)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (BM_FlexboxRowsPageRelayoutAtAlternatingWidths, false)->Unit (benchmark::kMillisecond);
