/*
 * Tests the two readers of the per-note value store, a voice-start modulator and an envelope.
 * Values are written into the routing manager's table under an event id and a slot, and a reader
 * looks them up with the id of its note, falling back to its default when it finds nothing usable.
 * The tests cover clamping, smoothing, notes that do not match, values that are not finite floats,
 * and a writer running beside a reader.
 */
#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/modules/modulators/EventDataModulators.h"

#include <atomic>
#include <limits>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
// Only the event data table of the base class matters here, so the cable list is left empty.
struct TestRouting : public GlobalRoutingManagerBase
{
    juce::ReferenceCountedArray<GlobalCableSlot> getCableSlots() const override { return {}; }
};

class EventDataModulatorsTest : public ModulatorTest
{
protected:
    EventDataModulatorsTest()
    {
        routing = new TestRouting();
        mc.setGlobalRoutingManager (routing.get());
    }

    static NorvoEvent noteWithId (juce::uint16 id)
    {
        NorvoEvent e (NorvoEvent::Type::NoteOn, 60, 100);
        e.setEventId (id);
        return e;
    }

    EventDataTable& store() { return routing->getEventDataTable(); }

    // Keeps the manager and its table alive while a test detaches it from the controller.
    GlobalRoutingManagerBase::Ptr routing;
};
} // namespace

TEST_F (EventDataModulatorsTest, TheModulatorClampsStoredValuesAndMissesOtherNotes)
{
    auto* m = addModulator<EventDataModulator> (synth->getGainChain(), ModulatorTypeIds::EventDataModulator, "E");
    m->setAttribute (EventDataModulator::DefaultValue, 0.5f, juce::dontSendNotification);
    m->setAttribute (EventDataModulator::SlotIndex, 2.0f, juce::dontSendNotification);

    store().setValue (5, 2, 1.7);
    EXPECT_EQ (m->calculateVoiceStartValue (noteWithId (5)), 1.0f);
    // 1029 is 5 + 1024, so both ids share their low ten bits. The value stored for 5 must not be
    // handed to this note, which gets the default.
    EXPECT_EQ (m->calculateVoiceStartValue (noteWithId (1029)), 0.5f);
    EXPECT_EQ (m->calculateVoiceStartValue (noteWithId (0)), 0.5f);
    store().setValue (5, 2, -0.2);
    EXPECT_EQ (m->calculateVoiceStartValue (noteWithId (5)), 0.0f);

    // With no manager there is no table to read, so the same note falls back to 0.5 although its
    // value is still stored.
    mc.setGlobalRoutingManager (nullptr);
    EXPECT_EQ (m->calculateVoiceStartValue (noteWithId (5)), 0.5f);
    mc.setGlobalRoutingManager (routing.get());

    roundTrip (synth->getGainChain(), *m, "E2");
}

TEST_F (EventDataModulatorsTest, TheEnvelopeRampsToEachNewValue)
{
    auto* env = addModulator<EventDataEnvelope> (synth->getGainChain(), ModulatorTypeIds::EventDataEnvelope, "Env");
    env->setOutputBuffer (nullptr);
    env->setAttribute (EventDataEnvelope::SmoothingTime, 100.0f, juce::dontSendNotification);
    env->setVoiceBeingRendered (0);
    auto* s = env->getEnvelopeState (0);
    // Places the note straight into the state of voice 0, so the blocks can be calculated without
    // rendering the synth.
    s->noteOn = noteWithId (7);
    // 100 ms at 44.1 kHz is 4410 samples, one step for each.
    EXPECT_EQ (s->stepCount, 4410);

    store().setValue (7, 0, 1.0);
    float last = 0.0f;

    // Ten blocks of 441 samples cover the 4410 steps exactly. The last of these samples is still
    // below the target and the next one is there, within a small allowance for rounding.
    for (int n = 0; n < 4410; n += 441)
    {
        env->calculateBlock (0, 441);
        last = env->getOutputBuffer()[440];
    }

    env->calculateBlock (0, 1);
    EXPECT_NEAR (env->getOutputBuffer()[0], 1.0f, 1e-4f);
    EXPECT_LT (last, 1.0f);

    // Without smoothing a new value is there from the next block's first sample.
    env->setAttribute (EventDataEnvelope::SmoothingTime, 0.0f, juce::dontSendNotification);
    // The envelope passes -0.2 through as it is, whereas the modulator clamps the same value to 0.
    store().setValue (7, 0, -0.2);
    env->calculateBlock (0, 4);
    EXPECT_EQ (env->getOutputBuffer()[0], -0.2f);
    EXPECT_TRUE (env->isPlaying (0));
    EXPECT_EQ (env->getAttribute (EnvelopeModulator::Monophonic), 0.0f);

    roundTrip (synth->getGainChain(), *env, "Env2");
}

TEST_F (EventDataModulatorsTest, TheEnvelopeReadsTheNoteOfItsVoice)
{
    auto* env = addModulator<EventDataEnvelope> (synth->getGainChain(), ModulatorTypeIds::EventDataEnvelope, "Env");
    env->setAttribute (EventDataEnvelope::SlotIndex, 3.0f, juce::dontSendNotification);
    // Stored before the note is queued, so the value is in place when the voice starts. 0.625 is
    // exact in a float, which allows the exact comparison below.
    store().setValue (77, 3, 0.625);
    mc.addEventToNextBlock (noteWithId (77));
    render();

    ASSERT_GT (synth->getNumActiveVoices(), 0);
    auto* s = env->getEnvelopeState (0);
    EXPECT_EQ (s->noteOn.getEventId(), 77);
    EXPECT_EQ (s->currentValue, 0.625f);
}

// A stored value that is no number, or none a float can hold, would start the voice at NaN and
// render NaN: both readers take their default instead. The first row is the control.
TEST_F (EventDataModulatorsTest, AStoredValueThatIsNotAFiniteFloatIsReadAsTheDefault)
{
    auto* m = addModulator<EventDataModulator> (synth->getGainChain(), ModulatorTypeIds::EventDataModulator, "E");
    auto* env = addModulator<EventDataEnvelope> (synth->getGainChain(), ModulatorTypeIds::EventDataEnvelope, "Env");
    m->setAttribute (EventDataModulator::DefaultValue, 0.5f, juce::dontSendNotification);
    env->setAttribute (EventDataEnvelope::DefaultValue, 0.25f, juce::dontSendNotification);
    env->setOutputBuffer (nullptr);
    env->setVoiceBeingRendered (0);

    // An expected value of -1 is a marker for "the default", because the two readers have
    // different ones, 0.5 and 0.25. 1.0e39 and -1.0e300 are finite as doubles but lie beyond the
    // float range of about 3.4e38.
    const std::pair<double, float> cases[] = {
        { 0.75, 0.75f },
        { std::numeric_limits<double>::quiet_NaN(), -1.0f },
        { std::numeric_limits<double>::infinity(), -1.0f },
        { -std::numeric_limits<double>::infinity(), -1.0f },
        { 1.0e39, -1.0f },
        { -1.0e300, -1.0f },
    };

    juce::uint16 id = 40;

    for (const auto& [stored, expected] : cases)
    {
        SCOPED_TRACE (stored);
        // A fresh id for each row, 41 to 46, keeps a value from an earlier row from being read by
        // mistake.
        ++id;
        store().setValue (id, 0, stored);
        const auto note = noteWithId (id);

        EXPECT_EQ (m->calculateVoiceStartValue (note), expected < 0.0f ? 0.5f : expected);

        // The envelope has to see the note first, since startVoice is given only a voice index and
        // needs the event id for its lookup.
        env->handleNorvoEvent (note);
        EXPECT_EQ (env->startVoice (0), expected < 0.0f ? 0.25f : expected);

        // The block must hold the start value on all eight samples; a bad value let through here
        // would show up even if the start value was right.
        env->calculateBlock (0, 8);

        for (int i = 0; i < 8; ++i)
            ASSERT_EQ (env->getOutputBuffer()[i], expected < 0.0f ? 0.25f : expected) << i;
    }
}

// Run under the thread sanitizer: a script thread writes while the audio thread reads.
TEST_F (EventDataModulatorsTest, AWriterThreadAndTheAudioThreadShareTheStore)
{
    auto* m = addModulator<EventDataModulator> (synth->getGainChain(), ModulatorTypeIds::EventDataModulator, "E");
    std::atomic<bool> done { false };

    std::thread writer (
        [&] {
            // Even rounds write 0.25 for id 9 and odd rounds 0.75 for id 1033, which is 9 + 1024
            // and has the same low ten bits.
            for (int i = 0; i < 100000; ++i)
                store().setValue (i % 2 == 0 ? 9 : 1033, 0, i % 2 == 0 ? 0.25 : 0.75);

            // Set after the last write, so the reading loop overlaps the whole run and then ends.
            done = true;
        });

    while (! done)
    {
        const float v = m->calculateVoiceStartValue (noteWithId (9));
        // The reader may find its own value or miss and get 0, but 0.75 would mean that it paired
        // its id with the other note's value.
        ASSERT_TRUE (v == 0.25f || v == 0.0f) << v;
    }

    writer.join();
}
