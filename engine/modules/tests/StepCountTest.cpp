#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/midi/Arpeggiator.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/tests/MidiTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace norvo;
using namespace norvo::test;

namespace
{
class StepCountTest : public MidiChainTest
{
protected:
    template <class T>
    T& add (Chain& chain, const juce::Identifier& type)
    {
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), type.toString());
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        return *dynamic_cast<T*> (p);
    }

    // The slot of the holder's slider packs that holds the pack, -1 for none.
    static int slotOf (ProcessorWithExternalData& holder, SliderPackData* pack)
    {
        for (int i = 0; i < holder.getNumDataObjects (ComplexDataType::SliderPack); ++i)
            if (holder.getDataObject (ComplexDataType::SliderPack, i) == pack)
                return i;

        return -1;
    }

    // A module whose step count resizes a pack, and the pack's slot in its data.
    struct LinkedPack
    {
        const char* name;
        Processor& module;
        ProcessorWithExternalData& data;
        int attribute;
        int slot;
    };

    std::vector<LinkedPack> linkedPacks()
    {
        return { { "the modulator's steps", lfo, lfo, LfoModulator::NumSteps, 0 },
                 { "the arpeggiator's lengths", arp, arp, Arpeggiator::NumStepSlider,
                   slotOf (arp, arp.getSliderPackOfControl (Arpeggiator::LengthSliderPack)) } };
    }

    LfoModulator& lfo = add<LfoModulator> (mc.chain->getGainChain(), ModulatorTypeIds::LFO);
    Arpeggiator& arp = add<Arpeggiator> (midiChain(), MidiTypeIds::Arpeggiator);
    WorkerThread audio;
};
} // namespace

// A step count set on the audio thread (host automation, a realtime callback) allocates nothing
// there: the attribute answers it at once, and the packs take it on the message thread.
TEST_F (StepCountTest, ACountSetOnTheAudioThreadAllocatesNothingThereAndReachesThePacks)
{
    struct Case
    {
        const char* name;
        Processor& module;
        int attribute;
        std::vector<SliderPackData*> packs;
    };

    const Case cases[] = {
        { "the modulator's steps", lfo, LfoModulator::NumSteps, { lfo.getStepPack() } },
        { "the arpeggiator's steps",
          arp,
          Arpeggiator::NumStepSlider,
          { arp.getSliderPackOfControl (Arpeggiator::SemiToneSliderPack), arp.getSliderPackOfControl (Arpeggiator::VelocitySliderPack),
            arp.getSliderPackOfControl (Arpeggiator::LengthSliderPack) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const int count : { 24, 3 })
        {
            SCOPED_TRACE (count);
            int allocations = -1;

            audio.run ([&] {
                mc.getKillStateHandler().registerAudioThread();
                allocations = countAllocations ([&] { c.module.setAttribute (c.attribute, (float) count, juce::dontSendNotification); });
            });

            EXPECT_EQ (allocations, 0);
            EXPECT_EQ (c.module.getAttribute (c.attribute), (float) count);

            const auto allTaken = [&] {
                for (auto* p : c.packs)
                    if (p == nullptr || p->getNumSliders() != count)
                        return false;

                return true;
            };

            EXPECT_TRUE (brindle::test::runMessageLoopUntil (allTaken, 20000));
        }
    }
}

// Step counts set on the message thread resize the module's packs there while a script's thread
// links a pack to other modules' in turn, each of which lets its own go, so that the link lets the
// pack before go last. The pack linked last takes the count set last.
TEST_F (StepCountTest, CountsSetWhileAScriptLinksAPackReachThePackLinkedLast)
{
    auto& gains = mc.chain->getGainChain();

    for (const auto& c : linkedPacks())
    {
        SCOPED_TRACE (c.name);
        ASSERT_GE (c.slot, 0);
        auto& spare = add<LfoModulator> (gains, ModulatorTypeIds::LFO);
        std::vector<LfoModulator*> lenders;

        for (int i = 0; i < 32; ++i)
            lenders.push_back (&add<LfoModulator> (gains, ModulatorTypeIds::LFO));

        std::atomic<bool> linked { false };
        std::thread scriptThread ([&] {
            for (auto* lender : lenders)
            {
                c.data.linkTo (ComplexDataType::SliderPack, *lender, 0, c.slot);
                lender->linkTo (ComplexDataType::SliderPack, spare, 0, 0);
            }

            linked = true;
        });

        for (int i = 0; ! linked.load(); ++i)
            c.module.setAttribute (c.attribute, (float) (2 + i % 8), juce::dontSendNotification);

        scriptThread.join();
        c.module.setAttribute (c.attribute, 11.0f, juce::dontSendNotification);

        auto* last = dynamic_cast<SliderPackData*> (c.data.getDataObject (ComplexDataType::SliderPack, c.slot));
        ASSERT_NE (last, nullptr);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return last->getNumSliders() == 11; }, 20000)) << last->getNumSliders();
    }
}

// A count set on the audio thread waits for the message thread's next tick. When the module
// whose pack a module's steps share is deleted on the message thread before that tick, the count
// reaches the pack the module holds at the tick.
TEST_F (StepCountTest, ACountSetOnTheAudioThreadReachesThePackHeldAfterTheLendersModuleWentBeforeTheTick)
{
    auto& gains = mc.chain->getGainChain();

    for (const auto& c : linkedPacks())
    {
        SCOPED_TRACE (c.name);
        ASSERT_GE (c.slot, 0);
        auto& lender = add<LfoModulator> (gains, ModulatorTypeIds::LFO);
        c.data.linkTo (ComplexDataType::SliderPack, lender, 0, c.slot);
        ASSERT_TRUE (c.data.isLinked (ComplexDataType::SliderPack, c.slot));

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            c.module.setAttribute (c.attribute, 5.0f, juce::dontSendNotification);
        });

        const auto packNow = [&] { return c.data.holdSliderPack (c.slot); };
        ASSERT_NE (packNow()->getNumSliders(), 5);

        gains.getHandler()->remove (&lender);

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return packNow()->getNumSliders() == 5; }, 20000)) << packNow()->getNumSliders();
    }
}
