#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/dsp/filters/FilterBank.h"
#include "engine/modules/effects/fx/PolyFilterEffect.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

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

namespace
{
// Sets the pairs of modes, one after the other or from two threads at once, and counts the
// rounds after which what the subject keeps disagrees with what it renders.
int roundsLeftInconsistent (bool atOnce, const std::function<void (int)>& setMode, const std::function<bool()>& consistent)
{
    struct Pair
    {
        int first, second;
    };

    constexpr Pair pairs[] = { { 0, 8 }, { 15, 6 }, { 9, 17 }, { 14, 1 } };
    constexpr int rounds = 200;
    int mismatches = 0;

    for (int r = 0; r < rounds; ++r)
    {
        const auto& p = pairs[(size_t) r % std::size (pairs)];

        if (atOnce)
        {
            std::barrier start (2);
            std::thread other ([&] {
                start.arrive_and_wait();
                setMode (p.second);
            });
            start.arrive_and_wait();
            setMode (p.first);
            other.join();
        }
        else
        {
            setMode (p.first);
            setMode (p.second);
        }

        mismatches += consistent() ? 0 : 1;
    }

    return mismatches;
}

bool runsItsMode (const FilterBank& bank)
{
    const auto wanted = FilterBank::getKindForMode (bank.getMode());
    return bank.getKind() == wanted.kind && bank.getSubMode() == wanted.subMode;
}
} // namespace

// The script thread and the message thread choose a mode at once: whichever mode is kept, the
// filters are of that mode's kind, and the effect reports the mode its bank runs, so the display,
// a stored state and a later choice of the same mode agree with what renders. The control sets
// the same pairs of modes one after the other.
TEST (FilterBank, AModeSetFromTwoThreadsAtOnceKeepsTheKindOfTheModeItKeeps)
{
    for (const bool atOnce : { false, true })
    {
        SCOPED_TRACE (atOnce ? "at once" : "control");
        FilterBank bank (256);
        EXPECT_EQ (roundsLeftInconsistent (
                       atOnce, [&] (int m) { bank.setMode (m); }, [&] { return runsItsMode (bank); }),
                   0)
            << "bank";

        SynthTestController mc;
        PolyFilterEffect effect (&mc, "Filter", 256);
        EXPECT_EQ (roundsLeftInconsistent (
                       atOnce, [&] (int m) { effect.setAttribute (PolyFilterEffect::Mode, (float) m, juce::dontSendNotification); },
                       [&] {
                           const auto& mono = effect.getMonoBank();
                           return runsItsMode (mono) && (int) effect.getAttribute (PolyFilterEffect::Mode) == mono.getMode();
                       }),
                   0)
            << "effect";
    }
}

// Noise of at most 1 through every mode at the ends of the frequency and Q ranges and at low, common
// and high rates: a resonance rings, but no mode's feedback grows without end, which would give
// bursts of ever larger values until they are no number and the filter starts again.
TEST (FilterBank, EveryModeStaysBoundedAtTheEndsOfItsRanges)
{
    for (int mode = 0; mode < FilterBank::numModes; ++mode)
        for (const double rate : { 8000.0, 44100.0, 192000.0 })
            for (const double frequency : { 20.0, 2000.0, 20000.0 })
                for (const double q : { 0.3, 9.999 })
                {
                    FilterBank bank (1);
                    bank.setMode (mode);
                    bank.setSampleRate (rate);
                    bank.setFrequency (frequency);
                    bank.setQ (q);
                    bank.setGain (8.0f);

                    juce::Random noise (1);
                    juce::AudioSampleBuffer b (2, 512);
                    float peak = 0.0f;

                    for (int k = 0; k < 120; ++k)
                    {
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < b.getNumSamples(); ++i)
                                b.setSample (c, i, noise.nextFloat() * 2.0f - 1.0f);

                        FilterRenderData data (b);
                        bank.render (data);

                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < b.getNumSamples(); ++i)
                                peak = std::isfinite (b.getSample (c, i)) ? juce::jmax (peak, std::abs (b.getSample (c, i)))
                                                                          : std::numeric_limits<float>::infinity();
                    }

                    EXPECT_LT (peak, 1000.0f) << "mode " << mode << ", " << rate << " Hz, " << frequency << " Hz, Q " << q;
                }
}

// A modulator that gives no number (a script's Math.sqrt(-1)) moves the filter as a neutral one
// does, and one that gives an infinity moves it to the end of the range: the block comes out as it
// does without that modulation, or at least as numbers, not as NaN.
TEST (FilterBank, AModulationValueThatIsNoNumberFiltersAsANeutralOne)
{
    struct Case
    {
        const char* name;
        double FilterRenderData::*field;
        double value;
        bool asNeutral;
    };

    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "frequency NaN", &FilterRenderData::frequencyModulation, nan, true },
        { "bipolar NaN", &FilterRenderData::bipolarFrequencyDelta, nan, true },
        { "gain NaN", &FilterRenderData::gainModulation, nan, true },
        { "Q NaN", &FilterRenderData::qModulation, nan, true },
        { "frequency infinite", &FilterRenderData::frequencyModulation, inf, false },
        { "bipolar infinite", &FilterRenderData::bipolarFrequencyDelta, -inf, false },
        { "gain infinite", &FilterRenderData::gainModulation, inf, false },
        { "Q infinite", &FilterRenderData::qModulation, inf, false },
        { "control: neutral", &FilterRenderData::qModulation, 1.0, true },
    };

    const auto render = [] (int mode, const Case* c) {
        FilterBank bank (1);
        bank.setMode (mode);
        bank.setFrequency (1000.0);
        bank.setQ (4.0);
        bank.setGain (4.0f);
        juce::Random noise (3);
        juce::AudioSampleBuffer b (2, 256);

        for (int k = 0; k < 4; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (ch, i, noise.nextFloat() - 0.5f);

            FilterRenderData data (b);

            if (c != nullptr)
                data.*(c->field) = c->value;

            bank.render (data);
        }

        return b;
    };

    for (const int mode : { 4, 6, 8 })
    {
        const auto neutral = render (mode, nullptr);

        for (const auto& c : cases)
        {
            const auto b = render (mode, &c);
            int differing = 0, nonFinite = 0;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                {
                    differing += b.getSample (ch, i) == neutral.getSample (ch, i) ? 0 : 1;
                    nonFinite += std::isfinite (b.getSample (ch, i)) ? 0 : 1;
                }

            EXPECT_EQ (nonFinite, 0) << c.name << ", mode " << mode;

            if (c.asNeutral)
            {
                EXPECT_EQ (differing, 0) << c.name << ", mode " << mode;
            }
        }
    }
}
