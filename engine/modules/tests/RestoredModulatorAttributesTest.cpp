/*
 * Checks how modulators restore stored attributes, under which keys they store them, and how they
 * take extreme values set directly. The restore tests export a tree from one module, edit it or
 * change the module first, and restore it into a second module of the same type, so the result can
 * only come from the tree. The direct test compares two modules instead, one given the extreme
 * value and one a plain number that must end up in the same place. Modules stay in their chain
 * until the test ends, so a running number keeps their names distinct.
 */
#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/ControlModulator.h"
#include "engine/modules/modulators/EventDataModulators.h"
#include "engine/modules/modulators/GlobalModulator.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/MacroModulator.h"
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

// Each row edits one or two keys of an exported tree and names the attribute value that a new
// module must hold after the restore.
TEST_F (RestoredModulatorAttributes, AFreshModuleLimitsStoredValuesAndTakesItsDefaultForMissingOrBrokenOnes)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        // Set for the MPE rows only, which are added to the pitch chain; the others go to the gain
        // chain.
        bool inPitchChain;
        juce::Identifier type;
        // The optional separates a missing key from a stored number, which no special number could
        // do here because NaN is itself a stored value under test.
        std::vector<std::pair<juce::Identifier, std::optional<double>>> stored; // none removes the key
        // The attribute to read back, which need not belong to the only edited key: one LFO row
        // edits two keys and reads Frequency.
        int index;
        float expected;
    };

    // Values out of range go to the nearest end: an Attack of 1e8 becomes 30000, a Sustain of 6
    // becomes 0 and a Release of -5 becomes 0. NaN and infinity count as broken and take the
    // default, so an infinite Attack gives 20 and not the upper limit. The LFO row without
    // Frequency expects 8 while TempoSync is on.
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
        // The number goes up here and is reused for the fresh module, so the first pair is Stored1
        // and Fresh1.
        auto* original = addModulator<Modulator> (chain, c.type, "Stored" + juce::String (++n));
        auto tree = original->exportAsValueTree();

        for (const auto& [key, value] : c.stored)
        {
            // Tests whether a value is present, not whether it is nonzero, so a stored 0 would
            // still be written.
            if (value)
                tree.setProperty (key, *value, nullptr);
            else
                tree.removeProperty (key, nullptr);
        }

        // Created after the tree is edited and never set by hand, so it starts from its own
        // defaults.
        auto* fresh = addModulator<Modulator> (chain, c.type, "Fresh" + juce::String (n));
        fresh->restoreFromValueTree (tree);
        EXPECT_FLOAT_EQ (fresh->getAttribute (c.index), c.expected) << c.type.toString() << " " << c.index;
    }
}

// An attribute can have one name for lookups and another in stored files. The test pins both,
// since renaming the stored key would make existing files lose the value.
TEST_F (RestoredModulatorAttributes, AnAttributeStoredUnderAnotherKeyAnswersToItsIdAndKeepsTheKeyOfStoredFiles)
{
    struct Case
    {
        juce::Identifier type;
        juce::Identifier id;
        int index;
        // For the LFO the two names differ only in the case of one letter, which is enough, as
        // identifiers compare case-sensitively. The global envelope stores UseTable under
        // Monophonic and Inverted under Retrigger.
        juce::Identifier storedKey;
        float initial, value;
    };

    const Case cases[] = {
        { ModulatorTypeIds::LFO, "WaveFormType", LfoModulator::WaveFormType, "WaveformType", (float) LfoModulator::Sine, (float) LfoModulator::Square },
        { ModulatorTypeIds::GlobalEnvelopeModulator, "UseTable", GlobalModulator::UseTable, "Monophonic", 0.0f, 1.0f },
        { ModulatorTypeIds::GlobalEnvelopeModulator, "Inverted", GlobalModulator::Inverted, "Retrigger", 0.0f, 1.0f },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type.toString() + "." + c.id.toString());
        auto* original = addModulator<Modulator> (synth->getGainChain(), c.type, "Keyed" + juce::String (++n));

        // The lookup must work in both directions with the id, while the stored key finds no
        // attribute and gives -1.
        EXPECT_EQ (original->getParameterIndexForIdentifier (c.id), c.index);
        EXPECT_EQ (original->getIdentifierForParameterIndex (c.index), c.id);
        EXPECT_EQ (original->getParameterIndexForIdentifier (c.storedKey), -1);
        EXPECT_EQ (original->getAttribute (c.index), c.initial);

        // The new value differs from the initial one, so a restore that does nothing cannot pass.
        original->setAttribute (c.index, c.value, juce::dontSendNotification);
        const auto tree = original->exportAsValueTree();
        // A missing property reads as 0, so for the two flags, which expect 1, this also proves
        // that the key was written.
        EXPECT_EQ ((float) tree[c.storedKey], c.value);

        auto* fresh = addModulator<Modulator> (synth->getGainChain(), c.type, "Fresh" + juce::String (n));
        fresh->restoreFromValueTree (tree);
        EXPECT_EQ (fresh->getAttribute (c.index), c.value);

        // Back to the default, as a reset does: the value a new module holds, nothing switched on.
        fresh->setAttribute (c.index, fresh->getDefaultValue (c.index), juce::dontSendNotification);
        EXPECT_EQ (fresh->getAttribute (c.index), c.initial);
    }
}

TEST_F (RestoredModulatorAttributes, TheGlobalEnvelopeHasTheTwoFlagsOfEveryGlobalModulatorBothOffByDefault)
{
    auto* env = addModulator<Modulator> (synth->getGainChain(), ModulatorTypeIds::GlobalEnvelopeModulator, "Env");

    // The envelope's own stored keys must not appear as extra attributes: the count is exactly
    // that of the global modulator's enum.
    EXPECT_EQ (env->getNumParameters(), (int) GlobalModulator::numAttributes);

    for (int i = 0; i < GlobalModulator::numAttributes; ++i)
    {
        EXPECT_EQ (env->getDefaultValue (i), 0.0f) << i;
        EXPECT_EQ (env->getAttribute (i), 0.0f) << i;
    }

    // Stored files keep both the envelope's keys and the flags' own ones.
    const auto tree = env->exportAsValueTree();
    // Only the presence of each key is checked, not its value.
    const char* keys[] = { "Monophonic", "Retrigger", "Intensity", "Bipolar", "UseTable", "Inverted", "TableData", "Connection" };

    for (const auto* key : keys)
        EXPECT_TRUE (tree.hasProperty (key)) << key;
}

// A script or a host may set any float: one past the int range, infinite or NaN lands where a
// number within the range does (NaN on none), and a time of years still prepares.
TEST_F (RestoredModulatorAttributes, AnAttributeSetPastTheIntRangeActsAsTheNearestNumberInIt)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        juce::Identifier type;
        int index;
        // The nearest value lies within the int range but may lie outside the attribute's own
        // range, so both modules have to be limited to the same result.
        float hostile, nearest;
    };

    // Casting 1e30, an infinity or NaN to int is undefined in C++, so the limit has to come before
    // the cast. For the macro index, 1e30 must end where 1000 does and NaN where -1 does. The last
    // row compares 3e35 with itself: its point is that preparing with such a smoothing time works
    // and leaves the value alone.
    const Case cases[] = {
        { ModulatorTypeIds::MidiController, ControlModulator::ControllerNumber, 1e30f, 1000.0f },
        { ModulatorTypeIds::MidiController, ControlModulator::ControllerNumber, -1e30f, -1000.0f },
        { ModulatorTypeIds::MacroModulator, MacroModulator::MacroIndex, 1e30f, 1000.0f },
        { ModulatorTypeIds::MacroModulator, MacroModulator::MacroIndex, -inf, -1000.0f },
        { ModulatorTypeIds::MacroModulator, MacroModulator::MacroIndex, nan, -1.0f },
        { ModulatorTypeIds::EventDataEnvelope, EventDataEnvelope::SmoothingTime, 3e35f, 3e35f },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type.toString() + " " + juce::String (c.hostile));
        auto* hostile = addModulator<Modulator> (synth->getGainChain(), c.type, "Hostile" + juce::String (++n));
        auto* nearest = addModulator<Modulator> (synth->getGainChain(), c.type, "Nearest" + juce::String (n));
        hostile->setAttribute (c.index, c.hostile, juce::dontSendNotification);
        nearest->setAttribute (c.index, c.nearest, juce::dontSendNotification);
        // Only the hostile module is prepared, because the numbers derived from its value are
        // computed on the way to playing.
        hostile->prepareToPlay (sampleRate, blockSize);
        // NaN is not equal to anything, itself included, so a module that kept NaN would fail
        // here.
        EXPECT_EQ (hostile->getAttribute (c.index), nearest->getAttribute (c.index));
    }
}
