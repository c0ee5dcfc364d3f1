// A viewport table taking 10,000 rows of five columns while a column sorts them through the
// script's comparison, against std::stable_sort of the same sort values in C++.
#include "bench/InterfaceHost.h"
#include "scripting/content/ScriptedViewport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
using namespace norvo;

constexpr int numRows = 10000;

// The sort column's values: a permutation of 0 .. 10,006 with gaps, in a scrambled order.
int sortValueOf (int row)
{
    // 10007 is prime, so rows below it get distinct values: 0, 7919, 5831 and so on. The largest
    // product, 9999 * 7919, is about 79 million and fits an int.
    return (row * 7919) % 10007;
}

// Builds the table and its rows in script once; V and rows stay defined in the engine, so the
// benchmark can name them in the expression it evaluates.
struct TableHost : public brindle::bench::InterfaceHost
{
    TableHost()
        : InterfaceHost ("const V = Content.addViewport(\"V\", 0, 0);\n"
                         "V.setTableMode({\"Sortable\": true});\n"
                         "V.setTableColumns([{\"ID\": \"c0\"}, {\"ID\": \"c1\"}, {\"ID\": \"c2\"}, {\"ID\": \"c3\"}, {\"ID\": \"c4\"}]);\n"
                         "V.setTableSortFunction(function(a, b) { return a - b; });\n"
                         "const rows = [];\n"
                         "for (var i = 0; i < "
                         + juce::String (numRows) + "; i++)\n"
                                                    "    rows.push({\"c0\": (i * 7919) % 10007, \"c1\": i, \"c2\": \"row\", \"c3\": i * 0.5, \"c4\": i % 3});\n")
    {
        // The viewport is the only component the script adds, hence index 0. Missing content or a
        // component of another type leaves the model null, which the benchmark checks before its
        // loop.
        auto* v = content != nullptr ? dynamic_cast<ScriptingApi::Content::ScriptedViewport*> (content->getComponent (0)) : nullptr;
        model = v != nullptr ? v->getTableModel() : nullptr;

        // The header sorts by the first column from now on.
        if (model != nullptr)
            model->sortOrderChanged (1, true);
    }

    ScriptTableListModel::Ptr model;
};

void BM_ViewportTableRowDataSortedByScript (benchmark::State& state)
{
    TableHost host;

    if (! host.ok || host.model == nullptr)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    auto* engine = host.processor->getScriptEngine();

    for (auto _ : state)
    {
        juce::Result r = juce::Result::ok();
        // The timed step includes evaluating this short expression, besides handing over the rows
        // and sorting them.
        engine->evaluate ("V.setTableRowData(rows)", &r);

        if (r.failed())
        {
            state.SkipWithError (r.getErrorMessage().toRawUTF8());
            return;
        }
    }

    if (host.model->getNumRows() != numRows || (int) host.model->getCellValue (0, 0) != 0)
        state.SkipWithError ("the rows were not sorted");

    state.SetItemsProcessed (state.iterations() * numRows);
}
BENCHMARK (BM_ViewportTableRowDataSortedByScript)->Unit (benchmark::kMillisecond);

void BM_StableSortOfTheSameValuesBaseline (benchmark::State& state)
{
    std::vector<int> values;

    // The same formula as the script's column c0, so both benchmarks order the same numbers; a
    // change to one has to be made in the other.
    for (int i = 0; i < numRows; ++i)
        values.push_back (sortValueOf (i));

    for (auto _ : state)
    {
        // A fresh copy per iteration, since sorting in place would leave later iterations with
        // input already in order. The copy is part of the measured time.
        auto sorted = values;
        // Mirrors the script's a - b. The values lie between 0 and 10,006, so the difference
        // cannot overflow.
        std::stable_sort (sorted.begin(), sorted.end(), [] (int a, int b) { return a - b < 0; });
        benchmark::DoNotOptimize (sorted.data());
    }

    state.SetItemsProcessed (state.iterations() * numRows);
}
BENCHMARK (BM_StableSortOfTheSameValuesBaseline)->Unit (benchmark::kMillisecond);
} // namespace
