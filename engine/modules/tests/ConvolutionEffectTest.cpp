#include "engine/modules/effects/fx/ConvolutionEffect.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/dsp/tests/DspTestSupport.h"
#include "engine/modules/tests/MasterFxFixture.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MessageThreadLatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
class ConvolutionEffectTest : public MasterFxFixture
{
protected:
    ConvolutionEffectTest() : conv (*add (new ConvolutionEffect (&mc, "Convolution"))) { mc.prepareToPlay (rate, block); }

    void set (int index, float value) { conv.setAttribute (index, value, juce::dontSendNotification); }

    ConvolutionEffect& conv;
};

/** Holds the message thread inside an armed rebuild, where it reads the impulse. */
struct HeldInItsRebuild : public ConvolutionEffect
{
    HeldInItsRebuild (MainController& mc, brindle::test::MessageThreadLatch& l) : ConvolutionEffect (&mc, "Held"), latch (&l) {}

    using ConvolutionEffect::getImpulseBuffer;

    MultiChannelAudioBuffer* getImpulseBuffer() override
    {
        // Read before the deletion starts: this part goes first.
        auto* l = latch;
        l->hold();
        return ConvolutionEffect::getImpulseBuffer();
    }

    brindle::test::MessageThreadLatch* latch;
};
} // namespace

TEST_F (ConvolutionEffectTest, UnitImpulseGivesHalfTheImpulseResponse)
{
    const auto ir = randomSignal (3000, 70);
    loadImpulse (*conv.getImpulseBuffer(), { ir }, rate);
    processConstant (0.0f, 0.0f, 8);
    ASSERT_FALSE (conv.isCrossfading());
    conv.clearConvolutionState();

    juce::AudioSampleBuffer all (2, 8 * block), b (2, block);

    for (int k = 0; k < 8; ++k)
    {
        b.clear();

        if (k == 0)
            b.setSample (0, 0, 1.0f), b.setSample (1, 0, 1.0f);

        process (b);
        all.copyFrom (0, k * block, b, 0, 0, block);
    }

    for (int i = 0; i < 3000; i += 11)
        ASSERT_NEAR (all.getSample (0, i), 0.5f * ir[(size_t) i], 1e-4f) << i;

    EXPECT_NEAR (all.getSample (0, 3500), 0.0f, 1e-5f);
}

TEST_F (ConvolutionEffectTest, AttributesFollowTheirRules)
{
    // 5 is the type a new engine holds and stored presets name: it is set like the others.
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::FFTType), 5.0f);
    set (ConvolutionEffect::FFTType, 2.0f);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::FFTType), 2.0f);
    set (ConvolutionEffect::FFTType, 5.0f);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::FFTType), 5.0f);

    set (ConvolutionEffect::UseBackgroundThread, 1.0f);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::UseBackgroundThread), 1.0f);
    conv.setNonRealtimeMode (true);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::UseBackgroundThread), 0.0f);
    conv.setNonRealtimeMode (false);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::UseBackgroundThread), 1.0f);

    set (ConvolutionEffect::DryGain, -6.0f);
    EXPECT_NEAR (conv.getAttribute (ConvolutionEffect::DryGain), -6.0f, 1e-4f);
    set (ConvolutionEffect::DryGain, -120.0f);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::DryGain), -100.0f);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::ImpulseLength), 1.0f);
}

TEST_F (ConvolutionEffectTest, MissingKeysRestoreDefaults)
{
    set (ConvolutionEffect::HiCut, 2509.0f);
    set (ConvolutionEffect::DryGain, -10.0f);
    auto tree = conv.exportAsValueTree();
    EXPECT_FLOAT_EQ ((float) tree.getProperty (FxKeys::HiCut), 2509.0f);
    EXPECT_TRUE (tree.hasProperty (FxKeys::FileName));

    for (auto* key : { &FxKeys::HiCut, &FxKeys::ProcessInput, &FxKeys::DryGain, &FxKeys::WetGain })
        tree.removeProperty (*key, nullptr);

    conv.restoreFromValueTree (tree);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::HiCut), 20000.0f);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::ProcessInput), 1.0f);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::DryGain), -100.0f);
    EXPECT_FLOAT_EQ (conv.getAttribute (ConvolutionEffect::WetGain), 0.0f);
}

TEST_F (ConvolutionEffectTest, AnEmptyFileNameClearsTheImpulse)
{
    loadImpulse (*conv.getImpulseBuffer(), { randomSignal (3000, 74) }, rate);
    auto tree = conv.exportAsValueTree();
    tree.setProperty (FxKeys::FileName, "", nullptr);
    conv.restoreFromValueTree (tree);

    const auto& impulse = *conv.getImpulseBuffer();
    EXPECT_EQ (impulse.getBuffer().getNumSamples(), 0);
    EXPECT_TRUE (impulse.getLastLoadResult().wasOk());
    EXPECT_EQ (conv.exportAsValueTree().getProperty (FxKeys::FileName).toString(), "");

    // No impulse, no wet signal: with the dry path at -100 dB noise comes out silent.
    const auto noise = randomSignal (block, 75);
    juce::AudioSampleBuffer b (2, block);

    for (int i = 0; i < 8; ++i)
    {
        b.copyFrom (0, 0, noise.data(), block);
        b.copyFrom (1, 0, noise.data(), block);
        process (b);
    }

    EXPECT_LT (b.getMagnitude (0, block), 1e-6f);
}

TEST_F (ConvolutionEffectTest, RendersWithoutAllocating)
{
    loadImpulse (*conv.getImpulseBuffer(), { randomSignal (20000, 71), randomSignal (20000, 72) }, rate);
    processConstant (0.1f, 0.1f, 4);

    juce::AudioSampleBuffer b (2, block);
    const auto noise = randomSignal (block, 73);

    EXPECT_EQ (countAllocations ([&] {
                   for (int i = 0; i < 40; ++i)
                   {
                       b.copyFrom (0, 0, noise.data(), block);
                       b.copyFrom (1, 0, noise.data(), block);
                       process (b);
                   }
               }),
               0);
}

// A builder asks for a rebuild and deletes the module on its thread while the message thread
// runs that rebuild: the rebuild finds the module whole. The rebuild a builder asks of a module
// that stays arrives on the message thread.
TEST_F (ConvolutionEffectTest, ModulesDeletedOnABuildersThreadWhileTheirRebuildRunsAreFoundWhole)
{
    const auto ir = randomSignal (3 * 44100, 76);

    brindle::test::MessageThreadLatch latch;
    auto held = std::make_unique<HeldInItsRebuild> (mc, latch);
    held->prepareToPlay (rate, block);
    loadImpulse (*held->getImpulseBuffer(), { ir, ir }, 44100.0);

    EXPECT_TRUE (latch.deleteWhileHeld ([&] { held->setAttribute (ConvolutionEffect::HiCut, 5000.0f, juce::dontSendNotification); },
                                        [&] { held.reset(); }));

    loadImpulse (*conv.getImpulseBuffer(), { ir, ir }, 44100.0);
    const auto before = conv.getCurrentConvolver (0);
    std::thread other ([&] { conv.setAttribute (ConvolutionEffect::HiCut, 2509.0f, juce::dontSendNotification); });
    other.join();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return conv.getCurrentConvolver (0) != before; }, 20000));
    EXPECT_EQ (conv.getAttribute (ConvolutionEffect::HiCut), 2509.0f);
}

// A predelay switched off and on again later (by itself, or with the input's processing) delays
// only what came in since: the wet signal it held when it was switched off never comes back. The
// control switches it on the first time, after the same silence.
TEST_F (ConvolutionEffectTest, APredelaySwitchedOnAgainNeverPlaysWhatItHeldWhenSwitchedOff)
{
    std::vector<float> ir (64, 0.0f);
    ir[0] = 1.0f;
    loadImpulse (*conv.getImpulseBuffer(), { ir }, rate);
    processConstant (0.0f, 0.0f, 8);

    struct Case
    {
        const char* name;
        int index;
    };

    for (const auto c : { Case { "predelay", ConvolutionEffect::Predelay }, Case { "process input", ConvolutionEffect::ProcessInput } })
    {
        for (const bool delayedBefore : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (delayedBefore ? ": switched on again" : ": control, switched on the first time"));
            set (ConvolutionEffect::Predelay, delayedBefore ? 50.0f : 0.0f);

            for (int k = 0; k < 10; ++k)
            {
                auto b = noiseBlock (k);
                process (b);
            }

            // The predelay row turns the predelay off and on, the other the input's processing
            // under a predelay that stays.
            const bool byPredelay = c.index == ConvolutionEffect::Predelay;
            set (c.index, 0.0f);
            processConstant (0.0f, 0.0f, 20);
            set (ConvolutionEffect::Predelay, 50.0f);
            set (c.index, byPredelay ? 50.0f : 1.0f);
            const auto out = processConstant (0.0f, 0.0f, 8);

            EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
        }
    }
}

// An editor switches the input's processing off and on while the audio runs, and leaves it on:
// once the fades are over the output is the convolution again, half the input for a unit impulse.
TEST_F (ConvolutionEffectTest, ProcessInputSwitchedOnAnotherThreadWhileTheAudioRunsEndsConvolving)
{
    std::vector<float> ir (64, 0.0f);
    ir[0] = 1.0f;
    loadImpulse (*conv.getImpulseBuffer(), { ir }, rate);
    processConstant (0.0f, 0.0f, 8);

    expectTheLastRoundReachesTheSignal ([this] (int round) { set (ConvolutionEffect::ProcessInput, round == 0 ? 1.0f : (float) (round % 2)); },
                                        [] (float x) { return 0.5f * x; }, 1.0e-4f);
}

// The interface reads the background-thread switch while a loader replaces the impulse and so
// the convolvers it is read from: every read finds a whole pair with the thread attached.
TEST_F (ConvolutionEffectTest, BackgroundThreadSwitchReadWhileAnotherThreadRebuildsReadsOn)
{
    set (ConvolutionEffect::UseBackgroundThread, 1.0f);
    const auto a = randomSignal (3000, 90), b = randomSignal (2000, 91);
    std::atomic<bool> done { false };

    std::thread loader ([&] {
        for (int round = 0; round < 60; ++round)
            loadImpulse (*conv.getImpulseBuffer(), { round % 2 == 0 ? a : b }, rate);

        done = true;
    });

    int reads = 0, off = 0;

    while (! done)
    {
        off += conv.getAttribute (ConvolutionEffect::UseBackgroundThread) == 1.0f ? 0 : 1;
        ++reads;
    }

    loader.join();
    EXPECT_GT (reads, 0);
    EXPECT_EQ (off, 0);
}

// An editor moves the dry and wet gains while the audio runs and ends on the defaults: once the
// gains have glided there, a unit impulse gives half the input again.
TEST_F (ConvolutionEffectTest, GainsSetOnAnotherThreadWhileTheAudioRunsRenderTheLastSettings)
{
    std::vector<float> ir (64, 0.0f);
    ir[0] = 1.0f;
    loadImpulse (*conv.getImpulseBuffer(), { ir }, rate);
    processConstant (0.0f, 0.0f, 8);

    expectTheLastRoundReachesTheSignal (
        [this] (int round) {
            set (ConvolutionEffect::DryGain, round == 0 ? -100.0f : -(float) (round % 30));
            set (ConvolutionEffect::WetGain, round == 0 ? 0.0f : -(float) (round % 20));
        },
        [] (float x) { return 0.5f * x; }, 1.0e-4f);
}
