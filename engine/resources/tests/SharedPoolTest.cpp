/*
 * Checks how pools share loaded files, when they read a file again, and how their listeners hear
 * of it. Most tests write a WAV file, look it up through a reference with some lookup mode, and
 * compare entry pointers, sample counts and listener counts. Added, changed and removed events
 * wait for the message loop, so a test flushes before it counts them, while a reload reaches
 * listeners inside the lookup itself. Image lookups also go through a cache that all instances
 * share. The tests with a second thread hold a listener inside its call and check that a removal
 * or a pool's deletion waits for it.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/tests/PoolTestSupport.h"

#include "tests/support/HeldListenerCall.h"
#include "tests/support/MessageLoop.h"

namespace
{
using namespace norvo;
using Ref = PoolHelpers::Reference;
using brindle::test::CountingListener;
using brindle::test::PoolFixture;

// Gives each test a fresh 500-sample hit.wav in the sample folder and a listener already
// registered with the audio pool, so counts start at zero with nothing loaded by the fixture.
class SharedPoolTest : public PoolFixture
{
protected:
    SharedPoolTest()
    {
        wavFile = handler.getSubDirectory (FileHandlerBase::Samples).getChildFile ("hit.wav");
        brindle::test::writeWav (wavFile, 500);
        pool().addListener (&listener);
    }

    // The listener is a member of this class and is destroyed before the base fixture, so it has
    // to leave the pool here.
    ~SharedPoolTest() override { pool().removeListener (&listener); }

    AudioSampleBufferPool& pool() { return pools().getAudioSampleBufferPool(); }
    Ref wavRef() { return Ref (host, "{SAMPLE_FOLDER}hit.wav", FileHandlerBase::AudioFiles); }

    // Runs the message loop for a short, fixed time. Without it the counts of queued events would
    // still be those from before.
    void flushEvents() { brindle::test::runMessageLoopFor (30); }

    juce::File wavFile;
    CountingListener listener;
};

TEST_F (SharedPoolTest, WeakLookupsShareOneEntryUntilTheLastRelease)
{
    auto first = pool().loadFromReference (wavRef(), PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE (first);
    EXPECT_EQ (first.getData()->getNumSamples(), 500);
    flushEvents();
    EXPECT_EQ (listener.added, 1);

    // The second lookup finds the entry that first holds: same pointer, still one loaded file, and
    // a change event in place of a second added one.
    auto second = pool().loadFromReference (wavRef(), PoolHelpers::FindOrLoadWeak);
    EXPECT_EQ (second.get(), first.get());
    EXPECT_EQ (pool().getNumLoadedFiles(), 1);
    flushEvents();
    EXPECT_EQ (listener.changed, 1);
    EXPECT_EQ (listener.lastRef, wavRef());

    auto* firstEntry = first.get();
    // Assigning an empty handle gives up this holder's share. The weak lookup left no share with
    // the pool, so the entry goes with the last handle.
    first = {};
    EXPECT_EQ (pool().getNumLoadedFiles(), 1); // the second holder keeps it
    second = {};
    EXPECT_EQ (pool().getNumLoadedFiles(), 0);
    flushEvents();
    EXPECT_EQ (listener.removed, 1);

    // A third lookup decodes the file again.
    brindle::test::writeWav (wavFile, 700);
    // The new length of 700 proves a fresh read; the old entry would still say 500.
    auto third = pool().loadFromReference (wavRef(), PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE (third);
    EXPECT_EQ (third.getData()->getNumSamples(), 700);
    juce::ignoreUnused (firstEntry);
}

// A file rewritten while its entry is held is read again by the next lookup, whether its size
// changed or only its time (a new rate in a header of the same size); an unchanged file is
// served from the entry.
TEST_F (SharedPoolTest, ARewrittenFileIsReadAgainWhileItsOldEntryIsHeld)
{
    // One rewrite of the 500-sample file at 44100: either the length differs, which changes the
    // file size, or the rate alone differs and the size stays.
    struct Case
    {
        PoolHelpers::LookupMode mode;
        int rewrittenLength;
        double rewrittenRate;
    };

    const Case cases[] = {
        { PoolHelpers::FindOrLoadWeak, 700, 44100.0 },
        { PoolHelpers::FindOrLoadStrong, 800, 44100.0 },
        { PoolHelpers::FindOrLoadWeak, 500, 48000.0 },
        { PoolHelpers::FindOrLoadStrong, 500, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rewrittenLength) + " samples at " + juce::String (c.rewrittenRate));
        brindle::test::writeWav (wavFile, 500);
        // Sets the file a minute back, so the rewrite below gets a clearly different time even on
        // a file system with coarse times. In the two cases that stay at 500 samples, the time is
        // the one thing that tells the files apart.
        wavFile.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (60));
        auto held = pool().loadFromReference (wavRef(), c.mode);
        ASSERT_TRUE (held);
        ASSERT_EQ (held.getData()->getNumSamples(), 500);

        // The control for the rewrite: with the file untouched, the same mode must return the held
        // entry.
        auto unchanged = pool().loadFromReference (wavRef(), c.mode);
        EXPECT_EQ (unchanged.get(), held.get()) << "an unchanged file is not read again";

        brindle::test::writeWav (wavFile, c.rewrittenLength, c.rewrittenRate);

        auto again = pool().loadFromReference (wavRef(), c.mode);
        ASSERT_TRUE (again);
        EXPECT_EQ (again.getData()->getNumSamples(), c.rewrittenLength);
        // In the 500-sample cases the length can't show a stale entry, so the stored rate of 48000
        // has to.
        EXPECT_EQ ((double) again.getAdditionalData().getProperty (AudioFileKeys::SampleRate, 0.0), c.rewrittenRate);

        held = {};
        unchanged = {};
        again = {};
        // Strong lookups leave the entry in the pool after the handles are gone; clearing keeps it
        // out of the next case.
        pool().clearData();
    }
}

TEST_F (SharedPoolTest, EventsStoredBeforeTheMessageLoopRunsReachListenersOnceAsTheLast)
{
    CountingListener second;
    pool().addListener (&second);
    // Added twice on purpose: the total of one below shows that a listener is registered once.
    pool().addListener (&second);

    auto a = pool().loadFromReference (wavRef(), PoolHelpers::FindOrLoadStrong); // event 0
    auto b = a;
    b.clearStrongReference(); // event 2: still kept by the keep list
    flushEvents();

    // Two events were stored for the entry before the loop ran, and the later one replaced the
    // earlier: the total is 1, it counts as changed, and nothing arrives as added.
    EXPECT_EQ (listener.total(), 1);
    EXPECT_EQ (listener.changed, 1);
    EXPECT_EQ (second.total(), 1);

    pool().removeListener (&second);
    // The second listener has left by now, so the removal raises the first one's total from 1 to 2
    // while the second stays at 1.
    pool().clearData();
    flushEvents();
    EXPECT_EQ (listener.removed, 1);
    EXPECT_EQ (second.total(), 1);

    // The user's data outlives the clear, and releasing it later tells nobody.
    EXPECT_EQ (pool().getNumLoadedFiles(), 0);
    EXPECT_EQ (a.getData()->getNumSamples(), 500);
    a = {};
    flushEvents();
    EXPECT_EQ (listener.total(), 2);
}

TEST_F (SharedPoolTest, KeptEntriesStayListedAndReloadsAreSynchronous)
{
    {
        // The handle dies with this scope, so whatever is still loaded afterwards is kept by the
        // pool itself.
        auto kept = pool().loadFromReference (wavRef(), PoolHelpers::FindOrLoadStrong);
    }

    EXPECT_EQ (pool().getNumLoadedFiles(), 1);
    EXPECT_TRUE (pool().getWeakEntryPtr (wavRef()));
    EXPECT_FALSE (pool().getWeakEntryPtr (Ref (host, "{SAMPLE_FOLDER}other.wav", FileHandlerBase::AudioFiles)));

    brindle::test::writeWav (wavFile, 900);
    // Holding the notifier delays queued events. The reload count is 1 right after the lookup all
    // the same, so a reload doesn't pass through the held queue.
    pool().getNotifier().hold();
    auto reloaded = pool().loadFromReference (wavRef(), PoolHelpers::ReloadWeak);
    EXPECT_EQ (listener.reloaded, 1); // before the lookup returned, held or not
    EXPECT_EQ (reloaded.getData()->getNumSamples(), 900);
    pool().getNotifier().sendHeldNotification (PoolBase::EntryAdded);

    const auto text = pool().getTextDataForId (0);
    ASSERT_EQ (text.size(), 3);
    EXPECT_EQ (text[0], "{SAMPLE_FOLDER}hit.wav");
    // 900 samples of four bytes each are 3600 bytes, and 3600 / 1024 gives 3.5.
    EXPECT_EQ (text[1], "3.5 kB");
    // One entry is loaded, so 0 is the one valid index. Both -1 and 1 lie outside and give an
    // empty row or an invalid reference.
    EXPECT_TRUE (pool().getTextDataForId (1).isEmpty());
    EXPECT_EQ (pool().getReference (-1).mode, Ref::Invalid);
    EXPECT_EQ (pool().getReference (1).mode, Ref::Invalid);
}

// A reload is told on the reloading thread: a listener an earlier one removed in its call is not
// told, and a removal on another thread returns once a call inside the listener left.
TEST_F (SharedPoolTest, AReloadTellsOnlyListenersStillListedAndARemovalWaitsForACallInside)
{
    struct ReloadHook : public CountingListener
    {
        void poolEntryReloaded (Ref r) override
        {
            CountingListener::poolEntryReloaded (r);

            // The exchange empties onReload before the call, so the hook runs once and a later
            // reload passes straight through.
            if (auto f = std::exchange (onReload, {}))
                f();
        }

        std::function<void()> onReload;
    };

    {
        auto kept = pool().loadFromReference (wavRef(), PoolHelpers::FindOrLoadStrong);
    }

    ReloadHook first, second;
    pool().addListener (&first);
    pool().addListener (&second);
    // first was added before second, so its call takes second out while the walk still has it
    // ahead.
    first.onReload = [&] { pool().removeListener (&second); };
    brindle::test::writeWav (wavFile, 900);
    pool().loadFromReference (wavRef(), PoolHelpers::ReloadWeak);
    EXPECT_EQ (first.reloaded, 1);
    EXPECT_EQ (second.reloaded, 0) << "the removed listener was told";

    ReloadHook inside;
    brindle::test::HeldListenerCall held;
    inside.onReload = [&] { held.holdHere(); };
    pool().addListener (&inside);
    brindle::test::writeWav (wavFile, 700);

    // The first function reloads and gets stuck inside the listener; the second removes that
    // listener meanwhile. The expected result says that the removal waited until the call had
    // left.
    EXPECT_EQ (held.removeWhileAWalkIsInside ([&] { pool().loadFromReference (wavRef(), PoolHelpers::ReloadWeak); },
                                              [&] { pool().removeListener (&inside); }),
               brindle::test::HeldListenerCall::Removal::waitedForTheCall);
    // second and inside were removed by the hooks above, which leaves first as the one local
    // listener still registered.
    pool().removeListener (&first);
}

// A reload told at once leaves the event waiting for the message thread as it was: the change
// of the kept entry arrives there, and the reload is not told a second time on the message thread
// while the reloaded entry is held. Beside it, a plain second lookup tells its change once.
TEST_F (SharedPoolTest, AReloadToldAtOnceLeavesTheWaitingEventAsItWas)
{
    for (const bool reload : { false, true })
    {
        SCOPED_TRACE (reload);
        // The strong lookup of the round before is still kept by the pool and would turn this
        // round's load into a mere find.
        pool().clearData();

        {
            auto kept = pool().loadFromReference (wavRef(), PoolHelpers::FindOrLoadStrong);
        }

        // The marker is posted after the load, so once it has run the load's own event has been
        // delivered. counts is added after that and hears nothing of it.
        brindle::test::PostedMarker told;
        told.post();
        ASSERT_TRUE (told.runLoopUntilRun());

        CountingListener counts;
        pool().addListener (&counts);
        brindle::test::writeWav (wavFile, reload ? 900 : 500);
        // The handle stays alive until the end of the round, so the entry still exists when its
        // waiting event is delivered.
        const auto again = pool().loadFromReference (wavRef(), reload ? PoolHelpers::ReloadWeak : PoolHelpers::FindOrLoadWeak);
        ASSERT_TRUE (again);
        EXPECT_EQ (counts.reloaded, reload ? 1 : 0);

        brindle::test::PostedMarker delivered;
        delivered.post();
        ASSERT_TRUE (delivered.runLoopUntilRun());
        pool().removeListener (&counts);
        EXPECT_EQ (counts.reloaded, reload ? 1 : 0) << "the reload was told again on the message thread";
        // Both rounds expect exactly one change, so a reload neither swallows nor doubles the
        // event that waits.
        EXPECT_EQ (counts.changed, 1);
        EXPECT_EQ (counts.lastRef, wavRef());
    }
}

TEST_F (SharedPoolTest, MissingResourcesGiveAnEmptyHandleAndALogLine)
{
    const Ref missing (host, "{SAMPLE_FOLDER}nothing.wav", FileHandlerBase::AudioFiles);
    EXPECT_FALSE (pool().loadFromReference (missing, PoolHelpers::FindOrLoadWeak));
    EXPECT_FALSE (pool().loadFromReference (Ref(), PoolHelpers::FindOrLoadWeak));
    EXPECT_FALSE (pool().loadFromReference (Ref (host, "{PROJECT_FOLDER}x.wav", FileHandlerBase::AudioFiles),
                                            PoolHelpers::FindOrLoadWeak));

    // The log begins with the reference text. The second line has nothing in front of its space,
    // so it comes from a lookup with no text to name. Three lookups failed, but two lines are
    // expected.
    EXPECT_EQ (host.getLog(), juce::StringArray ({ "{SAMPLE_FOLDER}nothing.wav wasn't found.", " wasn't found." }));
    EXPECT_EQ (pool().getNumLoadedFiles(), 0);
}

TEST_F (SharedPoolTest, ModesThatDoNotSearchAddDuplicates)
{
    // The same file is asked for twice while the first handle is still held. Without a search each
    // lookup adds its own entry, so two files count as loaded.
    auto a = pool().loadFromReference (wavRef(), (PoolHelpers::LookupMode) 5);
    auto b = pool().loadFromReference (wavRef(), (PoolHelpers::LookupMode) 5);
    EXPECT_NE (a.get(), b.get());
    EXPECT_EQ (pool().getNumLoadedFiles(), 2);
}

TEST_F (SharedPoolTest, HandlesOutliveTheirPool)
{
    // A collection of its own, apart from the fixture's, so it can be destroyed while the handles
    // are still in use.
    auto collection = std::make_unique<PoolCollection> (host, &handler);
    auto entry = collection->getAudioSampleBufferPool().loadFromReference (wavRef(), PoolHelpers::FindOrLoadWeak);
    auto copy = entry;
    collection.reset();

    EXPECT_EQ (entry.getPool(), nullptr);
    EXPECT_EQ (entry.getData()->getNumSamples(), 500);
    // Clearing normally leaves the pool as the keeper. With the pool gone the handle must hold on,
    // or the data would vanish under its user.
    copy.clearStrongReference();
    EXPECT_TRUE (copy.isStrong()); // no pool to hand it back to
}

TEST_F (SharedPoolTest, ImagesGoToTheCacheSharedByEveryInstance)
{
    const auto imageFile = handler.getSubDirectory (FileHandlerBase::Images).getChildFile ("knob.png");
    {
        // The scope closes the stream, so the whole PNG is on disk before the first lookup reads
        // it.
        juce::Image image (juce::Image::ARGB, 200, 100, true);
        juce::FileOutputStream out (imageFile);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    auto& images = pools().getImagePool();
    EXPECT_TRUE (images.usesSharedCache());
    EXPECT_FALSE (pool().usesSharedCache());

    const Ref ref (host, imageFile.getFullPathName(), FileHandlerBase::Images);
    auto weak = images.loadFromReference (ref, PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE (weak);
    // The image is counted in the shared cache and not among the pool's own files, which is why
    // the two numbers differ.
    EXPECT_EQ (images.getNumLoadedFiles(), 0);
    EXPECT_EQ (ImagePool::getNumCachedEntries(), 1);
    EXPECT_EQ (weak.getAdditionalData()["Size"].toString(), "200 px x 100 px");
    // Half of 200 x 100. The test with an odd width shows when this entry is left out.
    EXPECT_EQ (weak.getAdditionalData()["Non-retina size: "].toString(), "100 px x 50 px");

    // A second instance finds it without decoding, and the entry outlives the first instance.
    brindle::test::TestResourceHost otherHost;
    // The second instance gets a root beside the first one's, so the shared entry can't come from
    // a shared project folder. It is deleted once that instance has gone.
    auto otherRoot = root.getSiblingFile ("other-instance");
    {
        brindle::test::TestFileHandler other (otherHost, otherRoot);
        auto shared = other.getPoolCollection()->getImagePool().loadFromReference (ref, PoolHelpers::FindOrLoadWeak);
        EXPECT_EQ (shared.get(), weak.get());
        EXPECT_EQ (ImagePool::getNumCachedEntries(), 1);
        // The entry isn't in this pool's list, and the handle stays strong after the clear.
        weak.clearStrongReference();
        EXPECT_TRUE (weak.isStrong());
    }
    otherRoot.deleteRecursively();

    // The added "x" makes a path with no file behind it; a strong lookup of it gives an empty
    // handle too.
    auto strong = images.loadFromReference (Ref (host, imageFile.getFullPathName() + "x", FileHandlerBase::Images),
                                            PoolHelpers::FindOrLoadStrong);
    EXPECT_FALSE (strong);
}

// Everything held before is dropped; every file of the pool's folder is loaded and kept, and
// the listeners hear one event once the folder is read.
TEST_F (SharedPoolTest, LoadingTheWholeFolderKeepsEveryFileOfItAndNothingElse)
{
    auto held = pool().loadFromReference (wavRef(), PoolHelpers::FindOrLoadStrong);
    ASSERT_TRUE (held);
    flushEvents();
    // Taken after the flush, so the event of the load above is not mistaken for one of the
    // folder's.
    const auto addedBefore = listener.added, totalBefore = listener.total();

    const auto folder = handler.getSubDirectory (FileHandlerBase::AudioFiles);
    brindle::test::writeWav (folder.getChildFile ("a.wav"), 100);
    folder.getChildFile ("sub").createDirectory();
    brindle::test::writeWav (folder.getChildFile ("sub/b.wav"), 200);
    // Not an audio file: the count of two below shows that the folder load passes over it.
    folder.getChildFile ("notes.txt").replaceWithText ("not audio");

    pool().loadAllFilesFromDirectory();
    // The folder load has already dropped this entry, so letting go of the last handle adds no
    // event. hit.wav doesn't lie in this folder and is missing from the names below.
    held = {};
    flushEvents();

    ASSERT_EQ (pool().getNumLoadedFiles(), 2);
    juce::StringArray names;
    for (int i = 0; i < 2; ++i)
        names.add (pool().getReference (i).file.getFileName());
    // Sorted before comparing, so the test doesn't depend on the order in which the folder is
    // walked.
    names.sort (true);
    EXPECT_EQ (names.joinIntoString (","), "a.wav,b.wav");
    EXPECT_EQ (listener.added, addedBefore + 1);
    EXPECT_EQ (listener.total(), totalBefore + 1);
}

// The cache answers first whatever the mode, so a re-reading lookup of a cached image neither
// decodes nor tells anyone; only a keeping lookup of a file bypasses the cache. An odd size has no
// half size to describe.
TEST_F (SharedPoolTest, CachedImagesAreNotReReadAndKeptOnesStayInThePool)
{
    const auto folder = handler.getSubDirectory (FileHandlerBase::Images);
    // The stream closes when the lambda returns, before any caller can load the reference.
    const auto writeImage = [&] (const juce::String& name, int w, int h) {
        const auto f = folder.getChildFile (name);
        juce::FileOutputStream out (f);
        juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::ARGB, w, h, true), out);
        return Ref (host, f.getFullPathName(), FileHandlerBase::Images);
    };

    auto& images = pools().getImagePool();
    CountingListener imageListener;
    images.addListener (&imageListener);

    // A width of 201 can't be halved to whole pixels, so the "Non-retina size: " entry is expected
    // to be absent.
    const auto odd = writeImage ("odd.png", 201, 100);
    auto cached = images.loadFromReference (odd, PoolHelpers::FindOrLoadWeak);
    ASSERT_TRUE (cached);
    EXPECT_EQ (cached.getAdditionalData()["Size"].toString(), "201 px x 100 px");
    EXPECT_FALSE (cached.getAdditionalData().hasProperty ("Non-retina size: "));
    flushEvents();
    const auto eventsBefore = imageListener.total();

    // Returns the cached entry itself, although the mode asks for a reload.
    const auto reloaded = images.loadFromReference (odd, PoolHelpers::ReloadWeak);
    EXPECT_EQ (reloaded.get(), cached.get());
    flushEvents();
    EXPECT_EQ (imageListener.total(), eventsBefore);
    EXPECT_EQ (images.getNumLoadedFiles(), 0);

    const auto kept = images.loadFromReference (writeImage ("kept.png", 20, 20), PoolHelpers::FindOrLoadStrong);
    ASSERT_TRUE (kept);
    EXPECT_EQ (images.getNumLoadedFiles(), 1);
    // Still one: odd.png alone is in the cache, while the kept image is listed by the pool.
    EXPECT_EQ (ImagePool::getNumCachedEntries(), 1);
    images.removeListener (&imageListener);
}

TEST (PoolPlaceholder, GreyWithABlackBorder)
{
    const auto image = createMissingImagePlaceholder (40, 20);
    EXPECT_EQ (image.getWidth(), 40);
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff000000u);
    // The pixel at (2, 2) is already grey, so the border is at most two pixels wide. The corners
    // (0, 0) and (39, 19) are the first and last pixels of a 40 x 20 image.
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xff808080u);
    EXPECT_EQ (image.getPixelAt (39, 19).getARGB(), 0xff000000u);
}

// A pool deleted on another thread while the message thread tells one of its events: the
// deletion goes on only once the event's call left the pool.
TEST (SharedPoolEnd, APoolDeletedElsewhereWaitsForAnEventToldInsideIt)
{
    struct HeldEvent : public PoolBase::Listener
    {
        void poolEventWithoutReference0() override { held.holdHere(); }
        brindle::test::HeldListenerCall held;
    } listener;

    using Removal = brindle::test::HeldListenerCall::Removal;
    const brindle::test::ScratchHome home;
    brindle::test::TestResourceHost host;
    // Held by a pointer so that the other thread can destroy it, and its pools with it, while the
    // test thread is still inside one of the pool's events.
    auto handler = std::make_unique<brindle::test::TestFileHandler> (host, juce::File (home.folder).getChildFile ("Project"));
    host.project = handler.get();

    auto& pool = handler->getPoolCollection()->getAudioSampleBufferPool();
    pool.addListener (&listener);
    // Sent with an empty reference, so it reaches the listener as poolEventWithoutReference0(),
    // which is where the call is held.
    pool.getNotifier().sendNotification (PoolBase::EntryAdded, {});

    std::atomic<bool> decided { false };

    // The deletion starts once a call is inside the listener. It must run on another thread,
    // because this one has to run the loop that delivers the event.
    std::thread deleting ([&] {
        EXPECT_EQ (listener.held.removeOnceACallIsInside ([&] { handler.reset(); }), Removal::waitedForTheCall);
        decided = true;
    });

    // Runs the message loop until the other thread is done; without it the event wouldn't be told
    // and the deletion would have no call to wait for.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return decided.load(); }, 120000));
    deleting.join();
}

} // namespace
