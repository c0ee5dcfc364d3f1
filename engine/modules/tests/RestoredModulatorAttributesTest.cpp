#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/ControlModulator.h"
#include "engine/modules/modulators/EventDataModulators.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/MPEModulator.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/modulators/TableEnvelope.h"

#include <limits>
#include <optional>

using namespace norvo;
using namespace norvo::test;

namespace
{
class RestoredModulatorAttributes : public ModulatorTest
{
};
} // namespace

TEST_F (RestoredModulatorAttributes, AFreshModuleLimitsStoredValuesAndTakesItsDefaultForMissingOrBrokenOnes)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        bool inPitchChain;
        juce::Identifier type;
        std::vector<std::pair<juce::Identifier, std::optional<double>>> stored; // none removes the key
        int index;
        float expected;
    };

    const Case cases[] = {
        { false, ModulatorTypeIds::AHDSR, { { "Attack", 1e8 } }, AhdsrEnvelope::Attack, 30000.0f },
        { false, ModulatorTypeIds::AHDSR, { { "Sustain", 6.0 } }, AhdsrEnvelope::Sustain, 0.0f },
        { false, ModulatorTypeIds::AHDSR, { { "Decay", nan } }, AhdsrEnvelope::Decay, 300.0f },
        { false, ModulatorTypeIds::SimpleEnvelope, { { "Release", -5.0 } }, SimpleEnvelope::Release, 0.0f },
        { false, ModulatorTypeIds::SimpleEnvelope, { { "Monophonic", 7.0 } }, EnvelopeModulator::Monophonic, 1.0f },
        { false, ModulatorTypeIds::TableEnvelope, { { "Attack", inf } }, TableEnvelope::Attack, 20.0f },
        { false, ModulatorTypeIds::LFO, { { "WaveformType", 99.0 } }, LfoModulator::WaveFormType, (float) LfoModulator::Steps },
        { false, ModulatorTypeIds::LFO, { { "TempoSync", 1.0 }, { "Frequency", std::nullopt } }, LfoModulator::Frequency, 8.0f },
        { true, ModulatorTypeIds::MPEModulator, { { "GestureCC", std::nullopt } }, MPEModulator::GestureCC, (float) MPEModulator::Glide },
        { true, ModulatorTypeIds::MPEModulator, { { "SmoothedIntensity", nan } }, MPEModulator::SmoothedIntensity, 0.0f },
        { false, ModulatorTypeIds::MidiController, { { "ControllerNumber", 500.0 } }, ControlModulator::ControllerNumber, 129.0f },
        { false, ModulatorTypeIds::EventDataModulator, { { "SlotIndex", 40.0 } }, EventDataModulator::SlotIndex, 16.0f },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        auto& chain = c.inPitchChain ? synth->getPitchChain() : synth->getGainChain();
        auto* original = addModulator<Modulator> (chain, c.type, "Stored" + juce::String (++n));
        auto tree = original->exportAsValueTree();

        for (const auto& [key, value] : c.stored)
        {
            if (value)
                tree.setProperty (key, *value, nullptr);
            else
                tree.removeProperty (key, nullptr);
        }

        auto* fresh = addModulator<Modulator> (chain, c.type, "Fresh" + juce::String (n));
        fresh->restoreFromValueTree (tree);
        EXPECT_FLOAT_EQ (fresh->getAttribute (c.index), c.expected) << c.type.toString() << " " << c.index;
    }
}
