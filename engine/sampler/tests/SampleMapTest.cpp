#include "engine/core/controller/OverlayMessageBroadcaster.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/LyingAudioHeaders.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ThreadAsleep.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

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

    void setLoadingProgress (double p) override { progress.push_back (p); }

    SampleMap sampleMap { *this };
    std::vector<double> progress;
};

// A sampler whose sound list has its lock, as the module's has, and that says when a job comes.
struct LockedMapSampler : public MapSampler
{
    using MapSampler::MapSampler;

    SpinReadWriteLock* getSoundListLock() override { return &soundLock; }

    void deferToLoadingThread (std::function<void()> job) override
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            deferred = true;
        }

        changed.notify_all();
        MapSampler::deferToLoadingThread (std::move (job));
    }

    bool waitUntilDeferred()
    {
        std::unique_lock<std::mutex> sl (lock);
        return changed.wait_for (sl, std::chrono::minutes (1), [this] { return deferred; });
    }

    SpinReadWriteLock soundLock;
    std::mutex lock;
    std::condition_variable changed;
    bool deferred = false;
};

struct SampleMapTest : public SamplerFixture
{
    SampleMapTest()
    {
        for (int i = 0; i < 3; ++i)
            files.add (writeFile ("note" + juce::String (i) + ".wav", makeSignal (2, 20000, i)));
    }

    // An octave from the root up.
    static juce::ValueTree sampleNode (const juce::File& f, int root, int group = 1)
    {
        return sampleTree (f.getFullPathName(),
                           { { SK::Root, root }, { SK::LoKey, root }, { SK::HiKey, root + 11 }, { SK::RRGroup, group } });
    }

    juce::ValueTree makeMap (const juce::String& id) const
    {
        std::vector<juce::ValueTree> samples;

        for (int i = 0; i < files.size(); ++i)
            samples.push_back (sampleNode (files[i], 36 + 12 * i, i + 1));

        return sampleMapTree (samples, { { MK::ID, id }, { MK::RRGroupAmount, 1 } });
    }

    // A map file the pool reads by its path.
    PoolHelpers::Reference writeMapFile (const juce::String& name)
    {
        auto f = root.getChildFile ("SampleMaps").getChildFile (name + ".xml");
        makeMap (name).createXml()->writeTo (f);
        return PoolHelpers::Reference (host, f.getFullPathName(), FileHandlerBase::SampleMaps);
    }

    juce::Array<juce::File> files;
    MapSampler sampler { soundPool() };
    SampleMap& map = sampler.sampleMap;
};

TEST_F (SampleMapTest, AnUnsavedTreeBecomesSoundsAndItsEditsReachThem)
{
    auto tree = makeMap ("Unsaved");
    map.loadUnsavedValueTree (tree);

    ASSERT_EQ (sampler.getNumSounds(), 3);
    EXPECT_EQ (sampler.numGroups, 3) << "the highest group of the sounds";
    EXPECT_EQ (sampler.numMicPositions, 1);
    EXPECT_EQ ((double) tree[MK::CrossfadeGamma], 1.0) << "written when missing";
    EXPECT_EQ (map.getId(), "Unsaved");

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (sampler.getSoundForTree (tree.getChild (i)), sampler.sounds[i].get()) << "sound order is child order";

    tree.getChild (1).setProperty (SK::Volume, -6, nullptr);
    EXPECT_NEAR (sampler.sounds[1]->getGain(), 0.501f, 0.001f);
    EXPECT_FLOAT_EQ (sampler.sounds[0]->getGain(), 1.0f);

    tree.getChild (0).appendChild (juce::ValueTree ("mic"), nullptr);
    EXPECT_EQ (sampler.getNumSounds(), 3) << "a child of a sample is no sample";

    tree.appendChild (sampleNode (files[0], 96), nullptr);
    EXPECT_EQ (sampler.getNumSounds(), 4);

    auto removed = tree.getChild (1);
    tree.removeChild (1, nullptr);
    EXPECT_EQ (sampler.getNumSounds(), 3);
    EXPECT_EQ (sampler.getSoundForTree (removed), nullptr);
    EXPECT_TRUE (map.hasUnsavedChanges());

    map.clear();
    EXPECT_EQ (sampler.getNumSounds(), 0);
    EXPECT_EQ (map.getValueTree().getNumChildren(), 0);
    EXPECT_EQ ((int) map.getValueTree()[MK::SaveMode], 0);
}

TEST_F (SampleMapTest, ParsingReportsItsProgressBeforeEachSampleAndAnEmptyMapReportsNone)
{
    map.loadUnsavedValueTree (sampleMapTree ({}, { { MK::ID, "Empty" } }));
    EXPECT_TRUE (sampler.progress.empty());

    map.loadUnsavedValueTree (makeMap ("Three"));
    ASSERT_EQ (sampler.progress.size(), 3u);
    EXPECT_DOUBLE_EQ (sampler.progress[0], 0.0);
    EXPECT_DOUBLE_EQ (sampler.progress[1], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ (sampler.progress[2], 2.0 / 3.0);
}

// A sample whose header lies, added to a loaded map, is named in the log with the reason and
// gets no sound; the sounds the sampler held stay and play.
TEST_F (SampleMapTest, SamplesWhoseHeadersLieAreReportedAndTheMapKeepsItsSounds)
{
    using brindle::test::LyingAudioHeaders;
    auto tree = makeMap ("Held");
    map.loadUnsavedValueTree (tree);
    ASSERT_EQ (sampler.getNumSounds(), 3);

    const auto wavBytes = LyingAudioHeaders::writeMaskedWav();

    for (const auto& c : LyingAudioHeaders::cases (wavBytes, LyingAudioHeaders::convertToAiff (wavBytes)))
    {
        SCOPED_TRACE (c.name);
        const auto lying = sampleFolder().getChildFile (c.name);
        ASSERT_TRUE (lying.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        tree.appendChild (sampleNode (lying, 96), nullptr);
        EXPECT_EQ (sampler.getNumSounds(), 3);
        const auto log = host.getLog();
        ASSERT_FALSE (log.isEmpty());
        EXPECT_TRUE (log[log.size() - 1].startsWith ("Error loading " + lying.getFullPathName() + ": " + c.reason))
            << log.joinIntoString ("\n");
    }

    for (int i = 0; i < 3; ++i)
    {
        auto* sound = sampler.getSoundForTree (tree.getChild (i));
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound, sampler.sounds[i].get());
        EXPECT_TRUE (sound->appliesToNote (36 + 12 * i));
        EXPECT_TRUE (sound->hasAllFiles());
    }
}

TEST_F (SampleMapTest, PoolMapsAreCopiedAndStateStoresTheReferenceUntilEdited)
{
    const auto ref = writeMapFile ("Piano");
    map.load (ref);

    ASSERT_EQ (sampler.getNumSounds(), 3);
    EXPECT_EQ (map.getReference(), ref);

    auto* firstSound = sampler.sounds[0].get();
    map.load (ref);
    EXPECT_EQ (sampler.sounds[0].get(), firstSound) << "the loaded map loads nothing again";

    juce::ValueTree state ("Processor");
    map.saveToState (state);
    EXPECT_EQ (state[MK::SampleMapID].toString(), ref.reference);
    EXPECT_EQ (state.getNumChildren(), 0);

    map.getValueTree().getChild (2).setProperty (SK::Root, 70, nullptr);
    auto entry = pools().getSampleMapPool().loadFromReference (ref, PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE (entry);
    EXPECT_EQ ((int) entry.getData()->getChild (2)[SK::Root], 60) << "the pooled tree is never edited";

    juce::ValueTree edited ("Processor");
    map.saveToState (edited);
    ASSERT_EQ (edited.getNumChildren(), 1) << "an edited map is embedded";

    MapSampler other { soundPool() };
    other.sampleMap.restoreFromState (edited);
    ASSERT_EQ (other.getNumSounds(), 3);
    EXPECT_EQ (other.sounds[2]->getRootNote(), 70);

    MapSampler fromReference { soundPool() };
    fromReference.sampleMap.restoreFromState (state);
    EXPECT_EQ (fromReference.getNumSounds(), 3);
    EXPECT_EQ (fromReference.sampleMap.getReference(), ref);
}

// The pool tells a reload on the reloading thread, where the map's reload runs at once, while
// another thread clears the map under its sound list: the clear's removal from the pool waits for
// the call into the map, which leaves the reload to the clearing thread, and the map ends cleared.
TEST_F (SampleMapTest, AReloadToldWhileAnotherThreadClearsTheMapUnderItsSoundListLeavesItCleared)
{
    LockedMapSampler locked { soundPool() };
    auto& lockedMap = locked.sampleMap;
    const auto ref = writeMapFile ("Piano");
    lockedMap.load (ref);
    ASSERT_EQ (locked.getNumSounds(), 3);

    writeMapFile ("Piano");
    root.getChildFile ("SampleMaps").getChildFile ("Piano.xml").setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (60));

    brindle::test::DeadlockWatchdog watchdog ("a reload beside a clear under the sound list", std::chrono::seconds (30));
    std::thread reloading;

    {
        const SpinReadWriteLock::WriteScope writing (locked.soundLock);
        reloading = std::thread ([&] { pools().getSampleMapPool().loadFromReference (ref, PoolHelpers::ReloadWeak); });
        EXPECT_TRUE (locked.waitUntilDeferred());
        lockedMap.clear();
    }

    reloading.join();
    watchdog.disarm();
    EXPECT_EQ (locked.getNumSounds(), 0);
    EXPECT_EQ (lockedMap.getValueTree().getNumChildren(), 0);
}

namespace
{
// A sampler with a sound-list lock that owns its map apart, so the map can go uncleared before
// it, and that holds a reload's at-once job until the test lets it run.
struct HeldReloadSampler : public TestSoundOwner
{
    using TestSoundOwner::TestSoundOwner;

    SpinReadWriteLock* getSoundListLock() override { return &soundLock; }
    juce::ValueTree getSampleMapTree() const override { return map != nullptr ? map->getValueTree() : juce::ValueTree(); }

    void deferToLoadingThread (std::function<void()> job) override
    {
        held = true;

        for (int k = 0; k < 30000 && ! goOn.load(); ++k)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        TestSoundOwner::deferToLoadingThread (std::move (job));
    }

    SpinReadWriteLock soundLock;
    std::atomic<bool> held { false }, goOn { false };
    std::unique_ptr<SampleMap> map = std::make_unique<SampleMap> (*this);
};
} // namespace

// The pool tells a reload on the reloading thread, where the map's reload runs at once, while
// another thread deletes the map without a clear: the map's end leaves the pool under the sound
// list, so the reload, which finds the list taken by the thread that removes its map, is left
// undone, and the sampler keeps the sounds it had.
TEST_F (SampleMapTest, AReloadToldWhileAnotherThreadDeletesTheMapUnclearedLoadsNothingIntoIt)
{
    HeldReloadSampler owner { soundPool() };
    const auto ref = writeMapFile ("Piano");
    owner.map->load (ref);
    ASSERT_EQ (owner.getNumSounds(), 3);
    const ModulatorSamplerSound::Ptr firstSound (owner.sounds[0]);

    writeMapFile ("Piano");
    root.getChildFile ("SampleMaps").getChildFile ("Piano.xml").setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (60));

    brindle::test::DeadlockWatchdog watchdog ("a reload beside a map's end", std::chrono::seconds (60));
    std::thread reloading ([&] { pools().getSampleMapPool().loadFromReference (ref, PoolHelpers::ReloadWeak); });

    for (int k = 0; k < 30000 && ! owner.held.load(); ++k)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::atomic<pid_t> deleterId { 0 };
    std::thread deleting ([&] {
        deleterId = brindle::test::currentKernelThreadId();
        owner.map.reset();
    });

    // The map's end waits in its removal from the pool for the call inside it.
    EXPECT_TRUE (brindle::test::waitUntilAsleep (deleterId, 20000));
    owner.goOn = true;
    reloading.join();
    deleting.join();
    watchdog.disarm();

    ASSERT_EQ (owner.getNumSounds(), 3);
    EXPECT_EQ (owner.sounds[0].get(), firstSound.get()) << "a map being deleted loaded its sounds again";
}

TEST_F (SampleMapTest, UnresolvedReferencesKeepTheMapAndMissingMonolithsLeaveAnEmptyConsistentOne)
{
    map.loadUnsavedValueTree (makeMap ("Current"));
    const auto current = sampler.getNumSounds();
    ASSERT_GT (current, 0);
    map.load (PoolHelpers::Reference (host, root.getChildFile ("missing.xml").getFullPathName(), FileHandlerBase::SampleMaps));
    EXPECT_EQ (sampler.getNumSounds(), current);
    EXPECT_EQ (map.getId(), "Current");

    auto monolith = makeMap ("NoMonolith");
    monolith.setProperty (MK::SaveMode, SampleMap::monolithMode, nullptr);
    map.loadUnsavedValueTree (monolith);

    EXPECT_EQ (sampler.getNumSounds(), 0) << "never half-built";
    EXPECT_EQ (host.overlayState, (int) OverlayMessageBroadcaster::SamplesNotFound);
    EXPECT_TRUE (host.getLog().joinIntoString ("\n").contains ("can't be found"));

    monolith.appendChild (sampleNode (files[0], 60), nullptr);
    EXPECT_EQ (sampler.getNumSounds(), 0);
    EXPECT_EQ (host.overlayMessage, "Can't find monolith");
    EXPECT_EQ (map.getValueTree().getNumChildren(), 4) << "the tree keeps the node";
}

TEST_F (SampleMapTest, ChangesReachTheSoundOfTheirOwnSampleOnly)
{
    auto tree = makeMap ("Mixed");
    map.loadUnsavedValueTree (tree);
    ASSERT_EQ (sampler.getNumSounds(), 3);

    // A sample whose sound failed stands before the others in the tree.
    tree.setProperty (MK::SaveMode, SampleMap::monolithMode, nullptr);
    tree.addChild (sampleNode (files[0], 20), 0, nullptr);
    tree.setProperty (MK::SaveMode, 0, nullptr);
    ASSERT_EQ (sampler.getNumSounds(), 3);

    tree.getChild (0).setProperty (SK::Volume, -12, nullptr);
    tree.getChild (0).setProperty (SK::Root, 20, nullptr);

    for (auto* s : sampler.sounds)
    {
        EXPECT_FLOAT_EQ (s->getGain(), 1.0f);
        EXPECT_NE (s->getRootNote(), 20);
    }

    tree.getChild (2).setProperty (SK::Volume, -12, nullptr);
    EXPECT_NEAR (sampler.getSoundForTree (tree.getChild (2))->getGain(), 0.251f, 0.001f);

    // The crossfade gamma waits for the loading thread, where the sound list is never half-written.
    sampler.queueJobs = true;
    tree.setProperty (MK::CrossfadeGamma, 2.0, nullptr);
    ASSERT_EQ (sampler.queuedJobs.size(), 1u);
    EXPECT_FLOAT_EQ (sampler.getSoundForTree (tree.getChild (1))->getSound (0)->getCrossfadeGamma(), 1.0f);
    sampler.runQueuedJobs();
    sampler.queueJobs = false;

    for (auto* s : sampler.sounds)
        EXPECT_FLOAT_EQ (s->getSound (0)->getCrossfadeGamma(), 2.0f);
}

// What the map reports, in order.
struct RecordingListener : public SampleMap::Listener
{
    void sampleMapWasChanged (PoolHelpers::Reference) override { events.add ("map"); }
    void sampleAmountChanged() override { events.add ("amount"); }
    void samplePropertyWasChanged (ModulatorSamplerSound* s, const juce::Identifier& id, const juce::var& v) override
    {
        events.add (id.toString());
        values[s] = (int) v;
    }

    juce::StringArray events;
    std::map<ModulatorSamplerSound*, int> values;
};

TEST_F (SampleMapTest, HeavyChangesBetweenCollectorTicksBecomeOneLoadingJobAndOneReportPerSound)
{
    auto tree = makeMap ("Loops");

    for (int i = 3; i < 100; ++i)
        tree.appendChild (sampleNode (files[i % 3], 36 + 12 * (i % 3)), nullptr);

    RecordingListener listener;
    map.addListener (&listener);
    map.loadUnsavedValueTree (tree);
    ASSERT_EQ (sampler.getNumSounds(), 100);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.events.size() == 1; }));
    EXPECT_EQ (listener.events.joinIntoString (","), "map") << "the parse's amount change folds into the map change";
    listener.events.clear();

    sampler.queueJobs = true;
    const auto jobsBefore = sampler.numDeferred;

    for (int i = 0; i < 100; ++i)
        tree.getChild (i).setProperty (SK::LoopStart, 1000 + i, nullptr);

    tree.getChild (0).setProperty (SK::LoopStart, 1500, nullptr);
    EXPECT_EQ (sampler.numDeferred, jobsBefore) << "the changes wait for the collector";
    EXPECT_EQ (map.getNumPendingHeavyChanges(), 100) << "one per sound and property, the latest value";

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sampler.numDeferred > jobsBefore; }));
    brindle::test::runMessageLoopFor (70);
    EXPECT_EQ (sampler.numDeferred - jobsBefore, 1);
    EXPECT_TRUE (listener.events.isEmpty()) << "reports follow the loading job";

    sampler.runQueuedJobs();
    EXPECT_EQ (map.getNumPendingHeavyChanges(), 0);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.events.size() == 100; }));
    EXPECT_EQ (listener.values[sampler.getSoundForTree (tree.getChild (0))], 1500);
    EXPECT_EQ (listener.values[sampler.getSoundForTree (tree.getChild (99))], 1099);

    // Light changes apply at once and report the latest value once; the root's own properties
    // and a mic child's report nothing.
    listener.events.clear();
    tree.getChild (1).setProperty (SK::Volume, -6, nullptr);
    tree.getChild (1).setProperty (SK::Volume, -12, nullptr);
    tree.setProperty (MK::ID, "Renamed", nullptr);
    EXPECT_NEAR (sampler.getSoundForTree (tree.getChild (1))->getGain(), 0.251f, 0.001f);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.events.size() == 1; }));
    brindle::test::runMessageLoopFor (40);
    EXPECT_EQ (listener.events.joinIntoString (","), "Volume");
    EXPECT_EQ (listener.values[sampler.getSoundForTree (tree.getChild (1))], -12);

    // A removed sample reports the new amount; a dead listener is skipped and purged.
    listener.events.clear();
    sampler.queueJobs = false;
    tree.removeChild (5, nullptr);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.events.size() == 1; }));
    EXPECT_EQ (listener.events[0], "amount");

    {
        RecordingListener dead;
        map.addListener (&dead);
    }

    map.removeListener (nullptr);
    map.clear (juce::sendNotificationSync);
    EXPECT_EQ (listener.events.joinIntoString (","), "amount,map");
    map.removeListener (&listener);
}

// A range value from a file or a script reaches the sound alike whether the map holds it when it
// is loaded or it is set on the loaded map's tree later.
TEST_F (SampleMapTest, AnOutsideRangeValueSetOnTheLoadedMapPlaysAsTheSameValueLoaded)
{
    struct Row
    {
        juce::Identifier id;
        juce::var value;
    };

    const Row rows[] = {
        { SK::SampleEnd, 15000 },                    // control
        { SK::SampleEnd, 1e39 },                     // past float's and int's range
        { SK::SampleEnd, 3.0e9 },                    // past int's range
        { SK::SampleEnd, (juce::int64) 5000000000 }, // a 64-bit integer that wraps as an int
        { SK::SampleEnd, "1e4" },                    // text a file holds
        { SK::SampleStart, -1e39 },
        { SK::ReleaseStart, 1e300 },
        { SK::ReleaseStart, 30000 }, // past the file's end
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id.toString() + " " + row.value.toString());

        auto loaded = makeMap ("Loaded");
        loaded.getChild (0).setProperty (row.id, row.value, nullptr);
        map.loadUnsavedValueTree (loaded);
        ASSERT_EQ (sampler.getNumSounds(), 3);
        const auto* fresh = sampler.getSoundForTree (loaded.getChild (0))->getSound (0);
        const auto expected = std::make_tuple (fresh->getSampleStart(), fresh->getSampleEnd(), fresh->getSampleLength(),
                                               fresh->getReleaseStart());

        auto edited = makeMap ("Edited");
        map.loadUnsavedValueTree (edited);
        ASSERT_EQ (sampler.getNumSounds(), 3);
        edited.getChild (0).setProperty (row.id, row.value, nullptr);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return map.getNumPendingHeavyChanges() == 0; }));

        const auto* changed = sampler.getSoundForTree (edited.getChild (0))->getSound (0);
        EXPECT_EQ (std::make_tuple (changed->getSampleStart(), changed->getSampleEnd(), changed->getSampleLength(),
                                    changed->getReleaseStart()),
                   expected);
    }
}
} // namespace norvo::test
