#pragma once

#include <complex>
#include <cstddef>
#include <new>
#include <vector>

namespace norvo::dsp
{
// Storage on cache-line boundaries: what the transforms read and write in place must be aligned
// as the arrays their plans were made for.
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;
    static constexpr std::align_val_t alignment { 64 };

    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator (const CacheLineAllocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), alignment)); }
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, alignment); }

    template <typename U>
    bool operator== (const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }
};

using AlignedFloats = std::vector<float, CacheLineAllocator<float>>;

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

    // Bins of the split form: the DC and Nyquist bins are real, so the Nyquist bin's value rides
    // in the DC bin's imaginary part and every spectrum has a whole number of vectors.
    int getNumPackedBins() const noexcept { return size / 2; }

    // Audio thread. size real samples in, size / 2 + 1 bins out.
    void forward (const float* input, Complex* bins) noexcept;

    // Audio thread. Unnormalised: the output is size times the original signal.
    void inverse (const Complex* bins, float* output) noexcept;

    // Audio thread. size samples of an AlignedFloats' start in, the packed bins split into their
    // real and imaginary parts out, so that products over many spectra vectorise.
    void forward (const AlignedFloats& input, float* real, float* imag) noexcept;

    // Audio thread. The split form of inverse(), into the start of an AlignedFloats of size samples.
    void inverse (const float* real, const float* imag, AlignedFloats& output) noexcept;

private:
    int size;
    float* realBuffer = nullptr;
    void* complexBuffer = nullptr;
    void* forwardPlan = nullptr;
    // The inverse runs as a complex transform of half the size, on a spectrum folded from the
    // bins: the planner's quick choice for a real inverse took twice as long as this.
    void* halfInversePlan = nullptr;
    std::vector<float> cosines, sines;
};
} // namespace norvo::dsp
