#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/data/ComplexDataFactory.h"
#include "engine/modules/modulators/RandomModulator.h"
#include "engine/modules/modulators/VelocityModulator.h"

#include <atomic>
#include <cmath>
#include <thread>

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

    std::atomic<bool> rendering { true };
    bool finite = true;

    std::thread audioThread ([&] {
        juce::AudioSampleBuffer block (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < 1000; ++i)
        {
            for (int n = 0; n < 8; ++n)
                queue (i % 2 == 0 ? NorvoEvent::Type::NoteOn : NorvoEvent::Type::NoteOff, 40 + n, 100, 1, n * 16);

            block.clear();
            mc.processAudioBlock (block, midi);
            finite = finite && std::isfinite (block.getMagnitude (0, blockSize));
        }

        rendering = false;
    });

    for (int i = 0; rendering; ++i)
        b.linkTo (GetParam().data, (i & 1) != 0 ? a : c, 0, 0);

    audioThread.join();
    EXPECT_TRUE (finite);
    EXPECT_TRUE (b.isLinked (GetParam().data, 0));
}

INSTANTIATE_TEST_SUITE_P (VoiceStartModulators, LinkedDataWhileRenderingTest,
                          ::testing::Values (LinkCase { ModulatorTypeIds::KeyNumber, ComplexDataType::Table, -1 },
                                             LinkCase { ModulatorTypeIds::Velocity, ComplexDataType::Table,
                                                        VelocityModulator::UseTable },
                                             LinkCase { ModulatorTypeIds::Random, ComplexDataType::Table,
                                                        RandomModulator::UseTable },
                                             LinkCase { ModulatorTypeIds::ArrayModulator, ComplexDataType::SliderPack, -1 }),
                          [] (const auto& c) { return c.param.type.toString().removeCharacters (" ").toStdString(); });
} // namespace
