#include "engine/core/tests/MarkdownTestSupport.h"

#include <gtest/gtest.h>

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
    explicit TestHolder (const juce::File& base) : cache (base.getChildFile ("cache")), root (base.getChildFile ("root")) {}

    void addResolversTo (ContentProcessor& p) override
    {
        p.addLinkResolver (p.createDefaultLinkResolver());
        const auto folder = p.getDatabaseHolder()->getCachedDocumentationFolder();
        p.addLinkResolver (p.createCachedContentResolver (folder));
        p.addImageProvider (p.createCachedImageProvider (folder));
    }

    void addItemGenerators() override
    {
        for (int i = 0; i < numGenerators; ++i)
            addItemGenerator (std::make_unique<ItemGenerator>());
    }

    bool shouldAbort() const override { return abort; }
    juce::File getCachedDocumentationFolder() const override { return cache; }
    juce::File getDocumentationRootFolder() const override { return root; }

    juce::File cache, root;
    int numGenerators = 0;
    bool abort = false;
};

struct CountingListener : public Holder::Listener
{
    void databaseWasRebuilt() override { ++numRebuilds; }
    int numRebuilds = 0;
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

    EXPECT_EQ (p.resolverNames(), juce::StringArray ({ "b", "d", "c", "f", "a", "e" }));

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

    holder.setForceCachedDatabase (true);
    EXPECT_TRUE (holder.usesCachedDatabase());
    EXPECT_TRUE (holder.getBaseUrl().isEmpty());
}

TEST_F (MarkdownDatabaseHolderTest, RebuildReadsTheCacheOrRunsTheGenerators)
{
    holder.numGenerators = 2;

    // No cache file: the database is only cleared and stays empty.
    EXPECT_TRUE (holder.rebuildDatabase().wasOk());
    EXPECT_EQ (log, juce::StringArray ({ "clear" }));
    EXPECT_EQ (holder.getNumItemGenerators(), 2);

    holder.cache.createDirectory();
    holder.cache.getChildFile ("content.dat").replaceWithText ("data");
    log.clear();
    EXPECT_TRUE (holder.rebuildDatabase().wasOk());
    EXPECT_EQ (log, juce::StringArray ("clear", "load " + holder.cache.getChildFile ("content.dat").getFullPathName()));

    holder.cache.getChildFile ("content.dat").create();
    holder.cache.getChildFile ("content.dat").replaceWithText ("");
    const auto r = holder.rebuildDatabase();
    EXPECT_TRUE (r.failed());
    EXPECT_EQ (r.getErrorMessage(), "content.dat is empty");

    // With a root folder the generators fill it, each once, and are made anew every time.
    holder.root.createDirectory();
    log.clear();
    EXPECT_TRUE (holder.rebuildDatabase().wasOk());
    EXPECT_EQ (log, juce::StringArray ({ "clear", "items root", "items root" }));
    EXPECT_EQ (holder.getNumItemGenerators(), 2);

    // A rebuild asked to stop says so instead of leaving a half-filled database unreported.
    holder.abort = true;
    EXPECT_EQ (holder.rebuildDatabase().getErrorMessage(), "The documentation rebuild was cancelled");
}

TEST_F (MarkdownDatabaseHolderTest, EveryProcessorGetsTheResolversOnce)
{
    TestProcessor early, late;
    CountingListener listener;
    holder.addContentProcessor (&early);
    holder.addContentProcessor (&early);
    holder.addDatabaseListener (&listener);

    EXPECT_EQ (early.getNumLinkResolvers(), 0);
    EXPECT_EQ (early.getDatabaseHolder(), &holder);

    holder.rebuildDatabase();
    holder.rebuildDatabase();
    holder.addContentProcessor (&late);

    for (auto* p : { &early, &late })
    {
        EXPECT_EQ (p->resolverNames(), juce::StringArray ("content " + holder.cache.getFullPathName(), "default"));
        EXPECT_EQ (p->providerNames(), juce::StringArray ({ "images " + holder.cache.getFullPathName() }));
    }

    EXPECT_EQ (listener.numRebuilds, 2);

    holder.removeDatabaseListener (&listener);
    holder.removeContentProcessor (&late);
    holder.rebuildDatabase();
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
    holder.cache = base.getChildFile ("other cache");
    holder.rebuildDatabase();
    holder.addContentProcessor (&p);

    EXPECT_EQ (p.resolverNames(), juce::StringArray ("content " + holder.cache.getFullPathName(), "default"));
    EXPECT_EQ (p.providerNames(), juce::StringArray ({ "images " + holder.cache.getFullPathName() }));
    EXPECT_FALSE (p.resolverNames().joinIntoString (" ").contains (first));
    EXPECT_EQ (p.changes, 3);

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
    p.reset();
    l.reset();

    EXPECT_TRUE (holder.rebuildDatabase().wasOk());

    // A holder that goes first leaves its processors without a holder.
    TestProcessor survivor;
    {
        TestHolder shortLived (base);
        shortLived.addContentProcessor (&survivor);
    }
    EXPECT_EQ (survivor.getDatabaseHolder(), nullptr);
}
} // namespace norvo
