#include "engine/modules/tests/ModulatorTestSupport.h"
#include "engine/modules/tests/NoteRenderThread.h"

#include "engine/data/ComplexDataFactory.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/SlotFX.h"
#include "engine/modules/modulators/VelocityModulator.h"

#include <functional>

using namespace norvo;
using namespace norvo::test;

namespace
{
// A real module tree renders notes on its own audio thread while this thread replaces, one call
// after the other, every object of the tree that the audio thread reads.
class ReplacedWhileRenderingTest : public ModulatorTest
{
protected:
    ReplacedWhileRenderingTest()
    {
        auto& gain = synth->getGainChain();

        for (const char* id : { "KeyA", "KeyB", "KeyC" })
            keys.add (holder (addModulator<Modulator> (gain, ModulatorTypeIds::KeyNumber, id)));

        for (const char* id : { "VelocityA", "VelocityB" })
        {
            auto* v = addModulator<Modulator> (gain, ModulatorTypeIds::Velocity, id);
            v->setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);
            velocities.add (holder (v));
        }

        for (const char* id : { "ArrayA", "ArrayB" })
            arrays.add (holder (addModulator<Modulator> (gain, ModulatorTypeIds::ArrayModulator, id)));

        slot = addSlot ("Slot");
        otherSlot = addSlot ("OtherSlot");
        synth->setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);
        preview.setSize (2, 2048);
        preview.clear();
        render();
    }

    static ProcessorWithExternalData* holder (Processor* p) { return dynamic_cast<ProcessorWithExternalData*> (p); }

    SlotFX* addSlot (const juce::String& id)
    {
        auto& chain = mc.chain->getEffectChain();
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::SlotFX), id);
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        return dynamic_cast<SlotFX*> (p);
    }

    struct Replacement
    {
        const char* name;
        std::function<void (int)> call;
    };

    // Every call that puts another object where the audio thread reads one.
    std::vector<Replacement> replacements()
    {
        auto& gainChain = synth->getGainChain();
        auto& matrix = slot->getMatrix();

        return {
            { "a table linked to one module's, then another's",
              [this] (int i) { keys[1]->linkTo (ComplexDataType::Table, *keys[i % 2 == 0 ? 0 : 2], 0, 0); } },
            { "a cached table linked", [this] (int i) { velocities[i % 2]->linkTo (ComplexDataType::Table, *velocities[1 - i % 2], 0, 0); } },
            { "a cached slider pack linked", [this] (int i) { arrays[i % 2]->linkTo (ComplexDataType::SliderPack, *arrays[1 - i % 2], 0, 0); } },
            { "a slot's effect replaced", [this] (int i) {
                 if (i % 16 == 0)
                     slot->setEffect (i % 3 == 0 ? "SimpleGain" : i % 3 == 1 ? "ShapeFX"
                                                                             : "Saturator",
                                      false);
             } },
            { "the effects of two slots exchanged", [this] (int) { slot->swap (otherSlot); } },
            { "a slot emptied", [this] (int i) {
                 if (i % 16 == 8)
                     otherSlot->clearEffect();
             } },
            { "a slot's channels rerouted", [&matrix] (int i) {
                 if (i % 2 == 0)
                     matrix.removeConnection (1, 1);
                 else
                     matrix.resetConnectionsToStereoPair();
             } },
            { "the preview buffer replaced", [this] (int) { mc.setBufferToPlay (preview, sampleRate); } },
            { "a modulator added to a chain and removed", [this, &gainChain] (int i) {
                 auto* m = addModulator<Modulator> (gainChain, ModulatorTypeIds::Velocity, "Passing" + juce::String (i));
                 gainChain.getHandler()->remove (m);
             } },
        };
    }

    juce::Array<ProcessorWithExternalData*> keys, velocities, arrays;
    SlotFX* slot = nullptr;
    SlotFX* otherSlot = nullptr;
    juce::AudioSampleBuffer preview;
};

TEST_F (ReplacedWhileRenderingTest, TheAudioThreadNeverAllocatesNorHearsAHalfReplacedObject)
{
    NoteRenderThread audioThread (mc, blockSize);
    const auto list = replacements();

    audioThread.overlapRounds (300, [&] (int i) {
        for (const auto& r : list)
        {
            SCOPED_TRACE (r.name);
            r.call (i);
        }
    });

    audioThread.stop();
    EXPECT_EQ (audioThread.getNumAllocations(), 0);
    EXPECT_TRUE (audioThread.allBlocksWereFinite());
}
} // namespace
