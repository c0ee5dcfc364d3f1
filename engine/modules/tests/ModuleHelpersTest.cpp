/*
 * Grows one master chain step by step through addProcessorToChain and checks ids, parents and
 * refusals, so each expected number depends on the adds before it.
 */
#include "engine/modules/tests/SynthTestSupport.h"

#include "engine/core/tests/ProcessorTestHost.h"
#include "engine/modules/synths/ModuleHelpers.h"
#include "engine/modules/synths/ModulatorSynthGroup.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

TEST (AddProcessorToChain, AddsWithUniqueIdsAndDefaultChainsOutsideGroupsOnly)
{
    // Declared before mc, so it outlives the controller.
    ScopedTestModulatorTypes modulatorTypes;
    SynthTestController mc;
    auto* master = mc.chain.get();

    auto* first = dynamic_cast<ModulatorSynth*> (addProcessorToChain (master, SynthTypeIds::WavetableSynth, -1));
    auto* second = dynamic_cast<ModulatorSynth*> (addProcessorToChain (master, SynthTypeIds::WavetableSynth, -1));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->getId(), "WavetableSynth");
    // The first module keeps the bare type name and the next one gets a number, starting at 1.
    EXPECT_EQ (second->getId(), "WavetableSynth1");
    EXPECT_EQ (first->getParentProcessor(), master);
    EXPECT_EQ (first->getGainChain().getHandler()->getNumProcessors(), 1);

    // The members the new module brings along are renamed too, so every id names one module.
    EXPECT_EQ (first->getGainChain().getHandler()->getProcessor (0)->getId(), "DefaultEnvelope");
    EXPECT_EQ (second->getGainChain().getHandler()->getProcessor (0)->getId(), "DefaultEnvelope1");

    auto* group = addProcessorToChain (master, SynthTypeIds::SynthGroup, -1);
    auto* member = dynamic_cast<ModulatorSynth*> (addProcessorToChain (group, SynthTypeIds::WavetableSynth, -1));
    ASSERT_NE (member, nullptr);
    // Ids are counted across the whole tree, not per parent: the group's first member gets 2
    // because the master already holds two synths.
    EXPECT_EQ (member->getId(), "WavetableSynth2");
    // Zero here against one for the synth placed directly in the master: a group member gets no
    // default envelope.
    EXPECT_EQ (member->getGainChain().getHandler()->getNumProcessors(), 0);

    // The chain index picks the synth's pitch chain as the parent, where -1 above added to the
    // master or group itself.
    auto* lfo = addProcessorToChain (first, ModulatorTypeIds::LFO, ModulatorSynth::PitchModulation);
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo->getParentProcessor(), &first->getPitchChain());

    // Four refusals, each giving null: an unknown type, a synth put into a plain synth, a chain
    // index that doesn't exist and a null parent.
    EXPECT_EQ (addProcessorToChain (master, "NoSuchType", -1), nullptr);
    EXPECT_EQ (addProcessorToChain (first, SynthTypeIds::WavetableSynth, -1), nullptr);
    EXPECT_EQ (addProcessorToChain (master, SynthTypeIds::WavetableSynth, 42), nullptr);
    EXPECT_EQ (addProcessorToChain (nullptr, SynthTypeIds::WavetableSynth, -1), nullptr);
    // The three are first, second and the group; the member counts under its group, and the
    // refused calls added nothing here.
    EXPECT_EQ (master->getNumChildSynths(), 3);
}
