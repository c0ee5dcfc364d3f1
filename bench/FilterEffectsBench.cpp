/*
 * Measures three effects, each followed by a baseline built from plain JUCE or standard maths: the
 * voice filter, the equaliser and the shaper. Setup such as adding modulators or bands and
 * preparing the effect happens before the loop. The baselines copy the layout of the work, with
 * the same block size, channel count and number of voices or bands. Item counts are in sample
 * frames, multiplied by the voices where there are several, so each pair can be compared by
 * throughput.
 */
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/effects/fx/PolyFilterEffect.h"
#include "engine/modules/effects/fx/ShapeFX.h"
#include "engine/modules/tests/SynthTestSupport.h"

#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr int blockSize = 512;
constexpr int numVoices = 16;
constexpr double rate = 44100.0;

void fillNoise (juce::AudioSampleBuffer& b, int seed)
{
    // The seed decides the noise: equal seeds give an effect and its baseline identical input, and
    // the voice benchmarks pass the voice index so that the voices differ. Samples lie from -0.1
    // to just under 0.1.
    juce::Random r (seed);

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, r.nextFloat() * 0.2f - 0.1f);
}

// Sixteen voices, each through its own low pass because a voice-start modulator drives the
// frequency chain.
void BM_PolyFilter16Voices (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    norvo::PolyFilterEffect filter (&mc, "Filter", 256);
    filter.prepareToPlay (rate, blockSize);

    auto* chain = dynamic_cast<norvo::ModulatorChain*> (filter.getChildProcessor (norvo::PolyFilterEffect::FrequencyChain));
    auto* factory = chain->getFactoryType();
    // The modulator is created through the chain's own factory, which turns the type id into the
    // index that createProcessor takes.
    chain->getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex (norvo::ModulatorTypeIds::Velocity), "Vel"), nullptr);
    filter.setAttribute (norvo::PolyFilterEffect::Mode, 0.0f, juce::dontSendNotification);
    filter.setAttribute (norvo::PolyFilterEffect::Frequency, 2000.0f, juce::dontSendNotification);

    std::vector<juce::AudioSampleBuffer> voices ((size_t) numVoices, juce::AudioSampleBuffer (2, blockSize));

    for (int v = 0; v < numVoices; ++v)
    {
        fillNoise (voices[(size_t) v], v);
        // Each voice is started once with its own note-on, numbered 40 to 55, before the loop
        // renders it. The loop never stops or restarts a voice.
        filter.startVoice (v, norvo::NorvoEvent (norvo::NorvoEvent::Type::NoteOn, (juce::uint8) (40 + v), 100, 1));
    }

    for (auto _ : state)
    {
        for (int v = 0; v < numVoices; ++v)
            filter.renderVoice (v, voices[(size_t) v], 0, blockSize);

        benchmark::DoNotOptimize (voices[0].getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize * numVoices);
}

// Baseline: JUCE's biquad low pass, one pair per voice, new coefficients every 64 samples.
void BM_JuceIIRFilter16Voices (benchmark::State& state)
{
    // Filters are stored in pairs, left then right, at index v * 2 + ch, so the right channel of
    // voice 3 uses filter 7. Sharing one between voices would mix their filter memories.
    std::vector<juce::IIRFilter> filters ((size_t) numVoices * 2);
    std::vector<juce::AudioSampleBuffer> voices ((size_t) numVoices, juce::AudioSampleBuffer (2, blockSize));

    for (int v = 0; v < numVoices; ++v)
        fillNoise (voices[(size_t) v], v);

    for (auto _ : state)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            for (int s = 0; s < blockSize; s += 64)
            {
                // Each voice has its own cutoff, from 1000 Hz for voice 0 to 1937.5 Hz for voice
                // 15. The value does not change within a voice, but the coefficients are still
                // computed again for each of the eight 64-sample steps, to include that cost.
                const auto c = juce::IIRCoefficients::makeLowPass (rate, 2000.0 * (0.5 + v / 32.0));

                for (int ch = 0; ch < 2; ++ch)
                {
                    auto& f = filters[(size_t) (v * 2 + ch)];
                    f.setCoefficients (c);
                    f.processSamples (voices[(size_t) v].getWritePointer (ch, s), 64);
                }
            }
        }

        benchmark::DoNotOptimize (voices[0].getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize * numVoices);
}

BENCHMARK (BM_PolyFilter16Voices);
BENCHMARK (BM_JuceIIRFilter16Voices);

// A stereo block through five peak bands.
void BM_CurveEq5Bands (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    norvo::CurveEq eq (&mc, "EQ");

    // Each band sits at three times the frequency of the one before: 100, 300, 900, 2700 and 8100
    // Hz. The baseline uses the same series.
    for (int i = 0; i < 5; ++i)
        eq.addFilterBand (100.0 * std::pow (3.0, i), 2.0);

    eq.prepareToPlay (rate, blockSize);
    juce::AudioSampleBuffer b (2, blockSize);
    fillNoise (b, 3);

    for (auto _ : state)
    {
        eq.applyEffect (b, 0, blockSize);
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// Baseline: five JUCE peak biquads per channel in series.
void BM_JuceIIRFilter5Bands (benchmark::State& state)
{
    // Indexed by band, then channel. Each of the ten filters keeps its own memory, and the
    // coefficients are set once because the bands stay still during the loop.
    juce::IIRFilter filters[5][2];

    for (int i = 0; i < 5; ++i)
        for (auto& f : filters[i])
            f.setCoefficients (juce::IIRCoefficients::makePeakFilter (rate, 100.0 * std::pow (3.0, i), 1.0, 2.0));

    juce::AudioSampleBuffer b (2, blockSize);
    fillNoise (b, 3);

    for (auto _ : state)
    {
        for (auto& band : filters)
            for (int ch = 0; ch < 2; ++ch)
                band[ch].processSamples (b.getWritePointer (ch), blockSize);

        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (BM_CurveEq5Bands);
BENCHMARK (BM_JuceIIRFilter5Bands);

// A stereo block through the shape effect in its tanh mode at the given oversampling factor.
void BM_ShapeFX (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    norvo::ShapeFX shape (&mc, "Shape");
    shape.setAttribute (norvo::ShapeFX::Mode, 3.0f, juce::dontSendNotification);
    shape.setAttribute (norvo::ShapeFX::Gain, 12.0f, juce::dontSendNotification);
    // The benchmark argument is the oversampling factor itself, set before prepareToPlay so that
    // the effect is prepared with it.
    shape.setAttribute (norvo::ShapeFX::Oversampling, (float) state.range (0), juce::dontSendNotification);
    shape.prepareToPlay (rate, blockSize);

    juce::AudioSampleBuffer b (2, blockSize);

    for (auto _ : state)
    {
        // The shaper works in place, so the input is made afresh for each pass. This noise
        // generation is inside the timed loop here and in BM_DirectTanh, and adds the same work to
        // both.
        fillNoise (b, 5);
        shape.applyEffect (b, 0, blockSize);
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// Baseline: tanh of every sample, through JUCE's oversampler at the same factor when above 1.
void BM_DirectTanh (benchmark::State& state)
{
    const auto factor = (int) state.range (0);
    // JUCE takes the number of doubling stages and not the factor, hence the logarithm: a factor
    // of 4 gives 2 stages and a factor of 1 gives none.
    juce::dsp::Oversampling<float> os (2, (size_t) std::log2 (factor), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
    // The oversampler needs its internal buffers sized for the largest block before the first
    // processSamplesUp.
    os.initProcessing (blockSize);
    juce::AudioSampleBuffer b (2, blockSize);

    for (auto _ : state)
    {
        fillNoise (b, 5);
        juce::dsp::AudioBlock<float> block (b);
        // At a factor of 4 this refers to the oversampler's own buffer of 2048 samples per
        // channel. At a factor of 1 it refers to b itself, so the tanh loop writes straight into
        // the output.
        auto up = factor > 1 ? os.processSamplesUp (block) : block;

        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto* d = up.getChannelPointer (ch);

            // The gain of 4 is close to 12 dB, since 10^(12 / 20) is about 3.98.
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                d[i] = std::tanh (d[i] * 4.0f);
        }

        // Brings the shaped samples back to the original rate and writes them into b. It is
        // skipped at a factor of 1, where b already holds the result.
        if (factor > 1)
            os.processSamplesDown (block);

        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (BM_ShapeFX)->Arg (1)->Arg (4);
BENCHMARK (BM_DirectTanh)->Arg (1)->Arg (4);
} // namespace
