#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/dsp/filters/FilterBank.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
// Every effect type of the filter and shaper family, made by id in a wavetable synth's chain as a
// preset restore makes it.
class FilterEffectTypesTest : public ModulatorTest
{
protected:
    EffectProcessorChain& effects() { return synth->getEffectChain(); }

    Processor* restoreOne (const juce::Identifier& type, const juce::String& id)
    {
        effects().getHandler()->clear();

        juce::ValueTree child (ProcessorKeys::Processor);
        child.setProperty (ProcessorKeys::Type, type.toString(), nullptr);
        child.setProperty (ProcessorKeys::ID, id, nullptr);

        auto tree = synth->exportAsValueTree();
        auto fxTree = tree.getChildWithName (ProcessorKeys::ChildProcessors).getChildWithProperty (ProcessorKeys::ID, "FX");
        auto list = fxTree.getChildWithName (ProcessorKeys::ChildProcessors);
        list.removeAllChildren (nullptr);
        list.addChild (child, -1, nullptr);
        synth->restoreFromValueTree (tree);

        return effects().getNumChildProcessors() == 1 ? effects().getChildProcessor (0) : nullptr;
    }
};
} // namespace

TEST_F (FilterEffectTypesTest, EachTypeIsMadeByIdRoundTripsAndRendersWithoutAllocating)
{
    namespace ids = EffectTypeIds;

    for (const auto* type : { &ids::PolyphonicFilter, &ids::HarmonicFilter, &ids::HarmonicFilterMono, &ids::ShapeFX,
                              &ids::PolyshapeFX, &ids::SlotFX, &ids::CurveEq })
    {
        SCOPED_TRACE (type->toString());
        auto* fx = restoreOne (*type, "Made");
        ASSERT_NE (fx, nullptr);
        EXPECT_EQ (fx->getType(), *type);

        const auto tree = fx->exportAsValueTree();
        auto* again = restoreOne (*type, "Made");
        ASSERT_NE (again, nullptr);
        again->restoreFromValueTree (tree);
        fx = again;
        auto back = again->exportAsValueTree();
        EXPECT_TRUE (back.isEquivalentTo (tree)) << tree.toXmlString() << back.toXmlString();

        queue (NorvoEvent::Type::NoteOn, 64);
        render (2);

        juce::AudioSampleBuffer b (2, blockSize);
        juce::MidiBuffer midi;
        int allocations = -1;
        audio.run ([&] { allocations = countAllocations ([&] { mc.processAudioBlock (b, midi); }); });
        EXPECT_EQ (allocations, 0);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i)));

        queue (NorvoEvent::Type::NoteOff, 64);
        render (2);
    }
}

TEST (FilterBank, BuildsItsFiltersForTheVoiceCountAndOnlyWhenTheKindChanges)
{
    struct Case
    {
        int voices, voiceFilters;
    };

    for (const auto& c : { Case { 1, 1 }, Case { 8, 8 }, Case { 300, 256 }, Case { 0, 0 }, Case { -3, 0 } })
    {
        FilterBank bank (c.voices);
        EXPECT_EQ (bank.getNumVoiceFilters(), 0) << "nothing before the first kind";
        EXPECT_TRUE (bank.setType (FilterBank::StateVariable, 0));
        EXPECT_EQ (bank.getNumVoiceFilters(), c.voiceFilters) << c.voices;

        // Voices beyond the filters, and every voice of a bank without any, use the spare one.
        juce::AudioSampleBuffer b (2, 64);
        b.clear();
        b.setSample (0, 0, 1.0f);
        FilterRenderData data (b);
        data.voiceIndex = 999;
        bank.render (data);
        EXPECT_TRUE (std::isfinite (b.getSample (0, 1)));
    }

    FilterBank bank (4);
    EXPECT_FALSE (bank.setType (3, 0)) << "no such kind";
    EXPECT_EQ (bank.getKind(), FilterBank::noKind);

    bank.setMode (8);
    EXPECT_EQ (bank.getKind(), FilterBank::Moog);
    bank.setSampleRate (96000.0);
    bank.setMode (0);
    EXPECT_EQ (bank.getKind(), FilterBank::StaticBiquad);
    EXPECT_DOUBLE_EQ (bank.getSampleRate(), 96000.0);

    bank.setMode (40);
    EXPECT_EQ (bank.getMode(), 40);
    EXPECT_EQ (bank.getKind(), FilterBank::StaticBiquad) << "a mode beyond the table selects nothing";
}
