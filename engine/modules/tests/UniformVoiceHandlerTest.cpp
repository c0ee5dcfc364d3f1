#include "engine/modules/synths/UniformVoiceHandler.h"

#include "engine/modules/tests/SynthTestSupport.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
constexpr int blockSize = 512;

// A master chain with two wavetable children, rendered block by block on a test audio thread.
class UniformVoiceHandlerTest : public ::testing::Test
{
protected:
    UniformVoiceHandlerTest()
    {
        mc.prepareToPlay (44100.0, blockSize);
        a = &addChild ("A");
        b = &addChild ("B");
    }

    WavetableSynth& addChild (const juce::String& id)
    {
        auto* synth = addSineSynth (*mc.chain, id);
        EXPECT_NE (synth, nullptr);
        return *synth;
    }

    void playNote (int note, juce::uint16 eventId)
    {
        NorvoEvent e (NorvoEvent::Type::NoteOn, (juce::uint8) note, 100, 1);
        e.setEventId (eventId);
        mc.addEventToNextBlock (e);

        juce::AudioSampleBuffer buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        audio.run ([&] { mc.processAudioBlock (buffer, midi); });
    }

    // The index of the voice that plays the note, -1 when none does.
    static int voiceOf (ModulatorSynth& s, int note)
    {
        for (int i = 0; i < s.getNumVoices(); ++i)
            if (s.getModulatorSynthVoice (i)->getCurrentlyPlayingNote() == note)
                return i;

        return -1;
    }

    // A plays a note that B does not hear, so that A's next free voice is not B's.
    void occupyTheFirstVoiceOfA()
    {
        b->setBypassed (true, juce::dontSendNotification);
        playNote (60, 1);
        b->setBypassed (false, juce::dontSendNotification);
        ASSERT_EQ (voiceOf (*a, 60), 0);
        ASSERT_EQ (voiceOf (*b, 60), -1);
    }

    SynthTestController mc;
    WorkerThread audio;
    WavetableSynth* a = nullptr;
    WavetableSynth* b = nullptr;
};

TEST_F (UniformVoiceHandlerTest, ChildrenStartANoteAtOneVoiceIndexOnlyWhileTheHandlerIsOn)
{
    occupyTheFirstVoiceOfA();

    // Apart, each child takes its own first free voice.
    playNote (64, 2);
    EXPECT_EQ (voiceOf (*a, 64), 1);
    EXPECT_EQ (voiceOf (*b, 64), 0);

    // Shared, a note takes an index no child plays and both start it there.
    mc.chain->setUseUniformVoiceHandler (true);
    ASSERT_NE (mc.chain->getUniformVoiceHandler(), nullptr);
    EXPECT_EQ (a->getUniformVoiceHandler(), mc.chain->getUniformVoiceHandler());
    EXPECT_EQ (b->getUniformVoiceHandler(), mc.chain->getUniformVoiceHandler());

    playNote (67, 3);
    EXPECT_EQ (voiceOf (*a, 67), 2);
    EXPECT_EQ (voiceOf (*b, 67), 2);

    // A child that joins later shares the indices too.
    auto& c = addChild ("C");
    EXPECT_EQ (c.getUniformVoiceHandler(), mc.chain->getUniformVoiceHandler());
    playNote (72, 4);
    EXPECT_EQ (voiceOf (*a, 72), 3);
    EXPECT_EQ (voiceOf (*b, 72), 3);
    EXPECT_EQ (voiceOf (c, 72), 3);

    // Off again, the children choose on their own.
    mc.chain->setUseUniformVoiceHandler (false);
    EXPECT_EQ (mc.chain->getUniformVoiceHandler(), nullptr);

    for (auto* s : { (ModulatorSynth*) a, (ModulatorSynth*) b, (ModulatorSynth*) &c })
        EXPECT_EQ (s->getUniformVoiceHandler(), nullptr);

    playNote (74, 5);
    EXPECT_EQ (voiceOf (*b, 74), 1);
    EXPECT_EQ (voiceOf (c, 74), 0);
}

TEST_F (UniformVoiceHandlerTest, AGivenHandlerIsUsedAsItIsAndAPresetClearSwitchesTheSharingOff)
{
    const juce::Array<ModulatorSynth*> children { a, b };
    UniformVoiceHandler external (children);
    mc.chain->setUseUniformVoiceHandler (true, &external);
    EXPECT_EQ (mc.chain->getUniformVoiceHandler(), &external);
    EXPECT_EQ (a->getUniformVoiceHandler(), &external);

    occupyTheFirstVoiceOfA();
    playNote (64, 2);
    EXPECT_EQ (voiceOf (*a, 64), 1);
    EXPECT_EQ (voiceOf (*b, 64), 1);
    EXPECT_TRUE (external.isIndexInUse (1));

    mc.chain->setUseUniformVoiceHandler (true);
    EXPECT_NE (mc.chain->getUniformVoiceHandler(), &external);

    mc.chain->resetForPresetClear();
    EXPECT_EQ (mc.chain->getUniformVoiceHandler(), nullptr);
}

TEST_F (UniformVoiceHandlerTest, WhenEveryIndexPlaysTheOneHandedOutFirstIsTakenOver)
{
    a->setVoiceLimit (2);
    b->setVoiceLimit (2);
    mc.chain->setUseUniformVoiceHandler (true);
    auto& handler = *mc.chain->getUniformVoiceHandler();
    ASSERT_EQ (handler.getNumIndices(), juce::jmin (a->getSoftVoiceLimit(), b->getSoftVoiceLimit()));

    for (int i = 0; i < handler.getNumIndices(); ++i)
        playNote (60 + i, (juce::uint16) (i + 1));

    playNote (90, 99);
    EXPECT_EQ (voiceOf (*a, 90), 0);
    EXPECT_EQ (voiceOf (*b, 90), 0);
    EXPECT_EQ (voiceOf (*a, 60), -1);
}
} // namespace
