// The piano roll of a sequence of 10,000 notes painted at 1,000 x 300 pixels, against filling the
// same rectangles straight into the image; and the MPE keyboard's intake, per queued message
// (queued and taken in again on the message thread).
#include "engine/modules/tests/SynthTestSupport.h"
#include "panels/frontend/keyboard/MPEKeyboard.h"
#include "panels/midi/SimpleMidiViewer.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int width = 1000;
constexpr int height = 300;
constexpr int numNotes = 10000;

norvo::NorvoMidiSequence::Ptr tenThousandNotes()
{
    juce::MidiMessageSequence track;
    // The fixed seed gives the same notes on every run, so both benchmarks work on equal
    // sequences.
    juce::Random r (42);

    for (int i = 0; i < numNotes; ++i)
    {
        // Notes start 96 ticks apart, a tenth of a quarter at 960 ticks. Keys lie in 24 to 95 and
        // lengths in 48 to 447 ticks, so many notes overlap their followers.
        const double start = i * 96.0;
        const int key = 24 + r.nextInt (72);
        track.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), start);
        track.addEvent (juce::MidiMessage::noteOff (1, key), start + 48.0 + r.nextInt (400));
    }

    // Links each note-on to its note-off, which can only be done once all events are in the track.
    track.updateMatchedPairs();
    juce::MidiFile f;
    f.setTicksPerQuarterNote (960);
    f.addTrack (track);
    norvo::NorvoMidiSequence::Ptr s = new norvo::NorvoMidiSequence();
    s->loadFrom (f);
    return s;
}

void BM_PianoRollPaintTenThousandNotes (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    norvo::test::SynthTestController mc;
    auto player = std::make_unique<norvo::MidiPlayer> (&mc, "Player");
    player->addSequence (tenThousandNotes(), true);

    norvo::SimpleMidiViewer viewer (player.get());
    viewer.setBounds (0, 0, width, height);
    juce::Image target (juce::Image::ARGB, width, height, true);
    juce::Graphics g (target);

    for (auto _ : state)
    {
        // Painting is called directly into the image, so the viewer needs no window.
        viewer.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (width / 2, height / 2));
    }
}
BENCHMARK (BM_PianoRollPaintTenThousandNotes)->Unit (benchmark::kMillisecond);

void BM_FillTheSameRectangles (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // The rectangles are worked out once before the loop, so this baseline times only the
    // background and the filling.
    const auto rectangles = tenThousandNotes()->getNoteRectangles ({ (float) width, (float) height });
    juce::Image target (juce::Image::ARGB, width, height, true);
    juce::Graphics g (target);

    for (auto _ : state)
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.fillRectList (rectangles);
        benchmark::DoNotOptimize (target.getPixelAt (width / 2, height / 2));
    }
}
BENCHMARK (BM_FillTheSameRectangles)->Unit (benchmark::kMillisecond);

void BM_MpeKeyboardIntakePerMessage (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    norvo::test::SynthTestController mc;
    norvo::MPEKeyboard keyboard (&mc);
    keyboard.setSize (480, 100);
    const auto message = juce::MidiMessage::controllerEvent (2, 74, 100);
    int queued = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (keyboard.queueMessage (message));

        // The queue is emptied as soon as it has taken queueRoom messages, before another one is
        // queued. The loop never returns to the message loop, so the update is called by hand, and
        // its cost is spread over the queueRoom iterations before it.
        if (++queued == norvo::MPEKeyboard::queueRoom)
        {
            keyboard.handleAsyncUpdate();
            queued = 0;
        }
    }
}
BENCHMARK (BM_MpeKeyboardIntakePerMessage)->Unit (benchmark::kNanosecond);
} // namespace
