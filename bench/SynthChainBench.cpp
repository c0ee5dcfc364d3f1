#include "engine/modules/tests/SynthTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

// One block of host audio through the master chain, with a number of wavetable voices playing.
void BM_MasterChainBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    mc.prepareToPlay (44100.0, blockSize);

    auto& chain = *mc.chain;
    auto* factory = chain.getFactoryType();
    auto* synth = dynamic_cast<norvo::WavetableSynth*> (
        factory->createProcessor (factory->getProcessorTypeIndex (norvo::SynthTypeIds::WavetableSynth), "Wavetable"));
    chain.getHandler()->add (synth, nullptr);
    synth->setInternalAttribute (norvo::ModulatorSynth::VoiceLimit, 256.0f);

    juce::ReferenceCountedArray<norvo::WavetableSound> sounds;
    sounds.add (norvo::test::makeSineTable());
    synth->setWavetables (sounds);

    // The notes start in the first block; the master event buffer is empty for every later one.
    norvo::NorvoEventBuffer events;

    for (int i = 0; i < state.range (0); ++i)
        events.addEvent (norvo::NorvoEvent (norvo::NorvoEvent::Type::NoteOn, (juce::uint8) (36 + i % 64), 100));

    juce::AudioSampleBuffer buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.clear();
        chain.renderNextBlock (buffer, events);
        events.clear();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["voices"] = synth->getNumActiveVoices();
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (BM_MasterChainBlock)->Arg (0)->Arg (8)->Arg (64);
