/*
 * Checks how MPE gestures turn into modulation values and how the controller's shared MPE data
 * keeps its mode, connections and listeners in step. Most tests add modulators to the synth's gain
 * chain, feed them events directly and read a voice's first output sample, while others go through
 * the shared data and compare the calls a listener received. Stored state is taken as a ValueTree,
 * changed or handed to a fresh instance, and restored. The last test runs restores and resets
 * against a thread that renders blocks.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/midi/ChannelFilterScriptProcessor.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/modulators/MPEModulator.h"
#include "engine/modules/modulators/PitchwheelModulator.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "engine/modules/tests/MacroTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
// Writes each callback down as a short text in order of arrival, so that a test can compare the
// whole sequence and catch a repeated or unwanted call as well as a missing one. The array has no
// lock, so callbacks and reads must not overlap.
struct Recorder : public MPEListenerList::Listener
{
    void mpeModeChanged (bool isEnabled) override { calls.add ("mode " + juce::String ((int) isEnabled)); }
    void mpeModulatorAssigned (MPEModulator*, bool wasAssigned) override { calls.add (wasAssigned ? "added" : "removed"); }
    void mpeDataReloaded() override { calls.add ("reloaded"); }
    void mpeModulatorAmountChanged() override { calls.add ("amount"); }

    juce::StringArray calls;
};

class MPEDataTest : public ModulatorTest
{
protected:
    MPEData& mpe() { return mc.getMpe(); }

    MPEModulator* addMpe (const juce::String& id)
    {
        return addModulator<MPEModulator> (synth->getGainChain(), ModulatorTypeIds::MPEModulator, id);
    }

    // One block of the voice, read at its first sample; audio thread.
    static float renderVoice (MPEModulator& m, int voice)
    {
        m.setVoiceBeingRendered (voice);
        m.calculateBlock (0, 16);
        return m.getOutputBuffer()[0];
    }

    static NorvoEvent event (NorvoEvent::Type t, int number, int value, int channel)
    {
        return NorvoEvent (t, (juce::uint8) number, (juce::uint8) value, (juce::uint8) channel);
    }

    // Splits a 14-bit bend into its low 7 bits, sent as the number, and its high 7 bits, sent as
    // the value. For example 10240 is 80 * 128, which gives number 0 and value 80; 16383 gives 127
    // and 127.
    static NorvoEvent bend (int value14, int channel)
    {
        return event (NorvoEvent::Type::PitchBend, value14 & 0x7F, (value14 >> 7) & 0x7F, channel);
    }
};
} // namespace

TEST_F (MPEDataTest, GlideFollowsTheVoicesChannelOnly)
{
    auto* m = addMpe ("MPEGlide");
    m->setInternalAttribute (MPEModulator::GestureCC, (float) MPEModulator::Glide);
    // With no smoothing the output is at its target in the first sample, which is the one
    // renderVoice reads.
    m->setInternalAttribute (MPEModulator::SmoothingTime, 0.0f);

    // The note comes before startVoice, which is given no channel: it is the note that ties voice
    // 0 to channel 2.
    m->handleNorvoEvent (event (NorvoEvent::Type::NoteOn, 60, 100, 2));
    EXPECT_FLOAT_EQ (m->startVoice (0), 0.5f);

    // The expected points fit 0.5 + (value - 8192) / 4096, held between 0 and 1. So 10240 lies
    // 2048 above the centre and already gives 1, and 6144 lies 2048 below it and gives 0.
    const std::pair<int, float> cases[] = { { 8192, 0.5f }, { 10240, 1.0f }, { 16383, 1.0f }, { 6144, 0.0f }, { 0, 0.0f } };

    for (auto [value, expected] : cases)
    {
        m->handleNorvoEvent (bend (value, 2));
        EXPECT_NEAR (renderVoice (*m, 0), expected, 0.01f) << value;
    }

    // Another channel's bend leaves the voice alone.
    m->handleNorvoEvent (bend (10240, 3));
    // The last case left the voice at 0, while a bend of 10240 on its own channel would give 1, so
    // a leak from channel 3 would show clearly.
    EXPECT_NEAR (renderVoice (*m, 0), 0.0f, 0.01f);
}

TEST_F (MPEDataTest, MonophonicPressTakesTheLargestChannelAndAllVoicesFitTheList)
{
    auto* m = addMpe ("MPEPress");
    m->setInternalAttribute (MPEModulator::SmoothingTime, 0.0f);
    m->setInternalAttribute (MPEModulator::Monophonic, 1.0f);

    m->handleNorvoEvent (event (NorvoEvent::Type::NoteOn, 60, 127, 2));
    m->startVoice (0);
    m->handleNorvoEvent (event (NorvoEvent::Type::NoteOn, 62, 127, 3));
    m->startVoice (1);

    // Takes the value first and the channel second, the reverse of JUCE's own argument order.
    auto pressure = [] (int value, int channel) { return NorvoEvent (juce::MidiMessage::channelPressureChange (channel, value)); };
    m->handleNorvoEvent (pressure (25, 2));
    m->handleNorvoEvent (pressure (89, 3));
    m->handleNorvoEvent (pressure (10, 2));
    // Channel 2 ends at 10 and channel 3 at 89. Voice 0 belongs to channel 2, so neither its own
    // channel nor the latest message explains 89 / 127, about 0.70; the largest channel does.
    EXPECT_NEAR (renderVoice (*m, 0), 89.0f / 127.0f, 0.01f);

    // Polyphonic again: every voice of the generator gets its place in the active list.
    m->setInternalAttribute (MPEModulator::Monophonic, 0.0f);

    // Voices 0 and 1 are started a second time here, yet the count below must equal the number of
    // voices, so a restarted voice may not take a second place.
    for (int v = 0; v < synth->getNumVoices(); ++v)
        m->startVoice (v);

    EXPECT_EQ (m->getNumActiveStates(), synth->getNumVoices());
}

TEST_F (MPEDataTest, ModeAndGestureChangesAreHandedToTheAudioThread)
{
    auto* m = addMpe ("MPESlide");
    m->setInternalAttribute (MPEModulator::GestureCC, (float) MPEModulator::Slide);
    m->setInternalAttribute (MPEModulator::SmoothingTime, 0.0f);
    m->handleNorvoEvent (event (NorvoEvent::Type::NoteOn, 60, 100, 2));
    m->startVoice (0);
    m->startVoice (1);
    ASSERT_EQ (m->getNumActiveStates(), 2);

    // The list the audio thread walks stays whole until the audio thread itself takes the change.
    m->setInternalAttribute (MPEModulator::GestureCC, (float) MPEModulator::Press);
    m->setInternalAttribute (MPEModulator::Monophonic, 0.0f);
    EXPECT_EQ (m->getNumActiveStates(), 2);
    // Handling an event is the point where the pending change is taken over. The two setters above
    // left the count at 2, and this call empties the list.
    m->handleNorvoEvent (event (NorvoEvent::Type::Controller, 74, 127, 2));
    EXPECT_EQ (m->getNumActiveStates(), 0);
}

TEST_F (MPEDataTest, MissingKeysRestoreTheDefaults)
{
    auto* m = addMpe ("MPE1");
    // Both values differ from the defaults expected below, Press and 200, so a restore that merely
    // left the old values in place would fail.
    m->setInternalAttribute (MPEModulator::GestureCC, (float) MPEModulator::Lift);
    m->setInternalAttribute (MPEModulator::SmoothingTime, 10.0f);

    auto v = m->exportAsValueTree();

    for (const auto& key : { "GestureCC", "SmoothingTime", "DefaultValue", "SmoothedIntensity" })
        v.removeProperty (key, nullptr);

    m->restoreFromValueTree (v);
    EXPECT_EQ (m->getGesture(), (int) MPEModulator::Press);
    EXPECT_EQ (m->getAttribute (MPEModulator::SmoothingTime), 200.0f);
    EXPECT_EQ (m->getAttribute (MPEModulator::SmoothedIntensity), 1.0f);
}

TEST_F (MPEDataTest, RestoringConnectsStoredModulatorsAndReportsOneReload)
{
    auto* a = addMpe ("MPEA");
    auto* b = addMpe ("MPEB");
    auto* unconnected = addMpe ("MPEC");
    mpe().setMpeMode (true);
    mpe().addConnection (a);
    mpe().addConnection (b);
    a->setInternalAttribute (MPEModulator::SmoothingTime, 50.0f);

    const auto stored = mpe().exportAsValueTree();
    ASSERT_EQ (stored.getNumChildren(), 2);
    // A stored connection carries no type, intensity or child nodes, so it cannot stand in for the
    // module's own state: the modulator has to exist already when the connections are restored.
    EXPECT_FALSE (stored.getChild (0).hasProperty (ProcessorKeys::Type));
    EXPECT_FALSE (stored.getChild (0).hasProperty (ProcessorKeys::Intensity));
    EXPECT_EQ (stored.getChild (0).getNumChildren(), 0);
    // With true the ids come back in short form, "MPEC" as "C".
    EXPECT_EQ (mpe().getListOfUnconnectedModulators (true), juce::StringArray ({ "C" }));

    // Reset bypasses the connected modulators and puts their smoothing back from 50 to 200, so the
    // values checked after the restore can come only from the stored tree.
    mpe().reset();
    EXPECT_TRUE (a->isBypassed());
    EXPECT_EQ (a->getAttribute (MPEModulator::SmoothingTime), 200.0f);
    mpe().setMpeMode (false);
    // Messages still waiting are delivered before the recorder joins, so that they do not end up
    // in its list.
    flushMessages();

    Recorder r;
    mpe().addListener (&r);
    mpe().restoreFromValueTree (stored);
    flushMessages();

    EXPECT_EQ (mpe().getNumConnections(), 2);
    EXPECT_EQ (mpe().getConnection (0), a);
    EXPECT_FALSE (a->isBypassed());
    EXPECT_FALSE (b->isBypassed());
    EXPECT_TRUE (unconnected->isBypassed());
    EXPECT_EQ (a->getAttribute (MPEModulator::SmoothingTime), 50.0f);
    // The "mode 0" comes from addListener, which tells a new listener the current mode. The
    // restore adds the other two, with a single "reloaded" in place of an "added" for each of the
    // two connections.
    EXPECT_EQ (r.calls, juce::StringArray ({ "mode 0", "mode 1", "reloaded" }));
    mpe().removeListener (&r);
}

TEST_F (MPEDataTest, AMasterChainStateWithoutMPEDataTurnsTheModeOffOnce)
{
    auto* a = addMpe ("MPEA");
    mpe().setMpeMode (true);
    mpe().addConnection (a);
    flushMessages();

    Recorder r;
    mpe().addListener (&r);
    auto state = mc.chain->exportAsValueTree();
    state.removeChild (state.getChildWithName (UserPresetKeys::MPEData), nullptr);
    state.getChild (1).removeAllChildren (nullptr);
    mc.chain->restoreFromValueTree (state);
    flushMessages();

    // The first entry is the call made on joining, while the mode was still on. The restore adds
    // just "mode 0": neither a "reloaded" nor a "removed" for the connection that goes.
    EXPECT_EQ (r.calls, juce::StringArray ({ "mode 1", "mode 0" }));
    EXPECT_FALSE (mpe().isMpeEnabled());
    EXPECT_EQ (mpe().getNumConnections(), 0);
    mpe().removeListener (&r);
}

TEST_F (MPEDataTest, ConnectionChangesReachTheOtherListeners)
{
    auto* a = addMpe ("MPEA");
    Recorder r;
    mpe().addListener (&r);
    // Drops the mode call that addListener makes, so that the lists below start with the changes
    // made here.
    r.calls.clear();

    mpe().setMpeMode (true);
    // Repeating a mode or a connection that is already set must change nothing: the four calls
    // leave one "mode 1" and one "added".
    mpe().setMpeMode (true);
    mpe().addConnection (a);
    mpe().addConnection (a);
    EXPECT_FALSE (a->isBypassed());

    // On an idle message thread the dispatcher delivers at once.
    flushMessages();
    EXPECT_EQ (r.calls, juce::StringArray ({ "mode 1", "added" }));

    mpe().removeConnection (a);
    EXPECT_TRUE (a->isBypassed());
    mpe().removeConnection (a);
    flushMessages();
    // One removal reports both "removed" and "amount". The second removeConnection finds nothing
    // connected and adds no further entry.
    EXPECT_EQ (r.calls, juce::StringArray ({ "mode 1", "added", "removed", "amount" }));
    mpe().removeListener (&r);
}

// A listener that changes the list while it is told: the list is walked from a copy.
TEST_F (MPEDataTest, ListenersMayChangeTheListWhileTheyAreTold)
{
    struct SelfRemover : public MPEListenerList::Listener
    {
        explicit SelfRemover (MPEListenerList& l) : list (l) {}
        void mpeModeChanged (bool on) override
        {
            // Joining the list already calls this with the mode off. Without the check the
            // listener would leave before the walk that the test is about.
            if (on)
                list.removeListener (this);
        }
        MPEListenerList& list;
    };

    SelfRemover remover (mpe());
    Recorder after;
    mpe().addListener (&remover);
    // Added after the remover, since a walk over the live list would skip the entry behind the one
    // that removes itself.
    mpe().addListener (&after);
    mpe().setMpeMode (true);

    EXPECT_EQ (after.calls, juce::StringArray ({ "mode 0", "mode 1" }));
    // The remover took itself off at "mode 1", so just this listener is left to remove before it
    // goes out of scope.
    mpe().removeListener (&after);
}

TEST_F (MPEDataTest, PitchWheelAndChannelFilterFollowTheMode)
{
    auto* wheel = addModulator<PitchwheelModulator> (synth->getGainChain(), ModulatorTypeIds::PitchWheel, "Wheel");
    auto filter = std::make_unique<ChannelFilterScriptProcessor> (&mc, "Filter");
    filter->onInit();
    filter->onControl (0, 5.0f);

    mpe().setMpeMode (true);
    wheel->handleNorvoEvent (bend (16383, 2));
    // In MPE mode the wheel ignores the full bend on channel 2 and stays at its centre. The same
    // bend gives 1 once the mode is off.
    EXPECT_FLOAT_EQ (wheel->getTargetValue(), 0.5f);
    // The filter is set to channel 5 but lets channel 9 through while the mode is on. Its own
    // setting counts again after the mode is turned off.
    EXPECT_TRUE (filter->passesChannel (9));

    mpe().setMpeMode (false);
    wheel->handleNorvoEvent (bend (16383, 2));
    EXPECT_FLOAT_EQ (wheel->getTargetValue(), 1.0f);
    EXPECT_FALSE (filter->passesChannel (9));
    EXPECT_TRUE (filter->passesChannel (5));
}

TEST (MPEDataNames, PrettyNames)
{
    EXPECT_EQ (MPEData::getPrettyName ("MPEGlideSlide"), "Glide Slide");
    EXPECT_EQ (MPEData::getPrettyName ("MPEPress"), "Press");
    // A name without the MPE prefix comes back unchanged, even when it starts with three other
    // capitals.
    EXPECT_EQ (MPEData::getPrettyName ("ABCdef"), "ABCdef");
    EXPECT_EQ (MPEData::getPrettyName ("plain"), "plain");
}

// The learn table, the macros and the MPE data of a preset come back in a fresh instance; while
// the preset's modules are built, the learn handler answers with the preset's own table.
TEST_F (MPEDataTest, AFreshInstanceRestoresTheLearnTableTheMacrosAndTheMPEData)
{
    auto* fx = new norvo::GainEffect (&mc, "Gain1");
    mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
    auto* a = addMpe ("MPEA");
    mpe().setMpeMode (true);
    mpe().addConnection (a);

    juce::ValueTree learnTable (UserPresetKeys::MidiAutomation), learned (ControlKeys::Controller);
    learned.setProperty (ControlKeys::Controller, 1, nullptr);
    learned.setProperty (ProcessorKeys::Processor, "Gain1", nullptr);
    learned.setProperty (ControlKeys::Attribute, "Delay", nullptr);
    // The learned range ends at 10 and the macro's range below at 100, so the value of Delay tells
    // which of the two set it last.
    learned.setProperty (ControlKeys::End, 10.0, nullptr);
    learnTable.appendChild (learned, nullptr);
    mc.getAutomation().restoreFromValueTree (learnTable);

    mc.chain->addControlledParameter (3, "Gain1", norvo::GainEffect::Delay, "Delay", {}, RangeMapping::makeRange (0.0, 100.0));
    mc.chain->getMacroControlData (3)->setValue (127.0f);
    const auto preset = mc.chain->exportAsValueTree();

    struct ExportDuringBuild : public MPEListenerList::Listener
    {
        explicit ExportDuringBuild (SynthTestController& c) : controller (c) {}
        void mpeModeChanged (bool on) override
        {
            // A fresh instance starts with the mode off and reports that on joining. The table is
            // taken when loading turns the mode on, which is while the preset is still being
            // applied.
            if (on)
                seen = controller.getAutomation().exportAsValueTree();
        }
        SynthTestController& controller;
        juce::ValueTree seen;
    };

    SynthTestController fresh;
    ExportDuringBuild during (fresh);
    fresh.getMpe().addListener (&during);
    fresh.loadPresetInternal (preset);

    EXPECT_TRUE (during.seen.isEquivalentTo (preset.getChildWithName (UserPresetKeys::MidiAutomation)));
    // The table held for the time of the build must be let go once loading is done.
    EXPECT_FALSE (fresh.getAutomation().getPendingTree().isValid());

    auto* restoredFx = findFirstProcessorWithId (fresh.chain.get(), "Gain1");
    ASSERT_NE (restoredFx, nullptr);
    ASSERT_EQ (fresh.chain->getMacroControlData (3)->getNumParameters(), 1);
    // The macro must point to the module built in the fresh instance, which is why it is looked up
    // there by id and not compared with the first instance's effect.
    EXPECT_EQ (fresh.chain->getMacroControlData (3)->getParameter (0).getProcessor(), restoredFx);
    EXPECT_NEAR (restoredFx->getAttribute (norvo::GainEffect::Delay), 100.0f, 1e-3f);

    EXPECT_TRUE (fresh.getAutomation().applyControllerEvent (event (NorvoEvent::Type::Controller, 1, 127, 1)));
    // Controller 1 at 127 reaches the end of the learned range, so Delay goes from the macro's 100
    // to 10.
    EXPECT_NEAR (restoredFx->getAttribute (norvo::GainEffect::Delay), 10.0f, 1e-3f);

    EXPECT_TRUE (fresh.getMpe().isMpeEnabled());
    ASSERT_EQ (fresh.getMpe().getNumConnections(), 1);
    EXPECT_EQ (fresh.getMpe().getConnection (0)->getId(), "MPEA");
    EXPECT_FALSE (fresh.getMpe().getConnection (0)->isBypassed());
    // The listener is destroyed before the fresh controller, being declared after it, so it has to
    // leave the list first.
    fresh.getMpe().removeListener (&during);
}

TEST_F (MPEDataTest, ClearingThePresetDisconnectsEveryModulator)
{
    auto* a = addMpe ("MPEA");
    mpe().setMpeMode (true);
    mpe().addConnection (a);
    a->setInternalAttribute (MPEModulator::SmoothingTime, 5.0f);

    mc.clearPreset (juce::dontSendNotification);

    EXPECT_EQ (mpe().getNumConnections(), 0);
    // Clearing drops the connections but leaves the mode as it was.
    EXPECT_TRUE (mpe().isMpeEnabled());
}

TEST_F (MPEDataTest, StrokeTakesTheVelocityAndStoppedVoicesRingUntilTheirTargetIsZero)
{
    auto* m = addMpe ("MPEStroke");
    m->setInternalAttribute (MPEModulator::GestureCC, (float) MPEModulator::Stroke);
    m->setInternalAttribute (MPEModulator::SmoothingTime, 0.0f);

    m->handleNorvoEvent (event (NorvoEvent::Type::NoteOn, 60, 64, 2));
    m->startVoice (0);
    EXPECT_NEAR (renderVoice (*m, 0), 64.0f / 127.0f, 0.01f);
    // Stroke is fixed by the note's velocity, so a controller message on the same channel must
    // leave the output at 64 / 127.
    m->handleNorvoEvent (event (NorvoEvent::Type::Controller, 74, 127, 2));
    EXPECT_NEAR (renderVoice (*m, 0), 64.0f / 127.0f, 0.01f);

    m->stopVoice (0);
    // Stopping does not end the voice at once, because its target is still 64 / 127 and not 0.
    EXPECT_TRUE (m->isPlaying (0));

    // Press starts at 0 in gain mode; stopped at 0 it ends once its output is 0.
    m->setInternalAttribute (MPEModulator::GestureCC, (float) MPEModulator::Press);
    m->handleNorvoEvent (event (NorvoEvent::Type::NoteOn, 60, 100, 3));
    EXPECT_EQ (m->startVoice (1), 0.0f);
    // Rendered for its effect on the voice and not for the result: the output has settled at 0
    // before the voice is stopped.
    renderVoice (*m, 1);
    m->stopVoice (1);
    EXPECT_FALSE (m->isPlaying (1));
}

TEST_F (MPEDataTest, PitchModeShowsTheDefaultValueInSemitones)
{
    MPEModulator pitch (&mc, "MPEPitch", 4, Modulation::PitchMode);
    EXPECT_EQ (pitch.getGesture(), (int) MPEModulator::Glide);
    EXPECT_FLOAT_EQ (pitch.getAttribute (MPEModulator::DefaultValue), 0.0f);

    // Values are held to 12 semitones either way, so 30 reads back as 12 and -40 as -12.
    const std::pair<float, float> cases[] = { { 12.0f, 12.0f }, { 30.0f, 12.0f }, { -6.0f, -6.0f }, { -40.0f, -12.0f } };

    for (auto [set, shown] : cases)
    {
        pitch.setInternalAttribute (MPEModulator::DefaultValue, set);
        EXPECT_FLOAT_EQ (pitch.getAttribute (MPEModulator::DefaultValue), shown) << set;
    }

    pitch.setInternalAttribute (MPEModulator::SmoothedIntensity, 6.0f);
    // The intensity is kept as a share of 12 semitones, so 6 is stored as 0.5, while the attribute
    // still reads 6.
    EXPECT_FLOAT_EQ (pitch.getIntensity(), 0.5f);
    EXPECT_FLOAT_EQ (pitch.getAttribute (MPEModulator::SmoothedIntensity), 6.0f);
}

// The audio thread plays MPE notes while the message thread hands over restores and resets
// faster than the loading thread applies them: each job applies the tree it was handed, one
// after the other, and the last restore leaves its modulators connected and active.
TEST_F (MPEDataTest, RestoresAndResetsHandedOverWhileTheAudioThreadPlaysApplyInTurn)
{
    constexpr int slideNumber = 74, numModulators = 32;
    mpe().setMpeMode (true);

    for (int i = 0; i < numModulators; ++i)
        mpe().addConnection (addMpe ("MPE" + juce::String (i)));

    // Remembered so that the end of the test can tell that the restores reconnected this very
    // module, in its old place, and did not build another.
    auto* kept = mpe().getConnection (numModulators - 1);
    render();

    std::atomic<bool> done { false };
    std::atomic<int> numBlocks { 0 };
    std::thread audioThread ([&] {
        audio.run ([&] {
            // The count is published after a block is done, so the other thread never counts one
            // still being rendered.
            for (int block = 0; ! done.load(); numBlocks = ++block)
            {
                // Channels run from 2 to 9: block 7 plays on channel 9 and block 8 is back on
                // channel 2.
                const int channel = 2 + block % 8;
                queue (NorvoEvent::Type::NoteOn, 60 + block % 12, 100, channel);
                queue (NorvoEvent::Type::Controller, slideNumber, block % 128, channel, 100);
                queue (NorvoEvent::Type::NoteOff, 60 + block % 12, 0, channel, 300);
                juce::AudioSampleBuffer b (2, blockSize);
                b.clear();
                juce::MidiBuffer midi;
                mc.processAudioBlock (b, midi);
            }
        });
    });

    const auto state = mpe().exportAsValueTree();

    // Both conditions have to be met, at least 100 rounds and at least 100 blocks, so that a slow
    // start of the audio thread cannot leave the restores without rendering beside them.
    for (int round = 0; round < 100 || numBlocks.load() < 100; ++round)
    {
        mpe().restoreFromValueTree (state);
        mpe().resetUserPresetState();
    }

    // The loop ends on a reset, so one more restore is needed for the connected state checked
    // below.
    mpe().restoreFromValueTree (state);

    // The loading thread runs the jobs in turn: one queued after the last restore ends the wait.
    std::atomic<bool> allApplied { false };
    mc.deferToThread (
        mc.getMainSynthChain(), [&allApplied] (Processor*) {
            allApplied.store (true);
            return SafeFunctionCall::Status::OK;
        },
        ProcessorModelHost::TargetThread::SampleLoadingThread);

    // The wait keeps the message loop running instead of blocking this thread. The flag is a local
    // that the job writes to, so the job must have run before the test returns.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return allApplied.load(); }, 10000));
    done.store (true);
    // Joined before the checks, so that no block is rendered while the connections are read.
    audioThread.join();

    EXPECT_EQ (mpe().getNumConnections(), numModulators);
    EXPECT_TRUE (mpe().isMpeEnabled());

    EXPECT_EQ (mpe().getConnection (numModulators - 1), kept);
    EXPECT_FALSE (kept->isBypassed());
}
