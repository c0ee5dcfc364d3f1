#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "tests/support/ScratchHome.h"

namespace
{
juce::AudioBuffer<float> makeRamp(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(ch, i, (float)(i + 1) / (float)samples * (ch == 0 ? 1.0f : -0.5f));
    return buffer;
}
} // namespace

TEST(FrontendProcessor, declaresStereoInputAndOutputWithoutMidi)
{
    norvo::FrontendProcessor processor;

    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(processor.getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
}

TEST(FrontendProcessor, supportsMatchingMonoAndStereoLayoutsOnly)
{
    norvo::FrontendProcessor processor;
    using Set = juce::AudioChannelSet;

    struct Case { Set in, out; bool supported; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(FrontendProcessor, passesAudioThroughAndClearsMidi)
{
    norvo::FrontendProcessor processor;
    processor.prepareToPlay(44100.0, 512);

    auto buffer = makeRamp(2, 512);
    const auto expected = makeRamp(2, 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);

    processor.processBlock(buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer.getSample(ch, i), expected.getSample(ch, i));

    EXPECT_TRUE(midi.isEmpty());
}

TEST(FrontendProcessor, stateRoundTripsAndIgnoresGarbage)
{
    norvo::FrontendProcessor source;
    juce::MemoryBlock blob;
    source.getStateInformation(blob);
    ASSERT_GT(blob.getSize(), 0u);

    norvo::FrontendProcessor target;
    target.setStateInformation(blob.getData(), (int)blob.getSize());
    EXPECT_TRUE(target.getStateTree().isEquivalentTo(source.getStateTree()));

    const auto before = target.getStateTree();
    juce::Random random(42);
    for (int size : { 0, 1, 7, 8, 64, 4096 })
    {
        juce::MemoryBlock garbage((size_t)size);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = (char)random.nextInt(256);

        target.setStateInformation(garbage.getData(), size);
        EXPECT_TRUE(target.getStateTree().isEquivalentTo(before)) << "garbage of " << size << " bytes";
    }

    // A well-formed blob that holds some other tree changes nothing either.
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("SomethingElse"), foreign);
    target.setStateInformation(foreign.getData(), (int)foreign.getSize());
    EXPECT_TRUE(target.getStateTree().isEquivalentTo(before));
}

TEST(FrontendProcessor, rootsItsModuleTreeInTheMasterChain)
{
    norvo::FrontendProcessor processor;

    auto* root = processor.getMainSynthChain();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getId(), "Master Chain");
    EXPECT_EQ(root->getType().toString(), "SynthChain");
    EXPECT_EQ(static_cast<const void*>(processor.getMainAudioChain()),
              static_cast<const void*>(dynamic_cast<norvo::AudioChain*>(root)));
}

TEST(FrontendProcessor, eachInstanceStartsWithWhatTheLastOneToCloseWrote)
{
    const brindle::test::ScratchHome home;

    {
        norvo::FrontendProcessor first;
        EXPECT_EQ(first.getSettingsObject()->getSetting("CodeFontSize"), juce::var(17.0));
        first.voiceAmountMultiplier = 4;
        first.globalBPM = 90.0;
        EXPECT_EQ(first.getGlobalTempo(), 90.0);
    }

    const auto written = norvo::GlobalSettingManager::getGeneralSettingsFile().loadFileAsString();
    EXPECT_TRUE(written.contains("VOICE_AMOUNT_MULTIPLIER=\"4\""));
    EXPECT_TRUE(written.contains("SAMPLES_FOUND=\"1\"")) << "no sample map misses a sample";

    norvo::FrontendProcessor second;
    EXPECT_EQ(second.voiceAmountMultiplier.load(), 4);
    EXPECT_TRUE(second.getFrontendHandler().areSamplesFound());
}
