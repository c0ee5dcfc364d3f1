/*
 * Replaces the program's global new and delete with versions built on malloc and free that can
 * count allocations, and adds helpers for signals and impulse responses. The replacement applies
 * to the whole test program, but counting happens only inside countAllocations.
 */
#include "engine/modules/tests/DspTestSupport.h"

#include <cstdlib>
#include <new>

namespace
{
// One flag and one count per thread, so allocations by other threads neither disturb the result
// nor race with it.
thread_local bool counting = false;
thread_local int numAllocations = 0;

void* allocate(std::size_t size)
{
    if (counting)
        ++numAllocations;

    // malloc may return null for a size of 0, whereas operator new has to return a valid pointer,
    // so at least one byte is requested.
    if (auto* p = std::malloc(size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace norvo::test
{
int countAllocations(const std::function<void()>& f)
{
    // Starts from zero on each call. The std::function was built by the caller beforehand, so its
    // own storage is not counted.
    numAllocations = 0;
    counting = true;
    f();
    counting = false;
    return numAllocations;
}

std::vector<float> randomSignal(int numSamples, int seed)
{
    juce::Random r(seed);
    std::vector<float> v((size_t) numSamples);

    // nextFloat lies in [0, 1), which this maps to [-1, 1). The same seed gives the same signal.
    for (auto& x : v)
        x = r.nextFloat() * 2.0f - 1.0f;

    return v;
}

double directConvolutionAt(const std::vector<float>& x, const std::vector<float>& h, int t)
{
    double sum = 0.0;
    // Stops at the start of x or the end of h: t = 2 with five taps sums k = 0 to 2. An empty h
    // gives 0; t must lie inside x.
    const int kMax = std::min(t, (int) h.size() - 1);

    for (int k = 0; k <= kMax; ++k)
        sum += (double) x[(size_t) (t - k)] * (double) h[(size_t) k];

    return sum;
}

namespace
{
// Hands out the one reference it holds, whatever name is asked for.
struct FixedProvider : public MultiChannelAudioBuffer::DataProvider
{
    MultiChannelAudioBuffer::SampleReference::Ptr loadReference(const juce::String&) override { return reference; }
    juce::File resolveFile(const juce::String&) override { return {}; }
    MultiChannelAudioBuffer::SampleReference::Ptr reference;
};
} // namespace

void loadImpulse(MultiChannelAudioBuffer& buffer, const std::vector<std::vector<float>>& channels, double sampleRate)
{
    auto* provider = new FixedProvider();
    provider->reference = new MultiChannelAudioBuffer::SampleReference(true, "impulse");
    auto& b = provider->reference->buffer;
    // The first channel sets the length, so there must be at least one channel and none longer
    // than the first.
    b.setSize((int) channels.size(), (int) channels[0].size());

    for (int c = 0; c < (int) channels.size(); ++c)
        b.copyFrom(c, 0, channels[(size_t) c].data(), (int) channels[(size_t) c].size());

    provider->reference->sampleRate = sampleRate;

    buffer.setProvider(provider);
    buffer.restoreContentFromString({});
    buffer.restoreContentFromString("impulse");
}

MultiChannelAudioBuffer::Ptr makeImpulseBuffer(const std::vector<std::vector<float>>& channels, double sampleRate)
{
    MultiChannelAudioBuffer::Ptr buffer = new MultiChannelAudioBuffer();
    loadImpulse(*buffer, channels, sampleRate);
    return buffer;
}
} // namespace norvo::test
