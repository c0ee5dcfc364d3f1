#include <benchmark/benchmark.h>

#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/StreamingSamplerVoice.h"
#include "engine/sampler/VexaMonolithInfo.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Streaming voices against the same samples held entirely in memory (the baseline): the time of
// one 512-sample block per voice, for 16, 64 and 128 voices playing eight ten-second stereo WAV
// files from disk. Between blocks (outside the timing) the bench waits for the refills as a host
// calling back in real time would give the loading thread its time. "disk_share" is the largest
// share of its time the loading thread spent reading; "underruns" must stay 0. The time of one
// voice's block is the iteration time over the voice count (1 / items_per_second).
// BM_MonolithVoices streams the same audio from one 16-bit monolith, whose buffers stay 16-bit;
// its baseline is BM_StreamingVoices (float buffers from the WAV files).
namespace
{
constexpr int blockSize = 512;
constexpr int numFiles = 8;
constexpr int fileFrames = 441000;

struct Fixture
{
    Fixture()
    {
        folder.createDirectory();
        juce::WavAudioFormat wav;

        for (int f = 0; f < numFiles; ++f)
        {
            juce::AudioBuffer<float> audio (2, fileFrames);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < fileFrames; ++i)
                    audio.setSample (c, i, 0.4f * std::sin (0.002f * (float) (i * (f + 1 + c))));

            auto file = folder.getChildFile ("s" + juce::String (f) + ".wav");
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, {}, 0));
            w->writeFromAudioSampleBuffer (audio, 0, fileFrames);
            files.add (file);
            monolithAudio.push_back (std::move (audio));
        }

        writeMonolith();
        pool.startThread();
    }

    void writeMonolith()
    {
        namespace MK = norvo::MonolithInfoKeys;
        auto file = folder.getChildFile ("all.ch1");
        vexa::NorvoLosslessAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        juce::ValueTree map (norvo::SampleMapKeys::samplemap);
        map.setProperty (norvo::SampleMapKeys::ID, "all", nullptr);

        for (int f = 0; f < numFiles; ++f)
        {
            w->writeFromAudioSampleBuffer (monolithAudio[(size_t) f], 0, fileFrames);
            juce::ValueTree sample (norvo::SampleMapKeys::sample);
            sample.setProperty (MK::FileName, "s" + juce::String (f) + ".wav", nullptr);
            sample.setProperty (MK::MonolithOffset, f * fileFrames, nullptr);
            sample.setProperty (MK::MonolithLength, fileFrames, nullptr);
            sample.setProperty (MK::SampleRate, 44100.0, nullptr);
            map.appendChild (sample, nullptr);
        }

        w.reset();
        monolithAudio.clear();
        monolith = new norvo::VexaMonolithInfo();
        monolith->fillMetadataInfo (map, { file });
    }

    ~Fixture()
    {
        pool.stopThread (2000);
        folder.deleteRecursively();
    }

    juce::ReferenceCountedArray<norvo::StreamingSamplerSound> makeSounds (int preloadSize, bool fromMonolith)
    {
        juce::ReferenceCountedArray<norvo::StreamingSamplerSound> sounds;

        for (int f = 0; f < numFiles; ++f)
        {
            auto* s = fromMonolith ? new norvo::StreamingSamplerSound (monolith.get(), 0, f)
                                   : new norvo::StreamingSamplerSound (files[f], &formats);
            s->checkFileReference();
            s->setPreloadSize (preloadSize, true);
            sounds.add (s);
        }

        return sounds;
    }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brindle-stream-bench") };
    juce::Array<juce::File> files;
    std::vector<juce::AudioBuffer<float>> monolithAudio;
    norvo::VexaMonolithInfo::Ptr monolith;
    norvo::StreamingSamplerSoundPool formats;
    norvo::SampleThreadPool pool;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void renderVoices (benchmark::State& state, int preloadSize, bool fromMonolith = false)
{
    auto& fx = fixture();
    const auto numVoices = (int) state.range (0);
    auto sounds = fx.makeSounds (preloadSize, fromMonolith);

    norvo::StreamingSamplerSound::Buffer work;
    work.isFloatingPoint = ! fromMonolith;
    work.setSize (2, norvo::StreamingSamplerVoice::getVoiceBufferSize (blockSize));
    juce::OwnedArray<norvo::StreamingSamplerVoice> voices;

    auto start = [&] (norvo::StreamingSamplerVoice& v, int i) {
        v.setPitchFactor (1.0);
        v.setSampleStartModValue ((i * 997) % 2048);
        v.startNote (60, 1.0f, sounds[i % numFiles].get(), 8192);
    };

    for (int i = 0; i < numVoices; ++i)
    {
        auto* v = voices.add (new norvo::StreamingSamplerVoice (&fx.pool));
        v->setVoiceBuffer (&work);
        v->prepareToPlay (44100.0, blockSize);
        v->setStreamingBufferDataType (! fromMonolith);
        start (*v, i);
    }

    juce::AudioBuffer<float> out (2, blockSize);
    int underruns = 0;
    float diskShare = 0.0f;

    for (auto _ : state)
    {
        for (auto* v : voices)
        {
            out.clear();
            v->setFramesThisBlock (blockSize);
            v->renderNextBlock (out, 0, blockSize);
        }

        benchmark::DoNotOptimize (out.getReadPointer (0));

        state.PauseTiming();

        for (int i = 0; i < numVoices; ++i)
        {
            auto* v = voices[i];

            for (int w = 0; w < 5000 && v->getLoader().isQueued(); ++w)
                juce::Thread::yield();

            for (int w = 0; w < 1000 && v->getLoader().isQueued(); ++w)
                juce::Thread::sleep (1);

            diskShare = juce::jmax (diskShare, v->getLoader().getDiskUsage());

            if (! v->isActive())
                start (*v, i);
        }

        state.ResumeTiming();
    }

    for (auto* v : voices)
    {
        underruns += v->getLoader().getNumStreamingFailures();
        v->resetVoice();
    }

    // items_per_second counts voice blocks: one over it is the time of one voice's block.
    state.SetItemsProcessed ((int64_t) state.iterations() * numVoices);
    state.counters["underruns"] = underruns;
    state.counters["disk_share"] = diskShare;
}

void BM_StreamingVoices (benchmark::State& state)
{
    renderVoices (state, 4096);
}

void BM_PreloadedVoices (benchmark::State& state)
{
    renderVoices (state, -1);
}

void BM_MonolithVoices (benchmark::State& state)
{
    renderVoices (state, 4096, true);
}
} // namespace

BENCHMARK (BM_StreamingVoices)->Arg (16)->Arg (64)->Arg (128)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PreloadedVoices)->Arg (16)->Arg (64)->Arg (128)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MonolithVoices)->Arg (16)->Arg (64)->Arg (128)->Unit (benchmark::kMicrosecond);
