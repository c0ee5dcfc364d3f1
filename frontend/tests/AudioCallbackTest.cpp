/*
 * Runs blocks through the plugin's audio callbacks and compares the samples that come back with a
 * computed signal. For the tests that must prove audio went through the engine, a polarity
 * inverter sits in the master chain, so a flipped sign is the evidence. The bypass test instead
 * feeds one continuous signal block by block and looks for it again, shifted by the latency set
 * before preparing.
 */
#include <gtest/gtest.h>

#include "engine/modules/effects/fx/GainEffect.h"
#include "frontend/FrontendProcessor.h"
#include "tests/support/ScratchHome.h"

namespace
{
// Gives 0.01 to 0.97 and never zero, so a flipped sign or a silent sample can't pass for the
// original. Channel 0 starts at 0.01 and channel 1 at 0.04, which exposes swapped channels. The
// index must not be negative.
float sampleAt (int ch, int i)
{
    return (float) ((i * 7 + ch * 3) % 97 + 1) / 100.0f;
}

// A start of block * size lets consecutive buffers carry on one signal instead of repeating its
// beginning.
juce::AudioBuffer<float> makeSignal (int channels, int samples, int start = 0)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, sampleAt (ch, start + i));
    return buffer;
}

// The master chain turns the polarity round: what comes back has been through the engine.
bool addPolarityInverter (norvo::FrontendProcessor& processor)
{
    // The cast is to a reference, so a main chain of another type throws instead of giving null.
    auto& chain = dynamic_cast<norvo::ModulatorSynth&> (*processor.getMainSynthChain());
    auto* invert = new norvo::GainEffect (&processor, "Invert");

    if (! chain.getEffectChain().getHandler()->add (invert, nullptr))
        return false;

    invert->setAttribute (norvo::GainEffect::InvertPolarity, 1.0f, juce::dontSendNotification);
    return true;
}
} // namespace

TEST (AudioCallbacks, OneChannelBlocksOfAnySizeComeBackThroughTheEngine)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    ASSERT_TRUE (addPolarityInverter (processor));
    processor.prepareToPlay (44100.0, 256);

    // Odd sizes, one of a single sample and one four times the prepared size.
    for (const int size : { 1, 77, 255, 256, 1024, 1031 })
    {
        // The signal starts again at sample 0 for each size, so the check also requires that the
        // engine adds no delay. Exact comparison works because negating a float loses nothing.
        auto buffer = makeSignal (1, size);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int i = 0; i < size; ++i)
            ASSERT_EQ (buffer.getSample (0, i), -sampleAt (0, i)) << "block of " << size << " at " << i;
    }

    // A block without samples has nothing to compare; the call just has to return.
    juce::AudioBuffer<float> empty (1, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
}

TEST (AudioCallbacks, OneChannelBlocksBeforePrepareAndStereoBlocksPassUnchanged)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto mono = makeSignal (1, 300);
    juce::MidiBuffer midi;
    processor.processBlock (mono, midi);
    EXPECT_EQ (mono.getSample (0, 299), sampleAt (0, 299));

    processor.prepareToPlay (48000.0, 128);
    // 333 is no multiple of the prepared 128: two full blocks leave 77 samples.
    auto stereo = makeSignal (2, 333);
    processor.processBlock (stereo, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 333; ++i)
            ASSERT_EQ (stereo.getSample (ch, i), sampleAt (ch, i));
}

TEST (AudioCallbacks, BypassedAudioIsDelayedByTheReportedLatency)
{
    const brindle::test::ScratchHome home;
    struct Case
    {
        std::vector<int> latencies; // each followed by a prepare
        // In samples. The last latency counts, not the sum: 100 then 250 gives 250. A latency of
        // 40000 is cut to the delay line's maximum.
        int expectedDelay;
    };

    const Case cases[] = {
        { { 0 }, 0 },
        { { 100 }, 100 },
        { { 40000 }, norvo::LatencyDelayLine::maxDelay },
        { { 100, 0 }, 0 },
        { { 100, 250 }, 250 },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case keeps one case's latency and delayed samples out of the
        // next.
        norvo::FrontendProcessor processor;

        for (const int latency : c.latencies)
        {
            processor.setLatencySamples (latency);
            processor.prepareToPlay (44100.0, 512);
        }

        // Several blocks, so the delay runs across block borders and around the ring.
        const int blockSize = 4096;
        for (int block = 0; block < 10; ++block)
        {
            auto buffer = makeSignal (2, blockSize, block * blockSize);
            juce::MidiBuffer midi;
            processor.processBlockBypassed (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    // With a delay of 100, sample 99 of block 0 has source -1 and must be silent,
                    // and sample 100 has source 0. The first sample of block 1 has source 3996,
                    // which arrived with the block before.
                    const int source = block * blockSize + i - c.expectedDelay;
                    const float expected = source < 0 ? 0.0f : sampleAt (ch, source);
                    ASSERT_EQ (buffer.getSample (ch, i), expected)
                        << "delay " << c.expectedDelay << ", channel " << ch << ", sample " << block * blockSize + i;
                }
        }
    }
}

TEST (AudioCallbacks, AnswersAsOneDefaultProgram)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Index 5 lies past the single program and still gets the default name.
    EXPECT_EQ (processor.getProgramName (5), "Default");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
}

// A host may hand over a block with no channels or with more than the stereo pair the engine
// renders: nothing breaks, the pair comes back through the engine and the channels past it as
// they came.
TEST (AudioCallbacks, BlocksOfAnyChannelCountPassAndThePairGoesThroughTheEngine)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    ASSERT_TRUE (addPolarityInverter (processor));
    processor.prepareToPlay (44100.0, 256);

    for (const int channels : { 0, 2, 8 })
        for (const int size : { 0, 256, 1031 })
        {
            SCOPED_TRACE (juce::String (channels) + " channels of " + juce::String (size));
            auto buffer = makeSignal (channels, size);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            // With no channels or no samples these loops check nothing, and the case passes if the
            // call returns.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < size; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), ch < 2 ? -sampleAt (ch, i) : sampleAt (ch, i)) << ch << " at " << i;
        }
}
