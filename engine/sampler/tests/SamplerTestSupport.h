#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolKeys.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/StreamingSamplerVoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace norvo::test
{
/** A "sample" tree for the file, with the properties in their order. */
inline juce::ValueTree sampleTree (const juce::String& fileName, const juce::NamedValueSet& properties = {})
{
    juce::ValueTree s (SampleMapKeys::sample);
    s.setProperty (SampleKeys::FileName, fileName, nullptr);

    for (auto& p : properties)
        s.setProperty (p.name, p.value, nullptr);

    return s;
}

/** A "samplemap" tree with the properties and the samples. */
inline juce::ValueTree sampleMapTree (const std::vector<juce::ValueTree>& samples, const juce::NamedValueSet& properties = {})
{
    juce::ValueTree map (SampleMapKeys::samplemap);

    for (auto& p : properties)
        map.setProperty (p.name, p.value, nullptr);

    for (const auto& s : samples)
        map.appendChild (s, nullptr);

    return map;
}

/** A pool collection with its sampler sound pool, and the files the tests generate. */
struct SamplerFixture : public brindle::test::PoolFixture
{
    ModulatorSamplerSoundPool& soundPool()
    {
        return *dynamic_cast<ModulatorSamplerSoundPool*> (pools().getPoolForType (FileHandlerBase::Samples));
    }

    juce::File sampleFolder() const { return root.getChildFile ("Samples"); }

    // A stereo signal whose every frame differs, so that any misplaced frame shows.
    static juce::AudioBuffer<float> makeSignal (int numChannels, int numFrames, int seed = 0)
    {
        juce::AudioBuffer<float> b (numChannels, numFrames);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numFrames; ++i)
                b.setSample (c, i, 0.45f * std::sin (0.0123f * (float) (i + 1) * (float) (c + 1 + seed)) + 0.3f * std::sin (0.00071f * (float) i * (float) (seed + 3)));

        return b;
    }

    // Writes float audio as a 24-bit WAV (or the format of the extension) and returns the file.
    juce::File writeFile (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 44100.0,
                          int bits = 24)
    {
        auto f = sampleFolder().getChildFile (name);
        f.deleteFile();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto* format = formats.findFormatForFileExtension (f.getFileExtension());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (new juce::FileOutputStream (f), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return f;
    }

    // What a file holds, read back as floats.
    static juce::AudioBuffer<float> readFile (const juce::File& f)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (f));
        juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
        r->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }
};

/** One streaming voice on a real loading thread, rendering a sound block by block. */
// Holds the loading thread until released, so that jobs queue up behind it.
struct GateJob : public SampleThreadPool::Job
{
    GateJob() : Job ("Gate") {}
    ~GateJob() override { detachFromPool(); }

    JobStatus runJob() override
    {
        started.signal();
        release.wait (10000);
        return jobHasFinished;
    }

    juce::WaitableEvent started, release;
};

struct VoicePlayer
{
    explicit VoicePlayer (int blockSize = 512, double rate = 44100.0) : block (blockSize)
    {
        pool.startThread();
        workBuffer.setSize (2, StreamingSamplerVoice::getVoiceBufferSize (blockSize));
        workBuffer.clear();
        voice.setVoiceBuffer (&workBuffer);
        voice.prepareToPlay (rate, blockSize);
    }

    ~VoicePlayer()
    {
        voice.resetVoice();
        pool.stopThread (2000);
    }

    void start (StreamingSamplerSound& s, double pitch = 1.0, int startOffset = 0)
    {
        // The voice's buffers follow the sound's data type, as a sampler switches them.
        if (workBuffer.isFloatingPoint != s.usesFloatData())
        {
            const auto frames = workBuffer.numSamples;
            workBuffer = StreamingSamplerSound::Buffer();
            workBuffer.isFloatingPoint = s.usesFloatData();
            workBuffer.setSize (2, frames);
            voice.setStreamingBufferDataType (s.usesFloatData());
        }

        voice.setPitchFactor (pitch);
        voice.setSampleStartModValue (startOffset);
        voice.startNote (60, 1.0f, &s, 8192);
    }

    // Renders until the voice stops or maxFrames are done. Between blocks it waits for the refill
    // like a host that calls back in real time, unless waitForRefills is off.
    juce::AudioBuffer<float> play (int maxFrames, bool waitForRefills = true)
    {
        juce::AudioBuffer<float> out (2, maxFrames);
        out.clear();
        juce::AudioBuffer<float> b (2, block);

        for (int pos = 0; pos < maxFrames && voice.isActive(); pos += block)
        {
            const auto n = juce::jmin (block, maxFrames - pos);
            b.clear();
            voice.setFramesThisBlock (n * voice.getUptimeDelta());
            voice.renderNextBlock (b, 0, n);

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, pos, b, c, 0, n);

            if (waitForRefills)
                waitForLoader();
        }

        return out;
    }

    void waitForLoader()
    {
        for (int i = 0; i < 5000 && voice.getLoader().isQueued(); ++i)
            juce::Thread::sleep (1);
    }

    int block;
    SampleThreadPool pool;
    StreamingSamplerSound::Buffer workBuffer;
    StreamingSamplerVoice voice { &pool };
};

/** The sample map and sampler as the sounds see them, with their jobs run at once. */
struct TestSoundOwner : public SamplerSoundOwner
{
    explicit TestSoundOwner (ModulatorSamplerSoundPool& p) : pool (p) {}

    ModulatorSamplerSoundPool* getSamplerSoundPool() override { return &pool; }
    juce::UndoManager* getSampleUndoManager() override { return &undo; }
    PooledUIUpdater* getSampleUIUpdater() override { return &uiUpdater; }
    juce::ValueTree getSampleMapTree() const override { return map; }
    StreamingHelpers::ReleaseStartOptions::Ptr getReleaseStartOptions() const override { return options; }
    int getNumRoundRobinGroups() const override { return numGroups; }
    int getSamplerPreloadSize() const override { return preloadSize; }
    bool isSamplerReversed() const override { return reversed; }
    bool isSamplerPurged() const override { return purged; }
    void addSoundToSampler (ModulatorSamplerSound* s) override { sounds.add (s); }

    void deferToLoadingThread (std::function<void()> job) override
    {
        ++numDeferred;

        if (queueJobs)
            queuedJobs.push_back (std::move (job));
        else
            job();
    }

    // What the loading thread does once it gets to the queued jobs.
    void runQueuedJobs()
    {
        auto jobs = std::move (queuedJobs);
        queuedJobs.clear();

        for (auto& j : jobs)
            j();
    }

    void refreshReleaseStartFlag() override { ++numReleaseRefreshes; }
    void createEnvelopeFilters() override { ++numFilterBanks; }

    void removeAllSounds() override { sounds.clear(); }
    void removeSound (ModulatorSamplerSound* s) override { sounds.removeObject (s); }

    ModulatorSamplerSound* getSoundForTree (const juce::ValueTree& t) const override
    {
        for (auto* s : sounds)
            if (s->getData() == t)
                return s;

        return nullptr;
    }

    juce::ReferenceCountedObjectPtr<ModulatorSamplerSound> holdSoundForTree (const juce::ValueTree& t) const override
    {
        return getSoundForTree (t);
    }

    int getNumSounds() const override { return sounds.size(); }

    void forEachSound (const std::function<void (ModulatorSamplerSound&)>& f) override
    {
        for (auto* s : sounds)
            f (*s);
    }

    void setMicPositions (int n, const juce::StringArray& names) override
    {
        numMicPositions = n;
        micNames = names;
    }

    void setNumRoundRobinGroups (int n) override { numGroups = n; }
    void setStreamingBufferDataType (bool) override {}
    void refreshMemoryUsage() override { ++numMemoryRefreshes; }

    // Adds a "sample" tree for the file with the properties and builds its sound.
    ModulatorSamplerSound* add (const juce::File& f, const juce::NamedValueSet& properties = {})
    {
        auto s = sampleTree (f.getFullPathName(), properties);
        map.appendChild (s, nullptr);
        return new ModulatorSamplerSound (*this, s, nullptr);
    }

    ModulatorSamplerSoundPool& pool;
    juce::UndoManager undo;
    PooledUIUpdater uiUpdater;
    juce::ValueTree map { SampleMapKeys::samplemap };
    StreamingHelpers::ReleaseStartOptions::Ptr options = new StreamingHelpers::ReleaseStartOptions();
    int numGroups = 4, preloadSize = 4096;
    bool reversed = false, purged = false;
    int numDeferred = 0, numReleaseRefreshes = 0, numFilterBanks = 0, numMemoryRefreshes = 0;
    int numMicPositions = 1;
    juce::StringArray micNames;
    bool queueJobs = false;
    std::vector<std::function<void()>> queuedJobs;
    juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;
};
} // namespace norvo::test
