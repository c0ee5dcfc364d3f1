#include "engine/dsp/convolution/MultithreadedConvolver.h"
#include "engine/dsp/RealFFT.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <thread>
#include <vector>

namespace
{
// Two seconds of stereo impulse at 44.1 kHz.
constexpr int impulseLength = 88200;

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
    const auto ir = noise (impulseLength, 1);
    norvo::MultithreadedConvolver::BackgroundThread thread;
    norvo::MultithreadedConvolver::Ptr channels[2] = { new norvo::MultithreadedConvolver(),
                                                       new norvo::MultithreadedConvolver() };

    for (auto& c : channels)
    {
        c->init (block, 8192, ir.data(), impulseLength);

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
} // namespace

BENCHMARK (BM_ConvolutionTwoStage)->Args ({ 512, 0 })->Args ({ 512, 1 })->Args ({ 64, 0 })->Args ({ 64, 1 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ConvolutionSinglePartition)->Arg (512)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ConvolutionDirect)->Arg (512)->Arg (64)->Unit (benchmark::kMicrosecond)->Iterations (3);
