#include "engine/modules/tests/ModulatorTestSupport.h"
#include "engine/modules/tests/TreeWithEveryAttribute.h"

#include "engine/core/processors/FactoryType.h"
#include "engine/data/ComplexDataFactory.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "engine/modules/effects/EffectProcessorChain.h"
#include "engine/modules/midi/MidiProcessorChain.h"

#include <cmath>
#include <limits>

using namespace norvo;
using namespace norvo::test;

namespace
{
class RestoredVoiceModules : public ModulatorTest
{
protected:
    // A note held over a few blocks and let go; false once a sample is not finite or blew up.
    bool playsFinite()
    {
        bool finite = true;

        for (int k = 0; k < 8; ++k)
        {
            if (k == 0)
                queue (NorvoEvent::Type::NoteOn, 60, 100);

            if (k == 5)
                queue (NorvoEvent::Type::NoteOff, 60, 0);

            juce::AudioSampleBuffer b (2, blockSize);
            b.clear();
            juce::MidiBuffer midi;
            audio.run ([&] { mc.processAudioBlock (b, midi); });

            for (int c = 0; c < b.getNumChannels(); ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    finite = finite && std::isfinite (b.getSample (c, i)) && std::abs (b.getSample (c, i)) < 1.0e6f;
        }

        return finite;
    }

    // Each type a synth's chains create, added to its chain and prepared, handed to the check,
    // and removed again; once for each value.
    template <typename Check>
    void forEveryTypeOfTheChains (std::initializer_list<double> values, Check&& check)
    {
        struct Place
        {
            const char* name;
            Chain& chain;
        };

        const Place places[] = {
            { "gain", synth->getGainChain() },
            { "pitch", synth->getPitchChain() },
            { "midi", synth->getMidiProcessorChain() },
            { "fx", synth->getEffectChain() },
            { "synth", *mc.chain },
        };

        int n = 0;

        for (const auto& place : places)
        {
            auto* factory = place.chain.getFactoryType();

            for (const auto& entry : factory->getTypeNames())
            {
                for (const auto value : values)
                {
                    SCOPED_TRACE (juce::String (place.name) + " " + entry.type.toString() + " at " + juce::String (value));
                    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (entry.type), "Hostile" + juce::String (++n));

                    if (p == nullptr)
                        continue;

                    ASSERT_TRUE (place.chain.getHandler()->add (p, nullptr));
                    mc.prepareToPlay (sampleRate, blockSize);
                    check (*p, value);
                    place.chain.getHandler()->remove (p);
                }
            }
        }
    }
};
} // namespace

// Every type, restored from a tree whose every attribute is hostile, and then played: the synth
// still renders numbers, and the module holds finite attributes.
TEST_F (RestoredVoiceModules, EveryTypeOfTheSynthsChainsPlaysFiniteAudioWhateverItsTreeHolds)
{
    const auto inf = std::numeric_limits<double>::infinity();

    forEveryTypeOfTheChains ({ 1e30, -1e30, std::nan (""), inf, -inf }, [this] (Processor& p, double value) {
        p.restoreFromValueTree (withEveryAttribute (p, value));
        EXPECT_TRUE (playsFinite());

        for (int i = 0; i < p.getNumParameters(); ++i)
            EXPECT_TRUE (std::isfinite (p.getAttribute (i))) << "attribute " << i;
    });
}

// A slider pack keeps any finite value a script or a stored pack gives it: every type with packs,
// every step of them at a huge value, still plays numbers.
TEST_F (RestoredVoiceModules, EveryTypeWithSliderPacksPlaysFiniteAudioWhateverItsStepsHold)
{
    forEveryTypeOfTheChains ({ 1e30, -1e30, 1e6, -1e6 }, [this] (Processor& p, double value) {
        auto* holder = dynamic_cast<ProcessorWithExternalData*> (&p);

        if (holder == nullptr)
            return;

        for (int i = 0; i < holder->getNumDataObjects (ComplexDataType::SliderPack); ++i)
            if (const auto pack = holder->holdSliderPack (i))
                pack->setAllValuesTo ((float) value, juce::dontSendNotification);

        EXPECT_TRUE (playsFinite());
    });
}

// A stored table holds whatever points its file gave it: every type with tables, each restored
// from points far outside the unit square, still plays numbers.
TEST_F (RestoredVoiceModules, EveryTypeWithTablesPlaysFiniteAudioWhateverItsStoredPointsHold)
{
    forEveryTypeOfTheChains ({ 1e30, -1e30, 1e6, -1e6, 2.0 }, [this] (Processor& p, double value) {
        auto* holder = dynamic_cast<ProcessorWithExternalData*> (&p);

        if (holder == nullptr)
            return;

        const auto v = (float) value;
        SampleLookupTable stored;
        setTablePoints (stored, { { 0.0f, v, 0.5f }, { 0.5f, -v, v }, { v, 0.5f, -v }, { 1.0f, v, 0.5f } });
        const auto text = stored.exportAsBase64();

        for (int i = 0; i < holder->getNumDataObjects (ComplexDataType::Table); ++i)
        {
            if (const auto table = holder->holdTable (i))
            {
                EXPECT_TRUE (table->restoreFromBase64 (text));
            }
        }

        EXPECT_TRUE (playsFinite());
    });
}
