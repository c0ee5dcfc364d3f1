#include "engine/dsp/convolution/MultithreadedConvolver.h"
#include "engine/dsp/RealFFT.h"
#include "engine/dsp/convolution/SplitSpectra.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <zita-convolver.h>

#include <sched.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Two seconds of stereo impulse at 44.1 kHz.
constexpr int impulseLength = 88200;
constexpr int maxPartition = 8192;

std::vector<float> noise (int n, int seed)
{
    juce::Random r (seed);
    std::vector<float> v ((size_t) n);

    for (auto& x : v)
        x = (r.nextFloat() * 2.0f - 1.0f) * 0.1f;

    return v;
}

// The two-stage convolver as the engine sizes it: head = block, tail = 8,192.
void BM_ConvolutionTwoStage (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const bool threaded = state.range (1) != 0;
    const int length = (int) state.range (2);
    const auto ir = noise (length, 1);
    norvo::MultithreadedConvolver::BackgroundThread thread;
    norvo::MultithreadedConvolver::Ptr channels[2] = { new norvo::MultithreadedConvolver(),
                                                       new norvo::MultithreadedConvolver() };

    for (auto& c : channels)
    {
        c->init (block, maxPartition, ir.data(), length);

        if (threaded)
            c->setBackgroundThread (&thread);
    }

    auto in = noise (block, 2);
    std::vector<float> out ((size_t) block);

    for (auto _ : state)
    {
        for (auto& c : channels)
            c->process (in.data(), out.data(), block);

        benchmark::DoNotOptimize (out.data());

        // Pace like a callback: the thread's work is not what the audio thread pays.
        state.PauseTiming();
        for (auto& c : channels)
            while (c->isBusy())
                std::this_thread::yield();
        state.ResumeTiming();
    }

    state.SetItemsProcessed (state.iterations());
    state.SetLabel (threaded ? "stereo, tail on thread" : "stereo, tail inline");
}

// Debian's libzita-convolver with the same impulse, block and partition range. Its longer
// partitions run on threads of its own; pinned to one core and waited for in every block, the
// time per block is all the work it does.
void BM_ConvolutionZita (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int length = (int) state.range (2);
    auto ir = noise (length, 1);
    Convproc convolver;

    if (convolver.configure (2, 2, (uint32_t) length, (uint32_t) block, (uint32_t) block, maxPartition, 0.0f) != 0)
    {
        state.SkipWithError ("zita-convolver refused the configuration");
        return;
    }

    for (uint32_t c = 0; c < 2; ++c)
        convolver.impdata_create (c, c, 1, ir.data(), 0, length);

    convolver.start_process (0, SCHED_OTHER);
    // A level thread stopped before it first ran would wait for good: let them all start.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const auto in = noise (block, 2);
    float sum = 0.0f;

    for (auto _ : state)
    {
        for (uint32_t c = 0; c < 2; ++c)
            std::copy (in.begin(), in.end(), convolver.inpdata (c));

        convolver.process (true);

        for (uint32_t c = 0; c < 2; ++c)
            sum += convolver.outdata (c)[0];

        benchmark::DoNotOptimize (sum);
    }

    convolver.stop_process();

    while (! convolver.check_stop())
        std::this_thread::yield();

    convolver.cleanup();
    state.SetItemsProcessed (state.iterations());
    state.SetLabel ("stereo, zita-convolver");
}

// One FFT partition as long as the whole impulse: cheap per sample, but it needs a block of
// the impulse's length (this is its cost averaged over blocks of the given size).
void BM_ConvolutionSinglePartition (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto ir = noise (impulseLength, 1);
    const int fftSize = juce::nextPowerOfTwo (2 * impulseLength);
    norvo::dsp::RealFFT fft (fftSize);
    std::vector<norvo::dsp::RealFFT::Complex> irSpectrum ((size_t) fft.getNumBins()), spectrum (irSpectrum.size());
    std::vector<float> padded ((size_t) fftSize, 0.0f), result ((size_t) fftSize);
    std::copy (ir.begin(), ir.end(), padded.begin());
    fft.forward (padded.data(), irSpectrum.data());
    const auto input = noise (impulseLength, 2);

    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            std::fill (padded.begin(), padded.end(), 0.0f);
            std::copy (input.begin(), input.end(), padded.begin());
            fft.forward (padded.data(), spectrum.data());

            for (size_t i = 0; i < spectrum.size(); ++i)
                spectrum[i] *= irSpectrum[i];

            fft.inverse (spectrum.data(), result.data());
        }

        benchmark::DoNotOptimize (result.data());
    }

    // Items are blocks of the benchmark's size, so the rates of all three compare.
    state.SetItemsProcessed (state.iterations() * impulseLength / block);
    state.SetLabel ("stereo, one impulse-long partition");
}

// Direct form, stereo: the reference the FFT forms are measured against.
void BM_ConvolutionDirect (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto ir = noise (impulseLength, 1);
    std::vector<float> history ((size_t) (impulseLength + block), 0.0f);
    const auto in = noise (block, 2);
    std::vector<float> out ((size_t) block);

    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            std::copy (history.begin() + block, history.end(), history.begin());
            std::copy (in.begin(), in.end(), history.end() - block);

            for (int i = 0; i < block; ++i)
            {
                const float* x = history.data() + impulseLength + i;
                float sum = 0.0f;

                for (int k = 0; k < impulseLength; ++k)
                    sum += x[-k] * ir[(size_t) k];

                out[(size_t) i] = sum;
            }
        }

        benchmark::DoNotOptimize (out.data());
    }

    state.SetItemsProcessed (state.iterations());
    state.SetLabel ("stereo, direct form");
}
// The spectra's multiply-add of one head stage: partitions of a transform size against a ring of
// input spectra, as a 32, 64 and 512-sample block's head runs it.
void BM_SpectraMultiplyAdd (benchmark::State& state)
{
    const int size = (int) state.range (0);
    const int count = (int) state.range (1);
    norvo::dsp::RealFFT fft (size);
    norvo::dsp::SplitSpectra partitions, ring, sum;
    const auto ir = noise (count * size / 2, 3);
    partitions.assignPartitions (fft, ir.data(), (int) ir.size());
    ring.assign (count, fft);
    sum.assign (1, fft);

    for (int k = 0; k < count; ++k)
        partitions.copyTo (k, ring, count - 1 - k);

    for (auto _ : state)
    {
        partitions.multiplyAdd (0, ring, 3 % count, count, sum, 0);
        benchmark::DoNotOptimize (sum.real (0));
    }
}

} // namespace

BENCHMARK (BM_SpectraMultiplyAdd)->Args ({ 64, 16 })->Args ({ 128, 16 })->Args ({ 1024, 16 })->Args ({ 512, 14 });

// Block, tail on a thread, impulse length: the room's 8,192 samples and two seconds.
BENCHMARK (BM_ConvolutionTwoStage)
    ->ArgsProduct ({ { 32, 64, 512 }, { 0, 1 }, { 8192, impulseLength } })
    ->Unit (benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK (BM_ConvolutionZita)
    ->ArgsProduct ({ { 64, 512 }, { 0 }, { 8192, impulseLength } })
    ->Unit (benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK (BM_ConvolutionSinglePartition)->Arg (512)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ConvolutionDirect)->Arg (512)->Arg (64)->Unit (benchmark::kMicrosecond)->Iterations (3);
