/*
 * Delivers a file's samples in order at the render rate. read either copies frames straight
 * through, when the rates match, or feeds one interpolator per channel, after running their
 * latency's worth of input through them once. Both ways fetch through readFrames, which serves
 * requests from a larger chunk, and position holds the next file sample to fetch.
 */
#include "tools/render/ResampledInput.h"

namespace norvo::render
{
ResampledInput::ResampledInput (juce::AudioFormatReader& readerToUse, double renderRate)
    : reader (readerToUse), ratio (reader.sampleRate / renderRate), numChannels ((int) reader.numChannels)
{
    interpolators.resize ((size_t) numChannels);
}

juce::int64 ResampledInput::getOutputLength() const
{
    // Rounds up so that a partial last step still gets a sample: at a ratio of 2, 1001 file
    // samples give 501.
    return (juce::int64) std::ceil ((double) reader.lengthInSamples / ratio);
}

bool ResampledInput::readFrames (juce::AudioBuffer<float>& dest, int numSamples, juce::int64 start)
{
    for (int done = 0; done < numSamples;)
    {
        const auto at = start + done;

        // The chunk is empty at first, so the first request always loads. With samples 0 to 16383
        // held, 10 samples from 16380 on take 4 from this chunk and 6 from the next.
        if (at < chunkStart || at >= chunkStart + chunk.getNumSamples())
        {
            chunk.setSize (numChannels, chunkLength, false, false, true);

            if (! reader.read (&chunk, 0, chunkLength, at, true, true))
                return false;

            chunkStart = at;
        }

        const int offset = (int) (at - chunkStart);
        const int n = std::min (numSamples - done, chunk.getNumSamples() - offset);

        for (int ch = 0; ch < numChannels; ++ch)
            dest.copyFrom (ch, done, chunk, ch, offset, n);

        done += n;
    }

    return true;
}

bool ResampledInput::skipResamplerLatency()
{
    // At a ratio of 1 the interpolators take one sample per output, so the outputs thrown away
    // here move them on by exactly their latency.
    const auto latency = (int) juce::WindowedSincInterpolator::getBaseLatency();
    scratch.setSize (numChannels, latency, false, false, true);

    if (! readFrames (scratch, latency, 0))
        return false;

    std::vector<float> discarded ((size_t) latency);

    for (int ch = 0; ch < numChannels; ++ch)
        interpolators[(size_t) ch].process (1.0, scratch.getReadPointer (ch), discarded.data(), latency);

    position = latency;
    latencySkipped = true;
    return true;
}

bool ResampledInput::read (juce::AudioBuffer<float>& dest, int numSamples)
{
    // Equal rates divide to exactly 1.0, so the exact comparison is enough.
    if (ratio == 1.0)
    {
        const bool ok = readFrames (dest, numSamples, position);
        position += numSamples;
        return ok;
    }

    if (! latencySkipped && ! skipResamplerLatency())
        return false;

    // The interpolators keep their own history, so the reader moves on by what they consumed.
    const int needed = (int) std::ceil (numSamples * ratio) + 8;
    scratch.setSize (numChannels, needed, false, false, true);

    if (! readFrames (scratch, needed, position))
        return false;

    int used = 0;
    // Every channel runs with the same ratio and history, so each consumes the same amount and the
    // last count stands for all. Samples fetched but not used are fetched again in the next call.
    for (int ch = 0; ch < numChannels; ++ch)
        used = interpolators[(size_t) ch].process (ratio, scratch.getReadPointer (ch), dest.getWritePointer (ch), numSamples,
                                                   needed, 0);
    position += used;
    return true;
}
} // namespace norvo::render
