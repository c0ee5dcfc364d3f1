/*
 * Fills one synth's gain and pitch chains with modulators, then renders eight blocks packed with
 * note-ons and controller events while counting allocations. Adding the modules, raising the voice
 * limit and one warm-up render come before the count, so memory taken there does not fail the
 * test.
 */
#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "tests/support/AllocationCounter.h"

using namespace norvo;
using namespace norvo::test;

using ModulatorRealtimeTest = ModulatorTest;

// Every modulator type in one synth's chains; 256 notes start (128 keys sounding at once) and render on
// the audio thread.
TEST_F (ModulatorRealtimeTest, ManyVoicesRenderWithoutAllocating)
{
    using namespace ModulatorTypeIds;
    auto& gain = synth->getGainChain();
    auto& pitch = synth->getPitchChain();

    for (const auto& type : { Velocity, KeyNumber, Random, ArrayModulator, Constant, EventDataModulator, LFO,
                              MidiController, SimpleEnvelope, AHDSR, TableEnvelope, EventDataEnvelope })
        addModulator<Modulator> (gain, type, type.toString());

    addModulator<Modulator> (pitch, PitchWheel, "Wheel");
    addModulator<Modulator> (pitch, LFO, "PitchLFO");
    synth->setAttribute (ModulatorSynth::VoiceLimit, 256.0f, juce::dontSendNotification);
    render();

    int allocations = 0;

    for (int block = 0; block < 8; ++block)
    {
        // Keys climb by 32 a block and wrap after block 3, when the channel changes from 1 to 2:
        // block 5 with i = 3 gives key 35 on channel 2.
        for (int i = 0; i < 32; ++i)
            queue (NorvoEvent::Type::NoteOn, (block * 32 + i) % 128, 100, 1 + block / 4, i);

        queue (NorvoEvent::Type::Controller, 1, block * 10);
        queue (NorvoEvent::Type::PitchBend, 0, block * 10);

        juce::AudioSampleBuffer b (2, blockSize);
        b.clear();
        juce::MidiBuffer midi;
        // Both buffers exist before the counted lambda starts, so the sum holds just what
        // processAudioBlock allocates.
        audio.run ([&] { allocations += countAllocations ([&] { mc.processAudioBlock (b, midi); }); });
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GE (synth->getNumActiveVoices(), 128);
}
