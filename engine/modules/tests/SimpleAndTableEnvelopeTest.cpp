#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/modulators/TableEnvelope.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HeldElsewhere.h"

#include <cmath>

using namespace norvo;
using namespace norvo::test;

namespace
{
class EnvelopeTest : public ModulatorTest
{
protected:
    template <class T>
    T* make (const juce::Identifier& type, const juce::String& id)
    {
        auto* e = addModulator<T> (synth->getGainChain(), type, id);
        e->setOutputBuffer (nullptr);
        e->setVoiceBeingRendered (0);
        return e;
    }

    // Output samples of voice 0 until the predicate holds; -1 when it never does.
    template <class Envelope, class Predicate>
    static int samplesUntil (Envelope& e, Predicate done, int limit = 200000)
    {
        for (int n = 0; n < limit; n += 64)
        {
            e.calculateBlock (0, 64);

            for (int i = 0; i < 64; ++i)
                if (done (e.getOutputBuffer()[i]))
                    return n + i + 1;
        }

        return -1;
    }
};
} // namespace

TEST_F (EnvelopeTest, SimpleEnvelopeStagesLastTheirTimesInBothShapes)
{
    auto* env = make<SimpleEnvelope> (ModulatorTypeIds::SimpleEnvelope, "Simple");
    env->setAttribute (SimpleEnvelope::Attack, 10.0f, juce::dontSendNotification);
    env->setAttribute (SimpleEnvelope::Release, 10.0f, juce::dontSendNotification);
    const int n = 441;

    for (float linear : { 1.0f, 0.0f })
    {
        env->setAttribute (SimpleEnvelope::LinearMode, linear, juce::dontSendNotification);
        env->reset (0);
        EXPECT_EQ (env->startVoice (0), 0.0f);
        EXPECT_NEAR (samplesUntil (*env, [] (float v) { return v >= 1.0f; }), n, 2) << linear;

        // The exponential release ends at 1e-4, short of its aim of -1e-4.
        env->stopVoice (0);
        const double expected = linear > 0.5f ? n : n * std::log (10001.0 / 2.0) / std::log (10001.0);
        EXPECT_NEAR (samplesUntil (*env, [] (float v) { return v == 0.0f; }), expected, 2) << linear;
        EXPECT_FALSE (env->isPlaying (0));
    }

    // Attack 0 starts in sustain at 1.
    env->setAttribute (SimpleEnvelope::Attack, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (env->startVoice (0), 1.0f);
    env->calculateBlock (0, 4);
    EXPECT_EQ (env->getOutputBuffer()[0], 1.0f);
}

TEST_F (EnvelopeTest, ARestoredShapeOrNegativeTimesNeverHoldAVoice)
{
    auto* env = make<SimpleEnvelope> (ModulatorTypeIds::SimpleEnvelope, "Simple");
    env->startVoice (0);
    samplesUntil (*env, [] (float v) { return v >= 1.0f; });

    // Restoring the exponential shape: the release must use that shape's recursion.
    auto tree = env->exportAsValueTree();
    tree.setProperty ("LinearMode", false, nullptr);
    tree.setProperty ("Release", -50.0, nullptr);
    env->restoreFromValueTree (tree);
    EXPECT_EQ (env->getAttribute (SimpleEnvelope::Release), 0.0f);
    env->setAttribute (SimpleEnvelope::Release, 5.0f, juce::dontSendNotification);

    env->stopVoice (0);
    EXPECT_NE (samplesUntil (*env, [] (float v) { return v == 0.0f; }), -1);
    EXPECT_FALSE (env->isPlaying (0));

    // A tree without times gives the defaults.
    env->restoreFromValueTree (juce::ValueTree ("Processor"));
    EXPECT_EQ (env->getAttribute (SimpleEnvelope::Attack), 5.0f);
    EXPECT_EQ (env->getAttribute (SimpleEnvelope::Release), 10.0f);
    EXPECT_EQ (env->getAttribute (7), -1.0f);
}

TEST_F (EnvelopeTest, SimpleMonophonicEnvelopeFollowsTheHeldKeys)
{
    auto* env = make<SimpleEnvelope> (ModulatorTypeIds::SimpleEnvelope, "Simple");
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    env->setAttribute (EnvelopeModulator::Retrigger, 0.0f, juce::dontSendNotification);
    const auto key = [env] (NorvoEvent::Type t, int n) { env->handleNorvoEvent (NorvoEvent (t, (juce::uint8) n, 100)); };

    key (NorvoEvent::Type::NoteOn, 60);
    env->startVoice (0);
    samplesUntil (*env, [] (float v) { return v >= 1.0f; });
    key (NorvoEvent::Type::NoteOn, 62);
    env->startVoice (1);
    env->calculateBlock (0, 8);
    EXPECT_EQ (env->getOutputBuffer()[7], 1.0f);

    key (NorvoEvent::Type::NoteOff, 60);
    env->stopVoice (0);
    env->calculateBlock (0, 8);
    EXPECT_EQ (env->getOutputBuffer()[7], 1.0f);

    key (NorvoEvent::Type::NoteOff, 62);
    env->stopVoice (1);
    EXPECT_NE (samplesUntil (*env, [] (float v) { return v == 0.0f; }), -1);
    EXPECT_TRUE (env->isPlaying (3));
}

TEST_F (EnvelopeTest, TableEnvelopePlaysItsTablesOverItsTimes)
{
    auto* env = make<TableEnvelope> (ModulatorTypeIds::TableEnvelope, "Table");
    EXPECT_EQ (env->getLookupTable (1)->getReadPointer()[0], 1.0f);

    env->startVoice (0);
    EXPECT_NEAR (samplesUntil (*env, [] (float v) { return v >= 0.999f; }), 882, 3);

    env->stopVoice (0);
    EXPECT_NEAR (samplesUntil (*env, [] (float v) { return v == 0.0f; }), 882, 3);
    EXPECT_FALSE (env->isPlaying (0));

    // Attack 0 starts at 1 in sustain; a negative time behaves as 0 and still ends.
    env->setAttribute (TableEnvelope::Attack, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (env->startVoice (0), 1.0f);
    env->setAttribute (TableEnvelope::Release, -20.0f, juce::dontSendNotification);
    EXPECT_EQ (env->getAttribute (TableEnvelope::Release), 0.0f);
    env->stopVoice (0);
    EXPECT_NE (samplesUntil (
                   *env, [] (float v) { return v == 0.0f; }, 10),
               -1);

    // A one-shot attack table that ends at 0 releases a polyphonic voice by itself.
    env->setAttribute (TableEnvelope::Attack, 5.0f, juce::dontSendNotification);
    setTablePoints (*env->getLookupTable (0), { { 0.0f, 0.0f, 0.5f }, { 0.5f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } });
    env->startVoice (0);
    samplesUntil (
        *env, [] (float) { return false; }, 2000);
    EXPECT_FALSE (env->isPlaying (0));

    roundTrip (synth->getGainChain(), *env, "Table2");
}

// A time shorter than one sample, down to the smallest floats, ends its stage within a sample or
// two, as a time of 0 does: the attack then holds the table's last value, not its first, and a
// step past the float range must not hold the voice for good.
TEST_F (EnvelopeTest, TableEnvelopeTimesShorterThanASampleEndTheirStagesAtOnce)
{
    auto* env = make<TableEnvelope> (ModulatorTypeIds::TableEnvelope, "Table");

    for (float ms : { 0.0f, 0.001f, 1.0e-30f, 2.0e-38f, 1.0e-39f })
    {
        env->setAttribute (TableEnvelope::Attack, ms, juce::dontSendNotification);
        env->setAttribute (TableEnvelope::Release, ms, juce::dontSendNotification);
        env->reset (0);
        env->startVoice (0);
        EXPECT_NE (samplesUntil (
                       *env, [] (float v) { return v >= 0.999f; }, 64),
                   -1)
            << ms;

        env->stopVoice (0);
        env->calculateBlock (0, 8);
        EXPECT_EQ (env->getOutputBuffer()[7], 0.0f) << ms;
        EXPECT_FALSE (env->isPlaying (0)) << ms;
    }
}

// While another thread is inside edits of both tables, half written, a voice plays its attack and
// its release through the whole curves from before, sample for sample as an envelope whose tables
// nobody edits, without a lock waited for or an allocation in a block.
TEST_F (EnvelopeTest, TableEnvelopeMeetingEditsOfItsTablesOnAnotherThreadPlaysTheWholeCurvesFromBefore)
{
    auto* edited = make<TableEnvelope> (ModulatorTypeIds::TableEnvelope, "Edited");
    auto* unedited = make<TableEnvelope> (ModulatorTypeIds::TableEnvelope, "Unedited");

    brindle::test::HeldElsewhere edits ([edited] (const brindle::test::HeldElsewhere::Hold& hold) {
        auto& attack = *edited->getLookupTable (0);
        auto& release = *edited->getLookupTable (1);
        const Table::ValueWriteScope a (attack), r (release);
        std::fill_n (attack.getWritePointer(), attack.getTableSize() / 2, 0.9f);
        std::fill_n (release.getWritePointer(), release.getTableSize() / 2, 0.1f);
        hold();
    });

    int locks = 0, allocations = 0, mismatches = 0;
    const auto renderBlocks = [&] (int numBlocks) {
        for (int b = 0; b < numBlocks; ++b)
        {
            const int l = countLocks ([&] { allocations += countAllocations ([&] { edited->calculateBlock (0, 64); }); });
            locks += juce::jmax (0, l);
            unedited->calculateBlock (0, 64);

            for (int i = 0; i < 64; ++i)
                mismatches += edited->getOutputBuffer()[i] != unedited->getOutputBuffer()[i] ? 1 : 0;
        }
    };

    edited->startVoice (0);
    unedited->startVoice (0);
    renderBlocks (20);
    edited->stopVoice (0);
    unedited->stopVoice (0);
    renderBlocks (20);
    edits.release();

    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (allocations, 0);
}
