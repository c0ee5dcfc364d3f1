// Writing a dialog's data file with a 4 MB asset at the shipping level 19, against the same
// file at level 3; and building a dialog from a description of 50 pages.
#include "bench/BenchJson.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/DataFile.h"
#include "ui/dialogs/core/Dialog.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;
namespace D = multipage::DialogKeys;

// 4 × 1,024 × 1,024 = 4,194,304 bytes. The same constant sizes the asset and feeds both throughput
// figures, so the two stay in step if it changes.
constexpr size_t assetBytes = 4u * 1024u * 1024u;

// Sample-like bytes: a slow wave with noise, compressible but not trivially.
juce::MemoryBlock makeAsset()
{
    juce::MemoryBlock block (assetBytes);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    // The fixed seed gives the same bytes on every run, so both levels compress identical input.
    juce::Random random (42);

    // The wave spans 38 to 218 and the noise adds 0 to 23, so the highest value is about 241 and
    // the cast to a byte never wraps.
    for (size_t i = 0; i < assetBytes; ++i)
        bytes[i] = (juce::uint8) (128.0 + 90.0 * std::sin ((double) i * 0.01) + random.nextInt (24));

    return block;
}

juce::var describeWithAsset()
{
    auto description = brindle::bench::parseJson (R"({"Children": [{"Type": "List", "Children": [{"Type": "SimpleText", "Text": "Install"}]}],
                                              "Assets": [{"Type": 1, "ID": "samples"}]})");
    // JSON text cannot hold a binary block, so the asset's data is set afterwards. The dynamic
    // object is reference-counted, so the property lands in the description that is returned.
    description[D::Assets][0].getDynamicObject()->setProperty (D::Data, makeAsset());
    return description;
}

void exportAtLevel (benchmark::State& bs, int level)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto description = describeWithAsset();
    multipage::State::Ptr state (new multipage::State());
    state->reset (description);
    multipage::Dialog dialog (description, *state);

    for (auto _ : bs)
    {
        // A new stream for each pass keeps the output from piling up; its growth is part of the
        // measured time.
        juce::MemoryOutputStream out;
        benchmark::DoNotOptimize (multipage::DataFile::write (*state, out, level).wasOk());
    }

    bs.SetBytesProcessed ((int64_t) bs.iterations() * (int64_t) assetBytes);
    // The rate flag divides the megabytes by the elapsed seconds and the invert flag turns that
    // over into seconds per megabyte: 10 passes write 40 MB, and in 20 s that gives 40 / 20 = 2,
    // shown as 0.5.
    bs.counters["s_per_MB"] = benchmark::Counter ((double) bs.iterations() * (double) assetBytes / (1024.0 * 1024.0),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state->reset ({});
}

void BM_DataFileExportLevel19 (benchmark::State& bs)
{
    exportAtLevel (bs, 19);
}

void BM_DataFileExportLevel3 (benchmark::State& bs)
{
    exportAtLevel (bs, 3);
}

void BM_BuildFiftyPageDialog (benchmark::State& bs)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::String pages;

    // Joins the pages page0 to page49 into one JSON list; the comma goes before every page but the
    // first, so none trails at the end.
    for (int i = 0; i < 50; ++i)
        pages << (i > 0 ? "," : "") << R"({"Type": "List", "ID": "page)" << i << R"(", "Children": [{"Type": "SimpleText", "Text": "Step )" << i
              << R"("}, {"Type": "Column", "Children": [{"Type": "Spacer"}, {"Type": "Image", "Source": "None"}]}]})";

    const auto description = brindle::bench::parseJson (R"({"Properties": {"Header": "Fifty"}, "Children": [)" + pages + "]}");
    multipage::State::Ptr state (new multipage::State());
    state->reset (description);

    for (auto _ : bs)
    {
        // The dialog lives inside the loop body, so each pass times its destruction as well as its
        // construction. Parsing the description stays outside.
        multipage::Dialog dialog (description, *state);
        benchmark::DoNotOptimize (dialog.getNumPages());
    }

    bs.SetItemsProcessed (bs.iterations());
    state->reset ({});
}
} // namespace

BENCHMARK (BM_DataFileExportLevel19)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DataFileExportLevel3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BuildFiftyPageDialog)->Unit (benchmark::kMillisecond);
