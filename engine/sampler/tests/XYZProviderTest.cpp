#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/TextValidation.h"
#include "engine/data/DataIdentifiers.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/XYZSampleMapProvider.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
namespace SK = SampleKeys;
namespace MK = SampleMapKeys;
using Items = juce::Array<MultiChannelAudioBuffer::XYZItem>;

struct XYZProviderTest : public SamplerFixture
{
    XYZProviderTest()
    {
        stereo = writeFile ("stereo.wav", makeSignal (2, 4000));
        mono = writeFile ("mono.wav", makeSignal (1, 3000, 1));
    }

    // A map in the pool folder: the stereo sample edited in every way, the mono one as it is.
    juce::String writeMap()
    {
        juce::NamedValueSet edited;
        edited.set (SK::LoKey, 64);
        edited.set (SK::HiKey, 60);
        edited.set (SK::LoVel, 10);
        edited.set (SK::HiVel, 100);
        edited.set (SK::Root, 60);
        edited.set (SK::Pitch, 50);
        edited.set (SK::RRGroup, 2);
        edited.set (SK::Volume, -6);
        edited.set (SK::Pan, 150);
        edited.set (SK::SampleStart, 1000);
        edited.set (SK::SampleEnd, 3000);
        edited.set (SK::LoopEnabled, true);
        edited.set (SK::LoopStart, 200);
        edited.set (SK::LoopEnd, 9000);
        edited.set (SK::LoopXFade, 5000);

        juce::NamedValueSet plain;
        plain.set (SK::LoKey, 0);
        plain.set (SK::HiKey, 127);
        plain.set (SK::HiVel, 127);
        plain.set (SK::Root, 60);
        plain.set (SK::RRGroup, 1);
        plain.set (SK::NormalizedPeak, -1.0);

        const auto map = sampleMapTree ({ sampleTree (stereo.getFullPathName(), edited), sampleTree (mono.getFullPathName(), plain) },
                                        { { MK::ID, "Edited" } });
        auto f = root.getChildFile ("SampleMaps").getChildFile ("Edited.xml");
        map.createXml()->writeTo (f);
        return f.getFullPathName();
    }

    // A monolith of one real block of audio whose table claims that block again and again, and
    // a map of one sample that covers all it claims.
    juce::ValueTree writeMonolith (const juce::String& id, int numBlocks, const juce::String& sampleName = "huge.wav", double sampleRate = 44100.0)
    {
        juce::MemoryBlock stream;
        {
            std::unique_ptr<juce::AudioFormatWriter> w (vexa::NorvoLosslessAudioFormat().createWriterFor (new juce::MemoryOutputStream (stream, false), 44100.0, 1, 16, {}, 0));
            w->writeFromAudioSampleBuffer (makeSignal (1, 4096), 0, 4096);
        }

        constexpr int tableStart = 11;
        const auto* bytes = static_cast<const char*> (stream.getData());
        juce::MemoryOutputStream out;
        out.write (bytes, 7);
        out.writeInt (numBlocks);

        for (int i = 0; i < numBlocks; ++i)
            out.writeInt (0);

        out.write (bytes + tableStart + 4, stream.getSize() - tableStart - 4);
        EXPECT_TRUE (sampleFolder().getChildFile (id + ".ch1").replaceWithData (out.getData(), out.getDataSize()));

        const auto length = (juce::int64) numBlocks * 4096;
        return sampleMapTree ({ sampleTree (sampleName, { { MonolithInfoKeys::MonolithOffset, 0 }, { MonolithInfoKeys::MonolithLength, length }, { MonolithInfoKeys::SampleRate, sampleRate } }) },
                              { { MK::ID, id }, { MK::SaveMode, 2 } });
    }

    juce::File stereo, mono;
    MultiChannelAudioBuffer::XYZPool::Ptr pool = new MultiChannelAudioBuffer::XYZPool();
};
} // namespace

TEST_F (XYZProviderTest, SampleMapItemsCarryTheRangesGainsPitchAndTrimmedLoopsOfTheirSamples)
{
    XYZSampleMapProvider provider (host, pool);
    Items items;
    ASSERT_TRUE (provider.parse ("{XYZ::SampleMap}" + writeMap(), items));
    ASSERT_EQ (items.size(), 2);

    const auto& edited = items.getReference (0);
    EXPECT_TRUE (edited.keyRange.isEmpty());
    EXPECT_EQ (edited.keyRange.getStart(), 64);
    EXPECT_EQ (edited.veloRange, juce::Range<int> (10, 101));
    EXPECT_DOUBLE_EQ (edited.root, 59.5);
    EXPECT_EQ (edited.rrGroup, 2);

    // Trimmed to its range, the loop held inside it, the fade no longer than the audio before
    // the loop start allows, and panned hard right at -6 dB.
    const auto original = readFile (stereo);
    const auto& b = edited.data->buffer;
    ASSERT_EQ (b.getNumSamples(), 2000);
    EXPECT_EQ (edited.data->loopRange, juce::Range<int> (0, 2000));
    EXPECT_LT (b.getMagnitude (0, 0, 2000), 1.0e-6f);
    const auto right = (float) std::pow (10.0, -0.3) * juce::MathConstants<float>::sqrt2;
    EXPECT_NEAR (b.getSample (1, 10), original.getSample (1, 1010) * right, 1.0e-4f);
    EXPECT_NEAR (b.getSample (1, 1999), original.getSample (1, 2999) * right, 1.0e-4f);

    // The untouched sample is the file itself, shared through the pool; -1 means "not
    // computed" and keeps its polarity.
    const auto& plain = items.getReference (1);
    EXPECT_EQ (plain.data->buffer.getNumChannels(), 1);
    EXPECT_FLOAT_EQ (plain.data->buffer.getSample (0, 100), readFile (mono).getSample (0, 100));
    EXPECT_EQ (pool->loadReference (mono.getFullPathName()).get(), plain.data.get());
    EXPECT_TRUE (pool->loadReference (stereo.getFullPathName())->r.failed());

    // A second map reusing the cached sample edits a copy: the first items keep their audio.
    Items again;
    ASSERT_TRUE (provider.parse ("{XYZ::SampleMap}" + writeMap(), again));
    EXPECT_FLOAT_EQ (plain.data->buffer.getSample (0, 100), readFile (mono).getSample (0, 100));

    Items none;
    EXPECT_FALSE (provider.parse ("{XYZ::SampleMap}" + root.getChildFile ("missing.xml").getFullPathName(), none));
    EXPECT_TRUE (none.isEmpty());
}

TEST_F (XYZProviderTest, SfzItemsFollowTheirGroupsAndBrokenInputLeavesTheSlotAsItWas)
{
    auto sfz = sampleFolder().getChildFile ("set.sfz");
    sfz.replaceWithText ("<group>\n<region> sample=stereo.wav key=60\n<group>\n<region> sample=mono.wav lokey=c4 hikey=c5 pitch_keycenter=c4 pan=-100\n");

    XYZSFZProvider provider (host, pool);
    Items items;
    ASSERT_TRUE (provider.parse ("{XYZ::SFZ}" + sfz.getFullPathName(), items));
    ASSERT_EQ (items.size(), 2);
    EXPECT_EQ (items[0].rrGroup, 1);
    EXPECT_EQ (items[0].keyRange, juce::Range<int> (60, 61));
    EXPECT_EQ (items[1].rrGroup, 2);
    EXPECT_EQ (items[1].keyRange, juce::Range<int> (60, 73));
    EXPECT_EQ (items[1].data->buffer.getNumSamples(), 3000);
    EXPECT_FALSE (provider.parse ("{XYZ::SFZ}Samples/set.sfz", items));

    // Through a slot of the instance: a file that does not parse and a map the pool does not
    // know keep the items and provider it has, and the error names its line.
    XYZSampleMapProvider::registerWith (host);
    MultiChannelAudioBuffer::Ptr slot = new MultiChannelAudioBuffer();
    host.attachBuffer (*slot);
    ASSERT_TRUE (slot->restoreContentFromString ("{XYZ::SFZ}" + sfz.getFullPathName()));
    ASSERT_EQ (slot->getXYZItems().size(), 2);
    const auto* first = slot->getXYZItems()[0].data.get();

    auto broken = sampleFolder().getChildFile ("broken.sfz");
    broken.replaceWithText ("// a comment\n<region> sample=a.wav\nlokey\n");
    EXPECT_FALSE (slot->restoreContentFromString ("{XYZ::SFZ}" + broken.getFullPathName()));
    EXPECT_EQ (slot->getLastLoadResult().getErrorMessage(), "line 3: Invalid token!");

    EXPECT_FALSE (slot->restoreContentFromString ("{XYZ::SampleMap}{PROJECT_FOLDER}Unknown.xml"));

    ASSERT_EQ (slot->getXYZItems().size(), 2);
    EXPECT_EQ (slot->getXYZItems()[0].data.get(), first);
    EXPECT_EQ (slot->getXYZProvider()->getId(), XYZProviderIds::SFZ);
}

TEST_F (XYZProviderTest, ASampleThatNamesAFolderIsAnErrorNotAWait)
{
    const auto map = sampleMapTree ({ sampleTree (sampleFolder().getFullPathName()) });

    XYZSampleMapProvider provider (host, pool);
    Items items;
    EXPECT_THROW (provider.loadSampleMap (map, items), juce::String);
    EXPECT_TRUE (items.isEmpty());
}

TEST_F (XYZProviderTest, MutatedSampleMapsGiveItemsInsideTheirAudioOrAnError)
{
    const auto seed = juce::File (writeMap()).loadFileAsString();
    brindle::test::Mutator mutator (3141);

    for (int i = 0; i < brindle::test::fuzzIterations (300); ++i)
    {
        const auto bytes = mutator.mutate (seed);
        juce::String error;
        const auto xml = parseCheckedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), error);

        if (xml == nullptr)
            continue;

        XYZSampleMapProvider provider (host, pool);
        Items items;

        try
        {
            provider.loadSampleMap (juce::ValueTree::fromXml (*xml), items);
        }
        catch (const juce::String& e)
        {
            EXPECT_TRUE (e.isNotEmpty());
            continue;
        }
        catch (const juce::Result& r)
        {
            EXPECT_TRUE (r.failed());
            continue;
        }

        for (const auto& item : items)
        {
            ASSERT_NE (item.data, nullptr);
            const auto length = item.data->buffer.getNumSamples();
            EXPECT_LE (item.keyRange.getStart(), item.keyRange.getEnd());
            EXPECT_LE (item.veloRange.getStart(), item.veloRange.getEnd());
            EXPECT_GE (item.data->loopRange.getStart(), 0);
            EXPECT_LE (item.data->loopRange.getEnd(), length);
        }
    }
}

// A map written by hand or by a script holds any number: a gain that is no number or past what a
// sound plays would fill the slot with NaN or infinite audio, which poisons every filter after it.
TEST_F (XYZProviderTest, GainsThatAreNoNumberOrPastTheirRangeAreHeldToIt)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const auto sqrt2 = juce::MathConstants<float>::sqrt2;

    struct Case
    {
        juce::Identifier property;
        double value;
        float left, right;
    };

    const Case cases[] = {
        { SK::Volume, -6.0, 0.501187f, 0.501187f },
        { SK::Volume, nan, 1.0f, 1.0f },
        { SK::Volume, 1.0e39, 7.943282f, 7.943282f },
        { SK::Volume, inf, 7.943282f, 7.943282f },
        { SK::Volume, -1.0e39, 0.0f, 0.0f },
        { SK::Pan, nan, 1.0f, 1.0f },
        { SK::Pan, 1.0e39, 0.0f, sqrt2 },
        { SK::Pan, -inf, sqrt2, 0.0f },
        { SK::NormalizedPeak, 2.0, 2.0f, 2.0f },
        { SK::NormalizedPeak, inf, 1.0f, 1.0f },
        { SK::NormalizedPeak, nan, 1.0f, 1.0f },
        { SK::NormalizedPeak, 1.0e39, 1.0f, 1.0f },
        { SK::NormalizedPeak, 1.0e308, 1.0f, 1.0f },
        { SK::NormalizedPeak, -1.0e39, 1.0f, 1.0f },
    };

    const auto original = readFile (stereo);

    for (const auto& c : cases)
    {
        juce::NamedValueSet properties;
        properties.set (c.property, c.value);

        XYZSampleMapProvider provider (host, pool);
        Items items;
        provider.loadSampleMap (sampleMapTree ({ sampleTree (stereo.getFullPathName(), properties) }), items);
        ASSERT_EQ (items.size(), 1);

        const auto& b = items[0].data->buffer;
        const auto tag = c.property.toString() + " " + juce::String (c.value);
        EXPECT_NEAR (b.getSample (0, 100), original.getSample (0, 100) * c.left, 1.0e-4f) << tag;
        EXPECT_NEAR (b.getSample (1, 100), original.getSample (1, 100) * c.right, 1.0e-4f) << tag;
    }
}
// A monolith's sample is read whole into memory: one whose file and metadata claim more frames
// than a buffer holds is an error, not a buffer of the claim's lowest 32 bits.
TEST_F (XYZProviderTest, MonolithSamplesLongerThanABufferAreRefused)
{
    const struct
    {
        const char* id;
        int numBlocks;
        bool refused;
    } cases[] = {
        { "One", 1, false },
        { "Beyond", (1 << 20) + 1, true },
        { "Half", 1 << 19, true },
    };

    for (const auto& c : cases)
    {
        const auto map = writeMonolith (c.id, c.numBlocks);

        XYZSampleMapProvider provider (host, pool);
        Items items;

        if (c.refused)
        {
            EXPECT_THROW (provider.loadSampleMap (map, items), juce::String) << c.id;
            EXPECT_TRUE (items.isEmpty()) << c.id;
        }
        else
        {
            provider.loadSampleMap (map, items);
            ASSERT_EQ (items.size(), 1) << c.id;
            EXPECT_EQ (items[0].data->buffer.getNumSamples(), 4096) << c.id;
            EXPECT_GT (items[0].data->buffer.getMagnitude (0, 0, 4096), 0.0f) << c.id;
        }
    }
}

// A sample of a monolith has no reference text of its own: in the slots' shared cache it would
// stand for every sample that names no file, which would then play its audio instead of failing.
TEST_F (XYZProviderTest, MonolithSamplesStayOutOfTheSharedCache)
{
    XYZSampleMapProvider provider (host, pool);
    Items items;
    provider.loadSampleMap (writeMonolith ("One", 1), items);
    ASSERT_EQ (items.size(), 1);

    const auto unnamed = sampleMapTree ({ sampleTree ({}) });
    Items more;
    EXPECT_THROW (provider.loadSampleMap (unnamed, more), juce::String);
    EXPECT_TRUE (more.isEmpty());
    EXPECT_TRUE (pool->loadReference ({})->r.failed());
}

// The rate of a monolith's sample comes from its map: one that no audio has, or one outside the
// rates the plug-in runs at, gives way to the file's own.
TEST_F (XYZProviderTest, MonolithSamplesPlayAtARateThePluginRuns)
{
    const std::pair<double, double> cases[] = {
        { 48000.0, 48000.0 },
        { 0.0, 44100.0 },
        { std::numeric_limits<double>::quiet_NaN(), 44100.0 },
        { 1.0e39, 44100.0 },
        { 5.0, 44100.0 },
    };

    int index = 0;

    for (auto [stored, played] : cases)
    {
        XYZSampleMapProvider provider (host, pool);
        Items items;
        provider.loadSampleMap (writeMonolith ("Rate" + juce::String (index++), 1, "a.wav", stored), items);
        ASSERT_EQ (items.size(), 1) << stored;
        EXPECT_EQ (items[0].data->sampleRate, played) << stored;
    }
}
} // namespace norvo::test
