/*
 * Checks that an audio provider loads samples through the pool that a reference belongs to, the
 * project's or an expansion's. The fixture sets up two handlers on one host, and the host's
 * wildcard lookup picks between them. Loading also moves the provider's root directory, so the
 * order of calls within a test matters.
 */
#include "engine/resources/tests/PoolTestSupport.h"

#include "engine/resources/PooledAudioFileDataProvider.h"

namespace
{
using namespace norvo;
using brindle::test::PoolFixture;

// An expansion that is listed under its wildcard.
struct ExpansionHost : public brindle::test::TestResourceHost
{
    // Null means that no expansion claims the reference.
    FileHandlerBase* getExpansionForWildcardReference (const juce::String& reference) override
    {
        return reference.startsWith ("{EXP::Strings}") ? expansion : nullptr;
    }

    FileHandlerBase* expansion = nullptr;
};

class PooledAudioFileDataProviderTest : public ::testing::Test
{
protected:
    PooledAudioFileDataProviderTest()
    {
        host.project = &project;
        host.expansion = &expansion;
    }

    ~PooledAudioFileDataProviderTest() override { root.deleteRecursively(); }

    // The host outlives both handlers and the provider, which are built with a reference to it.
    // The handlers use separate subfolders, so their pools see different files.
    juce::File root { juce::File::createTempFile ("provider-test") };
    ExpansionHost host;
    brindle::test::TestFileHandler project { host, root.getChildFile ("project") };
    brindle::test::TestFileHandler expansion { host, root.getChildFile ("Strings") };
    MultiChannelAudioBuffer::DataProvider::Ptr provider { new PooledAudioFileDataProvider (host) };
};

TEST_F (PooledAudioFileDataProviderTest, TheLoopRangeEndsInsideTheFile)
{
    const auto file = project.getSubDirectory (FileHandlerBase::Samples).getChildFile ("loop.wav");
    // The stored loop ends at 5000 in a file of 4000 samples, so the loaded range is cut to
    // 1000..4000.
    brindle::test::writeWav (file, 4000, 48000.0, 2, brindle::test::wavLoop (1000, 5000));

    auto s = provider->loadReference ("{SAMPLE_FOLDER}loop.wav");
    ASSERT_NE (s, nullptr);
    EXPECT_TRUE (s->r.wasOk());
    EXPECT_EQ (s->reference, "{SAMPLE_FOLDER}loop.wav");
    EXPECT_EQ (s->sampleRate, 48000.0);
    EXPECT_EQ (s->loopRange, juce::Range<int> (1000, 4000));
    EXPECT_EQ (s->buffer.getNumChannels(), 2);
    EXPECT_EQ (s->buffer.getNumSamples(), 4000);

    // The provider holds nothing: the pool lets the entry go.
    EXPECT_EQ (project.getPoolCollection()->getAudioSampleBufferPool().getNumLoadedFiles(), 0);
    // The result s is still alive here, so holding it does not keep the pool entry loaded.
    EXPECT_EQ (provider->resolveFile ("{SAMPLE_FOLDER}loop.wav"), file);

    // An empty reference and a missing file both give null, not a result that carries an error.
    EXPECT_EQ (provider->loadReference (""), nullptr);
    EXPECT_EQ (provider->loadReference ("{SAMPLE_FOLDER}missing.wav"), nullptr);
    EXPECT_EQ (provider->resolveFile (""), juce::File());
}

TEST_F (PooledAudioFileDataProviderTest, ExpansionReferencesUseTheExpansionsPool)
{
    // Before any load the root is the project's audio folder. Loading an expansion reference moves
    // it to the expansion's, and an explicit setRootDirectory() replaces that.
    EXPECT_EQ (provider->getRootDirectory(), project.getSubDirectory (FileHandlerBase::AudioFiles));

    const auto file = expansion.getSubDirectory (FileHandlerBase::AudioFiles).getChildFile ("pad.wav");
    brindle::test::writeWav (file, 300);

    auto s = provider->loadReference ("{EXP::Strings}pad.wav");
    ASSERT_NE (s, nullptr);
    // A file without loop metadata has an empty range, not one that spans the file.
    EXPECT_EQ (s->loopRange, juce::Range<int>());
    EXPECT_EQ (provider->getRootDirectory(), expansion.getSubDirectory (FileHandlerBase::AudioFiles));

    provider->setRootDirectory (root);
    EXPECT_EQ (provider->getRootDirectory(), root);
}

} // namespace
