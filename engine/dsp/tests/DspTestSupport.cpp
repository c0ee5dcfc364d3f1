/*
 * Builds signals, references and loaded buffers for the DSP tests. A reference samples a slow but
 * exact computation at every stride-th position and keeps its peak, against which the error of an
 * output is later measured. Impulses reach a buffer through a provider that serves them from
 * memory, so no audio file is needed.
 */
#include "engine/dsp/tests/DspTestSupport.h"

namespace norvo::test
{
// The same seed gives the same signal, with values from -1 up to but not including 1.
std::vector<float> randomSignal (int numSamples, int seed)
{
    juce::Random r (seed);
    std::vector<float> v ((size_t) numSamples);

    for (auto& x : v)
        x = r.nextFloat() * 2.0f - 1.0f;

    return v;
}

double directConvolutionAt (const std::vector<float>& x, const std::vector<float>& h, int t)
{
    double sum = 0.0;
    // Stops where x[t - k] would fall before the start: at t = 2 with five taps, k runs from 0 to
    // 2. An empty h gives -1 and a sum of 0.
    const int kMax = std::min (t, (int) h.size() - 1);

    for (int k = 0; k <= kMax; ++k)
        sum += (double) x[(size_t) (t - k)] * (double) h[(size_t) k];

    return sum;
}

SampledReference::SampledReference (int numSamples, int strideToUse, const std::function<double (int)>& sampleAt)
    : stride (strideToUse)
{
    // The stride must be positive or the loop never ends; samples[i] belongs to position i *
    // stride.
    for (int t = 0; t < numSamples; t += stride)
    {
        samples.push_back (sampleAt (t));
        peak = std::max (peak, std::abs (samples.back()));
    }
}

SampledReference SampledReference::directConvolution (const std::vector<float>& x, const std::vector<float>& h,
                                                      double maxOperations)
{
    // 48000 samples by 48000 taps at 1e7 operations give 230.4, so every 230th sample; small jobs
    // keep a stride of 1.
    const int stride = std::max (1, (int) ((double) x.size() * (double) h.size() / maxOperations));
    return { (int) x.size(), stride, [&] (int t) { return directConvolutionAt (x, h, t); } };
}

double SampledReference::errorDecibels (const std::vector<float>& y) const
{
    double largest = 0.0;

    for (size_t i = 0; i < samples.size(); ++i)
        largest = std::max (largest, std::abs ((double) y[i * (size_t) stride] - samples[i]));

    // An error of a thousandth of the peak reads -60 dB; an exact match reads the floor of -400
    // dB.
    return juce::Decibels::gainToDecibels (largest / peak, -400.0);
}

namespace
{
// Answers every name with the one reference it holds.
struct FixedProvider : public MultiChannelAudioBuffer::DataProvider
{
    MultiChannelAudioBuffer::SampleReference::Ptr loadReference (const juce::String&) override { return reference; }
    juce::File resolveFile (const juce::String&) override { return {}; }
    MultiChannelAudioBuffer::SampleReference::Ptr reference;
};
} // namespace

void loadImpulse (MultiChannelAudioBuffer& buffer, const std::vector<std::vector<float>>& channels, double sampleRate)
{
    auto* provider = new FixedProvider();
    provider->reference = new MultiChannelAudioBuffer::SampleReference (true, "impulse");
    auto& b = provider->reference->buffer;
    // The first channel sets the length for all, so there must be at least one and none may be
    // longer.
    b.setSize ((int) channels.size(), (int) channels[0].size());

    for (int c = 0; c < (int) channels.size(); ++c)
        b.copyFrom (c, 0, channels[(size_t) c].data(), (int) channels[(size_t) c].size());

    provider->reference->sampleRate = sampleRate;

    buffer.setProvider (provider);
    buffer.restoreContentFromString ({});
    buffer.restoreContentFromString ("impulse");
}

MultiChannelAudioBuffer::Ptr makeImpulseBuffer (const std::vector<std::vector<float>>& channels, double sampleRate)
{
    MultiChannelAudioBuffer::Ptr buffer = new MultiChannelAudioBuffer();
    loadImpulse (*buffer, channels, sampleRate);
    return buffer;
}
} // namespace norvo::test
