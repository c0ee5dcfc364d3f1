#include "engine/core/controller/OverlayMessageBroadcaster.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/tests/SamplerTestSupport.h"

namespace norvo::test
{
namespace SK = SampleKeys;
namespace MK = SampleMapKeys;

// A sampler whose sounds see the map's tree and options, as the module's do.
struct MapSampler : public TestSoundOwner
{
    using TestSoundOwner::TestSoundOwner;

    juce::ValueTree getSampleMapTree() const override { return sampleMap.getValueTree(); }
    StreamingHelpers::ReleaseStartOptions::Ptr getReleaseStartOptions() const override
    {
        return sampleMap.getReleaseStartOptions();
    }

    SampleMap sampleMap { *this };
};

struct SampleMapTest : public SamplerFixture
{
    SampleMapTest()
    {
        for (int i = 0; i < 3; ++i)
            files.add(writeFile("note" + juce::String(i) + ".wav", makeSignal(2, 20000, i)));
    }

    static juce::ValueTree sampleNode(const juce::File& f, int root, int group = 1)
    {
        juce::ValueTree s(MK::sample);
        s.setProperty(SK::FileName, f.getFullPathName(), nullptr);
        s.setProperty(SK::Root, root, nullptr);
        s.setProperty(SK::LoKey, root, nullptr);
        s.setProperty(SK::HiKey, root + 11, nullptr);
        s.setProperty(SK::RRGroup, group, nullptr);
        return s;
    }

    juce::ValueTree makeMap(const juce::String& id) const
    {
        juce::ValueTree m(MK::samplemap);
        m.setProperty(MK::ID, id, nullptr);
        m.setProperty(MK::RRGroupAmount, 1, nullptr);

        for (int i = 0; i < files.size(); ++i)
            m.appendChild(sampleNode(files[i], 36 + 12 * i, i + 1), nullptr);

        return m;
    }

    // A map file the pool reads by its path.
    PoolHelpers::Reference writeMapFile(const juce::String& name)
    {
        auto f = root.getChildFile("SampleMaps").getChildFile(name + ".xml");
        makeMap(name).createXml()->writeTo(f);
        return PoolHelpers::Reference(host, f.getFullPathName(), FileHandlerBase::SampleMaps);
    }

    juce::Array<juce::File> files;
    MapSampler sampler { soundPool() };
    SampleMap& map = sampler.sampleMap;
};

TEST_F(SampleMapTest, AnUnsavedTreeBecomesSoundsAndItsEditsReachThem)
{
    auto tree = makeMap("Unsaved");
    map.loadUnsavedValueTree(tree);

    ASSERT_EQ(sampler.getNumSounds(), 3);
    EXPECT_EQ(sampler.numGroups, 3) << "the highest group of the sounds";
    EXPECT_EQ(sampler.numMicPositions, 1);
    EXPECT_EQ((double) tree[MK::CrossfadeGamma], 1.0) << "written when missing";
    EXPECT_EQ(map.getId(), "Unsaved");

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sampler.getSoundForTree(tree.getChild(i)), sampler.sounds[i].get()) << "sound order is child order";

    tree.getChild(1).setProperty(SK::Volume, -6, nullptr);
    EXPECT_NEAR(sampler.sounds[1]->getGain(), 0.501f, 0.001f);
    EXPECT_FLOAT_EQ(sampler.sounds[0]->getGain(), 1.0f);

    tree.getChild(0).appendChild(juce::ValueTree("mic"), nullptr);
    EXPECT_EQ(sampler.getNumSounds(), 3) << "a child of a sample is no sample";

    tree.appendChild(sampleNode(files[0], 96), nullptr);
    EXPECT_EQ(sampler.getNumSounds(), 4);

    auto removed = tree.getChild(1);
    tree.removeChild(1, nullptr);
    EXPECT_EQ(sampler.getNumSounds(), 3);
    EXPECT_EQ(sampler.getSoundForTree(removed), nullptr);
    EXPECT_TRUE(map.hasUnsavedChanges());

    map.clear();
    EXPECT_EQ(sampler.getNumSounds(), 0);
    EXPECT_EQ(map.getValueTree().getNumChildren(), 0);
    EXPECT_EQ((int) map.getValueTree()[MK::SaveMode], 0);
}

TEST_F(SampleMapTest, PoolMapsAreCopiedAndStateStoresTheReferenceUntilEdited)
{
    const auto ref = writeMapFile("Piano");
    map.load(ref);

    ASSERT_EQ(sampler.getNumSounds(), 3);
    EXPECT_EQ(map.getReference(), ref);

    auto* firstSound = sampler.sounds[0].get();
    map.load(ref);
    EXPECT_EQ(sampler.sounds[0].get(), firstSound) << "the loaded map loads nothing again";

    juce::ValueTree state("Processor");
    map.saveToState(state);
    EXPECT_EQ(state[MK::SampleMapID].toString(), ref.reference);
    EXPECT_EQ(state.getNumChildren(), 0);

    map.getValueTree().getChild(2).setProperty(SK::Root, 70, nullptr);
    auto entry = pools().getSampleMapPool().loadFromReference(ref, PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE(entry);
    EXPECT_EQ((int) entry.getData()->getChild(2)[SK::Root], 60) << "the pooled tree is never edited";

    juce::ValueTree edited("Processor");
    map.saveToState(edited);
    ASSERT_EQ(edited.getNumChildren(), 1) << "an edited map is embedded";

    MapSampler other { soundPool() };
    other.sampleMap.restoreFromState(edited);
    ASSERT_EQ(other.getNumSounds(), 3);
    EXPECT_EQ(other.sounds[2]->getRootNote(), 70);

    MapSampler fromReference { soundPool() };
    fromReference.sampleMap.restoreFromState(state);
    EXPECT_EQ(fromReference.getNumSounds(), 3);
    EXPECT_EQ(fromReference.sampleMap.getReference(), ref);
}

TEST_F(SampleMapTest, UnresolvedReferencesAndMissingMonolithsLeaveAnEmptyConsistentMap)
{
    map.load(PoolHelpers::Reference(host, root.getChildFile("missing.xml").getFullPathName(), FileHandlerBase::SampleMaps));
    EXPECT_EQ(sampler.getNumSounds(), 0);

    auto monolith = makeMap("NoMonolith");
    monolith.setProperty(MK::SaveMode, SampleMap::monolithMode, nullptr);
    map.loadUnsavedValueTree(monolith);

    EXPECT_EQ(sampler.getNumSounds(), 0) << "never half-built";
    EXPECT_EQ(host.overlayState, (int) OverlayMessageBroadcaster::SamplesNotFound);
    EXPECT_TRUE(host.getLog().joinIntoString("\n").contains("can't be found"));

    monolith.appendChild(sampleNode(files[0], 60), nullptr);
    EXPECT_EQ(sampler.getNumSounds(), 0);
    EXPECT_EQ(host.overlayMessage, "Can't find monolith");
    EXPECT_EQ(map.getValueTree().getNumChildren(), 4) << "the tree keeps the node";
}

TEST_F(SampleMapTest, ChangesReachTheSoundOfTheirOwnSampleOnly)
{
    auto tree = makeMap("Mixed");
    map.loadUnsavedValueTree(tree);
    ASSERT_EQ(sampler.getNumSounds(), 3);

    // A sample whose sound failed stands before the others in the tree.
    tree.setProperty(MK::SaveMode, SampleMap::monolithMode, nullptr);
    tree.addChild(sampleNode(files[0], 20), 0, nullptr);
    tree.setProperty(MK::SaveMode, 0, nullptr);
    ASSERT_EQ(sampler.getNumSounds(), 3);

    tree.getChild(0).setProperty(SK::Volume, -12, nullptr);
    tree.getChild(0).setProperty(SK::Root, 20, nullptr);

    for (auto* s : sampler.sounds)
    {
        EXPECT_FLOAT_EQ(s->getGain(), 1.0f);
        EXPECT_NE(s->getRootNote(), 20);
    }

    tree.getChild(2).setProperty(SK::Volume, -12, nullptr);
    EXPECT_NEAR(sampler.getSoundForTree(tree.getChild(2))->getGain(), 0.251f, 0.001f);
}

TEST_F(SampleMapTest, HeavyChangesBetweenLoadingJobsCollapseIntoOneJob)
{
    auto tree = makeMap("Loops");
    map.loadUnsavedValueTree(tree);
    sampler.queueJobs = true;
    const auto jobsBefore = sampler.numDeferred;

    for (int i = 0; i < 100; ++i)
        tree.getChild(i % 3).setProperty(SK::LoopStart, 1000 + i, nullptr);

    EXPECT_EQ(sampler.numDeferred - jobsBefore, 1);
    EXPECT_EQ(map.getNumPendingHeavyChanges(), 3) << "one per sound and property, the latest value";

    sampler.runQueuedJobs();
    EXPECT_EQ(map.getNumPendingHeavyChanges(), 0);
    EXPECT_EQ(sampler.getSoundForTree(tree.getChild(0))->getSound(0)->getLoopStart(), 1099);
    EXPECT_EQ(sampler.getSoundForTree(tree.getChild(2))->getSound(0)->getLoopStart(), 1098);

    tree.getChild(0).setProperty(SK::LoopStart, 500, nullptr);
    EXPECT_EQ(sampler.numDeferred - jobsBefore, 2) << "a change after the job queues the next";
    sampler.queueJobs = false;
    sampler.runQueuedJobs();
}
} // namespace norvo::test
