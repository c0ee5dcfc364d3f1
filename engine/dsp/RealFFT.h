#pragma once

#include <complex>
#include <vector>

namespace norvo::dsp
{
/** Real forward / inverse FFT of one power-of-two size, on FFTW3. Plans are made in the constructor,
    so build these off the audio thread; the transforms themselves allocate nothing and take no lock. */
class RealFFT
{
public:
    using Complex = std::complex<float>;

    explicit RealFFT (int size);
    ~RealFFT();

    RealFFT (const RealFFT&) = delete;
    RealFFT& operator= (const RealFFT&) = delete;

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    // Audio thread. size real samples in, size / 2 + 1 bins out.
    void forward (const float* input, Complex* bins) noexcept;

    // Audio thread. Unnormalised: the output is size times the original signal.
    void inverse (const Complex* bins, float* output) noexcept;

    // Audio thread. The first numSamples of a zero-padded input in, the bins split into their
    // real and imaginary parts out, so that products over many spectra vectorise.
    void forward (const float* input, int numSamples, float* real, float* imag) noexcept;

    // Audio thread. The split form of inverse().
    void inverse (const float* real, const float* imag, float* output) noexcept;

private:
    int size;
    float* realBuffer = nullptr;
    void* complexBuffer = nullptr;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
} // namespace norvo::dsp
