/*
 * Drives a container that records what the modulators in its gain chain compute and passes those
 * values on to coupled cables. The fixture fills that chain with a velocity, a time-variant and an
 * envelope modulator, and render() sends the queued notes through the controller on a worker
 * thread. The tests then read the records, which are kept by note, by block or by voice depending
 * on the modulator's kind, or the values a recording cable collected.
 */
#include "engine/modules/tests/SynthTestSupport.h"

#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/core/tests/ProcessorTestHost.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
constexpr int blockSize = 256;

class RecordingCable : public GlobalModulatorContainer::CableSender
{
public:
    void sendValue (double v) override { values.add (v); }
    juce::Array<double> values;
};

class GlobalModulatorContainerTest : public ::testing::Test
{
protected:
    GlobalModulatorContainerTest()
    {
        mc.prepareToPlay (44100.0, blockSize);

        auto* factory = mc.chain->getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::GlobalModulatorContainer), "Global");
        // A failed add is reported with EXPECT, as ASSERT returns from the function it stands in,
        // which a constructor does not allow.
        EXPECT_TRUE (mc.chain->getHandler()->add (p, nullptr));
        container = dynamic_cast<GlobalModulatorContainer*> (p);

        auto* gainChain = container->getChildProcessor (ModulatorSynth::GainModulation);
        auto* handler = dynamic_cast<Chain*> (gainChain)->getHandler();
        velocity = new TestVelocityModulator (&mc, "Velocity", 256, Modulation::GainMode);
        lfo = new TestLevelModulator (&mc, "LFO", Modulation::GainMode);
        envelope = new TestEnvelope (&mc, "Envelope", 256, Modulation::GainMode);
        EXPECT_TRUE (handler->add (velocity, nullptr));
        EXPECT_TRUE (handler->add (lfo, nullptr));
        EXPECT_TRUE (handler->add (envelope, nullptr));
    }

    void render()
    {
        juce::AudioSampleBuffer b (2, blockSize);
        b.clear();
        juce::MidiBuffer midi;
        audio.run ([&] { mc.processAudioBlock (b, midi); });
        // Once a block had sound this stays false, so a test can ask at its end about the blocks
        // it rendered so far.
        silent = silent && b.getMagnitude (0, blockSize) == 0.0f;
    }

    SynthTestController mc;
    WorkerThread audio;
    // The modules live in the chains they were added to. These are plain pointers into them and
    // must not be used once a test has removed the module.
    GlobalModulatorContainer* container = nullptr;
    TestVelocityModulator* velocity = nullptr;
    TestLevelModulator* lfo = nullptr;
    TestEnvelope* envelope = nullptr;
    bool silent = true;
};
} // namespace

TEST_F (GlobalModulatorContainerTest, RecordsFollowTheGainChainByKindInChainOrder)
{
    ASSERT_EQ (container->getVoiceStartRecords().size(), 1);
    ASSERT_EQ (container->getTimeVariantRecords().size(), 1);
    ASSERT_EQ (container->getEnvelopeRecords().size(), 1);
    EXPECT_EQ (container->getVoiceStartRecords()[0]->modulator.get(), velocity);
    EXPECT_EQ (container->getEnvelopeRecords()[0]->buffer.getNumChannels(), 256);
    EXPECT_EQ (container->getTimeVariantRecords()[0]->buffer.getNumSamples(), blockSize);

    for (float v : container->getVoiceStartRecords()[0]->valuesByNote)
        ASSERT_EQ (v, 0.0f);

    // Taking the time-variant member out of the chain takes its record along and leaves the
    // voice-start record where it was.
    container->getGainChain().getHandler()->remove (lfo);
    EXPECT_EQ (container->getTimeVariantRecords().size(), 0);
    EXPECT_EQ (container->getVoiceStartRecords().size(), 1);
}

TEST_F (GlobalModulatorContainerTest, ComputesItsModulatorsByNoteBlockAndVoiceAndSoundsNothing)
{
    lfo->level = 0.25f;
    envelope->level = 0.75f;

    mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, 64, 127, 1));
    // Note 130 lies above the MIDI range of 0 to 127 and still starts a voice, hence the two
    // active voices below. Velocity 127 makes the value of note 64 come out as 127 / 127 = 1.
    mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, 130, 127, 1));
    render();

    EXPECT_TRUE (silent);
    EXPECT_FLOAT_EQ (container->getVoiceStartValueFor (velocity, 64), 1.0f);
    // The neighbouring slot keeps its initial 0, so the note-on wrote to the place of its own
    // note.
    EXPECT_FLOAT_EQ (container->getVoiceStartRecords()[0]->valuesByNote[63], 0.0f);
    EXPECT_FLOAT_EQ (container->getTimeVariantRecords()[0]->buffer.getSample (0, blockSize - 1), 0.25f);

    const auto& envelopeBuffer = container->getEnvelopeRecords()[0]->buffer;
    EXPECT_FLOAT_EQ (envelopeBuffer.getSample (0, 10), 0.75f);
    EXPECT_EQ (container->getNumActiveVoices(), 2);

    // A bypassed time-variant modulator reads as neutral.
    lfo->setBypassed (true, juce::dontSendNotification);
    render();
    EXPECT_FLOAT_EQ (container->getTimeVariantRecords()[0]->buffer.getSample (0, 0), 1.0f);

    mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOff, 64, 0, 1));
    render();
    EXPECT_EQ (container->getNumActiveVoices(), 1);
}

TEST_F (GlobalModulatorContainerTest, CablesGetClampedValuesAndAreCoupledOnce)
{
    juce::ReferenceCountedObjectPtr<RecordingCable> cable (new RecordingCable());
    const juce::var cableVar (cable.get());

    container->connectToGlobalCable (lfo, cableVar, true);
    container->connectToGlobalCable (lfo, cableVar, true);
    container->connectToGlobalCable (velocity, cableVar, true);
    // Two of the four calls count: the second one repeats a coupling, and a plain number is no
    // cable.
    container->connectToGlobalCable (lfo, juce::var (3), true);
    EXPECT_EQ (container->getNumCableConnections(), 2);

    lfo->level = 1.5f;
    render();
    ASSERT_EQ (cable->values.size(), 1);
    EXPECT_DOUBLE_EQ (cable->values[0], 1.0);

    mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 127, 1));
    render();
    // Without a note the velocity modulator had nothing to send, so the first block gave one
    // value. This block adds one from the LFO and one from the velocity: 1 + 2 = 3.
    EXPECT_EQ (cable->values.size(), 3);

    container->connectToGlobalCable (lfo, cableVar, false);
    container->connectToGlobalCable (velocity, cableVar, false);
    EXPECT_EQ (container->getNumCableConnections(), 0);
    render();
    EXPECT_EQ (cable->values.size(), 3);
}

// A builder deletes a modulator coupled with a cable on its thread while the audio renders and
// sends the container's values: the coupling goes with the modulator, and the lasting one's
// values still reach the cable.
TEST_F (GlobalModulatorContainerTest, AModulatorDeletedElsewhereWhileItsValuesGoToACableLeavesIt)
{
    auto* doomed = new TestLevelModulator (&mc, "LFO2", Modulation::GainMode);
    ASSERT_TRUE (container->getGainChain().getHandler()->add (doomed, nullptr));
    lfo->level = 0.25f;
    // The two levels differ, so the last value in the cable tells which modulator sent it.
    doomed->level = 0.5f;

    juce::ReferenceCountedObjectPtr<RecordingCable> cable (new RecordingCable());
    container->connectToGlobalCable (lfo, juce::var (cable.get()), true);
    container->connectToGlobalCable (doomed, juce::var (cable.get()), true);

    // Only the gain chain's members send: a coupling of another modulator would outlive it.
    TestLevelModulator outside (&mc, "Outside", Modulation::GainMode);
    container->connectToGlobalCable (&outside, juce::var (cable.get()), true);
    EXPECT_EQ (container->getNumCableConnections(), 2);

    const int before = removeElsewhereWhileBlocksRender (mc, blockSize, [&] { container->getGainChain().getHandler()->remove (doomed, true); });
    doomed = nullptr;

    // With too few blocks the removal might not have met running audio, and the checks below would
    // show little.
    EXPECT_GE (before, 20);
    EXPECT_EQ (container->getNumCableConnections(), 1) << "the deleted modulator is still coupled";
    ASSERT_FALSE (cable->values.isEmpty());
    EXPECT_DOUBLE_EQ (cable->values.getLast(), 0.25);
}
