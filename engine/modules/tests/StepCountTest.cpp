#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/midi/Arpeggiator.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/tests/MidiTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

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
