/*
 * Checks block-based convolution against sums computed directly, at several partition sizes,
 * impulse lengths and call sizes. The transform beneath it is tested first, by hand-worked bins
 * and by an inverse summed in doubles. The two-stage convolver is then run both with its tail
 * computed inside process and with a background thread. Output is compared at the same sample
 * index as the direct sum, so added latency would fail as surely as a wrong value. The last tests
 * cover late jobs and the deletion of released convolvers on the background thread.
 */
#include "engine/dsp/convolution/MultithreadedConvolver.h"
#include "engine/dsp/tests/DspTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>

namespace norvo
{
namespace
{
// Runs the convolver block by block and checks every stride-th output sample against the
// direct sum.
template <typename Convolver>
void expectMatchesDirect (Convolver& c, const std::vector<float>& x, const std::vector<float>& h, int block,
                          const std::function<void()>& afterBlock = {})
{
    std::vector<float> y (x.size());

    for (size_t pos = 0; pos < x.size(); pos += (size_t) block)
    {
        // The last call is shortened to what is left of the input, so lengths that are no multiple
        // of the block are allowed.
        const int n = (int) std::min ((size_t) block, x.size() - pos);
        c.process (x.data() + pos, y.data() + pos, n);

        // Lets a caller act between blocks, for instance to wait for a background thread. An empty
        // function is skipped.
        if (afterBlock)
            afterBlock();
    }

    // A direct sum costs up to one product per impulse sample, so only some 1500 outputs are
    // checked: 26000 samples give a stride of 17. The lower limit of 1 keeps the loop moving for
    // short inputs.
    const int stride = juce::jmax (1, (int) x.size() / 1500);

    for (int t = 0; t < (int) x.size(); t += stride)
        ASSERT_NEAR (y[(size_t) t], test::directConvolutionAt (x, h, t), 2e-3) << "at sample " << t;
}

// The engine's sizes: the head follows the block, the tail the impulse, at most 8,192.
MultithreadedConvolver::Ptr makeConvolver (int block, const std::vector<float>& h)
{
    // With a block of 64 and 40000 samples the head is 64, and the tail would be 65536 but is held
    // at 8192. If the impulse fits in the head, nothing is left for a tail and both sizes are
    // equal.
    const int head = juce::nextPowerOfTwo (block);
    const int length = (int) h.size();
    const int tail = length <= head ? head : juce::jmin (8192, juce::jmax (head, juce::nextPowerOfTwo (length - head)));
    MultithreadedConvolver::Ptr c = new MultithreadedConvolver();
    c->init (head, tail, h.data(), length);
    return c;
}

// Feeds x through the convolver in calls whose sizes cycle through blocks.
std::vector<float> convolveInBlocks (MultithreadedConvolver& c, const std::vector<float>& x, const std::vector<int>& blocks)
{
    std::vector<float> y (x.size());
    size_t pos = 0;

    for (size_t call = 0; pos < x.size(); ++call)
    {
        // The list must not be empty, and its sizes must be positive, or the position would never
        // advance. The last call is cut to the remaining samples.
        const int n = (int) std::min ((size_t) blocks[call % blocks.size()], x.size() - pos);
        c.process (x.data() + pos, y.data() + pos, n);
        pos += (size_t) n;
    }

    return y;
}
} // namespace

TEST (PartitionedConvolutionTest, UniformStageMatchesDirectConvolutionForOddBlockLengths)
{
    const auto h = test::randomSignal (1000, 1);
    const auto x = test::randomSignal (5000, 2);

    // Calls below, equal to and above the partition size of 64. Sizes 7 and 100 also make
    // partitions fill up in the middle of a call.
    for (int block : { 1, 7, 64, 100 })
    {
        dsp::PartitionedConvolver c;
        c.init (64, h.data(), (int) h.size());
        SCOPED_TRACE (block);
        expectMatchesDirect (c, x, h, block);
    }
}

TEST (PartitionedConvolutionTest, SplitTransformCarriesNyquistInTheDcImaginaryPartAndInvertsToSizeTimesTheSignal)
{
    // Bins of an eight-point DFT worked out by hand: packed real parts of bins 0 to 3, then the
    // Nyquist bin and the imaginary parts of bins 1 to 3.
    const float h = (float) (std::sqrt (2.0) / 2.0);

    struct Case
    {
        const char* name;
        std::array<float, 8> signal;
        std::array<float, 4> real, imag;
    };

    // The DC and Nyquist bins of a real signal have no imaginary part, so four packed bins are
    // enough for eight samples. A delay of one sample turns bin 1 into h - jh and the Nyquist bin
    // into -1, which appears in imag[0].
    const Case cases[] = {
        { "unit impulse", { 1, 0, 0, 0, 0, 0, 0, 0 }, { 1, 1, 1, 1 }, { 1, 0, 0, 0 } },
        { "delayed impulse", { 0, 1, 0, 0, 0, 0, 0, 0 }, { 1, h, 0, -h }, { -1, -h, -1, -h } },
        { "constant", { 1, 1, 1, 1, 1, 1, 1, 1 }, { 8, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { "alternating", { 1, -1, 1, -1, 1, -1, 1, -1 }, { 0, 0, 0, 0 }, { 8, 0, 0, 0 } },
        { "cosine of bin 1", { 1, h, 0, -h, -1, -h, 0, h }, { 0, 4, 0, 0 }, { 0, 0, 0, 0 } },
        { "sine of bin 2", { 0, 1, 0, -1, 0, 1, 0, -1 }, { 0, 0, 0, 0 }, { 0, 0, -4, 0 } },
    };

    dsp::RealFFT fft (8);
    ASSERT_EQ (fft.getNumPackedBins(), 4);
    dsp::AlignedFloats time (8), back (8);
    std::array<float, 4> real {}, imag {};

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        std::copy (k.signal.begin(), k.signal.end(), time.begin());
        fft.forward (time, real.data(), imag.data());

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR (real[(size_t) i], k.real[(size_t) i], 1e-5) << "real part of bin " << i;
            EXPECT_NEAR (imag[(size_t) i], k.imag[(size_t) i], 1e-5) << "imaginary part of bin " << i;
        }

        // The inverse does not divide by the size, so each sample comes back multiplied by 8.
        // Callers have to apply the scale themselves.
        fft.inverse (real.data(), imag.data(), back);

        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR (back[(size_t) i], 8.0f * k.signal[(size_t) i], 1e-5) << "sample " << i;
    }
}

// Both inverse forms against an inverse transform summed in doubles, for every power of two up to
// 512, from spectra whose DC and Nyquist bins carry imaginary parts the inverse must ignore; and
// the round trip of both forms at the convolvers' sizes.
TEST (PartitionedConvolutionTest, BothInversesMatchASummedInverseAtEverySizeAndRoundTrip)
{
    juce::Random random (5);

    for (int size = 2; size <= 8192; size *= 2)
    {
        SCOPED_TRACE (size);
        const int m = size / 2;
        dsp::RealFFT fft (size);
        // The complex form needs one more entry than the packed form, since the Nyquist bin has a
        // place of its own at index m.
        std::vector<dsp::RealFFT::Complex> bins ((size_t) m + 1);

        for (auto& b : bins)
            b = { random.nextFloat() * 2.0f - 1.0f, random.nextFloat() * 2.0f - 1.0f };

        std::vector<float> real ((size_t) m), imag ((size_t) m), fromBins ((size_t) size);
        dsp::AlignedFloats fromSplit ((size_t) size);

        for (int k = 0; k < m; ++k)
        {
            real[(size_t) k] = bins[(size_t) k].real();
            // Moves the real part of the Nyquist bin into the unused imaginary part of DC. The
            // random imaginary parts of both bins are dropped here, while the complex form
            // receives them and must ignore them.
            imag[(size_t) k] = k == 0 ? bins[(size_t) m].real() : bins[(size_t) k].imag();
        }

        fft.inverse (bins.data(), fromBins.data());
        fft.inverse (real.data(), imag.data(), fromSplit);

        // The summed inverse takes size squared steps, so larger sizes are left to the round trip
        // further down.
        if (size <= 512)
        {
            for (int n = 0; n < size; ++n)
            {
                // DC and Nyquist occur once in the full spectrum, and the Nyquist term changes
                // sign with each sample. The bins between stand for themselves and their mirrored
                // conjugates, hence the factor 2 below. At size 2 there are none and this is the
                // whole sum.
                double sum = bins[0].real() + (n % 2 == 0 ? 1.0 : -1.0) * bins[(size_t) m].real();

                for (int k = 1; k < m; ++k)
                {
                    const double angle = 2.0 * juce::MathConstants<double>::pi * (double) k * (double) n / (double) size;
                    sum += 2.0 * (bins[(size_t) k].real() * std::cos (angle) - bins[(size_t) k].imag() * std::sin (angle));
                }

                // The output is unscaled and grows with the size, so the tolerance grows with it.
                const double tolerance = 1e-5 * size;
                ASSERT_NEAR (fromBins[(size_t) n], sum, tolerance) << "sample " << n;
                ASSERT_NEAR (fromSplit[(size_t) n], sum, tolerance) << "sample " << n;
            }
        }

        const auto signal = test::randomSignal (size, size);
        dsp::AlignedFloats time (signal.begin(), signal.end()), back ((size_t) size);
        fft.forward (time, real.data(), imag.data());
        fft.inverse (real.data(), imag.data(), back);
        fft.forward (signal.data(), bins.data());
        fft.inverse (bins.data(), fromBins.data());

        for (int n = 0; n < size; ++n)
        {
            ASSERT_NEAR (back[(size_t) n], (float) size * signal[(size_t) n], 1e-4 * size) << "sample " << n;
            ASSERT_NEAR (fromBins[(size_t) n], (float) size * signal[(size_t) n], 1e-4 * size) << "sample " << n;
        }
    }
}

TEST (PartitionedConvolutionTest, TwoStagesMatchDirectConvolutionAndClearKeepsTheImpulse)
{
    const auto h = test::randomSignal (20000, 3);
    const auto x = test::randomSignal (26000, 4);

    struct Case
    {
        int head, tail, block;
    };

    // The cases cover a call equal to the head, one that does not divide it, equal head and tail
    // sizes, and calls longer than the head. The impulse is longer than each tail partition, so
    // later partitions take part too.
    for (auto k : { Case { 16, 1024, 16 }, Case { 64, 4096, 50 }, Case { 512, 512, 512 }, Case { 128, 8192, 300 } })
    {
        SCOPED_TRACE (juce::String (k.head) + "/" + juce::String (k.tail) + "/" + juce::String (k.block));
        MultithreadedConvolver::Ptr c = new MultithreadedConvolver();
        c->init (k.head, k.tail, h.data(), (int) h.size());
        expectMatchesDirect (*c, x, h, k.block);

        // After clearing, the same input must give the same output as a fresh convolver.
        c->clearState();
        expectMatchesDirect (*c, x, h, k.block);
    }
}

TEST (PartitionedConvolutionTest, MatchesDirectConvolutionWithin120DecibelsForEveryImpulseLengthAndBlockSize)
{
    for (const int length : { 1, 1023, 1024, 8192, 100000 })
    {
        const auto h = test::randomSignal (length, 11);
        // Past the impulse by more than the deepest stage's delay, so every stage plays.
        const auto x = test::randomSignal (length + 3 * 8192, 12);
        const auto reference = test::SampledReference::directConvolution (x, h, 2.0e8);

        for (const int block : { 1, 32, 64, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (length) + " / " + juce::String (block));
            auto c = makeConvolver (block, h);
            // An error of -120 dB is one millionth in amplitude, far stricter than the fixed
            // tolerance of expectMatchesDirect.
            EXPECT_LT (reference.errorDecibels (convolveInBlocks (*c, x, { block })), -120.0);
        }
    }
}

TEST (PartitionedConvolutionTest, BlockSizeThatChangesEveryCallStillMatchesDirectConvolution)
{
    const auto h = test::randomSignal (40000, 13);
    const auto x = test::randomSignal (70000, 14);
    const auto reference = test::SampledReference::directConvolution (x, h, 2.0e8);

    // Prepared for 64, called with whatever the host hands over.
    auto c = makeConvolver (64, h);
    // A call of 4097 samples spans 64 heads and one sample more, so the calls after it start off
    // the head boundary.
    EXPECT_LT (reference.errorDecibels (convolveInBlocks (*c, x, { 1, 7, 64, 4097 })), -120.0);

    // Runs the sizes in reverse order, so that the very first call after clearing is already much
    // longer than the head.
    c->clearState();
    EXPECT_LT (reference.errorDecibels (convolveInBlocks (*c, x, { 4097, 64, 7, 1 })), -120.0);
}

TEST (PartitionedConvolutionTest, WithoutThreadTheTailIsDoneInsideProcess)
{
    const auto h = test::randomSignal (5000, 5);
    std::vector<float> x (1024, 0.5f), y (1024);
    MultithreadedConvolver::Ptr c = new MultithreadedConvolver();
    c->init (64, 1024, h.data(), (int) h.size());

    // The call is exactly one tail partition long, and the impulse reaches beyond it. With no
    // thread set there is nobody to leave work to, so nothing may be pending on return.
    c->process (x.data(), y.data(), 1024);
    EXPECT_FALSE (c->isBusy());
    EXPECT_EQ (c->getNumLateTails(), 0);
}

TEST (PartitionedConvolutionTest, EmptyAndResetConvolversOutputSilence)
{
    const auto h = test::randomSignal (3000, 6);
    const auto x = test::randomSignal (1000, 7);
    // Starts at ones so that a convolver which merely left the output untouched would be noticed.
    std::vector<float> y (1000, 1.0f);

    MultithreadedConvolver::Ptr c = new MultithreadedConvolver();
    c->process (x.data(), y.data(), 1000);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (y.data(), 1000), 0.0f);

    c->init (64, 1024, h.data(), 3000);
    // Unlike clearState, reset also gives up the impulse, so the convolver is silent again until
    // the next init.
    c->reset();
    c->process (x.data(), y.data(), 1000);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (y.data(), 1000), 0.0f);
    EXPECT_EQ (juce::FloatVectorOperations::findMinimum (y.data(), 1000), 0.0f);
}

TEST (PartitionedConvolutionTest, BackgroundThreadComputesTailsAndMatchesDirectConvolution)
{
    const auto h = test::randomSignal (30000, 8);
    const auto x = test::randomSignal (34000, 9);
    // Declared before the convolver, so it is destroyed after it and outlives the pointer the
    // convolver is given. The thread is not started here; setting it on the convolver does that.
    MultithreadedConvolver::BackgroundThread thread;
    MultithreadedConvolver::Ptr c = new MultithreadedConvolver();
    c->init (256, 4096, h.data(), (int) h.size());
    c->setBackgroundThread (&thread);
    EXPECT_TRUE (thread.isThreadRunning());

    // Paced like a real-time callback: the next block comes once the thread is done.
    expectMatchesDirect (*c, x, h, 256, [&] {
        while (c->isBusy())
            std::this_thread::yield();
    });

    // The wait after each block leaves no job running when the next boundary comes, so no tail can
    // be late.
    EXPECT_EQ (c->getNumLateTails(), 0);
}

TEST (PartitionedConvolutionTest, LateThreadNeverBlocksTheAudioThreadAndIsReported)
{
    const auto h = test::randomSignal (12000, 10);
    std::vector<float> x (2048, 0.25f), y (2048);
    MultithreadedConvolver::BackgroundThread thread;
    MultithreadedConvolver::Ptr c = new MultithreadedConvolver();
    c->init (64, 1024, h.data(), (int) h.size());
    c->setBackgroundThread (&thread);
    thread.setJobDelayForTesting (200);

    // Boundaries that meet a job still running are reported instead of waited for. The pauses let
    // the thread claim a job (a job it has not claimed is computed in place, which is not late).
    for (int i = 0; i < 16; ++i)
    {
        // Each call covers two tail partitions of 1024, so a boundary can come up while the slowed
        // job is still running.
        c->process (x.data(), y.data(), 2048);
        juce::Thread::sleep (20);
    }

    EXPECT_GT (c->getNumLateTails(), 0);

    // A late tail changes the output, so there is no comparison with the direct sum here. The
    // samples only have to stay finite.
    for (auto v : y)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (PartitionedConvolutionTest, ReleasedConvolversDieOnTheBackgroundThread)
{
    struct Probe : public MultithreadedConvolver
    {
        explicit Probe (std::atomic<bool>& f) : flag (f) {}
        // JUCE returns null for a thread it did not start, such as the one running the test. The
        // flag therefore turns true only if the deletion happens on a JUCE thread.
        ~Probe() override { flag = juce::Thread::getCurrentThread() != nullptr; }
        std::atomic<bool>& flag;
    };

    // Declared before the thread so that it still exists if the probe is deleted while the thread
    // shuts down.
    std::atomic<bool> deletedOnThread { false };
    MultithreadedConvolver::BackgroundThread thread;
    // No convolver is given this thread, so it has to be started by hand before it can release
    // anything.
    thread.startIfNeeded();
    // The test keeps no reference of its own, so the list holds the only one and its release
    // deletes the probe. A null entry must be accepted as well.
    thread.addToReleaseList (new Probe (deletedOnThread));
    thread.addToReleaseList (nullptr);

    // Polls for up to 20 seconds, 10000 times 2 ms, and leaves as soon as the deletion is seen.
    for (int i = 0; i < 10000 && ! deletedOnThread; ++i)
        juce::Thread::sleep (2);

    EXPECT_TRUE (deletedOnThread);
}
} // namespace norvo
