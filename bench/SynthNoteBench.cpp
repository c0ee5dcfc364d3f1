// A script's onNoteOn that reads the incoming note and adds one note through Synth, per note
// made, at 1, 16 and 64 note-ons in a 512-sample block.
// Baselines: the same processor with an empty onNoteOn (the cost of the callback itself), and
// direct C++ that adds the same note from a native MIDI processor.
#include "bench/ScriptProcessorHost.h"
#include "engine/core/events/EventIdHandler.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;

constexpr int blockSize = 512;

// Adds the note a script would add, without the interpreter.
class NativeNoteAdder : public MidiProcessor
{
public:
    explicit NativeNoteAdder (ProcessorModelHost* host) : MidiProcessor (host, "Native") {}

    juce::Identifier getType() const override { return "NativeNoteAdder"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    void processNorvoEvent (NorvoEvent& e) override
    {
        if (! e.isNoteOn())
            return;

        NorvoEvent noteOn (NorvoEvent::Type::NoteOn, (juce::uint8) e.getNoteNumber(), (juce::uint8) e.getVelocity(), 1);
        noteOn.setTimeStamp (e.getTimeStamp());
        noteOn.setArtificial();
        getEventIdHandler()->storeArtificialNoteOn (noteOn);
        getOwnerSynth()->getMidiProcessorChain().addArtificialEvent (noteOn);
    }
};

void renderBlocks (benchmark::State& state, MidiProcessorChain& chain)
{
    const int numEvents = (int) state.range (0);
    NorvoEventBuffer buffer;
    juce::int64 notes = 0;

    for (auto _ : state)
    {
        buffer.clear();

        for (int i = 0; i < numEvents; ++i)
        {
            NorvoEvent e (NorvoEvent::Type::NoteOn, (juce::uint8) (36 + i), 100, 1);
            e.setTimeStamp (i * (blockSize / numEvents));
            buffer.addEvent (e);
        }

        chain.renderNextEventBuffer (buffer, blockSize);
        benchmark::DoNotOptimize (buffer);
        notes += numEvents;
    }

    // Seconds per note, shown with its SI prefix (n for nanoseconds).
    state.counters["per_note"] = benchmark::Counter ((double) notes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runScript (benchmark::State& state, const juce::String& onNoteOn)
{
    brindle::bench::ScriptProcessorHost host;

    if (! host.compile ({}, onNoteOn))
    {
        state.SkipWithError ("compile failed");
        return;
    }

    renderBlocks (state, host.mc.chain->getMidiProcessorChain());
}

void BM_SynthAddNoteOn (benchmark::State& state)
{
    runScript (state, "Synth.addNoteOn(Message.getChannel(), Message.getNoteNumber(), Message.getVelocity(), 0);");
}
BENCHMARK (BM_SynthAddNoteOn)->Arg (1)->Arg (16)->Arg (64);

// An empty block keeps the callback active: an untouched template would not run at all.
void BM_SynthEmptyNoteOnBaseline (benchmark::State& state)
{
    runScript (state, "{}");
}
BENCHMARK (BM_SynthEmptyNoteOnBaseline)->Arg (1)->Arg (16)->Arg (64);

void BM_SynthNativeNoteOnBaseline (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    test::SynthTestController mc;
    mc.prepareToPlay (44100.0, blockSize);
    auto& chain = mc.chain->getMidiProcessorChain();
    chain.getHandler()->add (new NativeNoteAdder (&mc), nullptr);
    renderBlocks (state, chain);
}
BENCHMARK (BM_SynthNativeNoteOnBaseline)->Arg (1)->Arg (16)->Arg (64);
} // namespace
