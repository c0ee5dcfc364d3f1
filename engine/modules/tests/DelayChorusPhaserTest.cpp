/*
 * Drives the delay, chorus and phaser through the effect chain and controller that the fixture
 * provides. A test adds an effect, prepares the controller, sets attributes without notification
 * and sends blocks through process, which works in place; it then reads samples or attributes
 * back. The delay's sample counts follow from the rate, so tests that listen for an echo use an
 * impulse and look for it at the computed distance. A newly added delay passes its first block
 * untouched, so tests that listen for an echo first render some silent blocks.
 */
#include "engine/modules/effects/fx/ChorusEffect.h"
#include "engine/modules/effects/fx/DelayEffect.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/effects/fx/PhaseFX.h"
#include "engine/dsp/tests/DspTestSupport.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace norvo;
using namespace norvo::test;

namespace
{
class DelayChorusPhaserTest : public MasterFxFixture
{
protected:
    // The effect must leave noise untouched.
    void expectIdentity()
    {
        // Four blocks are run so that an effect with memory, such as a delay line, has past signal
        // that could leak into the later ones.
        for (int k = 0; k < 4; ++k)
        {
            auto b = noiseBlock (k);
            // The copy has to be taken before process, which overwrites the block.
            const auto input = b;
            process (b);

            // Checks the right channel alone, and every seventh sample of it.
            for (int i = 0; i < block; i += 7)
                ASSERT_NEAR (b.getSample (1, i), input.getSample (1, i), 1e-6f) << i;
        }
    }

    // A prepared delay of 2 ms on the left, without sync or feedback, heard fully wet.
    DelayEffect* addWetDelayOfTwoMilliseconds()
    {
        auto* delay = add (new DelayEffect (&mc, "Delay"));
        mc.prepareToPlay (rate, block);
        // Sync goes off before the time is set, because a new delay starts synced and would take 2
        // as the index of a note. With sync off, 2 ms at the fixture's 48000 Hz is 96 samples.
        delay->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
        delay->setAttribute (DelayEffect::DelayTimeLeft, 2.0f, juce::dontSendNotification);
        delay->setAttribute (DelayEffect::FeedbackLeft, 0.0f, juce::dontSendNotification);
        // At Mix 1 no dry signal remains, so an impulse is heard at its delayed position alone.
        delay->setAttribute (DelayEffect::Mix, 1.0f, juce::dontSendNotification);
        return delay;
    }
};
} // namespace

// Runs at 44100 Hz rather than the fixture's rate. A beat at 120 bpm lasts 60 / 120 = 0.5 s, and
// 0.5 * 44100 = 22050 samples.
TEST_F (DelayChorusPhaserTest, QuarterNoteAtHundredTwentyIsHalfASecond)
{
    auto* delay = add (new DelayEffect (&mc, "Delay"));
    mc.prepareToPlay (44100.0, block);
    ASSERT_DOUBLE_EQ (mc.getBpm(), 120.0);

    // Sync is on by default, so 5 is a note index, here the quarter note, and not 5 ms.
    delay->setAttribute (DelayEffect::DelayTimeLeft, 5.0f, juce::dontSendNotification);
    EXPECT_EQ (delay->getDelaySamples (0), 22050);

    // A time in ms under sync becomes its nearest note on its own side only.
    delay->setAttribute (DelayEffect::DelayTimeRight, 3.0f, juce::dontSendNotification);
    // 260 is too large for a note index, so it is read as milliseconds and stored as the index of
    // the nearest note. The right side, set to index 3 before, must not be converted along with
    // it.
    delay->setAttribute (DelayEffect::DelayTimeLeft, 260.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (delay->getAttribute (DelayEffect::DelayTimeLeft), (float) DelayEffect::getTempoIndexForTime (120.0, 260.0));
    EXPECT_FLOAT_EQ (delay->getAttribute (DelayEffect::DelayTimeRight), 3.0f);

    delay->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    // 5000 ms at 44100 Hz would be 220500 samples, more than the ring holds, so the delay stops at
    // the last usable distance, one less than the ring's size.
    delay->setAttribute (DelayEffect::DelayTimeLeft, 5000.0f, juce::dontSendNotification);
    EXPECT_EQ (delay->getDelaySamples (0), DelayEffect::ringSize - 1);

    auto tree = delay->exportAsValueTree();
    EXPECT_TRUE (tree.hasProperty (FxKeys::LowPassFreq));
    EXPECT_TRUE (tree.hasProperty (FxKeys::HiPassFreq));

    // The long delay is still set here, so the identity at Mix 0 has to hold whatever the delay
    // line contains.
    delay->setAttribute (DelayEffect::Mix, 0.0f, juce::dontSendNotification);
    expectIdentity();
}

// The stored times have no unit of their own: the stored sync switch decides whether 125 is
// milliseconds and 5 a note. A restore that read the times under the copy's old switch would
// convert them. In the first row, 125 ms would turn into a note index and no longer read back as
// 125.
TEST_F (DelayChorusPhaserTest, RestoredTimesAreReadInTheUnitOfTheStoredSyncSwitch)
{
    struct Case
    {
        // The times as stored, in the unit that storedSync selects, followed by the delays in
        // samples expected on each side.
        float storedSync, left, right;
        int leftSamples, rightSamples;
    };

    // Each restore arrives in a delay whose own switch is the other way round.
    const Case cases[] = {
        { 0.0f, 125.0f, 40.0f, 6000, 1920 },
        { 1.0f, 5.0f, 3.0f, 24000, (int) (DelayEffect::getSyncedTime (120.0, 3) * 0.001 * rate) },
    };

    for (const auto& c : cases)
    {
        auto* source = add (new DelayEffect (&mc, "Source"));
        source->setAttribute (DelayEffect::TempoSync, c.storedSync, juce::dontSendNotification);
        source->setAttribute (DelayEffect::DelayTimeLeft, c.left, juce::dontSendNotification);
        source->setAttribute (DelayEffect::DelayTimeRight, c.right, juce::dontSendNotification);
        const auto tree = source->exportAsValueTree();

        auto* copy = add (new DelayEffect (&mc, "Copy"));
        // Turns the switch to the opposite of the stored one, 0 to 1 or 1 to 0, so that a restore
        // that left it alone would fail in both rows.
        copy->setAttribute (DelayEffect::TempoSync, 1.0f - c.storedSync, juce::dontSendNotification);
        mc.prepareToPlay (rate, block);
        // The copy is already prepared, so the restore itself has to bring the sample counts up to
        // date. At 48000 Hz, 125 ms gives 6000 samples and 40 ms gives 1920; the synced quarter
        // note gives 24000.
        copy->restoreFromValueTree (tree);

        EXPECT_EQ (copy->getAttribute (DelayEffect::TempoSync), c.storedSync);
        EXPECT_EQ (copy->getAttribute (DelayEffect::DelayTimeLeft), c.left) << c.storedSync;
        EXPECT_EQ (copy->getAttribute (DelayEffect::DelayTimeRight), c.right) << c.storedSync;
        EXPECT_EQ (copy->getDelaySamples (0), c.leftSamples) << c.storedSync;
        EXPECT_EQ (copy->getDelaySamples (1), c.rightSamples) << c.storedSync;

        // Both effects leave the chain so that the next row starts without them.
        fx().getHandler()->remove (copy);
        fx().getHandler()->remove (source);
    }
}

// An impulse through a fully wet delay must come out once at full height, 96 samples later, with
// nothing left at its own place.
TEST_F (DelayChorusPhaserTest, DelayedSignalAtMixOne)
{
    addWetDelayOfTwoMilliseconds();
    // Silence uses up the untouched first block and leaves time for the delay to settle on 2 ms,
    // so the impulse below meets a steady line.
    processConstant (0.0f, 0.0f, 4);

    juce::AudioSampleBuffer b (2, block);
    b.clear();
    b.setSample (0, 10, 1.0f);
    process (b);
    // Put in at sample 10, the impulse returns at 10 + 96 = 106 within the same block.
    EXPECT_NEAR (b.getSample (0, 10 + 96), 1.0f, 1e-6f);
    EXPECT_NEAR (b.getSample (0, 10), 0.0f, 1e-6f);
}

// A time asked for while a crossfade runs waits for its end; a clear of the line (at the end of a
// soft bypass or of the tail) ends the fade at once and must not drop that time.
TEST_F (DelayChorusPhaserTest, ATimeSetDuringACrossfadeHoldsWhenTheVoicesAreKilledBeforeItEnds)
{
    // The same steps run once with the fade left to finish and once with it cut short; both must
    // end on the last time asked for.
    for (const bool killedDuringTheFade : { false, true })
    {
        SCOPED_TRACE (killedDuringTheFade ? "killed during the fade" : "fade runs out");
        auto* delay = addWetDelayOfTwoMilliseconds();
        processConstant (0.0f, 0.0f, 4);

        // The change from 2 to 3 ms starts a crossfade in the next block. One block does not
        // finish it, so the 4 ms set afterwards has to wait.
        delay->setAttribute (DelayEffect::DelayTimeLeft, 3.0f, juce::dontSendNotification);
        processConstant (0.0f, 0.0f, 1);
        delay->setAttribute (DelayEffect::DelayTimeLeft, 4.0f, juce::dontSendNotification);

        if (killedDuringTheFade)
            delay->voicesKilled();

        // Leaves room for the first fade to end and for the one to 4 ms that follows it, before
        // anything is measured.
        processConstant (0.0f, 0.0f, 6);
        // The attribute alone would not prove much, as it could hold 4 while the line still reads
        // at 3 ms; hence the sample count and the impulse as well.
        EXPECT_EQ (delay->getAttribute (DelayEffect::DelayTimeLeft), 4.0f);
        EXPECT_EQ (delay->getDelaySamples (0), 192);

        juce::AudioSampleBuffer b (2, block);
        b.clear();
        b.setSample (0, 10, 1.0f);
        process (b);
        EXPECT_NEAR (b.getSample (0, 10 + 192), 1.0f, 1e-6f);
        // 144 samples is the 3 ms of the intermediate time. An echo there would mean that the line
        // stayed on it and lost the waiting 4 ms.
        EXPECT_NEAR (b.getSample (0, 10 + 144), 0.0f, 1e-6f);

        fx().getHandler()->remove (delay);
    }
}

// A host's sample rate far past any real one gives a time past the int range: the line takes its
// longest delay, as it does for a long time at a real rate. The first row is the control.
TEST_F (DelayChorusPhaserTest, ASampleRatePastAnyRealOneGivesTheLongestDelay)
{
    // 300 ms is 14400 samples at 48000 Hz. At 1.0e8 it is 30 million, which an int holds but the
    // ring does not. At 1.0e12 it is 3.0e11, past the int range, so the limit has to be applied
    // before the value is turned into an int.
    const std::pair<double, int> cases[] = { { 48000.0, 14400 }, { 1.0e8, DelayEffect::ringSize - 1 }, { 1.0e12, DelayEffect::ringSize - 1 } };

    for (const auto& [hostRate, expected] : cases)
    {
        SCOPED_TRACE (hostRate);
        auto* delay = add (new DelayEffect (&mc, "Delay"));
        delay->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
        delay->setAttribute (DelayEffect::DelayTimeLeft, 300.0f, juce::dontSendNotification);
        // Prepares this effect directly, so the extreme rate does not go through the controller.
        // The time was set beforehand, which means prepareToPlay has to work out the samples from
        // the stored milliseconds.
        delay->prepareToPlay (hostRate, block);
        EXPECT_EQ (delay->getDelaySamples (0), expected);
        fx().getHandler()->remove (delay);
    }
}

// One sample that is no number (a broken source upstream) must not stay in a feedback loop for
// good: once it has passed, the effect renders numbers again. The first value is the control.
TEST_F (DelayChorusPhaserTest, ASampleThatIsNoNumberLeavesTheFeedbackLoop)
{
    // Functions rather than finished effects, so that each poison value meets a new effect and
    // nothing left in a feedback loop by one value can spoil the next run.
    const std::pair<const char*, std::function<Processor*()>> effects[] = {
        { "delay",
          [this]() -> Processor* {
              auto* delay = addWetDelayOfTwoMilliseconds();
              // The helper sets the feedback to 0, which would let a bad sample leave the line
              // unaided; 0.5 makes it come round again.
              delay->setAttribute (DelayEffect::FeedbackLeft, 0.5f, juce::dontSendNotification);
              delay->setAttribute (DelayEffect::Mix, 0.5f, juce::dontSendNotification);
              return delay;
          } },
        { "chorus",
          [this]() -> Processor* {
              auto* chorus = add (new ChorusEffect (&mc, "Chorus"));
              mc.prepareToPlay (rate, block);
              chorus->setAttribute (ChorusEffect::Feedback, 1.0f, juce::dontSendNotification);
              return chorus;
          } },
        { "phaser",
          [this]() -> Processor* {
              auto* phaser = add (new PhaseFX (&mc, "Phaser"));
              mc.prepareToPlay (rate, block);
              phaser->setAttribute (PhaseFX::Feedback, 0.9f, juce::dontSendNotification);
              phaser->setAttribute (PhaseFX::Mix, 1.0f, juce::dontSendNotification);
              return phaser;
          } },
    };

    for (const auto& [name, make] : effects)
    {
        // 0.5 is an ordinary sample and shows that the check passes without poison. The other two
        // would spread through sums and products if they entered the loop.
        for (const float poison : { 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (juce::String (name) + " " + juce::String (poison));
            auto* effect = make();
            // The effect needs to be past its first block, which a new delay passes without
            // processing, before the bad sample arrives.
            processConstant (0.0f, 0.0f, 2);

            auto b = noiseBlock (4);
            // Both channels get the value, since each may have its own feedback path.
            b.setSample (0, 100, poison);
            b.setSample (1, 100, poison);
            process (b);

            // The block that carried the poison is not examined, as the value may pass through it
            // once. The four that follow must be finite at every sample of both channels.
            for (int k = 0; k < 4; ++k)
            {
                auto later = noiseBlock (5 + k);
                process (later);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        ASSERT_TRUE (std::isfinite (later.getSample (c, i))) << "block " << k << ", channel " << c << ", sample " << i;
            }

            // An effect left in the chain would process the signal of the next one too.
            fx().getHandler()->remove (effect);
        }
    }
}

// No silent blocks are rendered ahead, since the very first block is what is tested. Its impulse
// stays at sample 10 with a height of 1; in the second block the delay is at work and sample 10 is
// 0.
TEST_F (DelayChorusPhaserTest, TheFirstBlockAfterConstructionPassesUntouched)
{
    addWetDelayOfTwoMilliseconds();

    for (const bool first : { true, false })
    {
        juce::AudioSampleBuffer b (2, block);
        b.clear();
        b.setSample (0, 10, 1.0f);
        process (b);
        // At Mix 1 a processed block holds no dry signal.
        EXPECT_NEAR (b.getSample (0, 10), first ? 1.0f : 0.0f, 1e-6f) << first;
    }
}

// Mix 0 has to give back the input although the phaser runs, and Mix 1 has to change it, which
// rules out that the first check passes because the effect does nothing.
TEST_F (DelayChorusPhaserTest, PhaserAtMixZeroIsTheIdentity)
{
    auto* phaser = add (new PhaseFX (&mc, "Phaser"));
    mc.prepareToPlay (rate, block);
    phaser->setAttribute (PhaseFX::Mix, 0.0f, juce::dontSendNotification);
    expectIdentity();

    phaser->setAttribute (PhaseFX::Mix, 1.0f, juce::dontSendNotification);
    auto b = noiseBlock (9);
    const auto input = b;
    process (b);
    // One sample that differs is enough. A result that is no number fails as well, because
    // comparing it with 0 gives false.
    EXPECT_GT (std::abs (b.getSample (0, 300) - input.getSample (0, 300)), 0.0f);
    // The counter sees allocations through new on the calling thread. The block is processed a
    // second time, so what is counted is rendering after the effect has started.
    EXPECT_EQ (countAllocations ([&] { process (b); }), 0);
}

// Runs the chorus at full width and feedback, the settings most likely to make the loop grow.
TEST_F (DelayChorusPhaserTest, ChorusStaysFiniteAndAllocatesNothing)
{
    auto* chorus = add (new ChorusEffect (&mc, "Chorus"));
    mc.prepareToPlay (rate, block);
    chorus->setAttribute (ChorusEffect::Width, 1.0f, juce::dontSendNotification);
    chorus->setAttribute (ChorusEffect::Feedback, 1.0f, juce::dontSendNotification);

    auto b = noiseBlock (3);
    // Each round takes the previous output as its input, so any gain above 1 would build up over
    // the fifty rounds.
    EXPECT_EQ (countAllocations ([&] {
                   for (int i = 0; i < 50; ++i)
                       process (b);
               }),
               0);

    for (int i = 0; i < block; ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
}

// The text shown for a modulation value has to follow the phaser's own frequency range. No audio
// is needed, so nothing is prepared.
TEST_F (DelayChorusPhaserTest, PhaseModulationTextIsTheSweptFrequency)
{
    auto* phaser = add (new PhaseFX (&mc, "Phaser"));
    // Child 0 must be the modulator chain; the cast gives null for any other type, and the
    // assertion stops the test before it is used.
    auto* chain = dynamic_cast<ModulatorChain*> (phaser->getChildProcessor (0));
    ASSERT_NE (chain, nullptr);
    ASSERT_TRUE (chain->valueToText != nullptr);
    // The value runs from 0 to 1 across the sweep. The unit changes with size: 400 is written in
    // Hz, 1000 as 1.0 kHz.
    EXPECT_EQ (chain->valueToText (0.5f), "1.0 kHz");
    EXPECT_EQ (chain->valueToText (0.0f), "400 Hz");

    bool shown = false;

    // Searches all editor states by name, so the test does not depend on the place of this one in
    // the list.
    for (int i = 0; i < phaser->getNumEditorStates(); ++i)
        shown = shown || phaser->getEditorStateId (i) == juce::Identifier ("PhaseModulationChainShown");

    EXPECT_TRUE (shown);
}

// Settings arrive from a second thread while blocks are rendered. The last round leaves Mix at 0,
// where the phaser returns its input, so a coefficient or mix value left over from an earlier
// round would be heard.
TEST_F (DelayChorusPhaserTest, PhaserSetOnAnotherThreadWhileTheAudioRunsRendersTheLastSettings)
{
    auto* phaser = add (new PhaseFX (&mc, "Phaser"));
    mc.prepareToPlay (rate, block);

    expectTheLastRoundReachesTheSignal (
        [phaser] (int round) {
            // Repeats every ten rounds from 0 to 0.9. Round 7 gives 0.7: frequencies of 900 and
            // 2300 Hz and a feedback of 0.63. The two frequencies approach each other but do not
            // cross, at most 1100 against 2100 Hz.
            const auto v = (float) (round % 10) / 10.0f;
            phaser->setAttribute (PhaseFX::Frequency1, 200.0f + 1000.0f * v, juce::dontSendNotification);
            phaser->setAttribute (PhaseFX::Frequency2, 3000.0f - 1000.0f * v, juce::dontSendNotification);
            phaser->setAttribute (PhaseFX::Feedback, 0.9f * v, juce::dontSendNotification);
            phaser->setAttribute (PhaseFX::Mix, v, juce::dontSendNotification);
        });

    // These are the values for a round that is a multiple of ten, the one on which the run has to
    // end.
    EXPECT_EQ (phaser->getAttribute (PhaseFX::Mix), 0.0f);
    EXPECT_EQ (phaser->getAttribute (PhaseFX::Frequency1), 200.0f);
}

// With no sweep, no width and the middle feedback, the chorus adds its line's newest sample:
// what it renders is its dry and wet shares of the input.
TEST_F (DelayChorusPhaserTest, ChorusSetOnAnotherThreadWhileTheAudioRunsRendersTheLastSettings)
{
    auto* chorus = add (new ChorusEffect (&mc, "Chorus"));
    mc.prepareToPlay (rate, block);

    // The second function gives the expected output for an input x. The wet share counts with a
    // minus sign, so x comes out as x * (1 - 2 * wet).
    expectTheLastRoundReachesTheSignal (
        [chorus] (int round) {
            // At 0 this gives no rate, no width, a feedback of 0.5 and a Delay of 1, the settings
            // under which the expected signal can be written down.
            const auto v = (float) (round % 10) / 10.0f;
            chorus->setAttribute (ChorusEffect::Rate, v, juce::dontSendNotification);
            chorus->setAttribute (ChorusEffect::Width, v, juce::dontSendNotification);
            chorus->setAttribute (ChorusEffect::Feedback, 0.5f + 0.4f * v, juce::dontSendNotification);
            chorus->setAttribute (ChorusEffect::Delay, 1.0f - v, juce::dontSendNotification);
        },
        [] (float x) { return x * (1.0f - ChorusEffect::wet) - x * ChorusEffect::wet; });

    EXPECT_EQ (chorus->getAttribute (ChorusEffect::Rate), 0.0f);
}
