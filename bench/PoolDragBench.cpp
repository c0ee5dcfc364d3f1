// Starting a drag of a pool table row whose entry is a 10-minute stereo file: the drag image is
// the file's waveform at drag width. Against the thumbnail made directly from the same buffer.
#include "bench/BenchJson.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/ResourceHost.h"
#include "panels/FloatingTile.h"
#include "panels/PoolTables.h"
#include "ui/toolkit/views/NorvoAudioThumbnail.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;

// A project in a temporary folder that exists as long as this object does.
struct ProjectHandler : public FileHandlerBase
{
    explicit ProjectHandler (ResourceHost& owner) : FileHandlerBase (owner)
    {
        // Also creates root itself, as createDirectory makes missing parents. This setup is in the
        // constructor body because root is initialised only after the base class.
        root.getChildFile ("AudioFiles").createDirectory();
        rebuildSubDirectoryTable();
        createPoolCollection();
    }

    ~ProjectHandler() override { root.deleteRecursively(); }

    juce::File getRootFolder() const override { return root; }

    // createTempFile only picks an unused name; nothing is on disk until the constructor creates
    // the folder.
    juce::File root { juce::File::createTempFile ("pool-drag-bench") };
};

// The project member gets a reference to this object's ResourceHost part, which is complete by
// then because bases are built before members.
struct BenchController : public test::SynthTestController, public ResourceHost
{
    FileHandlerBase* getProjectFileHandler() override { return &project; }

    ProjectHandler project { *this };
};

// Ten minutes of stereo at 44.1 kHz in the project's audio folder, kept by its pool.
struct LongFileInPool
{
    LongFileInPool()
    {
        // 26,460,000 samples per channel, written as 600 equal chunks of one second, so the loop
        // ends exactly on the total.
        const int numSamples = 44100 * 600;
        const auto file = mc.project.getSubDirectory (FileHandlerBase::AudioFiles).getChildFile ("long.wav");
        juce::AudioBuffer<float> chunk (2, 44100);

        // The second channel runs at twice the frequency of the first, so the two waveforms
        // differ.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < chunk.getNumSamples(); ++i)
                chunk.setSample (c, i, 0.5f * std::sin (0.001f * (float) (i * (c + 1))));

        {
            // The writer owns the stream. Leaving this scope destroys it, which completes the WAV
            // header and closes the file before the pool reads it.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));

            for (int written = 0; written < numSamples; written += chunk.getNumSamples())
                writer->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples());
        }

        auto& pool = mc.project.getPoolCollection()->getAudioSampleBufferPool();
        kept = pool.loadFromReference (PoolHelpers::Reference (mc, file.getFullPathName(), FileHandlerBase::AudioFiles),
                                       PoolHelpers::FindOrLoadStrong);
    }

    // Member order matters: kept is released first, then the controller with its pool, and JUCE is
    // shut down last.
    const juce::ScopedJuceInitialiser_GUI gui;
    BenchController mc;
    AudioSampleBufferPool::ManagedEntryPtr kept;
};

void BM_PoolDragStartOnTenMinuteStereoFile (benchmark::State& state)
{
    LongFileInPool fixture;
    FloatingTile tile (&fixture.mc, nullptr, brindle::bench::parseJson (R"({"Type":"AudioFilePool"})"));
    tile.setBounds (0, 0, 400, 300);
    auto* table = dynamic_cast<AudioFilePoolTable*> (tile.getCurrentFloatingPanel());

    // The fixture loaded exactly one file, so any other count means that the table is not looking
    // at that pool.
    if (table == nullptr || table->getPool()->getNumLoadedFiles() != 1)
    {
        state.SkipWithError ("the table shows no file");
        return;
    }

    juce::SparseSet<int> rows;
    // The end of a juce::Range is exclusive, so this selects row 0 alone.
    rows.addRange ({ 0, 1 });

    for (auto _ : state)
    {
        int x = 0, y = 0;
        // Draws the selected row into a new image on each pass; x and y receive its position and
        // are not needed here.
        auto image = table->getTable().createSnapshotOfRows (rows, x, y);
        benchmark::DoNotOptimize (image.getImage().getWidth());
    }
}
BENCHMARK (BM_PoolDragStartOnTenMinuteStereoFile)->Unit (benchmark::kMillisecond);

void BM_ThumbnailOfTenMinuteStereoBufferByHand (benchmark::State& state)
{
    LongFileInPool fixture;
    // The pool entry owns the buffer, and fixture.kept holds that entry for the whole benchmark.
    const auto* buffer = fixture.kept.getData();

    for (auto _ : state)
    {
        auto image = NorvoAudioThumbnail::createPreview (*buffer, 256);
        benchmark::DoNotOptimize (image.getWidth());
    }
}
BENCHMARK (BM_ThumbnailOfTenMinuteStereoBufferByHand)->Unit (benchmark::kMillisecond);
} // namespace
