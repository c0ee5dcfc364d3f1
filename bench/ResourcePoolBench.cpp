/*
 * Times two ways of getting a sample map out of a pool: finding one that is already loaded, and
 * rebuilding one from a resource block in memory. Both use a handler that keeps its files in a
 * temporary folder and deletes them at the end. For the second case one handler loads an XML file
 * and writes its pool to memory, and another restores its pool from that block. That order is
 * required, since the block is empty until the first pool has been written.
 */
#include <benchmark/benchmark.h>

#include "engine/resources/PoolCollection.h"

// A pool hit is a hash search and a reference-count change; an embedded look-up also seeks and
// copies one chunk of the resource file.
namespace
{
using namespace norvo;

struct BenchHandler : public ResourceHost, public FileHandlerBase
{
    // ResourceHost is listed first among the bases, so it is already constructed when
    // FileHandlerBase receives the reference to it.
    BenchHandler() : FileHandlerBase (static_cast<ResourceHost&> (*this))
    {
        root.createDirectory();
        rebuildSubDirectoryTable();
        createPoolCollection();
    }

    ~BenchHandler() override { root.deleteRecursively(); }

    FileHandlerBase* getProjectFileHandler() override { return this; }
    juce::File getRootFolder() const override { return root; }

    juce::File root { juce::File::createTempFile ("pool-bench") };
};

void BM_PoolHit (benchmark::State& state)
{
    BenchHandler handler;
    auto& pool = handler.getPoolCollection()->getSampleMapPool();
    const auto numEntries = (int) state.range (0);
    juce::Array<PoolHelpers::Reference> refs;
    std::vector<SampleMapPool::ManagedEntryPtr> kept;

    // Each map gets its own file and id, and kept holds the loaded entries so that the weak
    // look-ups below find them still in the pool.
    for (int i = 0; i < numEntries; ++i)
    {
        const auto file = handler.root.getChildFile ("map" + juce::String (i) + ".xml");
        file.replaceWithText ("<samplemap ID=\"m" + juce::String (i) + "\"><sample/></samplemap>");
        refs.add (PoolHelpers::Reference (handler, file.getFullPathName(), FileHandlerBase::SampleMaps));
        kept.push_back (pool.loadFromReference (refs.getLast(), PoolHelpers::FindOrLoadStrong));
    }

    pool.getNotifier().hold();
    int i = 0;

    for (auto _ : state)
    {
        // Cycles through the references: with 16 entries, the look-ups go 0 to 15 and then start
        // at 0 again.
        auto entry = pool.loadFromReference (refs[i++ % numEntries], PoolHelpers::FindOrLoadWeak);
        benchmark::DoNotOptimize (entry.get());
    }
}
BENCHMARK (BM_PoolHit)->Arg (16)->Arg (256);

void BM_EmbeddedLookup (benchmark::State& state)
{
    BenchHandler writer, reader;
    auto& source = writer.getPoolCollection()->getSampleMapPool();
    const auto file = writer.root.getChildFile ("big.xml");
    juce::String xml = "<samplemap ID=\"big\">";

    // The remainder keeps Root between 0 and 127; sample 300, for example, gets 44.
    for (int s = 0; s < 500; ++s)
        xml << "<sample FileName=\"{PROJECT_FOLDER}s" << s << ".wav\" Root=\"" << s % 128 << "\"/>";

    file.replaceWithText (xml + "</samplemap>");
    const PoolHelpers::Reference ref (writer, file.getFullPathName(), FileHandlerBase::SampleMaps);
    source.loadFromReference (ref, PoolHelpers::FindOrLoadStrong);

    juce::MemoryBlock block;
    source.getDataProvider().writePool (new juce::MemoryOutputStream (block, false));
    auto& target = reader.getPoolCollection()->getSampleMapPool();
    // Passing true makes the stream keep its own copy of the block, so it does not depend on the
    // local variable.
    target.getDataProvider().restorePool (new juce::MemoryInputStream (block, true));
    target.getNotifier().hold();

    for (auto _ : state)
    {
        // Empties the pool so that each pass has to load the map again; the cost of clearing is
        // part of the reported time. The previous pass's entry is already released, because it is
        // local to the loop body.
        target.clearData();
        auto entry = target.loadFromReference (ref, PoolHelpers::FindOrLoadWeak);
        benchmark::DoNotOptimize (entry.get());
    }
}
BENCHMARK (BM_EmbeddedLookup);
} // namespace
