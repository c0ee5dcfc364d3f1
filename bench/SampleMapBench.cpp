/*
 * Times how long a sample map takes to turn a tree of samples into sounds. A static fixture writes
 * the WAV files to a temporary folder on first use and deletes the folder when the program ends.
 * BenchSampler implements the sound-owner interface the map talks to: it hands out the pool and
 * preload size, keeps the added sounds in a plain array and runs deferred jobs at once. The map
 * benchmark loads a new tree in each iteration, while the baseline opens readers on the same files
 * and keeps their preloads in a vector.
 */
#include <benchmark/benchmark.h>

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/ResourceHost.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SampleMap.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Reading a 1,000-sample file map (100 WAV files, each mapped ten times) into sounds, with the
// pool sharing streaming sounds of one file (duplicates on) or not, against the baseline of
// opening each of the 1,000 files with the framework's reader and reading its preload directly.
// One iteration is one parse; report ms per iteration.
namespace
{
constexpr int numFiles = 100;
constexpr int numSamples = 1000;
// Shared by the sampler and the baseline, so both ask for the same preload length. It must stay
// below the 20000 frames written to each file, or the baseline would read past the end of the
// audio.
constexpr int preloadSize = 8192;

struct BenchHost : public norvo::ResourceHost
{
    // There is no project behind this host; makeMap() names its files by full path.
    norvo::FileHandlerBase* getProjectFileHandler() override { return nullptr; }
};

// The sampler as the map sees it: a plain sound list.
struct BenchSampler : public norvo::SamplerSoundOwner
{
    explicit BenchSampler (norvo::ModulatorSamplerSoundPool& p) : pool (p) {}

    norvo::ModulatorSamplerSoundPool* getSamplerSoundPool() override { return &pool; }
    juce::UndoManager* getSampleUndoManager() override { return nullptr; }
    norvo::PooledUIUpdater* getSampleUIUpdater() override { return nullptr; }
    juce::ValueTree getSampleMapTree() const override { return map.getValueTree(); }
    norvo::StreamingHelpers::ReleaseStartOptions::Ptr getReleaseStartOptions() const override
    {
        return map.getReleaseStartOptions();
    }
    int getNumRoundRobinGroups() const override { return 1; }
    int getSamplerPreloadSize() const override { return preloadSize; }
    bool isSamplerReversed() const override { return false; }
    bool isSamplerPurged() const override { return false; }
    // The array is reference-counted, so a sound stays alive here until it is removed or the
    // sampler goes away.
    void addSoundToSampler (norvo::ModulatorSamplerSound* s) override { sounds.add (s); }
    // The job runs on the calling thread before this returns, so work the map defers is still
    // counted in the iteration that caused it.
    void deferToLoadingThread (std::function<void()> job) override { job(); }
    void refreshReleaseStartFlag() override {}
    void createEnvelopeFilters() override {}
    void removeAllSounds() override { sounds.clear(); }
    void removeSound (norvo::ModulatorSamplerSound* s) override { sounds.removeObject (s); }
    // ValueTree's == compares the shared node and not the properties, so two samples with equal
    // values remain distinct. The search is linear and gives null when no sound belongs to the
    // tree.
    norvo::ModulatorSamplerSound* getSoundForTree (const juce::ValueTree& t) const override
    {
        for (auto* s : sounds)
            if (s->getData() == t)
                return s;

        return nullptr;
    }
    // Returns a counted reference, so the sound outlives a later removal from the list for as long
    // as the caller holds it.
    juce::ReferenceCountedObjectPtr<norvo::ModulatorSamplerSound> holdSoundForTree (const juce::ValueTree& t) const override
    {
        return getSoundForTree (t);
    }
    int getNumSounds() const override { return sounds.size(); }
    void forEachSound (const std::function<void (norvo::ModulatorSamplerSound&)>& f) override
    {
        for (auto* s : sounds)
            f (*s);
    }
    void setMicPositions (int, const juce::StringArray&) override {}
    void setNumRoundRobinGroups (int) override {}
    void setStreamingBufferDataType (bool) override {}
    void refreshMemoryUsage() override {}

    norvo::ModulatorSamplerSoundPool& pool;
    juce::ReferenceCountedArray<norvo::ModulatorSamplerSound> sounds;
    // Declared last because it takes a reference to this object: the pool reference and the sound
    // list exist before the map is built, and are still there while it is destroyed.
    norvo::SampleMap map { *this };
};

struct Files
{
    Files()
    {
        folder.createDirectory();
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> audio (2, 20000);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.4f * std::sin (0.01f * (float) i));

        for (int f = 0; f < numFiles; ++f)
        {
            auto file = folder.getChildFile ("s" + juce::String (f) + ".wav");
            // The writer owns the stream. It is destroyed at the end of each pass, which completes
            // the WAV header and closes the file before a benchmark opens it.
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, {}, 0));
            w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            files.add (file);
        }
    }

    ~Files() { folder.deleteRecursively(); }

    juce::ValueTree makeMap() const
    {
        juce::ValueTree m (norvo::SampleMapKeys::samplemap);

        for (int i = 0; i < numSamples; ++i)
        {
            juce::ValueTree s (norvo::SampleMapKeys::sample);
            // File and key repeat with different periods. Sample 130 uses file 30 on key 2, and
            // sample 230 uses file 30 again on key 102.
            s.setProperty (norvo::SampleKeys::FileName, files[i % numFiles].getFullPathName(), nullptr);
            s.setProperty (norvo::SampleKeys::Root, 60, nullptr);
            s.setProperty (norvo::SampleKeys::LoKey, i % 128, nullptr);
            s.setProperty (norvo::SampleKeys::HiKey, i % 128, nullptr);
            m.appendChild (s, nullptr);
        }

        return m;
    }

    // createTempFile only picks an unused name; the constructor creates the folder.
    juce::File folder { juce::File::createTempFile ("map-bench") };
    juce::Array<juce::File> files;
};

Files& getFiles()
{
    // Built on the first call, which the benchmarks make before their timing loops, so writing the
    // files is not measured.
    static Files f;
    return f;
}

void SampleMapParse (benchmark::State& state)
{
    auto& files = getFiles();
    BenchHost host;
    // Must outlive the sampler, which keeps a reference to it.
    norvo::ModulatorSamplerSoundPool pool (host, nullptr);
    pool.setAllowDuplicateSamples (state.range (0) != 0);
    BenchSampler sampler (pool);

    for (auto _ : state)
    {
        // Building the tree of 1,000 children is part of the measured time.
        sampler.map.loadUnsavedValueTree (files.makeMap());
        benchmark::DoNotOptimize (sampler.sounds.size());
    }

    state.counters["sounds"] = sampler.sounds.size();
}
BENCHMARK (SampleMapParse)->ArgName ("duplicates")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

// Baseline: every mapped sample's file opened and its preload read, no map and no pool.
void SampleMapParseBaseline (benchmark::State& state)
{
    // Fetched before the loop so that a first call writes the files outside the timing.
    auto& files = getFiles();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (auto _ : state)
    {
        std::vector<juce::AudioBuffer<float>> preloads;
        // Room for the whole run up front, so that growing the vector does not move buffers during
        // the measurement.
        preloads.reserve (numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            // A new reader for every sample, so each file is opened ten times per iteration.
            std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (files.files[i % numFiles]));
            auto& b = preloads.emplace_back (2, preloadSize);
            r->read (&b, 0, preloadSize, 0, true, true);
        }

        benchmark::DoNotOptimize (preloads.data());
    }
}
BENCHMARK (SampleMapParseBaseline)->Unit (benchmark::kMillisecond);
} // namespace
