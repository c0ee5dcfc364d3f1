#include "engine/sampler/tests/SamplerTestSupport.h"

namespace norvo::test
{
namespace
{
juce::File runSox(const juce::File& file, const juce::StringArray& args)
{
    juce::ChildProcess p;
    juce::StringArray command { "/usr/bin/sox" };
    command.addArray(args);

    if (!p.start(command, juce::ChildProcess::wantStdErr) || !p.waitForProcessToFinish(60000) || p.getExitCode() != 0)
        return {};

    return file;
}

::testing::AssertionResult framesEqual(const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& expected,
                                       int numFrames, float tolerance = 0.0f, int gotOffset = 0)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numFrames; ++i)
        {
            const auto e = expected.getSample(juce::jmin(c, expected.getNumChannels() - 1), i);
            const auto g = got.getSample(c, i + gotOffset);

            if (std::abs(e - g) > tolerance)
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": " << g << " instead of " << e;
        }

    return ::testing::AssertionSuccess();
}

StreamingSamplerSound::Ptr makeSound(const juce::File& f, StreamingSamplerSoundPool& pool, int preload = 2048)
{
    StreamingSamplerSound::Ptr s = new StreamingSamplerSound(f, &pool);
    s->checkFileReference();
    s->setPreloadSize(preload, true);
    return s;
}
} // namespace

struct StreamingTest : public SamplerFixture
{
};

TEST_F(StreamingTest, SoxFilesPlayBackSampleForSampleAcrossBufferSwaps)
{
    if (!juce::File("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed";

    const auto wav = sampleFolder().getChildFile("tone.wav");
    const auto flac = sampleFolder().getChildFile("tone.flac");
    ASSERT_TRUE(runSox(wav, { "-n", "-r", "44100", "-c", "2", "-b", "24", wav.getFullPathName(), "synth", "1.3",
                              "sine", "220:880", "sine", "330", "gain", "-3" }).existsAsFile());
    ASSERT_TRUE(runSox(flac, { wav.getFullPathName(), flac.getFullPathName() }).existsAsFile());
    const auto expected = readFile(wav);
    ASSERT_GT(expected.getNumSamples(), 50000);

    for (const auto& file : { wav, flac })
        for (const int block : { 64, 512 })
            for (const bool offline : { false, true })
            {
                SCOPED_TRACE(file.getFileName() + ", block " + juce::String(block) + (offline ? ", offline" : ", realtime"));
                auto sound = makeSound(file, soundPool());
                VoicePlayer player(block);
                player.voice.setNonRealtime(offline);
                player.start(*sound);
                const auto out = player.play(expected.getNumSamples() + 4 * block);

                EXPECT_EQ(sound->getSampleLength(), expected.getNumSamples());
                EXPECT_TRUE(framesEqual(out, expected, expected.getNumSamples()));
                EXPECT_FALSE(player.voice.isActive());
                EXPECT_EQ(player.voice.getLoader().getNumStreamingFailures(), 0);
                EXPECT_EQ(sound->getUsageCount(), 0);
            }
}
} // namespace norvo::test
