/*
 * Tests how the effect chain orders, renders, fades, suspends and releases its voice, monophonic
 * and master effects. Recording effects write their names to a shared log and keep the chunk sizes
 * and tail clears they receive, while gain effects make the result audible in the samples. Bypass
 * and kill requests are taken up by rendering, so the tests count blocks to step through a fade or
 * a countdown. One block is 512 samples at 44100 Hz. The last test builds its own host to follow
 * an effect after its chain is gone.
 */
#include "engine/core/tests/ProcessorTestHost.h"
#include "engine/modules/tests/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
class EffectChainTest : public EffectChainFixture
{
};

// Keeps the event types in the order of arrival, so a test can check both which events came and
// that no others did.
struct OrderListener : public Chain::Handler::Listener
{
    void chainChanged (int eventType, Processor*) override { events.push_back (eventType); }
    std::vector<int> events;
};

// Reads the order through the processor interface, which is the grouped one and can differ from
// the order of rendering.
juce::StringArray childIds (Processor& p)
{
    juce::StringArray ids;

    for (int i = 0; i < p.getNumChildProcessors(); ++i)
        ids.add (p.getChildProcessor (i)->getId());

    return ids;
}
} // namespace

// Two orders exist side by side: children are listed as voice, monophonic, then master effects,
// while rendering follows the order in which they were added.
TEST_F (EffectChainTest, GroupsChildrenByKindButRendersInOrderOfAddition)
{
    auto* v1 = add (new RecordingVoice (&mc, "V1", log));
    add (new RecordingMaster (&mc, "M1", log));
    add (new RecordingVoice (&mc, "V2", log));
    add (new RecordingMono (&mc, "N1", log));

    EXPECT_EQ (childIds (fx()), juce::StringArray ({ "V1", "V2", "N1", "M1" }));

    renderOnes();
    EXPECT_EQ (log, (CallLog { "V1", "M1", "V2", "N1" }));

    // A master effect with a voice effect as sibling goes to the end of the master list.
    add (new RecordingMaster (&mc, "M2", log), v1);
    EXPECT_EQ (childIds (fx()), juce::StringArray ({ "V1", "V2", "N1", "M1", "M2" }));

    // Removal takes an effect out of every list.
    fx().getHandler()->remove (v1);
    // The effects append to the log, so without this the names from the first render would still
    // be in front.
    log.clear();
    renderOnes();
    EXPECT_EQ (log, (CallLog { "M1", "V2", "N1", "M2" }));
    EXPECT_EQ (childIds (fx()), juce::StringArray ({ "V2", "N1", "M1", "M2" }));
}

TEST_F (EffectChainTest, MovesMasterEffectsAndTellsTheListeners)
{
    auto* a = add (new RecordingMaster (&mc, "A", log));
    add (new RecordingMaster (&mc, "B", log));
    add (new RecordingMaster (&mc, "C", log));
    auto* v = add (new RecordingVoice (&mc, "V", log));

    OrderListener listener;
    fx().getHandler()->addListener (&listener);

    // A move by two shifts the effect between; it is no exchange.
    fx().getHandler()->moveProcessor (a, 2);
    // A goes from place 0 to place 2 and B and C each move up one. An exchange of A and C would
    // have given C, B, A.
    EXPECT_EQ (childIds (fx()), juce::StringArray ({ "V", "B", "C", "A" }));
    EXPECT_EQ (listener.events, (std::vector<int> { Chain::Handler::ProcessorOrderChanged }));

    renderOnes();
    // V was added last and is still rendered last: the move rearranges the master effects among
    // themselves.
    EXPECT_EQ (log, (CallLog { "B", "C", "A", "V" }));

    // A move beyond the start stops at the first place; voice effects do not move.
    fx().getHandler()->moveProcessor (fx().getMasterEffects()[1], -5);
    // The order was B, C, A, so index 1 is C. A step of -5 would lead to -4 and is held at 0,
    // which gives C, B, A.
    EXPECT_EQ (childIds (fx()), juce::StringArray ({ "V", "C", "B", "A" }));
    fx().getHandler()->moveProcessor (v, 1);
    fx().getHandler()->moveProcessor (fx().getMasterEffects()[0], -1);
    // Neither of the last two calls changes anything, the second because the effect is already
    // first, so no event may follow the two from the real moves.
    EXPECT_EQ (listener.events.size(), 2u);

    // The listener lives on the stack and has to be taken off before it goes out of scope, since
    // the chain lives longer.
    fx().getHandler()->removeListener (&listener);
}

TEST_F (EffectChainTest, SoftBypassCrossFadesOverAHundredMilliseconds)
{
    auto* g = add (new GainEffect (&mc, 0.5f));
    EXPECT_FLOAT_EQ (renderOnes().getSample (0, 100), 0.5f);

    // floor (44100 / 512 * 0.1) = 8 blocks from wet to dry, the dry part kept during the fade.
    g->setBypassed (true, juce::dontSendNotification);
    // setBypassed by itself leaves the state alone; the fade starts in the block rendered next.
    EXPECT_EQ (g->getSoftBypassState(), MasterEffectProcessor::Active) << "taken up by the next render";

    auto first = renderOnes();
    EXPECT_EQ (g->getSoftBypassState(), MasterEffectProcessor::Fading);
    EXPECT_TRUE (g->isFadingOut());
    EXPECT_NEAR (first.getSample (0, 0), 0.5f, 1.0e-6f);
    // One block covers an eighth of the fade: the wet 0.5 has dropped to a share of 0.875 and the
    // dry 1 has risen to 0.125, together 0.5625.
    EXPECT_NEAR (first.getSample (1, blockSize - 1), 0.5f * 0.875f + 0.125f, 1.0e-3f);

    // Seven more blocks complete the eight of the fade.
    for (int i = 1; i < 8; ++i)
        renderOnes();

    EXPECT_EQ (g->getSoftBypassState(), MasterEffectProcessor::SoftBypassed);
    EXPECT_FLOAT_EQ (renderOnes().getSample (0, 7), 1.0f);

    // Enabling fades back in over as many blocks.
    g->setBypassed (false, juce::dontSendNotification);

    // One block short of the full fade, so that the state can be seen as still fading before the
    // eighth block ends it.
    for (int i = 0; i < 7; ++i)
        renderOnes();

    EXPECT_EQ (g->getSoftBypassState(), MasterEffectProcessor::Fading);
    renderOnes();
    EXPECT_EQ (g->getSoftBypassState(), MasterEffectProcessor::Active);
    EXPECT_FLOAT_EQ (renderOnes().getSample (1, 300), 0.5f);

    // Without ramps the switch is immediate.
    mc.setUseSoftBypassRamps (false);
    g->setBypassed (true, juce::dontSendNotification);
    // Even sample 0 is dry, so no part of a fade is left in the block.
    EXPECT_FLOAT_EQ (renderOnes().getSample (0, 0), 1.0f);
    EXPECT_EQ (g->getSoftBypassState(), MasterEffectProcessor::SoftBypassed);
}

// The tail is cleared when a fade out reaches its end. Here it is turned round after two of its
// eight blocks, so the effect must return to Active with its tail intact.
TEST_F (EffectChainTest, TurningAFadeRoundEndsActiveWithoutClearingTheTail)
{
    auto* m = add (new RecordingMaster (&mc, "M", log));
    m->setSoftBypass (true, true);
    renderOnes();
    renderOnes();
    m->setSoftBypass (false, true);

    for (int i = 0; i < 8; ++i)
        renderOnes();

    EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Active);
    EXPECT_EQ (m->numKills, 0);
}

TEST_F (EffectChainTest, KillFadesMasterEffectsAndClearsTheirTailsAfterTheTailLength)
{
    auto* plain = add (new RecordingMaster (&mc, "Plain", log));

    // A kill without any tail has nothing to wait for, so no reset may be left pending.
    fx().killMasterEffects();
    EXPECT_FALSE (fx().isTailResetPending()) << "no effect has a tail";

    auto* delay = add (new RecordingMaster (&mc, "Delay", log));
    delay->tail = true;

    fx().killMasterEffects();
    EXPECT_TRUE (fx().isTailResetPending());
    // A second kill while the first is pending must not add another round; the counts below would
    // show one.
    fx().killMasterEffects();

    renderOnes();
    EXPECT_TRUE (plain->isFadingOut());
    EXPECT_TRUE (delay->isFadingOut());

    // (int) (44100 * 0.12) = 5292 samples: the eleventh block ends the countdown.
    EXPECT_EQ (fx().getTailLength(), 5292);

    // With the block above this makes eleven. Ten blocks are 5120 samples, short of 5292; the
    // eleventh brings the total to 5632.
    for (int i = 1; i < 11; ++i)
        renderOnes();

    EXPECT_FALSE (fx().isTailResetPending());
    EXPECT_EQ (plain->numKills, 1) << "at the end of its fade only";
    // Its fade ends with the eighth block, which gives both effects one clear. The tail reset
    // three blocks later reaches just the effect that has a tail.
    EXPECT_EQ (delay->numKills, 2) << "at the end of its fade and at the tail reset";

    // After the reset the effects fade in again, which takes another eight blocks.
    for (int i = 0; i < 8; ++i)
        renderOnes();

    EXPECT_EQ (delay->getSoftBypassState(), MasterEffectProcessor::Active);
    EXPECT_EQ (plain->getSoftBypassState(), MasterEffectProcessor::Active);
}

// A generator bypassed on one thread kills its master effects' tails while another thread adds
// effects to its chain: every effect added is in the chain, and a kill afterwards reaches them.
TEST_F (EffectChainTest, MasterEffectsAddedWhileAnotherThreadKillsTheirTailsAreAllKept)
{
    constexpr int numEffects = 48;
    std::atomic<bool> done { false };

    // Goes over the list of master effects again and again while the main thread extends it.
    // Clearing the pending reset lets each pass start afresh.
    std::thread killer ([&] {
        while (! done.load())
        {
            fx().killMasterEffects();
            fx().clearPendingTailReset();
        }
    });

    for (int i = 0; i < numEffects; ++i)
    {
        auto* m = new RecordingMaster (&mc, "M" + juce::String (i), log);
        // Set before the effect is added, because from then on the other thread may read it.
        m->tail = true;
        add (m);
    }

    done = true;
    // The thread has to be finished before the list is read, and before done, which it uses by
    // reference, goes out of scope.
    killer.join();

    EXPECT_EQ (fx().getMasterEffects().size(), numEffects);
    // The other thread ends each pass by clearing the pending reset, so the flag checked next can
    // come from this call alone.
    fx().killMasterEffects();
    EXPECT_TRUE (fx().isTailResetPending());
}

TEST_F (EffectChainTest, ChunksMonophonicAndVoiceEffectsAndSuspendsSilentMasters)
{
    auto* mono = add (new RecordingMono (&mc, "N", log));
    auto* voice = add (new RecordingVoice (&mc, "V", log));

    // 150 samples are handed on in pieces of at most 64: 64 + 64 + 22. The monophonic effect gets
    // them from renderNextBlock, the voice effect from renderVoice.
    auto b = makeOnes (2, 150);
    fx().renderNextBlock (b, 0, 150);
    fx().renderVoice (0, b, 0, 150);
    EXPECT_EQ (mono->chunks, (std::vector<int> { 64, 64, 22 }));
    EXPECT_EQ (voice->chunks, (std::vector<int> { 64, 64, 22 }));

    // A suspendable voice effect without a started voice is suspended.
    EXPECT_TRUE (voice->isCurrentlySuspended());
    fx().startVoice (1, NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 1));
    EXPECT_FALSE (voice->isCurrentlySuspended());
    // Voice 1 was the only one started, so its reset leaves none and the effect is suspended
    // again.
    fx().resetVoice (1);
    EXPECT_TRUE (voice->isCurrentlySuspended());

    // 500 ms of 512-sample blocks is 43 blocks: after 44 silent ones a silent input is skipped.
    auto* m = add (new RecordingMaster (&mc, "M", log));
    m->suspendable = true;
    // 0.5 * 44100 / 512 = 43.07, rounded down to 43.
    EXPECT_EQ (m->getSilenceBlockLimit(), 43);

    juce::AudioSampleBuffer silence (2, blockSize);
    silence.clear();

    for (int i = 0; i < 44; ++i)
    {
        // Rendering works in place, so each pass gets a new copy of the silent block.
        auto s = silence;
        fx().renderMasterEffects (s);
    }

    EXPECT_FALSE (m->isCurrentlySuspended());
    auto s = silence;
    fx().renderMasterEffects (s);
    EXPECT_TRUE (m->isCurrentlySuspended());
    // 44 chunks after 45 silent blocks: the last one was skipped and did not reach the effect.
    EXPECT_EQ (m->chunks.size(), 44u);

    // A signal wakes the effect within the same block, which is therefore processed and not lost.
    renderOnes();
    EXPECT_FALSE (m->isCurrentlySuspended());
    EXPECT_EQ (m->chunks.size(), 45u);
}

TEST_F (EffectChainTest, NewMasterEffectTakesTheGeneratorsChannelCount)
{
    // Has to come before the effect is added, since the new effect takes over the channel count at
    // that moment.
    chain().getMatrix().setNumSourceChannels (4);
    auto* m = add (new RecordingMaster (&mc, "M", log));

    EXPECT_EQ (m->getMatrix().getNumSourceChannels(), 4);
    EXPECT_EQ (m->getMatrix().getNumDestinationChannels(), 4);
    EXPECT_EQ (m->getMatrix().getSourceProcessor(), &chain());
    EXPECT_EQ (m->getLeftSourceChannel(), 0);
    EXPECT_EQ (m->getRightSourceChannel(), 1);
}

TEST_F (EffectChainTest, AMasterEffectOnAMonoBusProcessesItsOneChannelOnce)
{
    // With one channel, left and right of the effect both point to channel 0. Processing them one
    // after the other would apply the gain twice and give 0.25 in place of 0.5.
    chain().getMatrix().setNumSourceChannels (1);
    auto* g = add (new GainEffect (&mc, 0.5f));
    ASSERT_EQ (g->getLeftSourceChannel(), 0);
    ASSERT_EQ (g->getRightSourceChannel(), 0);

    auto renderMono = [this] {
        auto b = makeOnes (1, blockSize);
        fx().renderNextBlock (b, 0, blockSize);
        fx().renderMasterEffects (b);
        return b;
    };

    EXPECT_FLOAT_EQ (renderMono().getSample (0, 100), 0.5f);

    // Fading out, the dry part comes back once: the sum never passes the input.
    g->setBypassed (true, juce::dontSendNotification);

    for (int i = 0; i < 8; ++i)
    {
        const auto b = renderMono();
        // Towards the end of the fade the dry share nears 1. Added once for each side, it would
        // bring the single channel close to 2.
        EXPECT_LE (b.getMagnitude (0, 0, blockSize), 1.0f + 1.0e-6f) << "block " << i;
    }

    EXPECT_EQ (g->getSoftBypassState(), MasterEffectProcessor::SoftBypassed);
    EXPECT_FLOAT_EQ (renderMono().getSample (0, 7), 1.0f);
}

TEST_F (EffectChainTest, AStoredMatrixWithOneConnectedSourceProcessesThatChannelOnce)
{
    auto* g = add (new GainEffect (&mc, 0.5f));

    juce::ValueTree stored (SynthKeys::RoutingMatrix);
    stored.setProperty (SynthKeys::NumSourceChannels, 2, nullptr);
    // Channel 0 is connected and channel 1 is not. The right source then falls back to channel 0,
    // the same doubling risk as on a mono bus, but in a buffer with two channels.
    stored.setProperty ("Channel0", 0, nullptr);
    stored.setProperty ("Channel1", -1, nullptr);
    g->getMatrix().restoreFromValueTree (stored);
    ASSERT_EQ (g->getRightSourceChannel(), 0);

    const auto b = renderOnes();
    EXPECT_FLOAT_EQ (b.getSample (0, 100), 0.5f);
    EXPECT_FLOAT_EQ (b.getSample (1, 100), 1.0f) << "the unconnected channel passes";
}

TEST (EffectSilence, ExaminesEveryChannelAndEverySample)
{
    struct Case
    {
        // Size of the buffer, then the place and height of the one sample that is not zero.
        int channels, samples, channel, sample;
        float value;
        bool silent;
    };

    const Case cases[] = {
        { 3, 64, 2, 10, 0.5f, false }, // the last of an odd number of channels
        { 2, 67, 1, 66, 0.5f, false }, // a remainder of three samples
        { 1, 5, 0, 4, 0.5f, false },
        { 2, 64, 0, 0, 1.0e-6f, true }, // below -90 dB
        { 4, 128, 0, 0, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        juce::AudioSampleBuffer b (c.channels, c.samples);
        b.clear();
        b.setSample (c.channel, c.sample, c.value);
        // The samples that must be found sit at the very end of a channel, or in a channel left
        // over after pairs, where a loop working in groups could miss them. 1.0e-6 is -120 dB and
        // counts as silence.
        EXPECT_EQ (isSilent (b.getArrayOfReadPointers(), c.channels, c.samples), c.silent) << c.channels << " " << c.samples;
    }
}

TEST_F (EffectChainTest, ForcedMonophonicChainRendersVoiceEffectsOnTheSum)
{
    // The rest depends on this property of the fixture's chain: it makes the voice effect run on
    // the summed signal, without any voice being started.
    ASSERT_TRUE (fx().isForcedMonophonic());
    auto* v = add (new HalfVoiceEffect (&mc));
    EXPECT_TRUE (v->isForcedMonophonic());
    EXPECT_FLOAT_EQ (renderOnes().getSample (1, 200), 0.5f);

    fx().setBypassed (true, juce::dontSendNotification);
    // Bypassing the whole chain has full effect in the very next block.
    EXPECT_FLOAT_EQ (renderOnes().getSample (1, 200), 1.0f);
}

// An effect in the running tree may not vanish together with its chain, so it is marked and
// deleted later by queued jobs. Outside the running tree it is deleted with the chain at once.
TEST (EffectChainTeardown, AChainGoingWhileInTheRunningTreeLeavesItsEffectsToTheAsynchronousHandler)
{
    for (const bool active : { true, false })
    {
        ProcessorTestHost host;
        host.mainChain = std::make_unique<ModulatorSynthChain> (&host, "Master Chain", 8);
        // Holding the jobs keeps the effect in the state between being given up and being deleted,
        // so that it can be examined.
        host.holdDeferredJobs = true;

        auto generator = std::make_unique<ModulatorSynthChain> (&host, "Group", 8);
        CallLog log;
        auto* effect = new RecordingMaster (&host, "M", log);
        ASSERT_TRUE (generator->getEffectChain().getHandler()->add (effect, nullptr));
        generator->setActiveInTree (active);

        // Turns null when the effect is deleted, which makes it possible to ask whether the plain
        // pointer may still be used.
        juce::WeakReference<Processor> watch (effect);
        generator.reset();

        if (! active)
        {
            EXPECT_EQ (watch.get(), nullptr);
            continue;
        }

        // Still there, out of every list and no longer part of the running tree.
        ASSERT_NE (watch.get(), nullptr);
        // Reading through the plain pointer is valid here because the assertion above has shown
        // that the object exists.
        EXPECT_TRUE (effect->isMarkedForDeletion());
        EXPECT_FALSE (effect->isActiveInTree());

        // Deletion takes both steps in this order: the deferred jobs first, then the jobs on the
        // message thread.
        host.runDeferredJobs();
        host.runMessageJobs();
        EXPECT_EQ (watch.get(), nullptr);
    }
}
