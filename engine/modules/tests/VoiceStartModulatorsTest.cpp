/*
 * Checks the value each voice-start modulator computes for a note-on, by two routes: a direct call
 * of calculateVoiceStartValue with a built event, or a note queued into the synth, rendered, and
 * read back from the modulator's display value. The tests first set attributes, tables or slider
 * packs, then compare with written-out numbers or with a second source, such as a reference
 * generator or a snapshot of the pack. The rest covers attribute thresholds, saved state and its
 * damaged forms, and tables or packs linked between modules.
 */
#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/modules/modulators/ArrayModulator.h"
#include "engine/modules/modulators/ConstantModulator.h"
#include "engine/modules/modulators/KeyModulator.h"
#include "engine/modules/modulators/RandomModulator.h"
#include "engine/modules/modulators/VelocityModulator.h"
#include "engine/data/tests/HeldPackEdit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedCall.h"

using namespace norvo;
using namespace norvo::test;

namespace
{
// Fixture with the two routes to a voice-start value: startNote goes through the synth's event
// queue and render, noteOn builds the event for a direct call that needs no render.
class VoiceStartModulatorsTest : public ModulatorTest
{
protected:
    ModulatorChain& gain() { return synth->getGainChain(); }

    // The value the modulator handed to the voice that the note started.
    float startNote (VoiceStartModulator& m, int note, int velocity)
    {
        queue (NorvoEvent::Type::NoteOn, note, velocity);
        // The queued event takes effect in render, so the display value is read only after it.
        render();
        const auto v = m.getDisplayValue();
        // The note is released and rendered again, so that a later call with the same note number
        // does not meet one that is still held.
        queue (NorvoEvent::Type::NoteOff, note, 0);
        render();
        return v;
    }

    // The cast to uint8 holds up to 255, so an out-of-range note such as 130 reaches the modulator
    // unwrapped; the array test relies on that.
    static NorvoEvent noteOn (int note, int velocity = 100)
    {
        return NorvoEvent (NorvoEvent::Type::NoteOn, (juce::uint8) note, (juce::uint8) velocity);
    }
};
} // namespace

TEST_F (VoiceStartModulatorsTest, VelocityReachesTheVoiceLinearOrInDecibels)
{
    auto* velocity = addModulator<VelocityModulator> (gain(), ModulatorTypeIds::Velocity, "Velocity");

    struct Case
    {
        int velocity;
        float linear, decibels;
    };

    // The decibel column is the gain of (velocity / 127 - 1) * 100 dB. Velocity 100 is 0.787402
    // linear, so -21.26 dB, a gain of 0.0864984; velocity 64 is -49.6 dB, or 0.0033. At 127 both
    // modes give 1.
    for (const auto& c : { Case { 127, 1.0f, 1.0f }, Case { 100, 0.787402f, 0.0864984f }, Case { 64, 0.503937f, 0.00330891f } })
    {
        // Set back on each pass, because the pass before left the decibel mode on.
        velocity->setAttribute (VelocityModulator::DecibelMode, 0.0f, juce::dontSendNotification);
        EXPECT_NEAR (startNote (*velocity, 60, c.velocity), c.linear, 1e-6f) << c.velocity;
        velocity->setAttribute (VelocityModulator::DecibelMode, 1.0f, juce::dontSendNotification);
        EXPECT_NEAR (startNote (*velocity, 60, c.velocity), c.decibels, 1e-7f) << c.velocity;
    }

    // Still in decibel mode from the loop. Velocity 0 lies at -100 dB, a gain of 0.00001 by the
    // formula above, yet the result has to be exactly 0 so that the voice is silent.
    EXPECT_EQ (velocity->calculateVoiceStartValue (noteOn (60, 0)), 0.0f);

    // Inversion acts before the table: the table is read at 1 - 100/127.
    velocity->setAttribute (VelocityModulator::DecibelMode, 0.0f, juce::dontSendNotification);
    velocity->setAttribute (VelocityModulator::Inverted, 1.0f, juce::dontSendNotification);
    velocity->setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);
    // A falling line: the inverted input 27/127 comes out as 1 - 27/127, which is 100/127. The
    // tolerance allows for the table being sampled in steps.
    setTablePoints (*velocity->getLookupTable(), { { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } });
    EXPECT_NEAR (velocity->calculateVoiceStartValue (noteOn (60, 100)), 100.0f / 127.0f, 0.003f);
    // The x axis is labelled in velocities: 0.5 * 127 is 63.5, shown rounded up.
    EXPECT_EQ (velocity->getLookupTable()->getXTextConverter() (0.5f), "64");
}

TEST_F (VoiceStartModulatorsTest, ConstantIsNeutralForItsChain)
{
    auto* inGain = addModulator<ConstantModulator> (gain(), ModulatorTypeIds::Constant, "C1");
    auto* inPitch = addModulator<ConstantModulator> (synth->getPitchChain(), ModulatorTypeIds::Constant, "C2");
    // The same module answers by the chain it sits in: 0 in the gain chain, even for a soft note,
    // and 1 in the pitch chain.
    EXPECT_EQ (startNote (*inGain, 60, 10), 0.0f);
    EXPECT_EQ (inPitch->calculateVoiceStartValue (noteOn (10)), 1.0f);
}

TEST_F (VoiceStartModulatorsTest, KeyNumberReadsItsTableAndNamesNotes)
{
    auto* key = addModulator<KeyModulator> (gain(), ModulatorTypeIds::KeyNumber, "Key");
    auto* table = key->getLookupTable();
    const auto* lookup = table->getReadPointer();

    // Notes 127 and 0 fall exactly on the last and first of the 512 entries, so these compare for
    // equality. Note 64 falls between entries and needs a tolerance.
    EXPECT_EQ (key->calculateVoiceStartValue (noteOn (127)), lookup[511]);
    EXPECT_EQ (key->calculateVoiceStartValue (noteOn (0)), lookup[0]);
    EXPECT_NEAR (startNote (*key, 64, 100), 64.0f / 127.0f, 0.003f);

    const auto& names = table->getXTextConverter();
    // The converter scales the proportion back to a note number: 60/127 is note 60, named C3,
    // which puts note 0 five octaves lower at C-2.
    EXPECT_EQ (names (60.0f / 127.0f), "C3");
    EXPECT_EQ (names (0.0f), "C-2");
    // A proportion of 2 would be note 254, past the last note, and gets empty text instead of a
    // made-up name.
    EXPECT_EQ (names (2.0f), "");
}

TEST_F (VoiceStartModulatorsTest, RandomFollowsTheFrameworkGeneratorFromOneSeed)
{
    auto* random = addModulator<RandomModulator> (gain(), ModulatorTypeIds::Random, "Random");
    random->setSeed (1234);
    // Seeded like the modulator, so both generators should run in step.
    juce::Random reference (1234);

    for (int i = 0; i < 50; ++i)
    {
        const auto r = random->calculateVoiceStartValue (noteOn (60));
        // Exact equality over 50 starts shows that each start draws one nextFloat and no more: an
        // extra draw would put the two sequences out of step from the next pass on.
        ASSERT_EQ (r, reference.nextFloat());
        ASSERT_TRUE (r >= 0.0f && r < 1.0f);
    }

    // Through the table: a flat table at 0.25 gives 0.25 whatever was drawn.
    random->setAttribute (RandomModulator::UseTable, 0.001f, juce::dontSendNotification);
    // The 0.001 set above is already enough to switch this module's table on; the velocity
    // modulator's flag needs a full 1.
    setTablePoints (*random->getLookupTable(), { { 0.0f, 0.25f, 0.5f }, { 1.0f, 0.25f, 0.5f } });
    EXPECT_NEAR (startNote (*random, 60, 100), 0.25f, 1e-6f);
}

TEST_F (VoiceStartModulatorsTest, ArrayReadsTheSliderOfTheNote)
{
    auto* array = addModulator<ArrayModulator> (gain(), ModulatorTypeIds::ArrayModulator, "Array");
    auto* pack = array->getSliderPack (0);
    // An assert, not an expect, since the rest of the test indexes sliders up to 127.
    ASSERT_EQ (pack->getNumSliders(), 128);

    // An untouched pack holds 1 in its sliders, so a new array modulator leaves the notes at full
    // value.
    for (int note : { 0, 60, 127 })
        EXPECT_EQ (array->calculateVoiceStartValue (noteOn (note)), 1.0f);

    // Attribute indices are slider indices here, so attribute 60 writes the slider that note 60
    // reads.
    array->setAttribute (60, 0.25f, juce::dontSendNotification);
    EXPECT_EQ (pack->getValue (60), 0.25f);
    EXPECT_EQ (startNote (*array, 60, 100), 0.25f);
    // Starting the note also moves the pack's displayed index to the slider that was read.
    EXPECT_EQ (pack->getDisplayedIndex(), 60);
    // Note 130 is past the last slider and reads 0, not the default of 1. Attribute 200 is treated
    // the same way.
    EXPECT_EQ (array->calculateVoiceStartValue (noteOn (130)), 0.0f);
    EXPECT_EQ (array->getAttribute (200), 0.0f);
}

// A voice started while another thread holds an edit of the array's pack open (half written, or
// the pack shrunk or grown) gets its note's slider from before, without a lock waited for or an
// allocation; once the edit ends it gets the edited slider (0 past a shrunk pack). A read that
// waited would hang, so the starts run bounded.
TEST_F (VoiceStartModulatorsTest, AVoiceStartMeetingAnEditOfTheArrayOnAnotherThreadReadsTheSliderFromBefore)
{
    auto* array = addModulator<ArrayModulator> (gain(), ModulatorTypeIds::ArrayModulator, "Array");
    auto& pack = *array->getSliderPack (0);

    for (const auto kind : HeldPackEdit::allKinds)
    {
        SCOPED_TRACE (HeldPackEdit::nameOf (kind));
        // Restores the size for each kind of edit, since the one before may have left the pack
        // shrunk or grown.
        pack.setNumSliders (128);

        // The values repeat from 0 to 0.875 in eighths, so none equals the 0.9 that the edit
        // writes. Notes 3, 70 and 127 hold 0.375, 0.75 and 0.875, which also tells a wrong slider
        // from the right one.
        for (int i = 0; i < 128; ++i)
            pack.setValue (i, (float) (i % 8) / 8.0f, juce::dontSendNotification);

        // Both snapshots are taken before the edit opens; reading the pack's values while it is
        // held would mix the two states.
        const auto before = HeldPackEdit::valuesOf (pack);
        const auto after = HeldPackEdit::after (kind, before, 0.9f);
        const int notes[] = { 3, 70, 127 };
        std::vector<float> during;
        int allocations = 0, locks = 0;

        {
            // The edit stays open until the end of this block, so the starts below all run while
            // it is held.
            HeldPackEdit edit (pack, kind, 0.9f);
            brindle::test::callWithin (std::chrono::seconds (30), [&] {
                for (int n : notes)
                {
                    // No slider holds -1, so a read that never delivered a value would show up in
                    // the comparison.
                    float v = -1.0f;
                    // The allocation count is nested in the lock count, so one start is measured
                    // for both. A negative result from countLocks adds nothing to the sum. The
                    // push_back stays outside the counters because growing the vector allocates.
                    locks += juce::jmax (0, countLocks ([&] { allocations += countAllocations ([&] { v = array->calculateVoiceStartValue (noteOn (n)); }); }));
                    during.push_back (v);
                }

                return true;
            });
        }

        EXPECT_EQ (locks, 0);
        EXPECT_EQ (allocations, 0);
        // Comparing whole vectors also proves that all three starts finished.
        EXPECT_EQ (during, (std::vector<float> { before[3], before[70], before[127] }));

        // The edit has ended here, so the same notes must now see its result, with 0 for a note
        // whose slider no longer exists.
        for (int n : notes)
            EXPECT_EQ (array->calculateVoiceStartValue (noteOn (n)), (size_t) n < after.size() ? after[(size_t) n] : 0.0f) << n;
    }
}

TEST_F (VoiceStartModulatorsTest, AttributesFollowTheirThresholds)
{
    auto* velocity = addModulator<VelocityModulator> (gain(), ModulatorTypeIds::Velocity, "Velocity");
    auto* random = addModulator<RandomModulator> (gain(), ModulatorTypeIds::Random, "Random");

    struct Case
    {
        Processor* module;
        int index;
        float value, expected;
    };

    // The rows run in order on the same two modules. Velocity's UseTable stays off at 0.99 and
    // turns on at 1, its DecibelMode is on at 0.5, and random's UseTable turns on at 0.001 and off
    // again at 0. Each reads back as a plain 0 or 1, not as the number that was set.
    const Case cases[] = { { velocity, VelocityModulator::UseTable, 0.99f, 0.0f },
                           { velocity, VelocityModulator::UseTable, 1.0f, 1.0f },
                           { velocity, VelocityModulator::Inverted, 0.99f, 0.0f },
                           { velocity, VelocityModulator::DecibelMode, 0.5f, 1.0f },
                           { random, RandomModulator::UseTable, 0.001f, 1.0f },
                           { random, RandomModulator::UseTable, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        c.module->setAttribute (c.index, c.value, juce::dontSendNotification);
        EXPECT_EQ (c.module->getAttribute (c.index), c.expected) << c.module->getId() << " " << c.index;
    }

    // The modules answer index 5 differently, 0 and -1, so callers cannot count on one common
    // value for it.
    EXPECT_EQ (velocity->getAttribute (5), 0.0f);
    EXPECT_EQ (random->getAttribute (5), -1.0f);
}

TEST_F (VoiceStartModulatorsTest, EveryTypeRoundTripsItsTree)
{
    auto* velocity = addModulator<VelocityModulator> (gain(), ModulatorTypeIds::Velocity, "Velocity");
    velocity->setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);
    velocity->setIntensity (0.5f);
    // State away from the defaults, here and for the modules below, since a copy that lost it
    // would otherwise still match.
    setTablePoints (*velocity->getLookupTable(), { { 0.0f, 0.2f, 0.5f }, { 1.0f, 0.9f, 0.3f } });
    auto* copy = roundTrip (gain(), *velocity, "Velocity2");
    // The exported text covers the whole table, so one comparison checks the points and their
    // curves.
    EXPECT_EQ (copy->getLookupTable()->exportAsBase64(), velocity->getLookupTable()->exportAsBase64());
    EXPECT_EQ (copy->getIntensity(), 0.5f);

    auto* key = addModulator<KeyModulator> (gain(), ModulatorTypeIds::KeyNumber, "Key");
    setTablePoints (*key->getLookupTable(), { { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } });
    roundTrip (gain(), *key, "Key2");

    auto* random = addModulator<RandomModulator> (gain(), ModulatorTypeIds::Random, "Random");
    random->setAttribute (RandomModulator::UseTable, 1.0f, juce::dontSendNotification);
    roundTrip (gain(), *random, "Random2");

    auto* array = addModulator<ArrayModulator> (gain(), ModulatorTypeIds::ArrayModulator, "Array");
    // An untouched slider holds 1, so reading 0.5 from the copy proves that the pack was restored.
    array->setAttribute (3, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (roundTrip (gain(), *array, "Array2")->getAttribute (3), 0.5f);

    roundTrip (gain(), *addModulator<ConstantModulator> (gain(), ModulatorTypeIds::Constant, "Constant"), "Constant2");
}

TEST_F (VoiceStartModulatorsTest, BadStoredTablesAndFlagsLeaveTheModuleSound)
{
    auto* velocity = addModulator<VelocityModulator> (gain(), ModulatorTypeIds::Velocity, "Velocity");
    setTablePoints (*velocity->getLookupTable(), { { 0.0f, 0.2f, 0.5f }, { 1.0f, 0.9f, 0.5f } });
    const auto before = velocity->getLookupTable()->exportAsBase64();

    auto tree = velocity->exportAsValueTree();
    // With the flag at 1 the table text below is consulted, so this reaches the path where the
    // text does not decode and the old points have to stay.
    tree.setProperty ("UseTable", 1, nullptr);
    tree.setProperty ("DecibelMode", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.setProperty ("VelocityTableData", "not a table!", nullptr);
    velocity->restoreFromValueTree (tree);
    EXPECT_EQ (velocity->getLookupTable()->exportAsBase64(), before);
    // The stored NaN must end up as off, not reach the comparisons that decide the mode.
    EXPECT_EQ (velocity->getAttribute (VelocityModulator::DecibelMode), 0.0f);

    // A stored "UseTable" 0 leaves the table alone, even with table text beside it.
    tree.setProperty ("UseTable", 0, nullptr);
    tree.setProperty ("VelocityTableData", "", nullptr);
    velocity->restoreFromValueTree (tree);
    EXPECT_EQ (velocity->getLookupTable()->exportAsBase64(), before);
}

TEST_F (VoiceStartModulatorsTest, LinkedTablesAndPacksAreShared)
{
    auto* a = addModulator<VelocityModulator> (gain(), ModulatorTypeIds::Velocity, "A");
    auto* b = addModulator<VelocityModulator> (gain(), ModulatorTypeIds::Velocity, "B");
    b->linkTo (ComplexDataType::Table, *a, 0, 0);
    // Pointer equality: a link shares the table object itself, so later edits through either
    // module reach both.
    EXPECT_EQ (b->getLookupTable(), a->getLookupTable());
    EXPECT_TRUE (b->isLinked (ComplexDataType::Table, 0));

    // Only the table is shared, not the flag: b needs its own UseTable before it reads the table
    // at all.
    b->setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);
    // Edited through a after the link was made. The flat 0.5 cannot be mistaken for the plain
    // velocity, which would be 10/127, about 0.08.
    setTablePoints (*a->getLookupTable(), { { 0.0f, 0.5f, 0.5f }, { 1.0f, 0.5f, 0.5f } });
    EXPECT_NEAR (b->calculateVoiceStartValue (noteOn (10)), 0.5f, 1e-6f);

    auto* x = addModulator<ArrayModulator> (gain(), ModulatorTypeIds::ArrayModulator, "X");
    auto* y = addModulator<ArrayModulator> (gain(), ModulatorTypeIds::ArrayModulator, "Y");
    // Set before the link, so y must pick up what the pack already holds; y's own pack would give
    // 1.
    x->setAttribute (5, 0.125f, juce::dontSendNotification);
    y->linkTo (ComplexDataType::SliderPack, *x, 0, 0);
    EXPECT_EQ (y->calculateVoiceStartValue (noteOn (5)), 0.125f);

    // A slot of another kind, or one that does not exist, is left alone.
    y->linkTo (ComplexDataType::Table, *a, 0, 0);
    y->linkTo (ComplexDataType::SliderPack, *x, 0, 3);
    EXPECT_FALSE (y->isLinked (ComplexDataType::Table, 0));
}
