#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/ModulatorSampler.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

// A note-on on a sampler whose map has three round-robin groups of 16 samples each (48 sounds
// over four octaves): one 512-sample block that starts a voice, stops the one before and renders
// it from its preload. BM_SamplerBlockWithPlayingVoice renders the same voice with a note-on only
// every 32 blocks, so the difference between the two is what the note-on itself costs (voice
// search, sound search, voice start); BM_SamplerNoteOnDirect is the direct C++ lower bound (the
// sound found by key and group in a plain array, its preload copied into the block).
// Report µs per block.
namespace
{
constexpr int blockSize = 512;
constexpr int numGroups = 3;
constexpr int samplesPerGroup = 16;
constexpr int sampleFrames = 20000;

struct SamplerSetup
{
    SamplerSetup()
    {
        host.project = &project;
        mc.setProjectSampleMapSource (&project);
        mc.prepareToPlay (44100.0, blockSize);

        auto* factory = mc.chain->getFactoryType();
        sampler = dynamic_cast<norvo::ModulatorSampler*> (
            factory->createProcessor (factory->getProcessorTypeIndex (norvo::SynthTypeIds::StreamingSampler), "Sampler"));
        mc.chain->getHandler()->add (sampler, nullptr);
        sampler->setAttribute (norvo::ModulatorSampler::SamplerRepeatMode, 2.0f, juce::dontSendNotification);

        juce::WavAudioFormat wav;
        juce::ValueTree map (norvo::SampleMapKeys::samplemap);
        map.setProperty (norvo::SampleMapKeys::RRGroupAmount, numGroups, nullptr);

        for (int g = 1; g <= numGroups; ++g)
        {
            for (int i = 0; i < samplesPerGroup; ++i)
            {
                juce::AudioBuffer<float> audio (2, sampleFrames);

                for (int c = 0; c < 2; ++c)
                    for (int f = 0; f < sampleFrames; ++f)
                        audio.setSample (c, f, 0.3f * std::sin (0.001f * (float) (f * (i + g + c + 1))));

                auto file = root.getChildFile ("Samples").getChildFile ("g" + juce::String (g) + "_" + juce::String (i) + ".wav");
                std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, {}, 0));
                w->writeFromAudioSampleBuffer (audio, 0, sampleFrames);
                w.reset();

                juce::ValueTree s (norvo::SampleMapKeys::sample);
                s.setProperty (norvo::SampleKeys::FileName, file.getFullPathName(), nullptr);
                s.setProperty (norvo::SampleKeys::Root, 36 + 3 * i, nullptr);
                s.setProperty (norvo::SampleKeys::LoKey, 36 + 3 * i, nullptr);
                s.setProperty (norvo::SampleKeys::HiKey, 38 + 3 * i, nullptr);
                s.setProperty (norvo::SampleKeys::LoVel, 0, nullptr);
                s.setProperty (norvo::SampleKeys::HiVel, 127, nullptr);
                s.setProperty (norvo::SampleKeys::RRGroup, g, nullptr);
                map.appendChild (s, nullptr);

                audio.setSize (2, norvo::ModulatorSampler::defaultPreloadSize, true, true);
                direct.push_back ({ 36 + 3 * i, 38 + 3 * i, g, std::move (audio) });
            }
        }

        sampler->getSampleMap().loadUnsavedValueTree (map);

        // The plug-in's message thread sorts the new sounds by key.
        for (int i = 0; i < 100 && ! sampler->areSoundsSortedByKey(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    ~SamplerSetup()
    {
        mc.setProjectSampleMapSource (nullptr);
        root.deleteRecursively();
    }

    struct DirectSound
    {
        int lo, hi, group;
        juce::AudioBuffer<float> preload;
    };

    // Before the master chain builds its factory, as the plug-in registers it at start-up.
    struct Registration
    {
        Registration() { norvo::ModulatorSampler::registerModuleCreator(); }
    } registration;

    juce::File root { juce::File::createTempFile ("note-on-bench") };
    brindle::test::TestResourceHost host;
    brindle::test::TestFileHandler project { host, root };
    norvo::test::SynthTestController mc;
    norvo::ModulatorSampler* sampler = nullptr;
    std::vector<DirectSound> direct;
};

void renderSamplerBlocks (benchmark::State& state, bool withNotes, int blocksPerNote = 1)
{
    juce::ScopedJuceInitialiser_GUI juce;
    SamplerSetup setup;
    auto& chain = *setup.mc.chain;
    norvo::NorvoEventBuffer events;
    juce::AudioSampleBuffer buffer (2, blockSize);
    int note = 36;
    juce::uint16 id = 1;
    int block = 0;

    for (auto _ : state)
    {
        events.clear();

        if (withNotes && block++ % blocksPerNote == 0)
        {
            // Each block ends the previous note and starts the next, so one voice plays.
            norvo::NorvoEvent off (norvo::NorvoEvent::Type::NoteOff, (juce::uint8) note, 0);
            off.setEventId (id);
            events.addEvent (off);
            note = note >= 83 ? 36 : note + 1;
            norvo::NorvoEvent on (norvo::NorvoEvent::Type::NoteOn, (juce::uint8) note, 100);
            on.setEventId (++id);
            events.addEvent (on);
        }

        buffer.clear();
        chain.renderNextBlock (buffer, events);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["sounds"] = setup.sampler->getNumSounds();
    state.counters["voices"] = setup.sampler->getNumActiveVoices();
}

void BM_SamplerNoteOn (benchmark::State& state)
{
    renderSamplerBlocks (state, true);
}

void BM_SamplerBlockWithPlayingVoice (benchmark::State& state)
{
    renderSamplerBlocks (state, true, 32);
}

void BM_SamplerBlockWithoutNotes (benchmark::State& state)
{
    renderSamplerBlocks (state, false);
}

void BM_SamplerNoteOnDirect (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    SamplerSetup setup;
    juce::AudioSampleBuffer buffer (2, blockSize);
    int note = 36, group = 1;

    for (auto _ : state)
    {
        note = note >= 83 ? 36 : note + 1;
        group = group >= numGroups ? 1 : group + 1;
        buffer.clear();

        for (auto& s : setup.direct)
            if (note >= s.lo && note <= s.hi && s.group == group)
                for (int c = 0; c < 2; ++c)
                    buffer.addFrom (c, 0, s.preload, c, 0, blockSize);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
} // namespace

BENCHMARK (BM_SamplerNoteOn)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SamplerBlockWithPlayingVoice)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SamplerBlockWithoutNotes)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SamplerNoteOnDirect)->Unit (benchmark::kMicrosecond);
