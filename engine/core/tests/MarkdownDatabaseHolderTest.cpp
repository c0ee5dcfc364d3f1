/*
 * Tests how a documentation holder rebuilds its database and passes the news to content
 * processors, listeners and download watchers. A rebuild fills an empty database from the cache
 * file or, with a root folder, from item generators, then swaps the content in and notifies those
 * registered. Called on a worker, it waits for the message thread to do the swap. LoggingDatabase
 * writes each step to the fixture's log, from which the tests read what happened and in which
 * order. Tests with a worker either run the message loop by hand or leave it idle on purpose.
 */
#include "engine/core/tests/MarkdownTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

namespace norvo
{
namespace
{
using Holder = MarkdownDatabaseHolder;
using test::LoggingDatabase;
using test::NamedResolver;
using TestProcessor = test::NamingContentProcessor;

// A holder that reads "cache" or "root" below a scratch folder and hands out what the
// processor makes, as a real holder does.
struct TestHolder : public Holder
{
    // Only names the folders and creates neither, so a new holder starts without a root and
    // without a cache. Tests create them to switch between the two sources.
    explicit TestHolder (const juce::File& base) : cache (base.getChildFile ("cache")), root (base.getChildFile ("root")) {}

    void addResolversTo (ContentProcessor& p) override
    {
        p.addLinkResolver (p.createDefaultLinkResolver());
        // The folder is asked for through the processor, so the holder must have linked itself to
        // it before this is called.
        const auto folder = p.getDatabaseHolder()->getCachedDocumentationFolder();
        p.addLinkResolver (p.createCachedContentResolver (folder));
        p.addImageProvider (p.createCachedImageProvider (folder));
    }

    void addItemGenerators() override
    {
        // The count is read when a rebuild makes its generators, so a test has to set it before
        // rebuilding.
        for (int i = 0; i < numGenerators; ++i)
            addItemGenerator (std::make_unique<ItemGenerator>());
    }

    // The base check stays in force next to the flag; through it a thread that was asked to exit
    // stops its rebuild.
    bool shouldAbort() const override { return abort || Holder::shouldAbort(); }
    juce::File getCachedDocumentationFolder() const override { return cache; }
    juce::File getDocumentationRootFolder() const override { return root; }

    juce::File cache, root;
    int numGenerators = 0;
    bool abort = false;
};

struct CountingListener : public Holder::Listener
{
    void databaseWasRebuilt() override
    {
        ++numRebuilds;
        // Keeps the answer for the latest call only, which is enough for tests that expect a
        // single one.
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }

    // Plain values without a lock, as the tests read them on the message thread, where the
    // notifications are expected.
    int numRebuilds = 0;
    bool onMessageThread = false;
};

// Writes the notifications down in order, with the outcome of a download as "done" or "failed".
struct Watcher : public Holder::DownloadWatcher
{
    void downloadStarted() override { calls.add ("started"); }
    void downloadFinished (bool ok) override { calls.add (ok ? "done" : "failed"); }
    juce::StringArray calls;
};

class MarkdownDatabaseHolderTest : public ::testing::Test
{
protected:
    MarkdownDatabaseHolderTest()
    {
        base.createDirectory();
        holder.setDatabase (std::make_unique<LoggingDatabase> (log));
    }

    ~MarkdownDatabaseHolderTest() override { base.deleteRecursively(); }

    // The order of these members matters. The holder is built from base, and its database writes
    // to log, so both are declared before it and destroyed after it.
    juce::File base { juce::File::createTempFile ("docs") };
    juce::StringArray log;
    TestHolder holder { base };
};
} // namespace

TEST (MarkdownContentProcessorTest, KeepsDescendingPriorityWithNewEntriesBehindEqualOnes)
{
    TestProcessor p;

    for (auto [priority, name] : { std::pair { 1, "a" }, { 3, "b" }, { 2, "c" }, { 3, "d" }, { 0, "e" }, { 2, "f" } })
        p.addLinkResolver (std::make_unique<NamedResolver> (priority, name));

    // Highest priority first, equal ones in order of arrival: b and d with 3, c and f with 2, a
    // with 1, e with 0.
    EXPECT_EQ (p.resolverNames(), juce::StringArray ({ "b", "d", "c", "f", "a", "e" }));

    // A null resolver is ignored, so the count stays at six.
    p.addLinkResolver (nullptr);
    EXPECT_EQ (p.getNumLinkResolvers(), 6);
    EXPECT_EQ (p.getDatabaseHolder(), nullptr);
}

TEST_F (MarkdownDatabaseHolderTest, TheCacheIsUsedWhenForcedOrWithoutARootFolder)
{
    EXPECT_FALSE (holder.rootFolderExists());
    EXPECT_TRUE (holder.usesCachedDatabase());

    holder.root.createDirectory();
    EXPECT_TRUE (holder.rootFolderExists());
    EXPECT_FALSE (holder.usesCachedDatabase());

    // Forcing the cache wins even though the root folder now exists.
    holder.setForceCachedDatabase (true);
    EXPECT_TRUE (holder.usesCachedDatabase());
    EXPECT_TRUE (holder.getBaseUrl().isEmpty());
}

TEST_F (MarkdownDatabaseHolderTest, RebuildReadsTheCacheOrRunsTheGenerators)
{
    holder.numGenerators = 2;

    // No cache file: an empty database replaces the old one and the cache is missing.
    EXPECT_TRUE (holder.rebuildDatabase().wasOk());
    // There was no file to read, so there is no "load" entry, yet the swap still takes place and
    // the rebuild counts as successful.
    EXPECT_EQ (log, juce::StringArray ({ "swap" }));
    EXPECT_TRUE (holder.isCacheMissing());
    // The generators are made for a rebuild from the cache too, though nothing in the log shows
    // them being read.
    EXPECT_EQ (holder.getNumItemGenerators(), 2);

    holder.cache.createDirectory();
    holder.cache.getChildFile ("content.dat").replaceWithText ("data");
    log.clear();
    EXPECT_TRUE (holder.rebuildDatabase().wasOk());
    EXPECT_EQ (log, juce::StringArray ("load " + holder.cache.getChildFile ("content.dat").getFullPathName(), "swap"));
    EXPECT_FALSE (holder.isCacheMissing());

    holder.cache.getChildFile ("content.dat").create();
    // An empty file is treated differently from an absent one: the rebuild fails and names the
    // file.
    holder.cache.getChildFile ("content.dat").replaceWithText ("");
    const auto r = holder.rebuildDatabase();
    EXPECT_TRUE (r.failed());
    EXPECT_EQ (r.getErrorMessage(), "content.dat is empty");

    // With a root folder the generators fill it, each once, and are made anew every time.
    holder.root.createDirectory();
    log.clear();
    EXPECT_TRUE (holder.rebuildDatabase().wasOk());
    // Two generators give one "items" entry each, and the swap comes after both.
    EXPECT_EQ (log, juce::StringArray ({ "items root", "items root", "swap" }));
    // Still two and not four: a rebuild replaces the generators of the one before.
    EXPECT_EQ (holder.getNumItemGenerators(), 2);

    // A rebuild asked to stop says so and keeps the database it had.
    holder.abort = true;
    log.clear();
    EXPECT_EQ (holder.rebuildDatabase().getErrorMessage(), "The documentation rebuild was cancelled");
    // Looks only for the swap, since the steps a cancelled rebuild went through before it stopped
    // do not matter here.
    EXPECT_FALSE (log.contains ("swap"));
}

TEST_F (MarkdownDatabaseHolderTest, EveryProcessorGetsTheResolversOnce)
{
    TestProcessor early, late;
    CountingListener listener;
    holder.addContentProcessor (&early);
    // Registering the same processor twice must not give it a second set of resolvers.
    holder.addContentProcessor (&early);
    holder.addDatabaseListener (&listener);

    // Registration links the holder at once, but before the first rebuild there are no resolvers
    // to hand out.
    EXPECT_EQ (early.getNumLinkResolvers(), 0);
    EXPECT_EQ (early.getDatabaseHolder(), &holder);

    holder.rebuildDatabase();
    holder.rebuildDatabase();
    // A processor that joins after a rebuild gets its resolvers straight away, without waiting for
    // the next one.
    holder.addContentProcessor (&late);

    for (auto* p : { &early, &late })
    {
        // TestHolder adds the default resolver first, yet it is listed last, because the processor
        // sorts by priority.
        EXPECT_EQ (p->resolverNames(), juce::StringArray ("content " + holder.cache.getFullPathName(), "default"));
        EXPECT_EQ (p->providerNames(), juce::StringArray ({ "images " + holder.cache.getFullPathName() }));
    }

    EXPECT_EQ (listener.numRebuilds, 2);

    holder.removeDatabaseListener (&listener);
    holder.removeContentProcessor (&late);
    holder.rebuildDatabase();
    // Still two after a third rebuild, as the listener had been removed.
    EXPECT_EQ (listener.numRebuilds, 2);
}

TEST_F (MarkdownDatabaseHolderTest, ARebuildFromAnotherFolderLeavesOneSetTheNewOne)
{
    struct CountingProcessor : public TestProcessor
    {
        void resolversChanged() override { ++changes; }
        int changes = 0;
    };

    CountingProcessor p;
    holder.addContentProcessor (&p);
    holder.rebuildDatabase();

    const auto first = holder.cache.getFullPathName();
    // The path changes between two rebuilds, so the resolvers of the first now point to the wrong
    // folder and have to be replaced, not added to.
    holder.cache = base.getChildFile ("other cache");
    holder.rebuildDatabase();
    // Registering again after the rebuild must not add a second set either.
    holder.addContentProcessor (&p);

    EXPECT_EQ (p.resolverNames(), juce::StringArray ("content " + holder.cache.getFullPathName(), "default"));
    EXPECT_EQ (p.providerNames(), juce::StringArray ({ "images " + holder.cache.getFullPathName() }));
    EXPECT_FALSE (p.resolverNames().joinIntoString (" ").contains (first));
    EXPECT_EQ (p.changes, 3);

    // Clears the image providers along with the link resolvers.
    p.removeAllResolvers();
    EXPECT_EQ (p.getNumLinkResolvers(), 0);
    EXPECT_EQ (p.getNumImageProviders(), 0);
}

TEST_F (MarkdownDatabaseHolderTest, AGoneProcessorOrListenerIsSkipped)
{
    auto p = std::make_unique<TestProcessor>();
    auto l = std::make_unique<CountingListener>();
    holder.addContentProcessor (p.get());
    holder.addDatabaseListener (l.get());
    // Both go without being removed from the holder first. The rebuild has to notice that they are
    // gone, as calling them would touch deleted objects.
    p.reset();
    l.reset();

    EXPECT_TRUE (holder.rebuildDatabase().wasOk());

    // A holder that goes first leaves its processors without a holder.
    TestProcessor survivor;
    {
        TestHolder shortLived (base);
        // The processor outlives this holder, so its link has to be cleared when the holder goes,
        // or it would point to a deleted object.
        shortLived.addContentProcessor (&survivor);
    }
    EXPECT_EQ (survivor.getDatabaseHolder(), nullptr);
}
} // namespace norvo

namespace norvo
{
TEST_F (MarkdownDatabaseHolderTest, AWorkerRebuildIsHandedOverOnTheMessageThread)
{
    holder.numGenerators = 2;
    holder.root.createDirectory();

    CountingListener listener;
    TestProcessor p;
    holder.addDatabaseListener (&listener);
    holder.addContentProcessor (&p);

    // Starts at a value that the finished rebuild does not leave behind, so the 1.0 checked at the
    // end must come from the rebuild.
    std::atomic<double> progress { -1.0 };
    holder.setProgressTarget (&progress);

    // The worker returns only once the message thread took the tree over, so what it reads
    // next is the new tree.
    juce::Result result = juce::Result::fail ("not run");
    std::atomic<bool> returned { false };
    juce::StringArray seenOnReturn;
    std::thread worker ([&] {
        result = holder.rebuildDatabase();
        // Copied directly after the rebuild returned. Finding "swap" in the copy shows that the
        // hand-over was complete by then and did not follow later.
        seenOnReturn = log;
        // Set last, so once the message loop sees it, the result and the copied log are both
        // written.
        returned = true;
    });

    // Nothing is handed over until the message thread runs.
    juce::Thread::sleep (50);
    EXPECT_FALSE (returned.load());
    EXPECT_EQ (listener.numRebuilds, 0);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return returned.load(); }));
    worker.join();

    EXPECT_TRUE (result.wasOk());
    EXPECT_EQ (seenOnReturn, juce::StringArray ({ "items root", "items root", "swap" }));
    EXPECT_EQ (listener.numRebuilds, 1);
    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_EQ (p.resolverNames().size(), 2);
    EXPECT_DOUBLE_EQ (progress.load(), 1.0);
    // The target is a local variable that goes before the holder does, so it has to be taken out
    // first.
    holder.setProgressTarget (nullptr);
}

TEST_F (MarkdownDatabaseHolderTest, AWorkerAskedToExitKeepsTheOldDatabase)
{
    holder.numGenerators = 3;
    holder.root.createDirectory();

    struct Worker : public juce::Thread
    {
        explicit Worker (Holder& h) : juce::Thread ("rebuild"), holder (h) {}

        void run() override
        {
            // The thread asks itself to exit before the rebuild starts, so the request is certain
            // to be there at the first check.
            signalThreadShouldExit();
            result = holder.rebuildDatabase();
        }

        Holder& holder;
        // Starts as ok, so the cancelled message below must come from the rebuild.
        juce::Result result = juce::Result::ok();
    } worker (holder);

    worker.startThread();
    ASSERT_TRUE (worker.waitForThreadToExit (2000));
    // Gives a hand-over posted by mistake the chance to arrive; without it the empty log would
    // prove nothing.
    brindle::test::runMessageLoopFor (50);

    EXPECT_EQ (worker.result.getErrorMessage(), "The documentation rebuild was cancelled");
    // Not even an "items" entry, although three generators were asked for: the rebuild stopped
    // before reading the first.
    EXPECT_TRUE (log.isEmpty()) << log.joinIntoString (", ");
}

TEST_F (MarkdownDatabaseHolderTest, AWorkerAskedToExitWhileWaitingForTheHandOverWithdrawsItsTree)
{
    holder.numGenerators = 1;
    holder.root.createDirectory();

    CountingListener listener;
    holder.addDatabaseListener (&listener);

    std::atomic<double> progress { 0.0 };
    holder.setProgressTarget (&progress);

    struct Worker : public juce::Thread
    {
        explicit Worker (Holder& h) : juce::Thread ("rebuild"), holder (h) {}
        void run() override { result = holder.rebuildDatabase(); }

        Holder& holder;
        juce::Result result = juce::Result::ok();
    } worker (holder);

    // Stopped from the message thread while it waits there, as a closing window stops an
    // update: it gives up without the hand-over, and the hand-over never comes.
    worker.startThread();

    // Without running the message loop, which would take the tree over.
    for (int i = 0; i < 4000 && progress.load() != 0.5; ++i)
        juce::Thread::sleep (1);

    ASSERT_EQ (progress.load(), 0.5) << "the worker never got to the hand-over";
    // This blocks the message thread, the very thread the worker waits for. The worker must notice
    // the exit request while waiting; stopThread answers false if the thread had to be ended by
    // force.
    ASSERT_TRUE (worker.stopThread (4000));
    // The loop runs only now, when the worker has gone. Anything still queued for its tree would
    // be delivered here and show up as a swap or a notification.
    brindle::test::runMessageLoopFor (50);

    EXPECT_EQ (worker.result.getErrorMessage(), "The documentation rebuild was cancelled");
    EXPECT_FALSE (log.contains ("swap")) << log.joinIntoString (", ");
    EXPECT_EQ (listener.numRebuilds, 0);
    holder.setProgressTarget (nullptr);
}

TEST_F (MarkdownDatabaseHolderTest, ProcessorsAndListenersComeAndGoOnAWorkerWhileTheMessageThreadRebuilds)
{
    holder.root.createDirectory();

    // Registered for the whole test, so these two must take part in each rebuild whatever the
    // worker does to the lists meanwhile.
    CountingListener steady;
    TestProcessor steadyProcessor;
    holder.addDatabaseListener (&steady);
    holder.addContentProcessor (&steadyProcessor);

    // As an update's worker makes and drops its crawlers and tells the watchers.
    CountingListener last;
    TestProcessor lastProcessor;
    std::atomic<bool> running { true };
    std::thread worker ([&] {
        for (int i = 0; i < 300; ++i)
        {
            // These live for one round only. Each remove call must have taken its object out of
            // the lists before the round ends, even if a rebuild is walking them on the message
            // thread at that moment.
            TestProcessor p;
            CountingListener l;
            Watcher w;
            holder.addContentProcessor (&p);
            holder.addDatabaseListener (&l);
            holder.addDownloadWatcher (&w);
            holder.notifyDownloadWatchers (true, false);
            holder.removeDownloadWatcher (&w);
            holder.removeDatabaseListener (&l);
            holder.removeContentProcessor (&p);
        }

        holder.addDatabaseListener (&last);
        holder.addContentProcessor (&lastProcessor);
        // Cleared after the last registrations, as it ends the loop of rebuilds below.
        running = false;
    });

    int rebuilds = 0;

    // How many rebuilds fit in depends on timing, so they are counted and the expectation is
    // worked out from the count.
    while (running.load())
    {
        ASSERT_TRUE (holder.rebuildDatabase().wasOk());
        ++rebuilds;
    }

    worker.join();
    // One more rebuild once the worker is done. It guarantees that the listener registered last
    // hears at least one, and it is the extra one in the sum below.
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());

    EXPECT_EQ (steady.numRebuilds, rebuilds + 1);
    // Registered on the worker, while the message thread may still have been rebuilding.
    EXPECT_GE (last.numRebuilds, 1);
    EXPECT_EQ (steadyProcessor.resolverNames().size(), 2);
    EXPECT_EQ (lastProcessor.resolverNames().size(), 2);
}

TEST_F (MarkdownDatabaseHolderTest, TwoRebuildsOnTwoThreadsEachReadLiveGeneratorsOnly)
{
    // The generators that live, so that a rebuild can tell one deleted under it.
    struct Registry
    {
        // Guards the set, which both workers change as they make and delete generators.
        std::mutex lock;
        std::set<const void*> live;
        std::atomic<int> numStale { 0 }, numRead { 0 };
    };

    struct Generator : public Holder::ItemGenerator
    {
        explicit Generator (Registry& r) : registry (r)
        {
            // Generators enter the set when built and leave it when destroyed, so the set holds
            // the addresses of those alive at any moment.
            const std::lock_guard<std::mutex> sl (registry.lock);
            registry.live.insert (this);
        }

        ~Generator() override
        {
            const std::lock_guard<std::mutex> sl (registry.lock);
            registry.live.erase (this);
        }

        Registry& registry;
    };

    struct Database : public Holder::Database
    {
        explicit Database (Registry& r) : registry (r) {}
        // Each rebuild fills a database made here. Passing the registry on lets all of them count
        // into the same totals.
        std::unique_ptr<Holder::Database> createEmpty() const override { return std::make_unique<Database> (registry); }
        void takeContentFrom (Holder::Database&) override {}
        juce::Result loadContentTree (const juce::ValueTree&) override { return juce::Result::ok(); }
        juce::Result loadCachedContent (const juce::File&) override { return juce::Result::ok(); }
        std::unique_ptr<Holder::ItemGenerator> createFolderItemGenerator (const juce::File&) const override { return nullptr; }

        void addItems (Holder::ItemGenerator& g, const juce::File&) override
        {
            // Gives the other worker a turn between receiving the generator and looking it up,
            // which makes it likelier that a wrongly shared generator is deleted in between.
            std::this_thread::yield();
            const std::lock_guard<std::mutex> sl (registry.lock);
            registry.numRead++;

            // Only the address is looked up and nothing is read from the generator, so the test
            // can count a deleted one without touching its memory.
            if (registry.live.count (&g) == 0)
                registry.numStale++;
        }

        Registry& registry;
    };

    struct GeneratingHolder : public TestHolder
    {
        GeneratingHolder (const juce::File& base, Registry& r) : TestHolder (base), registry (r) {}

        void addItemGenerators() override
        {
            for (int i = 0; i < 4; ++i)
                addItemGenerator (std::make_unique<Generator> (registry));
        }

        Registry& registry;
    };

    // Declared before the holder, whose generators still take themselves out of the registry while
    // the holder is being destroyed.
    Registry registry;
    GeneratingHolder h (base, registry);
    h.root.createDirectory();
    h.setDatabase (std::make_unique<Database> (registry));

    // Two workers rebuild at once, as an update's worker and a second one do; the message
    // thread takes their trees over.
    constexpr int numRebuilds = 200;
    std::atomic<int> numDone { 0 }, numOk { 0 };
    const auto rebuild = [&] {
        for (int i = 0; i < numRebuilds; ++i)
            numOk += h.rebuildDatabase().wasOk() ? 1 : 0;

        // Counts finished workers, not rebuilds: at two, the message loop below may stop.
        numDone++;
    };

    std::thread first (rebuild), second (rebuild);
    // Each of the 400 rebuilds waits for this thread to take its tree over, so the loop has to run
    // until both workers are done. It gives up after 60000 milliseconds.
    const auto finished = brindle::test::runMessageLoopUntil ([&] { return numDone.load() == 2; }, 60000);
    first.join();
    second.join();

    // Asserted only after both joins, because returning early with a running std::thread would end
    // the program.
    ASSERT_TRUE (finished);
    EXPECT_EQ (numOk.load(), 2 * numRebuilds);
    // Two workers, 200 rebuilds each and four generators per rebuild make 1600 reads. Fewer or
    // more would mean that one rebuild had used another's list.
    EXPECT_EQ (registry.numRead.load(), 2 * numRebuilds * 4) << "each rebuild reads each of its own generators once";
    EXPECT_EQ (registry.numStale.load(), 0);
}

TEST_F (MarkdownDatabaseHolderTest, DownloadWatchersHearStartAndEndUntilGone)
{
    Watcher first;
    auto second = std::make_unique<Watcher>();
    holder.addDownloadWatcher (&first);
    holder.addDownloadWatcher (second.get());
    // Adding the same watcher again has no effect, which the single "started" at the end shows.
    holder.addDownloadWatcher (&first);

    // The first flag tells a start from an end, and the second gives the outcome of an end.
    holder.notifyDownloadWatchers (true, false);
    // Deleted while still registered, so the next notification has to skip it.
    second.reset();
    holder.notifyDownloadWatchers (false, true);
    holder.removeDownloadWatcher (&first);
    // Comes after the removal, so no "failed" appears in the list below.
    holder.notifyDownloadWatchers (false, false);

    EXPECT_EQ (first.calls, juce::StringArray ({ "started", "done" }));
}

TEST_F (MarkdownDatabaseHolderTest, KeptProcessorsGoWhenReleasedOrWithTheHolder)
{
    // Goes as an updater does: it leaves the holder's lists on its way out.
    struct Kept : public TestProcessor
    {
        Kept (juce::StringArray& l, const char* n) : gone (l), name (n) {}

        ~Kept() override
        {
            // The link is null for a processor that was never registered, such as the stranger
            // below. For the others the holder's lists must still work while it deletes what it
            // keeps.
            if (auto* h = getDatabaseHolder())
                h->removeContentProcessor (this);

            gone.add (name);
        }

        juce::StringArray& gone;
        const char* name;
    };

    // Declared before the holder, since the kept processors write their names here as they are
    // destroyed.
    juce::StringArray gone;
    auto scoped = std::make_unique<TestHolder> (base);
    juce::Array<Kept*> kept;

    for (auto* name : { "a", "b", "c" })
    {
        auto p = std::make_unique<Kept> (gone, name);
        // Ownership moves to the holder two lines down, so plain pointers are kept to name a
        // processor for release later.
        kept.add (p.get());
        scoped->addContentProcessor (p.get());
        scoped->keepProcessor (std::move (p));
    }

    scoped->keepProcessor (nullptr);
    // The null passed just before is not counted.
    ASSERT_EQ (scoped->getNumKeptProcessors(), 3);

    scoped->releaseProcessor (nullptr);
    EXPECT_TRUE (gone.isEmpty());

    auto stranger = std::make_unique<Kept> (gone, "not kept");
    // The holder does not own this one, so the call must leave it to its unique_ptr; deleting it
    // here would delete it twice.
    scoped->releaseProcessor (stranger.get());
    EXPECT_TRUE (gone.isEmpty()) << "only what the holder keeps is deleted";

    scoped->releaseProcessor (kept[1]);
    EXPECT_EQ (gone, juce::StringArray ({ "b" }));
    EXPECT_EQ (scoped->getNumKeptProcessors(), 2);

    scoped.reset();
    // With b already gone, a and c are left and go in reverse order of being kept.
    EXPECT_EQ (gone, juce::StringArray ({ "b", "c", "a" }));
    stranger.reset();
}
} // namespace norvo

namespace norvo
{
TEST_F (MarkdownDatabaseHolderTest, AListenerOrProcessorThatGoesAsItHearsOfARebuildLeavesTheOthersToHearIt)
{
    // Goes as it hears, taking itself, or another, out of the holder's lists.
    struct Leaving : public CountingListener
    {
        void databaseWasRebuilt() override
        {
            CountingListener::databaseWasRebuilt();
            // Deletes the next listener in the middle of the holder's walk through its list.
            // Resetting an empty pointer does nothing, so later calls are harmless to the list.
            toDelete.reset();
        }

        std::unique_ptr<CountingListener> toDelete;
    };

    struct LeavingProcessor : public TestProcessor
    {
        void resolversChanged() override
        {
            ++numChanges;
            // The same for processors: the one registered next is deleted while the holder is
            // still handing out resolvers.
            toDelete.reset();
        }

        std::unique_ptr<TestProcessor> toDelete;
        int numChanges = 0;
    };

    struct CountingProcessor : public TestProcessor
    {
        void resolversChanged() override { ++numChanges; }
        int numChanges = 0;
    };

    auto first = std::make_unique<Leaving>();
    auto second = std::make_unique<CountingListener>();
    CountingListener last;
    // The order is the point: the deleted listener stands directly behind the one that deletes it,
    // and another follows. A walk by index or iterator over the live list could skip the last or
    // reach the deleted one.
    holder.addDatabaseListener (first.get());
    holder.addDatabaseListener (second.get());
    holder.addDatabaseListener (&last);

    auto* firstPointer = first.get();
    first->toDelete = std::move (second);
    // The first listener deletes the second as it hears; the last must still hear.
    auto leavingProcessor = std::make_unique<LeavingProcessor>();
    leavingProcessor->toDelete = std::make_unique<CountingProcessor>();
    CountingProcessor lastProcessor;
    holder.addContentProcessor (leavingProcessor.get());
    holder.addContentProcessor (leavingProcessor->toDelete.get());
    holder.addContentProcessor (&lastProcessor);

    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    EXPECT_EQ (firstPointer->numRebuilds, 1);
    EXPECT_EQ (last.numRebuilds, 1);
    EXPECT_EQ (leavingProcessor->numChanges, 1);
    EXPECT_EQ (lastProcessor.numChanges, 1);

    // A listener that takes itself out as it hears leaves the next one to hear as well.
    struct SelfRemoving : public CountingListener
    {
        explicit SelfRemoving (Holder& h) : holder (h) {}

        void databaseWasRebuilt() override
        {
            // Counts first and then leaves, so the call in progress is still recorded.
            CountingListener::databaseWasRebuilt();
            holder.removeDatabaseListener (this);
        }

        Holder& holder;
    };

    SelfRemoving once (holder);
    CountingListener after;
    // Clears out the listeners of the first part, so that the one removing itself stands directly
    // before the one that has to hear.
    holder.removeDatabaseListener (&last);
    holder.removeDatabaseListener (first.get());
    holder.addDatabaseListener (&once);
    holder.addDatabaseListener (&after);

    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    ASSERT_TRUE (holder.rebuildDatabase().wasOk());
    // The first rebuild reaches both and takes the first one out; the second reaches only the
    // other, which gives one and two.
    EXPECT_EQ (once.numRebuilds, 1);
    EXPECT_EQ (after.numRebuilds, 2);

    // So do the watchers of a download.
    struct SelfRemovingWatcher : public Watcher
    {
        explicit SelfRemovingWatcher (Holder& h) : holder (h) {}

        void downloadFinished (bool ok) override
        {
            Watcher::downloadFinished (ok);
            holder.removeDownloadWatcher (this);
        }

        Holder& holder;
    };

    SelfRemovingWatcher onceWatcher (holder);
    Watcher afterWatcher;
    holder.addDownloadWatcher (&onceWatcher);
    holder.addDownloadWatcher (&afterWatcher);
    // The first message ends a download with success and makes onceWatcher leave. The second ends
    // one with failure and must reach only afterWatcher.
    holder.notifyDownloadWatchers (false, true);
    holder.notifyDownloadWatchers (false, false);
    EXPECT_EQ (onceWatcher.calls, juce::StringArray ({ "done" }));
    EXPECT_EQ (afterWatcher.calls, juce::StringArray ({ "done", "failed" }));
}
} // namespace norvo
