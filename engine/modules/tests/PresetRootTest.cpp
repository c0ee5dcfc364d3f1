/*
 * Checks how the controller treats its master chain as the root of a preset: what clearing leaves
 * behind, how all notes off and a load reset the soft bypass, and how many channels prepareToPlay
 * routes to. The fixture prepares a controller once, and the tests change the master chain, make
 * the controller or chain call under test and read the state back. Deletion of cleared modules
 * finishes later, on the message loop, so the clear test has to run that loop before it looks for
 * them.
 */
#include "engine/modules/tests/SynthTestSupport.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/tests/ProcessorTestHost.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/synths/ModuleHelpers.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

class PresetRootTest : public ::testing::Test
{
protected:
    PresetRootTest() { mc.prepareToPlay (sampleRate, blockSize); }

    ModulatorSynthChain& chain() { return *mc.chain; }

    // The cast is to a reference, so a processor that is not a Chain throws and fails the test.
    int numMembers (Processor& p) { return dynamic_cast<Chain&> (p).getHandler()->getNumProcessors(); }

    // Declared before the controller, so the types are set up before it is built and outlive it on
    // destruction.
    ScopedTestModulatorTypes modulatorTypes;
    SynthTestController mc;
};

TEST_F (PresetRootTest, ClearLeavesTheMasterChainAsAnEmptyPreset)
{
    auto* master = &chain();
    // Weak references let the test see when the modules are really deleted, which is later than
    // their removal from the tree.
    juce::WeakReference<Processor> child = addProcessorToChain (master, SynthTypeIds::WavetableSynth, -1);
    juce::WeakReference<Processor> midi = addProcessorToChain (master, MidiTypeIds::Transposer, ModulatorSynth::MidiProcessorChainIndex);
    juce::WeakReference<Processor> gainMod = addProcessorToChain (master, ModulatorTypeIds::LFO, ModulatorSynth::GainModulation);
    juce::WeakReference<Processor> pitchMod = addProcessorToChain (master, ModulatorTypeIds::LFO, ModulatorSynth::PitchModulation);
    ASSERT_NE (child.get(), nullptr);
    ASSERT_NE (midi.get(), nullptr);
    ASSERT_NE (gainMod.get(), nullptr);
    ASSERT_NE (pitchMod.get(), nullptr);

    juce::WeakReference<Processor> fx = new GainEffect (&mc, 0.5f);
    ASSERT_TRUE (chain().getEffectChain().getHandler()->add (fx.get(), nullptr));

    auto& matrix = chain().getMatrix();
    // Three departures from the stereo default for the clear to undo: two extra sources, source 2
    // sent to destination 0, and source 0 disconnected.
    matrix.setNumSourceChannels (4);
    ASSERT_TRUE (matrix.addConnection (2, 0));
    ASSERT_TRUE (matrix.removeConnection (0, 0));
    ASSERT_EQ (matrix.getConnectionForSourceChannel (0), -1);

    chain().setIconColour (juce::Colours::red);
    chain().getMacroControlData (3)->setMacroName ("Cutoff");
    chain().getMacroControlData (3)->setValue (0.7f);
    chain().getMacroControlData (7)->setValue (1.0f);
    chain().getMacroControlData (5)->addParameter (&chain(), 0, "Gain", {}, RangeMapping::makeRange (0.0, 1.0), false,
                                                   juce::dontSendNotification);
    // Exported before the clear, as the macro restore at the end needs the values that the clear
    // wipes.
    const auto preset = chain().exportAsValueTree();

    mc.clearPreset (juce::dontSendNotification);

    EXPECT_EQ (chain().getNumChildSynths(), 0);
    // The internal chains are part of the synth itself, so they stay as its only children and must
    // be empty.
    EXPECT_EQ (chain().getNumChildProcessors(), chain().getNumInternalChains());

    for (int i = 0; i < chain().getNumInternalChains(); ++i)
        EXPECT_EQ (numMembers (*chain().getChildProcessor (i)), 0) << "internal chain " << i;

    EXPECT_EQ (matrix.getNumSourceChannels(), 2);
    EXPECT_EQ (matrix.getConnectionForSourceChannel (0), 0);
    EXPECT_EQ (matrix.getConnectionForSourceChannel (1), 1);
    EXPECT_EQ (matrix.getConnectionForSourceChannel (2), -1);
    EXPECT_EQ (chain().getColour(), juce::Colour (0x00000000));

    // Names count from 1 and slots from 0, so slot 3 goes from "Cutoff" back to "Macro 4". The
    // parameter count covers the connection made on slot 5.
    for (int i = 0; i < chain().getNumMacroControls(); ++i)
    {
        EXPECT_EQ (chain().getMacroControlData (i)->getMacroName(), "Macro " + juce::String (i + 1));
        EXPECT_EQ (chain().getMacroControlData (i)->getCurrentValue(), 0.0f);
        EXPECT_EQ (chain().getMacroControlData (i)->getNumParameters(), 0);
    }

    // Out of the tree at once, deleted later by the asynchronous module handler.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        return child == nullptr && midi == nullptr && gainMod == nullptr && pitchMod == nullptr && fx == nullptr;
    }));

    // The preset's macro slots come back from its tree.
    chain().restoreMacrosFromPreset (preset);
    EXPECT_EQ (chain().getMacroControlData (3)->getMacroName(), "Cutoff");
    EXPECT_FLOAT_EQ (chain().getMacroControlData (3)->getCurrentValue(), 0.7f);
    EXPECT_FLOAT_EQ (chain().getMacroControlData (7)->getCurrentValue(), 1.0f);
}

TEST_F (PresetRootTest, AllNotesOffTurnsEachGeneratorsBypassIntoItsSoftBypass)
{
    auto* child = dynamic_cast<ModulatorSynth*> (addProcessorToChain (&chain(), SynthTypeIds::WavetableSynth, -1));
    auto* other = dynamic_cast<ModulatorSynth*> (addProcessorToChain (&chain(), SynthTypeIds::WavetableSynth, -1));
    ASSERT_NE (child, nullptr);
    ASSERT_NE (other, nullptr);

    child->setBypassed (true, juce::dontSendNotification);
    other->setSoftBypass (true);

    // The soft bypass is set from the bypass in both directions: the bypassed child gains it, and
    // the other, soft bypassed but not bypassed, loses it.
    mc.allNotesOff (true);

    EXPECT_TRUE (child->isSoftBypassed());
    EXPECT_FALSE (other->isSoftBypassed());
    EXPECT_FALSE (chain().isSoftBypassed());
}

TEST_F (PresetRootTest, SoftBypassResetAfterALoadDropsAPendingTailReset)
{
    ASSERT_TRUE (chain().getEffectChain().getHandler()->add (new RingingEffect (&mc), nullptr));

    chain().getEffectChain().killMasterEffects();
    // Without a pending reset at this point the final check would pass for nothing.
    ASSERT_TRUE (chain().getEffectChain().isTailResetPending());

    chain().resetEffectChainSoftBypass();
    EXPECT_FALSE (chain().getEffectChain().isTailResetPending());
}

TEST_F (PresetRootTest, PrepareRoutesTheMasterChainIntoTwoHostChannels)
{
    auto& matrix = chain().getMatrix();
    matrix.setNumDestinationChannels (4);
    ASSERT_EQ (chain().getNumDestinationChannels(), 4);

    // The constructor has prepared the controller already, so this second call has to bring the
    // four channels back to two.
    mc.prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (chain().getNumDestinationChannels(), 2);
}
} // namespace
