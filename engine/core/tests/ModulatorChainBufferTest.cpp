/*
 * Checks what a multiplying and an adding chain report for a block with monophonic modulation
 * only. The collection needs its descriptors before createChains(), and is prepared and started
 * before it calculates. A result is then read as an array or, when getValues() is null, as one
 * current value.
 */
#include "engine/core/modulation/ModulatorChainCollection.h"
#include "engine/core/tests/ProcessorTestHost.h"

#include <gtest/gtest.h>

namespace norvo::test
{

// The block calculation of owners that read only monophonic modulation.
TEST (ModulatorChainBlock, IdleChainsGiveTheirNeutralValueAndConstantBlocksCollapse)
{
    ProcessorTestHost host;
    TestLevelModulator owner (&host, "Owner", Modulation::GainMode);

    ModulatorChainCollection chains (owner, 1);
    chains.addDescriptor ("Gain", ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    chains.addDescriptor ("Offset", ModulatorChainBuffer::Kind::Ordinary, Modulation::OffsetMode);
    chains.createChains();

    auto& gain = chains[0];
    auto& offset = chains[1];
    gain.setConstantBlockCheck (true);

    auto* lfo = new TestLevelModulator (&host, "LFO", Modulation::OffsetMode);
    lfo->level = 0.5f;
    lfo->setIsBipolar (false);
    ASSERT_TRUE (offset.getChain().getHandler()->add (lfo, nullptr));

    auto* level = new TestLevelModulator (&host, "Level", Modulation::GainMode);
    level->level = 0.25f;
    ASSERT_TRUE (gain.getChain().getHandler()->add (level, nullptr));

    chains.prepare (44100.0, 64);
    chains.startVoice (0);
    chains.calculateMonophonicBlock (0, 64);

    // A constant block around the stored start value reports the single value.
    gain.setStartValue (0, 0.25f);
    // The level modulator gives 0.25 throughout, the same as the start value, so the gain chain
    // drops its array. The offset chain is just as steady but keeps its array, since the check is
    // switched on per chain.
    chains.calculateMonophonicBlock (0, 64);
    EXPECT_EQ (gain.getValues(), nullptr);
    EXPECT_FLOAT_EQ (gain.getCurrentValue(), 0.25f);
    EXPECT_NE (offset.getValues(), nullptr) << "no check asked for";

    // A bypassed chain in offset mode is neutral at 0, not 1.
    offset.getChain().setBypassed (true, juce::dontSendNotification);
    gain.getChain().setBypassed (true, juce::dontSendNotification);
    chains.calculateMonophonicBlock (0, 64);
    EXPECT_EQ (offset.getValues(), nullptr);
    EXPECT_FLOAT_EQ (offset.getCurrentValue(), 0.0f);
    // The 0.25 member no longer scales anything: neutral for a multiplying chain is 1.
    EXPECT_FLOAT_EQ (gain.getCurrentValue(), 1.0f);
}

} // namespace norvo::test
