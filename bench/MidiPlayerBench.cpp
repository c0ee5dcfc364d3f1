/*
 * Times two MIDI processors in place in the master synth's MIDI chain: a player running through a
 * dense sequence and an arpeggiator stepped by a timer event. Both are created by the chain's own
 * factory, and both are driven by rendering an event buffer through the whole chain, so the
 * figures include the chain's own work. The buffer is cleared before each pass, so that it starts
 * without the events of the last one.
 */
#include "engine/modules/midi/Arpeggiator.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/tests/SynthTestSupport.h"

#include <benchmark/benchmark.h>

// Baseline: BM_MidiProcessorChainBlock/256, the built-in processor chain over 256 events.
namespace
{
constexpr int blockSize = 512;

// The identifier has to name the class T, because the result of the cast is dereferenced without a
// check.
template <class T>
T& addToMasterChain (norvo::test::SynthTestController& mc, const juce::Identifier& type)
{
    auto& chain = mc.chain->getMidiProcessorChain();
    auto* factory = chain.getFactoryType();
    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), type.toString());
    chain.getHandler()->add (p, nullptr);
    return *dynamic_cast<T*> (p);
}

// One block of a dense sequence: a note every tick over 48 keys, about 45 events a block.
void BM_MidiPlayerBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    mc.prepareToPlay (44100.0, blockSize);
    auto& player = addToMasterChain<norvo::MidiPlayer> (mc, norvo::MidiTypeIds::MidiPlayer);

    juce::MidiMessageSequence track;

    // This makes 15,360 notes, one per tick, or 16 quarters at 960 ticks. A key comes round again
    // after 48 ticks and its note-off falls after 30, so a note has ended before the same key
    // starts again.
    for (int i = 0; i < 4 * 3840; ++i)
    {
        auto on = juce::MidiMessage::noteOn (1, 36 + i % 48, (juce::uint8) 100);
        auto off = juce::MidiMessage::noteOff (1, 36 + i % 48);
        on.setTimeStamp ((double) i);
        off.setTimeStamp (i + 30.0);
        track.addEvent (on);
        track.addEvent (off);
    }

    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);

    norvo::NorvoMidiSequence::Ptr s = new norvo::NorvoMidiSequence();
    s->loadFrom (file);
    player.addSequence (s, true);
    player.play (0);

    auto& chain = mc.chain->getMidiProcessorChain();
    norvo::NorvoEventBuffer buffer;

    juce::int64 events = 0;

    for (auto _ : state)
    {
        buffer.clear();
        chain.renderNextEventBuffer (buffer, blockSize);
        // Counted after rendering, so the total divided by the iterations gives the mean number of
        // events left in the buffer per block.
        events += buffer.getNumUsed();
        benchmark::DoNotOptimize (buffer[0]);
    }

    state.counters["events/block"] = (double) events / (double) state.iterations();
}

// One arpeggiator step with 20 keys over four octaves above them.
void BM_ArpeggiatorStep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    mc.prepareToPlay (44100.0, blockSize);
    auto& arp = addToMasterChain<norvo::Arpeggiator> (mc, norvo::MidiTypeIds::Arpeggiator);
    arp.setAttribute (norvo::Arpeggiator::OctaveRange, 4.0f, juce::dontSendNotification);

    auto& chain = mc.chain->getMidiProcessorChain();
    norvo::NorvoEventBuffer buffer;

    // The keys are 30, 32 and so on up to 68.
    for (int k = 0; k < 20; ++k)
        buffer.addEvent (norvo::NorvoEvent (norvo::NorvoEvent::Type::NoteOn, (juce::uint8) (30 + 2 * k), 100));

    // This block passes the note-ons to the arpeggiator before the timing starts. No note-offs
    // follow, so the loop measures steps over held keys.
    chain.renderNextEventBuffer (buffer, blockSize);
    // The event carries the arpeggiator's own timer index. Adding it by hand in each pass triggers
    // a step without waiting for the timer to run out.
    norvo::NorvoEvent timer (norvo::NorvoEvent::Type::TimerEvent, 0, 0, (juce::uint8) arp.getSynthTimerIndex());
    timer.setArtificial();

    for (auto _ : state)
    {
        buffer.clear();
        buffer.addEvent (timer);
        chain.renderNextEventBuffer (buffer, blockSize);
        benchmark::DoNotOptimize (buffer[0]);
    }
}

BENCHMARK (BM_MidiPlayerBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ArpeggiatorStep)->Unit (benchmark::kMicrosecond);
} // namespace
