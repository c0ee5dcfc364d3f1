/*
 * Races voice starts on a render thread against relinking on the test thread. The fixture adds
 * three modules of the parameter's type to the gain chain, and the loop switches the middle one's
 * data between the outer two. The render thread's block count ends the loop, and the thread is
 * stopped before its verdict is read.
 */
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "engine/modules/tests/NoteRenderThread.h"

#include "engine/data/ComplexDataFactory.h"
#include "engine/modules/modulators/RandomModulator.h"
#include "engine/modules/modulators/VelocityModulator.h"

using namespace norvo;
using namespace norvo::test;

namespace
{
struct LinkCase
{
    juce::Identifier type;
    ComplexDataType data;
    int tableAttribute; // -1: the module always reads its data
};

class LinkedDataWhileRenderingTest : public ModulatorTest, public ::testing::WithParamInterface<LinkCase>
{
protected:
    ProcessorWithExternalData& add (const juce::String& id)
    {
        auto* m = addModulator<Modulator> (synth->getGainChain(), GetParam().type, id);

        // Some modules read their table only after this switch is on. Left off, the relinking
        // would touch data that no voice start looks at.
        if (GetParam().tableAttribute >= 0)
            m->setAttribute (GetParam().tableAttribute, 1.0f, juce::dontSendNotification);

        return *dynamic_cast<ProcessorWithExternalData*> (m);
    }
};

// One thread starts and stops voices while another moves the middle module's data between its
// neighbours': every voice start reads whichever object is linked at that moment.
TEST_P (LinkedDataWhileRenderingTest, RelinkingWhileVoicesStartKeepsTheAudioFinite)
{
    auto& a = add ("A");
    auto& b = add ("B");
    auto& c = add ("C");
    synth->setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);
    render();

    NoteRenderThread audioThread (mc, blockSize);

    // The count of rendered blocks ends the loop, so the number of relinks varies from run to run.
    // Pass 0 links to C and pass 1 to A, so each pass changes the object.
    for (int i = 0; audioThread.getNumBlocks() < 1000; ++i)
        b.linkTo (GetParam().data, (i & 1) != 0 ? a : c, 0, 0);

    audioThread.stop();
    EXPECT_TRUE (audioThread.allBlocksWereFinite());
    EXPECT_TRUE (b.isLinked (GetParam().data, 0));
}

// GoogleTest allows no spaces in a parameter's name, so they are taken out of the type's text.
INSTANTIATE_TEST_SUITE_P (VoiceStartModulators, LinkedDataWhileRenderingTest,
                          ::testing::Values (LinkCase { ModulatorTypeIds::KeyNumber, ComplexDataType::Table, -1 },
                                             LinkCase { ModulatorTypeIds::Velocity, ComplexDataType::Table,
                                                        VelocityModulator::UseTable },
                                             LinkCase { ModulatorTypeIds::Random, ComplexDataType::Table,
                                                        RandomModulator::UseTable },
                                             LinkCase { ModulatorTypeIds::ArrayModulator, ComplexDataType::SliderPack, -1 }),
                          [] (const auto& c) { return c.param.type.toString().removeCharacters (" ").toStdString(); });
} // namespace
