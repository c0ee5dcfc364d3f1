/*
 * Checks where the project documentation comes from and who gets to read it. The holder is made on
 * first use for a controller and picks packed content, a saved repository folder or the cached
 * content.dat. It then builds a database and hands resolvers and image providers to the registered
 * processors. The test database writes its build steps to a string list, so the tests can compare
 * the source and the number of rebuilds as text.
 */
#include "engine/resources/ProjectDocDatabaseHolder.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/core/tests/MarkdownTestSupport.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/tests/PoolTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using norvo::MarkdownDatabaseHolder;
using norvo::ProjectDocDatabaseHolder;

using norvo::test::LoggingDatabase;
using TestProcessor = norvo::test::NamingContentProcessor;

// An instance with settings, as the plug-in is: it reads them from the application-data folder
// when it is made.
struct SettingsController : public norvo::test::TestController, public norvo::GlobalSettingManager
{
    // Both bases are complete when the body runs, so the settings can be read with the whole
    // controller in place.
    SettingsController() { createSettingsData (*this); }
};

// The application-data folder lives in a scratch home.
class ProjectDocDatabaseHolderTest : public ::testing::Test
{
protected:
    ProjectDocDatabaseHolderTest()
    {
        // Delivers and then drops whatever start-up put on the console, so a test can count the
        // messages it causes itself.
        auto& console = mc.getConsoleHandler();
        console.handleAsyncUpdate();
        console.clearHistory();
    }

    // A fresh database is offered on every call, but only the call that sets up the holder uses
    // it. They share one log, so a second build would show up there.
    MarkdownDatabaseHolder& holder() { return ProjectDocDatabaseHolder::getOrCreate (mc, std::make_unique<LoggingDatabase> (log)); }

    // Comes first because docs asks for the application-data folder, which must already point into
    // the scratch home.
    brindle::test::ScratchHome home;
    const juce::File docs { norvo::getAppDataDirectory().getChildFile ("Documentation") };
    // Declared before mc, so it outlives the holder there and the database that writes to it.
    juce::StringArray log;
    norvo::test::TestController mc;
};
} // namespace

TEST_F (ProjectDocDatabaseHolderTest, WithoutADocumentationFolderTheAnswersStayAndTheDatabaseStaysEmpty)
{
    // docs is only a path at this point; nothing has created the folder.
    auto& h = holder();

    EXPECT_EQ (h.getCachedDocumentationFolder(), docs);
    EXPECT_EQ (h.getDocumentationRootFolder(), docs);
    EXPECT_FALSE (h.rootFolderExists());
    EXPECT_TRUE (h.usesCachedDatabase());
    EXPECT_TRUE (h.getBaseUrl().isEmpty());
    EXPECT_FALSE (h.shouldAbort());
    EXPECT_EQ (h.getNumItemGenerators(), 0);
    // With nothing to load, the empty database is still swapped in, and no "load" step comes
    // before it.
    EXPECT_EQ (log, juce::StringArray ({ "swap" }));

    // A root folder does not switch it away from the cache.
    docs.createDirectory();
    EXPECT_TRUE (h.rootFolderExists());
    EXPECT_TRUE (h.usesCachedDatabase());
}

TEST_F (ProjectDocDatabaseHolderTest, ASecondUserReusesTheHolderWithoutARebuild)
{
    auto& first = holder();
    auto& second = holder();

    EXPECT_EQ (&first, &second);
    EXPECT_EQ (mc.getProjectDocHolder(), &first);
    EXPECT_NE (dynamic_cast<ProjectDocDatabaseHolder*> (&first), nullptr);
    // One "swap" after two calls: the second database was not built.
    EXPECT_EQ (log, juce::StringArray ({ "swap" }));
}

TEST_F (ProjectDocDatabaseHolderTest, EachProcessorGetsOneResolverOfEachKindForTheCachedFolder)
{
    docs.createDirectory();
    docs.getChildFile ("content.dat").replaceWithText ("cached");

    // One processor is added before the rebuild and one after it. Both must end with the same
    // lists: the rebuild may not add a second set to the first, and the late one may not miss out.
    TestProcessor early (5, 5, 5), late (5, 5, 5);
    auto& h = holder();
    // The log holds the load and the swap. Asserting the size keeps the index below within range.
    ASSERT_EQ (log.size(), 2);
    EXPECT_EQ (log[0], "load " + docs.getChildFile ("content.dat").getFullPathName());

    h.addContentProcessor (&early);
    h.rebuildDatabase();
    h.addContentProcessor (&late);

    for (auto* p : { &early, &late })
    {
        EXPECT_EQ (p->resolverNames(), juce::StringArray ("default", "content " + docs.getFullPathName()));
        EXPECT_EQ (p->providerNames(), juce::StringArray ({ "images " + docs.getFullPathName() }));
    }
}

TEST_F (ProjectDocDatabaseHolderTest, ABrokenCacheIsReportedOnTheConsole)
{
    docs.createDirectory();
    // create() makes a file of zero length, so the cache exists but has no content to read.
    docs.getChildFile ("content.dat").create();

    holder();

    auto& console = mc.getConsoleHandler();
    // Delivers the queued message by hand instead of waiting for a message loop.
    console.handleAsyncUpdate();
    ASSERT_EQ (console.getHistory().size(), 1u);
    EXPECT_EQ (console.getHistory().front().text, "The project documentation could not be read: content.dat is empty");
}

TEST (CurrentSampleMapPoolTest, IsTheProjectsPool)
{
    brindle::test::TestResourceHost host;
    const juce::File root { juce::File::createTempFile ("project") };
    brindle::test::TestFileHandler project (host, root);
    // Declared last, so the controller goes before the project whose address it is given.
    norvo::test::TestController mc;

    // Without a project source there is no pool, and the answer is null.
    EXPECT_EQ (mc.getCurrentSampleMapPool(), nullptr);

    mc.setProjectSampleMapSource (&project);
    EXPECT_EQ (mc.getCurrentSampleMapPool(), &project.getPoolCollection()->getSampleMapPool());

    // There is no fixture in this test, so it removes its own folder.
    root.deleteRecursively();
}

TEST_F (ProjectDocDatabaseHolderTest, ThePackedDocumentationIsReadInPlaceOfTheCache)
{
    docs.createDirectory();
    docs.getChildFile ("content.dat").replaceWithText ("cached");
    auto packed = std::make_unique<ProjectDocDatabaseHolder> (mc);
    // The content is set before the holder is handed over, so it is there when the first caller
    // triggers the build.
    packed->setEmbeddedContent (juce::ValueTree ("Item"));
    // Kept because the move gives the ownership to the controller; the address still serves for
    // the comparison.
    auto* made = packed.get();
    mc.setProjectDocHolder (std::move (packed));

    TestProcessor p (5, 5, 5);
    auto& h = holder();
    h.addContentProcessor (&p);

    // The holder made at instance creation gets the first caller's database.
    EXPECT_EQ (&h, made);
    // "tree Item" stands where a cache would log "load", although content.dat exists.
    EXPECT_EQ (log, juce::StringArray ({ "tree Item", "swap" }));
    EXPECT_EQ (p.resolverNames(), juce::StringArray ({ "default", "tree Item" }));
    // Packed content comes without a folder, and no image provider is registered for it.
    EXPECT_TRUE (p.providerNames().isEmpty());
}

TEST_F (ProjectDocDatabaseHolderTest, TheSavedRepositoryIsTheRootAfterARestartAndItsFilesAreRead)
{
    namespace Keys = norvo::SettingsKeys;
    namespace Sections = norvo::SettingsSectionKeys;

    // A downloaded cache is there all along.
    docs.createDirectory();
    docs.getChildFile ("content.dat").replaceWithText ("cached");
    const auto repository = home.folder.getChildFile ("repository");
    repository.createDirectory();

    struct Case
    {
        const char* name;
        juce::String saved;
        bool isRoot;
    };

    // Only an existing folder given by its full path becomes the root. The other rows fall back to
    // the cache. The last row saves an empty text, which also overwrites what the earlier rows
    // left in the settings file.
    const Case cases[] = {
        { "the chosen folder", repository.getFullPathName(), true },
        { "a folder removed since", home.folder.getChildFile ("gone").getFullPathName(), false },
        { "a relative path", "repository", false },
        { "nothing chosen", {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        {
            // Lives in its own block, so it is gone before the next controller reads the saved
            // file, as after a real restart.
            SettingsController before;
            before.getSettingsObject()->setSetting (Sections::DocSettings, Keys::DocRepository, c.saved);
            ASSERT_TRUE (before.getSettingsObject()->saveCategory (Sections::DocSettings).wasOk());
        }

        // Outlives the controller below, whose holder keeps the database that writes here.
        juce::StringArray built;
        SettingsController restarted;
        TestProcessor p (5, 5, 5);
        auto& h = ProjectDocDatabaseHolder::getOrCreate (restarted, std::make_unique<LoggingDatabase> (built));
        h.addContentProcessor (&p);

        EXPECT_EQ (h.getCachedDocumentationFolder(), docs);
        EXPECT_EQ (h.getDocumentationRootFolder().getFullPathName(), (c.isRoot ? repository : docs).getFullPathName());
        // The cache is in use exactly when the repository is not the root, even though content.dat
        // is present in every row.
        EXPECT_EQ (h.usesCachedDatabase(), ! c.isRoot);

        if (c.isRoot)
        {
            // Built from the markdown files; pages, pictures and web pictures come from the folder.
            EXPECT_EQ (built, juce::StringArray ("items repository", "swap"));
            EXPECT_EQ (p.resolverNames(), juce::StringArray ("default", "pages " + repository.getFullPathName()));
            EXPECT_EQ (p.providerNames(), juce::StringArray ("image files " + repository.getFullPathName(),
                                                             "web images " + repository.getChildFile ("images/web").getFullPathName()));
            // The folder for web pictures was not made by the test; setting up the holder and its
            // processor created it.
            EXPECT_TRUE (repository.getChildFile ("images/web").isDirectory());

            // Forced to the cache, as the updater does once the author stops editing.
            h.setForceCachedDatabase (true);
            // The flag alone does not replace what the processor already has; the rebuild follows
            // it.
            h.rebuildDatabase();
        }
        else
        {
            EXPECT_EQ (built, juce::StringArray ("load " + docs.getChildFile ("content.dat").getFullPathName(), "swap"));
        }

        // Both branches meet here. After the forced rebuild the "pages" resolver has been replaced
        // by the "content" one, not joined by it.
        EXPECT_EQ (p.resolverNames(), juce::StringArray ("default", "content " + docs.getFullPathName()));
        EXPECT_EQ (p.providerNames(), juce::StringArray ({ "images " + docs.getFullPathName() }));
    }
}
