// The dialog's copy task on a 200 MB file against juce::File::copyFileTo, and its unzip of a
// 1,000-entry archive against juce::ZipFile::uncompressTo on the same archive.
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/elements/ArchiveTasks.h"
#include "ui/dialogs/elements/CopyTasks.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

// The product is computed as an int before it is widened. 209,715,200 fits; from 2,048 MB on, one
// factor would have to be a 64-bit value.
constexpr juce::int64 copyBytes = 200 * 1024 * 1024;
constexpr int numEntries = 1000;

// A temporary folder that lives as long as this object. The name is chosen so that it does not
// exist yet, which keeps leftovers of another run out. Declare it before anything that holds its
// files open, so that those are closed before the folder is deleted.
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("brindle-tasks-bench", {});
};

juce::File makeLargeFile (const juce::File& folder)
{
    const auto f = folder.getChildFile ("large.bin");
    juce::FileOutputStream out (f);
    juce::HeapBlock<char> block (1 << 20);
    juce::Random random (7);

    // Random bytes fill a single 1 MB block, which is then written 200 times, so preparing the
    // file needs little memory and few random numbers.
    for (int i = 0; i < (1 << 20); ++i)
        block[i] = (char) random.nextInt (256);

    // Only whole blocks are written, so the file has exactly copyBytes bytes only while that
    // constant is a multiple of 1 MB.
    for (juce::int64 written = 0; written < copyBytes; written += (1 << 20))
        out.write (block.get(), (size_t) (1 << 20));

    // The stream is destroyed on return, which flushes it, so the caller opens a complete file.
    return f;
}

juce::File makeArchive (const juce::File& folder)
{
    juce::ZipFile::Builder builder;
    juce::Random random (3);

    for (int i = 0; i < numEntries; ++i)
    {
        juce::MemoryBlock bytes (4096);

        // Sixteen letters, 'a' to 'p', carry four bits of information in each byte, so the entries
        // compress, but not to almost nothing.
        for (size_t b = 0; b < bytes.getSize(); ++b)
            bytes[b] = (char) (random.nextInt (16) + 'a');

        // The stream keeps its own copy of the bytes, since the block is gone at the end of this
        // pass while the builder reads its streams only in writeToStream. Entry 123 becomes
        // folder3/entry123.txt, which puts 100 entries in each of ten folders.
        builder.addEntry (new juce::MemoryInputStream (bytes, true), 6, "folder" + juce::String (i % 10) + "/entry" + juce::String (i) + ".txt",
                          juce::Time::getCurrentTime());
    }

    const auto f = folder.getChildFile ("archive.zip");
    juce::FileOutputStream out (f);
    builder.writeToStream (out, nullptr);
    return f;
}

void BM_CopyTaskBlocks (benchmark::State& bs)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const Scratch scratch;
    const auto source = makeLargeFile (scratch.folder);
    multipage::State::Ptr state (new multipage::State());
    F::BackgroundTask::WaitJob job (*state, juce::var (new juce::DynamicObject()));

    for (auto _ : bs)
    {
        // Opened anew for each pass, because the previous stream has been read to its end. From
        // the second pass on, copy.bin already exists.
        juce::FileInputStream in (source);
        benchmark::DoNotOptimize (F::writeInBlocks (in, scratch.folder.getChildFile ("copy.bin"), job).wasOk());
    }

    bs.SetBytesProcessed (bs.iterations() * copyBytes);
}

void BM_FileCopyFileTo (benchmark::State& bs)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const Scratch scratch;
    const auto source = makeLargeFile (scratch.folder);

    for (auto _ : bs)
        benchmark::DoNotOptimize (source.copyFileTo (scratch.folder.getChildFile ("copy.bin")));

    bs.SetBytesProcessed (bs.iterations() * copyBytes);
}

void BM_UnzipTask (benchmark::State& bs)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const Scratch scratch;
    makeArchive (scratch.folder);
    multipage::State::Ptr state (new multipage::State());
    auto* o = new juce::DynamicObject();
    // The file name has to match the one makeArchive uses, as its returned file is not kept here.
    o->setProperty (D::Source, scratch.folder.getChildFile ("archive.zip").getFullPathName());
    o->setProperty (D::Target, scratch.folder.getChildFile ("out").getFullPathName());
    // The var takes shared ownership of the object, so it is not deleted by hand.
    F::BackgroundTask::WaitJob job (*state, juce::var (o));

    for (auto _ : bs)
        benchmark::DoNotOptimize (F::UnzipTask::performTaskStatic (job).wasOk());

    bs.SetItemsProcessed (bs.iterations() * numEntries);
}

void BM_ZipFileUncompressTo (benchmark::State& bs)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const Scratch scratch;
    // Declared after the scratch folder, so the archive is closed before the folder is deleted.
    // Its entry table is read here, outside the measured loop.
    juce::ZipFile zip (makeArchive (scratch.folder));

    // The flag allows overwriting, which matters from the second pass on, when all the files are
    // already there.
    for (auto _ : bs)
        benchmark::DoNotOptimize (zip.uncompressTo (scratch.folder.getChildFile ("out"), true).wasOk());

    bs.SetItemsProcessed (bs.iterations() * numEntries);
}
} // namespace

// A fixed count gives each pair the same amount of work, here 5 × 200 MB written, instead of
// letting the library pick a different number for the faster side.
BENCHMARK (BM_CopyTaskBlocks)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_FileCopyFileTo)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_UnzipTask)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_ZipFileUncompressTo)->Unit (benchmark::kMillisecond)->Iterations (5);
