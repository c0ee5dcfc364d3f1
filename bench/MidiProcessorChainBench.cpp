/*
 * Times four MIDI processors working through one block of notes. Setup adds the processors to the
 * chain's handler and fills an input buffer once; each pass copies that input and has the chain
 * process the copy, so the copy is part of the measured time.
 */
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/tests/SynthTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

// One block of events through a MIDI chain of transposer, channel setter, choke group and
// muter; the argument is the number of events in the block.
void BM_MidiProcessorChainBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    mc.prepareToPlay (44100.0, blockSize);

    auto& chain = mc.chain->getMidiProcessorChain();
    auto* factory = chain.getFactoryType();

    for (const auto& type : { norvo::MidiTypeIds::Transposer, norvo::MidiTypeIds::ChannelSetter,
                              norvo::MidiTypeIds::ChokeGroupProcessor, norvo::MidiTypeIds::MidiMuter })
        chain.getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex (type), type.toString()), nullptr);

    norvo::NorvoEventBuffer input, buffer;

    for (int i = 0; i < state.range (0); ++i)
    {
        // Events pair up on one note: i = 0 and 1 switch note 36 on and off, i = 2 and 3 note 37.
        // The modulo keeps notes within 36 to 99.
        norvo::NorvoEvent e (i % 2 == 0 ? norvo::NorvoEvent::Type::NoteOn : norvo::NorvoEvent::Type::NoteOff,
                             (juce::uint8) (36 + (i / 2) % 64), 100);
        // Wrapping keeps times inside the block but out of order: i = 13 gives 481, i = 14 gives
        // 518 - 512 = 6.
        e.setTimeStamp ((i * 37) % blockSize);
        input.addEvent (e);
    }

    for (auto _ : state)
    {
        // A fresh copy gives each pass the same events, whatever the chain did to the last one.
        buffer.copyFrom (input);
        chain.renderNextEventBuffer (buffer, blockSize);
        benchmark::DoNotOptimize (buffer[0]);
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

BENCHMARK (BM_MidiProcessorChainBlock)->Arg (8)->Arg (64)->Arg (256);
} // namespace
