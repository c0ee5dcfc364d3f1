#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace norvo::bench
{
// A decaying stereo noise burst of the given length, the shape of a cabinet's or a room's response.
inline juce::AudioBuffer<float> impulseResponse (int length)
{
    juce::AudioBuffer<float> ir (2, length);
    juce::Random random (length);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ir.setSample (ch, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-6.0f * (float) i / (float) length));

    return ir;
}

// The product's effect chain written directly with juce::dsp: input gain, a low shelf, a peak
// and a high shelf, the cabinet's and the room's convolutions (the product's impulse lengths)
// each with its make-up and level, output gain and a limiter at -1.5 dBFS.
struct DirectChain
{
    using Gain = juce::dsp::Gain<float>;
    using Band = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    using Convolution = juce::dsp::Convolution;

    juce::dsp::ProcessorChain<Gain, Band, Band, Band, Convolution, Gain, Gain, Convolution, Gain, Gain, Gain, juce::dsp::Limiter<float>> chain;

    void prepare (double rate, int blockSize)
    {
        using Coefficients = juce::dsp::IIR::Coefficients<float>;
        const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };

        chain.get<0>().setGainDecibels (0.0f);
        *chain.get<1>().state = *Coefficients::makeLowShelf (rate, 100.0, 1.0, juce::Decibels::decibelsToGain (3.0f));
        *chain.get<2>().state = *Coefficients::makePeakFilter (rate, 1000.0, 1.0, juce::Decibels::decibelsToGain (-3.0f));
        *chain.get<3>().state = *Coefficients::makeHighShelf (rate, 5000.0, 1.0, juce::Decibels::decibelsToGain (3.0f));
        chain.get<5>().setGainDecibels (6.02f);
        chain.get<6>().setGainDecibels (-6.0f);
        chain.get<8>().setGainDecibels (6.02f);
        chain.get<9>().setGainDecibels (-6.0f);
        chain.get<10>().setGainDecibels (-6.0f);
        chain.get<11>().setThreshold (-1.5f);
        chain.get<11>().setRelease (10.0f);
        chain.prepare (spec);

        using C = juce::dsp::Convolution;
        chain.get<4>().loadImpulseResponse (impulseResponse (cabinetLength), rate, C::Stereo::yes, C::Trim::no, C::Normalise::no);
        chain.get<7>().loadImpulseResponse (impulseResponse (roomLength), rate, C::Stereo::yes, C::Trim::no, C::Normalise::no);

        // The responses are installed from a background thread, then faded in over 50 ms.
        juce::AudioBuffer<float> silence (2, blockSize);

        while (chain.get<4>().getCurrentIRSize() != cabinetLength || chain.get<7>().getCurrentIRSize() != roomLength)
        {
            silence.clear();
            process (silence);
            juce::Thread::sleep (1);
        }

        for (int done = 0; done < (int) rate; done += blockSize)
        {
            silence.clear();
            process (silence);
        }
    }

    void process (juce::AudioBuffer<float>& block)
    {
        juce::dsp::AudioBlock<float> audio (block);
        chain.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    static constexpr int cabinetLength = 1024;
    static constexpr int roomLength = 8192;
};
} // namespace norvo::bench
