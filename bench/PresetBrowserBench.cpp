// The preset browser's listings over 10,000 presets in 100 categories (10 banks of 10), against
// a bare recursive File::findChildFiles walk of the same tree: the preset column refreshed over
// the whole tree (its one-column view) and a flat search that matches one preset in a hundred.
#include "panels/frontend/presetbrowser/PresetBrowserColumn.h"

#include <benchmark/benchmark.h>

namespace
{
using Model = norvo::PresetBrowserColumn::ColumnListModel;

struct PresetTree
{
    PresetTree()
    {
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c)
                for (int p = 0; p < 100; ++p)
                {
                    const auto f = root.getChildFile ("Bank " + juce::String (b))
                                       .getChildFile ("Category " + juce::String (c))
                                       .getChildFile ("Preset " + juce::String (p) + ".preset");
                    f.getParentDirectory().createDirectory();
                    f.replaceWithText ("<Preset Tags=\"Pad\"/>");
                }
    }

    ~PresetTree() { root.deleteRecursively(); }

    const juce::File root { juce::File::createTempFile ("preset-bench") };
};

PresetTree& tree()
{
    static PresetTree t;
    return t;
}

void BM_PresetColumnRefreshOverTheTree (benchmark::State& state)
{
    Model model (nullptr, norvo::PresetBrowserColumn::presetColumn, nullptr, tree().root);
    model.listedDirectory = tree().root;
    model.includeSubfolders = true;

    for (auto _ : state)
    {
        model.listNow();
        benchmark::DoNotOptimize (model.getNumRows());
    }

    state.counters["rows"] = (double) model.getNumRows();
}

void BM_PresetFlatSearch (benchmark::State& state)
{
    Model model (nullptr, norvo::PresetBrowserColumn::presetColumn, nullptr, tree().root);
    model.filterText = "preset 42.";

    for (auto _ : state)
    {
        model.listNow();
        benchmark::DoNotOptimize (model.getNumRows());
    }

    state.counters["rows"] = (double) model.getNumRows();
}

void BM_BareRecursiveWalk (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (tree().root.findChildFiles (juce::File::findFiles, true, "*").size());
}
} // namespace

BENCHMARK (BM_PresetColumnRefreshOverTheTree)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetFlatSearch)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BareRecursiveWalk)->Unit (benchmark::kMillisecond);
