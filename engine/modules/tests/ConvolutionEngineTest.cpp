/*
 * Checks the convolution engine by feeding it noise or single clicks and comparing the output with
 * a convolution summed directly, which must come out at half level. A test hands an impulse to a
 * small subclass, sets options, prepares the engine and in most cases settles it, since preparing
 * starts a crossfade from an empty pair and output from that stretch is not comparable. The render
 * helpers work in place, cut the input into calls of chosen sizes and wait for tail jobs after
 * each call. Several tests rebuild the engine or hold its lock on one thread while another
 * renders.
 */
#include "engine/modules/effects/convolution/ConvolutionEffectBase.h"
#include "engine/dsp/tests/DspTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace norvo
{
namespace
{
// Supplies the base class with an impulse that a test can swap at will. Assigning the member does
// not by itself rebuild anything here: a test calls prepareConvolution or rebuildNow afterwards.
struct TestEngine : public ConvolutionEffectBase
{
    // Null until a test assigns an impulse, so the tests that never do so run the engine without a
    // buffer.
    MultiChannelAudioBuffer* getImpulseBuffer() override { return impulse.get(); }
    const MultiChannelAudioBuffer* getImpulseBuffer() const override { return impulse.get(); }

    // Silence until the first crossfade from the empty pair is over, then the gains at target.
    void settle (int block, double rate = 44100.0)
    {
        juce::AudioSampleBuffer silence (2, block);
        // The crossfade lasts 20 ms, and one extra block covers the rounding to whole calls. At
        // 44.1 kHz that is 882 samples plus a block, so with the small blocks used here the 4096
        // minimum wins; at 384 kHz with blocks of 64 it is 7680 + 64 = 7744.
        const int crossfadeLength = (int) (0.02 * rate) + block;

        for (int i = 0; i < std::max (4096, crossfadeLength); i += block)
        {
            // Rendering is in place, so the buffer holds output after each call and must be zeroed
            // again to stay silent input.
            silence.clear();
            renderConvolution (silence.getArrayOfWritePointers(), 2, block);
            waitForTails();
        }

        // A fatal assertion in a helper returns from the helper alone; the calling test goes on
        // and may report further failures.
        ASSERT_FALSE (isCrossfading());
        clearConvolutionState();
    }

    // Spins until the background tail jobs have finished. Offline rendering calls the engine far
    // faster than real time, so without this wait a tail could still be running when its result is
    // due.
    void waitForTails()
    {
        while (hasTailJobsRunning())
            std::this_thread::yield();
    }

    MultiChannelAudioBuffer::Ptr impulse;
};

// Both channels must have the same length: the helpers take the length from the left one and apply
// it to the right.
struct Stereo
{
    std::vector<float> left, right;
};

// Renders [begin, end) of s in place in calls whose sizes cycle through blocks.
void renderInPlace (TestEngine& e, Stereo& s, size_t begin, size_t end, const std::vector<int>& blocks)
{
    // The cycle restarts at blocks[0] with each invocation, and the last call is cut to what is
    // left. With { 1, 7, 64, 4097 } and 10 samples the calls are 1, 7 and 2.
    for (size_t pos = begin, call = 0; pos < end; ++call)
    {
        const int n = (int) std::min ((size_t) blocks[call % blocks.size()], end - pos);
        float* ch[2] = { s.left.data() + pos, s.right.data() + pos };
        e.renderConvolution (ch, 2, n);
        e.waitForTails();
        pos += (size_t) n;
    }
}

Stereo render (TestEngine& e, const Stereo& input, const std::vector<int>& blocks)
{
    // The input is copied because rendering overwrites its buffer, and the tests still need the
    // original for the reference.
    Stereo out = input;
    renderInPlace (e, out, 0, out.left.size(), blocks);
    return out;
}

Stereo render (TestEngine& e, const Stereo& input, int block)
{
    return render (e, input, std::vector<int> { block });
}

// How far each channel of y strays from what sampleAt (input, impulse, t) says, in decibels.
template <typename Reference>
void expectChannelsWithin (const Stereo& y, const Stereo& x, const Stereo& ir, double decibels, Reference sampleAt)
{
    // Direct convolution costs input length times impulse length, so long signals are sampled more
    // thinly. 50,000 by 20,000 gives 1e9 / 1e8 = every 10th sample; 25,376 by 800 gives 0, which
    // is raised to 1.
    const auto stride = std::max<size_t> (1, x.left.size() * ir.left.size() / 100000000);
    // Pointers rather than copies, so sampleAt receives the caller's own input vectors and can
    // tell the channel by address, as the crossfade test does.
    const std::pair<const std::vector<float>*, const std::vector<float>*> channels[] = { { &x.left, &ir.left },
                                                                                         { &x.right, &ir.right } };

    for (size_t c = 0; c < 2; ++c)
    {
        const auto [input, impulse] = channels[c];
        const test::SampledReference reference ((int) input->size(), (int) stride,
                                                [&] (int t) { return sampleAt (*input, *impulse, t); });
        EXPECT_LT (reference.errorDecibels (c == 0 ? y.left : y.right), decibels) << "channel " << c;
    }
}
} // namespace

TEST (ConvolutionEngineTest, SizesHeadAndTailFromBlockAndImpulse)
{
    // The first number is the head size, the second the tail size. A 48,000-sample impulse gets a
    // tail of 8192, far shorter than itself.
    EXPECT_EQ (ConvolutionEffectBase::getBlockSizes (512, 48000), std::make_pair (512, 8192));
    // An impulse that fits into one head block gets a tail size equal to the head's.
    EXPECT_EQ (ConvolutionEffectBase::getBlockSizes (512, 300), std::make_pair (512, 512));
    // A block of 100 is raised to the power of two above it, 128.
    EXPECT_EQ (ConvolutionEffectBase::getBlockSizes (100, 1000), std::make_pair (128, 1024));
    // 600 samples need 1024, as 512 would not cover them.
    EXPECT_EQ (ConvolutionEffectBase::getBlockSizes (64, 600), std::make_pair (64, 1024));
}

TEST (ConvolutionEngineTest, OutputIsHalfTheDirectConvolution)
{
    for (const int irLength : { 300, 48000, 100000 })
    {
        // Each channel has its own noise, so swapped or mixed channels would fail the comparison.
        const Stereo ir { test::randomSignal (irLength, 20), test::randomSignal (irLength, 21) };
        // The input outlasts the impulse by 3000 samples, so the checked range includes output to
        // which every impulse sample contributes.
        const int inputLength = irLength + 3000;
        const Stereo x { test::randomSignal (inputLength, 22), test::randomSignal (inputLength, 23) };

        for (const bool background : { false, true })
        {
            for (const int block : { 16, 100, 512 })
            {
                if (irLength == 100000 && block == 16 && background)
                    continue; // same paths as the 48,000 case, four times the running time

                SCOPED_TRACE (juce::String (irLength) + " / " + juce::String (block) + (background ? " / thread" : ""));
                TestEngine e;
                e.impulse = test::makeImpulseBuffer ({ ir.left, ir.right }, 44100.0);
                e.setUseBackgroundThread (background ? 1.0f : 0.0f);
                e.prepareConvolution (block, 44100.0);
                e.settle (block);

                const auto y = render (e, x, block);
                // Checks about 800 points however long the input is: 51,000 samples give a stride
                // of 63, while 3300 give 4.
                const int stride = juce::jmax (1, inputLength / 800);

                for (int t = 0; t < inputLength; t += stride)
                {
                    ASSERT_NEAR (y.left[(size_t) t], 0.5 * test::directConvolutionAt (x.left, ir.left, t), 3e-3) << t;
                    ASSERT_NEAR (y.right[(size_t) t], 0.5 * test::directConvolutionAt (x.right, ir.right, t), 3e-3) << t;
                }

                EXPECT_EQ (e.getNumLateTails(), 0);
                // The convolver must hold a background thread exactly when the option is on;
                // otherwise both rounds of the loop would test the same path.
                EXPECT_EQ (background, e.getCurrentConvolver (0)->getBackgroundThread() != nullptr);
            }
        }
    }
}

TEST (ConvolutionEngineTest, AtEveryRateABlockSizeThatChangesEveryBlockGivesHalfTheDirectConvolution)
{
    for (const double rate : { 8000.0, 44100.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        // A tenth of a second of impulse at the engine's own rate, so that nothing is resampled.
        const int length = (int) rate / 10;
        // The cast binds before the division, so the length is 800, 4410 or 38,400 samples for the
        // three rates.
        const Stereo ir { test::randomSignal (length, 60), test::randomSignal (length, 61) };
        const Stereo x { test::randomSignal (length + 3 * 8192, 62), test::randomSignal (length + 3 * 8192, 63) };
        TestEngine e;
        e.impulse = test::makeImpulseBuffer ({ ir.left, ir.right }, rate);
        // Prepared for 64 samples but rendered below with calls of up to 4097, so the engine has
        // to cope with calls both shorter and much longer than announced.
        e.prepareConvolution (64, rate);
        e.settle (64, rate);

        expectChannelsWithin (render (e, x, { 1, 7, 64, 4097 }), x, ir, -120.0,
                              [] (const auto& in, const auto& h, int t) { return 0.5 * test::directConvolutionAt (in, h, t); });
    }
}

TEST (ConvolutionEngineTest, ImpulseThatChangesWhileRenderingCrossfadesBetweenBothDirectConvolutions)
{
    const auto before = test::randomSignal (20000, 70);
    const auto after = test::randomSignal (12000, 71);
    const Stereo x { test::randomSignal (50000, 72), test::randomSignal (50000, 73) };
    const std::vector<int> blocks { 1, 7, 64, 4097 };
    // The sum of the first six calls, 4177. The change therefore falls exactly between two calls,
    // and the fade starts at a sample the reference can know.
    const size_t change = 1 + 7 + 64 + 4097 + 1 + 7;

    TestEngine e;
    e.impulse = test::makeImpulseBuffer ({ before }, 44100.0);
    e.prepareConvolution (64, 44100.0);
    e.settle (64);

    auto y = x;
    renderInPlace (e, y, 0, change, blocks);
    e.impulse = test::makeImpulseBuffer ({ after }, 44100.0);
    e.rebuildNow();
    ASSERT_TRUE (e.isCrossfading());
    // The cycle starts over here: calls of 1, 7 and 64 take the first 72 samples of the fade, and
    // the 4097 call holds its remaining 810, so the fade ends in the middle of a call.
    renderInPlace (e, y, change, x.left.size(), blocks);
    EXPECT_FALSE (e.isCrossfading());

    // The new impulse hears the input faded in, the old one's output fades out, both as squares
    // of one position that steps in single precision as the engine's does.
    std::vector<float> fadeIn (x.left.size(), 0.0f), fadeOut (x.left.size(), 1.0f);
    // 1 / 882 per sample. Halfway through, both squares are 0.25, so the two gains do not add up
    // to 1 during the fade.
    const auto step = (float) (1.0 / (0.02 * 44100.0));
    float position = 0.0f;

    for (size_t t = change; t < x.left.size(); ++t, position += step)
    {
        fadeIn[t] = juce::square (juce::jlimit (0.0f, 1.0f, position));
        fadeOut[t] = juce::square (juce::jlimit (0.0f, 1.0f, 1.0f - position));
    }

    auto faded = x;

    for (size_t t = 0; t < x.left.size(); ++t)
    {
        faded.left[t] *= fadeIn[t];
        faded.right[t] *= fadeIn[t];
    }

    // The old impulse goes in as h and the new one is captured. The old one is convolved with the
    // unfaded input and its output is scaled, while the new one is convolved with input that is
    // zero before the change, so it has no memory of earlier samples.
    expectChannelsWithin (y, x, { before, before }, -120.0, [&] (const auto& in, const auto& h, int t) {
        const auto& fadedIn = &in == &x.left ? faded.left : faded.right;
        return 0.5 * (test::directConvolutionAt (fadedIn, after, t) + fadeOut[(size_t) t] * test::directConvolutionAt (in, h, t));
    });
}

TEST (ConvolutionEngineTest, MonoImpulseAtAnotherRateIsResampledForBothChannels)
{
    // 441 samples of DC at 44.1 kHz last 480 samples at 48 kHz.
    std::vector<float> ir (441, 1.0f);
    TestEngine e;
    e.impulse = test::makeImpulseBuffer ({ ir }, 44100.0);
    e.prepareConvolution (256, 48000.0);
    e.settle (256);

    // The click at 10 plus 480 samples of response ends near 490, well inside the 1024 rendered.
    Stereo x { std::vector<float> (1024, 0.0f), std::vector<float> (1024, 0.0f) };
    x.left[10] = x.right[10] = 1.0f;
    const auto y = render (e, x, 256);

    for (const auto* ch : { &y.left, &y.right })
    {
        // The plateau stands at 0.5, so counting values above 0.25 measures its width at half
        // height, where ripple from resampling at the edges matters little.
        const auto n = std::count_if (ch->begin(), ch->end(), [] (float v) { return v > 0.25f; });
        EXPECT_NEAR ((double) n, 480.0, 2.0);
        // Sample 200 lies 190 samples into the plateau, far from both edges; a resampler that
        // changed the level of DC would show here.
        EXPECT_NEAR ((*ch)[200], 0.5f, 1e-3f);
    }
}

// Resampling adds no delay: at every rate the wet signal starts on the input's own sample, at
// the impulse's first value, so the latency a host compensates stays true.
TEST (ConvolutionEngineTest, AnImpulseAtAnotherRateStartsWhereItStartsAtItsOwnRate)
{
    std::vector<float> ir (64);

    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = std::pow (0.9f, (float) i);

    for (const double rate : { 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        TestEngine e;
        e.impulse = test::makeImpulseBuffer ({ ir }, 44100.0);
        e.prepareConvolution (64, rate);
        e.settle (64, rate);

        Stereo x { std::vector<float> (512, 0.0f), std::vector<float> (512, 0.0f) };
        x.left[100] = x.right[100] = 1.0f;
        const auto y = render (e, x, 64);

        for (const auto* ch : { &y.left, &y.right })
        {
            // The samples before the click must be practically zero, so a resampler that rings
            // ahead of the impulse's first value fails as well as one that adds delay.
            for (size_t i = 0; i < 100; ++i)
                ASSERT_LT (std::abs ((*ch)[i]), 1.0e-6f) << i;

            EXPECT_NEAR ((*ch)[100], 0.5f, 1.0e-4f);
        }
    }
}

TEST (ConvolutionEngineTest, ImpulseWithoutSampleRateIsTakenAtTheEngineRate)
{
    const auto ir = test::randomSignal (1000, 30);
    TestEngine e;
    e.impulse = test::makeImpulseBuffer ({ ir }, 0.0);
    e.prepareConvolution (128, 48000.0);
    // The default rate of 44.1 kHz is good enough here: settle renders at least 4096 samples, and
    // 20 ms at 48 kHz are 960.
    e.settle (128);

    const Stereo x { test::randomSignal (3000, 31), test::randomSignal (3000, 32) };
    const auto y = render (e, x, 128);

    for (int t = 0; t < 3000; t += 7)
        ASSERT_NEAR (y.left[(size_t) t], 0.5 * test::directConvolutionAt (x.left, ir, t), 1e-3) << t;
}

TEST (ConvolutionEngineTest, PredelayInSamplesFollowsTheRate)
{
    TestEngine e;
    e.prepareConvolution (512, 44100.0);
    e.setPredelay (10.0f);
    // 10 ms at 44.1 samples per millisecond.
    EXPECT_EQ (e.getPredelaySamples(), 441);
    e.setPredelay (500.0f);
    // 500 ms would be 22,050 samples; the predelay is held to 4095.
    EXPECT_EQ (e.getPredelaySamples(), 4095);
}

TEST (ConvolutionEngineTest, BlockThatMeetsARebuildKeepsTheDryGain)
{
    TestEngine e;
    e.prepareConvolution (64, 44100.0);
    e.setDryGain (0.25f);
    // Clearing after setDryGain puts the gain at its target, so the very first rendered sample can
    // be expected at 0.25 instead of on a ramp.
    e.clearConvolutionState();

    std::atomic<bool> locked { false }, done { false };
    std::thread writer ([&] {
        const SpinReadWriteLock::WriteScope sl (e.getEngineLock());
        // Raised once the lock is held, so the render below is sure to meet it. The lock stays
        // held until done is set, which happens after that render: a renderConvolution that waited
        // for the lock would hang the test.
        locked = true;

        while (! done)
            std::this_thread::yield();
    });

    while (! locked)
        std::this_thread::yield();

    std::vector<float> l (64, 1.0f), r (64, 1.0f);
    float* ch[2] = { l.data(), r.data() };
    e.renderConvolution (ch, 2, 64);
    done = true;
    writer.join();

    EXPECT_EQ (e.getNumSkippedBlocks(), 1);
    // The last sample of one channel and the first of the other: the dry gain holds across the
    // whole skipped block.
    EXPECT_NEAR (l[63], 0.25f, 1e-6f);
    EXPECT_NEAR (r[0], 0.25f, 1e-6f);
}

TEST (ConvolutionEngineTest, EmptyImpulseRendersTheDryPathOnly)
{
    TestEngine e;
    // A buffer object without samples, which is a different case from having no buffer at all.
    e.impulse = new MultiChannelAudioBuffer();
    e.setDryGain (1.0f);
    e.prepareConvolution (128, 44100.0);
    e.settle (128);

    const Stereo x { test::randomSignal (1024, 40), test::randomSignal (1024, 41) };
    const auto y = render (e, x, 128);

    for (size_t i = 0; i < x.left.size(); ++i)
        ASSERT_NEAR (y.left[i], x.left[i], 1e-5f);
}

TEST (ConvolutionEngineTest, NonFiniteInputBecomesSilence)
{
    std::vector<float> ir (100, 0.0f);
    ir[0] = 1.0f;
    TestEngine e;
    e.impulse = test::makeImpulseBuffer ({ ir }, 44100.0);
    e.prepareConvolution (64, 44100.0);
    e.settle (64);

    Stereo x { std::vector<float> (256, 0.0f), std::vector<float> (256, 0.0f) };
    // One bad sample per channel, both in the first block. The three blocks after it must be zero
    // too, so nothing non-finite may be left in the engine's state.
    x.left[3] = std::numeric_limits<float>::quiet_NaN();
    x.right[5] = std::numeric_limits<float>::infinity();
    const auto y = render (e, x, 64);

    for (size_t i = 0; i < 256; ++i)
    {
        ASSERT_EQ (y.left[i], 0.0f);
        ASSERT_EQ (y.right[i], 0.0f);
    }
}

TEST (ConvolutionEngineTest, ImpulseChangeCrossfadesWithoutAllocating)
{
    const auto ir = test::randomSignal (20000, 50);
    TestEngine e;
    e.impulse = test::makeImpulseBuffer ({ ir, ir }, 44100.0);
    e.setUseBackgroundThread (1.0f);
    e.prepareConvolution (256, 44100.0);
    e.settle (256);

    // The same impulse is rebuilt, and that alone starts a crossfade. The rebuild stays outside
    // the counted part; the rule of no allocation is checked for rendering.
    e.rebuildNow();
    ASSERT_TRUE (e.isCrossfading());

    juce::AudioSampleBuffer block (2, 256);
    const auto noise = test::randomSignal (256, 51);
    float previous = 0.0f, largestJump = 0.0f;

    const int allocations = test::countAllocations ([&] {
        // 40 calls of 256 are 10,240 samples, so the count covers the 882-sample fade and the time
        // after it. Buffers are made beforehand so that the test's own work adds no allocation.
        for (int i = 0; i < 40; ++i)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, noise.data(), 256);

            e.renderConvolution (block.getArrayOfWritePointers(), 2, 256);
            e.waitForTails();
            largestJump = std::max (largestJump, std::abs (block.getSample (0, 0) - previous));
            previous = block.getSample (0, 255);
        }
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_FALSE (e.isCrossfading());
    EXPECT_TRUE (std::isfinite (largestJump));
}

TEST (ConvolutionEngineTest, HighCutFiltersTheImpulseWithTwoOnePolesFallingToTheCut)
{
    constexpr int n = 4096, block = 512;
    std::vector<float> click (n, 0.0f);
    click[0] = 1.0f;

    TestEngine e;
    e.impulse = test::makeImpulseBuffer ({ click, click }, 44100.0);
    e.setHighCut (1000.0);
    e.prepareConvolution (block, 44100.0);
    e.settle (block);

    Stereo x { std::vector<float> (n, 0.0f), std::vector<float> (n, 0.0f) };
    x.left[0] = x.right[0] = 1.0f;
    const auto y = render (e, x, block);

    // The same cascade in double precision: the cutoff is held for each 64-sample chunk.
    std::vector<double> expected (click.begin(), click.end());
    // The cut's place between 20 Hz and 20 kHz. The cutoff starts at 20,000 Hz for k = 0, is near
    // 8002 Hz at k = 512, where the exponential has reached 1/e, and falls towards 1019 Hz.
    const double c = 1000.0 / 20000.0;
    double s1 = 0.0, s2 = 0.0;

    for (int k = 0; k < n; k += 64)
    {
        const double f = 20.0 + 19980.0 * (c + (1.0 - c) * std::exp (k / (-0.125 * n)));
        const double w = std::exp (-2.0 * juce::MathConstants<double>::pi * f / 44100.0);

        // Both poles run over a chunk in turn, the second on the output of the first, and s1 and
        // s2 carry over to the next chunk. The first chunk has w of about 0.058, so the first
        // value is (1 - w) squared, about 0.89, and the engine should give half of that.
        for (auto* s : { &s1, &s2 })
            for (int i = k; i < k + 64; ++i)
                expected[(size_t) i] = *s = (1.0 - w) * expected[(size_t) i] + w * *s;
    }

    for (int t = 0; t < n; t += 7)
    {
        ASSERT_NEAR (y.left[(size_t) t], 0.5 * expected[(size_t) t], 1.0e-5) << t;
        ASSERT_NEAR (y.right[(size_t) t], 0.5 * expected[(size_t) t], 1.0e-5) << t;
    }
}

// The audio thread clears the engine's state (a soft bypass ending does) while another thread
// rebuilds it: the clear never reads the convolvers the rebuild replaces, and the rebuilt engine
// renders the impulse from a cleared state.
TEST (ConvolutionEngineTest, StateClearedOnTheAudioThreadWhileAnotherThreadRebuildsMeetsNoSwap)
{
    const Stereo ir { test::randomSignal (2000, 30), test::randomSignal (2000, 31) };
    TestEngine e;
    e.impulse = test::makeImpulseBuffer ({ ir.left, ir.right }, 44100.0);
    e.prepareConvolution (64, 44100.0);

    std::atomic<bool> done { false };
    std::thread audio ([&] {
        std::vector<float> l (64), r (64);
        float* ch[2] = { l.data(), r.data() };

        while (! done.load())
        {
            e.renderConvolution (ch, 2, 64);
            e.clearConvolutionState();
        }
    });

    for (int i = 0; i < 20; ++i)
        e.rebuildNow();

    // The audio thread has to be joined before settle, which renders on this thread.
    done = true;
    audio.join();
    e.settle (64);

    const Stereo x { test::randomSignal (3000, 32), test::randomSignal (3000, 33) };
    const auto y = render (e, x, 64);

    for (int t = 0; t < 3000; t += 7)
        ASSERT_NEAR (y.left[(size_t) t], 0.5 * test::directConvolutionAt (x.left, ir.left, t), 3e-3) << t;
}
// Another thread replaces the impulse round after round while the audio thread convolves with the
// tail stage on the background thread, and ends on one impulse: once its crossfade is over, a
// unit impulse at the input gives half of it.
TEST (ConvolutionEngineTest, ImpulseReplacedOnAnotherThreadWhileTailsRunInTheBackgroundEndsOnTheLastOne)
{
    const auto first = test::randomSignal (40000, 80), last = test::randomSignal (36000, 81);
    constexpr int block = 256;

    TestEngine e;
    e.setUseBackgroundThread (1.0f);
    e.impulse = test::makeImpulseBuffer ({ first }, 44100.0);
    e.prepareConvolution (block, 44100.0);
    e.settle (block);
    // Checked before the loader starts: a fatal assertion leaves the test at once, and destroying
    // a std::thread that is still joinable ends the program.
    ASSERT_GT (e.getCurrentConvolver (0)->getTailBlockSize(), block) << "the tail stage runs";

    std::atomic<int> rendered { 0 };
    std::atomic<bool> done { false };
    std::thread loader ([&] {
        // Swaps until 200 blocks have been rendered, so loading and rendering really overlap. Odd
        // rounds load last and even ones first; the swap after the loop fixes which one remains.
        for (int round = 1; rendered < 200; ++round)
        {
            e.impulse = test::makeImpulseBuffer ({ round % 2 == 0 ? first : last }, 44100.0);
            e.rebuildNow();
        }

        e.impulse = test::makeImpulseBuffer ({ last }, 44100.0);
        e.rebuildNow();
        done = true;
    });

    const auto noise = test::randomSignal (block, 82);
    std::vector<float> l (block), r (block);

    // No wait for the tails here, so a swap can fall while a tail job is running. The noise is
    // copied in again for each call because rendering overwrites it.
    while (! done)
    {
        l = noise;
        r = noise;
        float* ch[2] = { l.data(), r.data() };
        e.renderConvolution (ch, 2, block);
        ++rendered;
    }

    loader.join();
    e.settle (block);

    Stereo y { std::vector<float> (last.size() + block, 0.0f), std::vector<float> (last.size() + block, 0.0f) };
    y.left[0] = y.right[0] = 1.0f;

    // 36,256 samples hold 141 full blocks, 36,096 samples, which covers the 36,000 compared below.
    // The unrendered rest stays zero and is not read.
    for (size_t t = 0; t + block <= y.left.size(); t += block)
    {
        float* ch[2] = { y.left.data() + t, y.right.data() + t };
        e.renderConvolution (ch, 2, block);
        e.waitForTails();
    }

    EXPECT_EQ (e.getNumLateTails(), 0);

    for (size_t t = 0; t < last.size(); t += 13)
    {
        ASSERT_NEAR (y.left[t], 0.5f * last[t], 1e-4f) << t;
        ASSERT_NEAR (y.right[t], 0.5f * last[t], 1e-4f) << t;
    }
}
// Two threads rebuild the same engine at once (a loader and the message thread do): the last
// swap leaves a pair of the impulse, which a unit impulse then gives back at half its level.
TEST (ConvolutionEngineTest, RebuildsOnTwoThreadsAtOnceLeaveAPairOfTheImpulse)
{
    const auto ir = test::randomSignal (3000, 83);
    constexpr int block = 256;

    TestEngine e;
    e.impulse = test::makeImpulseBuffer ({ ir }, 44100.0);
    e.prepareConvolution (block, 44100.0);

    const auto rebuildMany = [&e] {
        for (int i = 0; i < 20; ++i)
            e.rebuildNow();
    };

    // Each thread gets its own copy of the lambda, but both copies refer to the same engine,
    // giving 40 rebuilds in total.
    std::thread loader (rebuildMany), other (rebuildMany);
    loader.join();
    other.join();
    e.settle (block);

    // Whole blocks that cover the impulse with room to spare: 3000 / 256 = 11, plus 2, times 256 =
    // 3328.
    const size_t length = (ir.size() / block + 2) * block;
    Stereo y { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) };
    y.left[0] = y.right[0] = 1.0f;

    for (size_t t = 0; t < length; t += block)
    {
        float* ch[2] = { y.left.data() + t, y.right.data() + t };
        e.renderConvolution (ch, 2, block);
    }

    for (size_t t = 0; t < ir.size(); t += 7)
        ASSERT_NEAR (y.left[t], 0.5f * ir[t], 1e-4f) << t;
}
} // namespace norvo
