/*
 * Checks how a project's resource folders are found on disk, using real folders below a temporary
 * home instead of mocked paths. The tests write link files as plain text, build a handler on a
 * project root and then read back the folder that each resource type resolves to. Building the
 * handler already fills its folder table, so links have to be written first and later changes need
 * a rebuild or an answered question. Questions to the user go through the host, and the test hosts
 * answer at once, store the callback or merely count, which decides when the table changes.
 */
#include "engine/resources/tests/PoolTestSupport.h"
#include "tests/support/HeldListenerCall.h"

#include <atomic>
#include <thread>

namespace
{
using norvo::FileHandlerBase;
using brindle::test::TestFileHandler;
using brindle::test::TestResourceHost;

class FileHandlerTest : public ::testing::Test
{
protected:
    brindle::test::ScratchHome scratchHome;
    // Copied from scratchHome, so it has to be declared after it: members are initialised in
    // declaration order.
    const juce::File home { scratchHome.folder };
    TestResourceHost host;
};

TEST_F (FileHandlerTest, AppDataFoldersLiveBelowTheHome)
{
    const auto appData = norvo::getAppDataDirectory();
    EXPECT_TRUE (appData.isDirectory());
    EXPECT_TRUE (appData.isAChildOf (home));
    EXPECT_EQ (norvo::getGlobalAudioFilesFolder(), appData.getChildFile ("AudioFiles"));
    // Without a link file the result is an invalid File, not a default folder, so callers can tell
    // that nothing was set.
    EXPECT_EQ (norvo::getSampleFolderFromLinkFile(), juce::File());

    const auto samples = home.getChildFile ("MySamples");
    appData.getChildFile ("LinkOSX").replaceWithText (samples.getFullPathName());
    EXPECT_EQ (norvo::getSampleFolderFromLinkFile(), samples);
    // The test never creates this folder, so reading the link has to make its target.
    EXPECT_TRUE (samples.isDirectory());

    // {AUDIO_FILES} resolves below the global audio folder.
    const norvo::PoolHelpers::Reference r (host, "{AUDIO_FILES}loop.wav", FileHandlerBase::AudioFiles);
    // loop.wav does not exist here: a reference resolves by its text alone, without needing the
    // file on disk.
    EXPECT_EQ (r.mode, norvo::PoolHelpers::Reference::AbsoluteFile);
    EXPECT_EQ (r.file, norvo::getGlobalAudioFilesFolder().getChildFile ("loop.wav"));
}

TEST_F (FileHandlerTest, SubFoldersFollowTheirLinkFiles)
{
    const auto root = home.getChildFile ("Project");
    const auto elsewhere = home.getChildFile ("Elsewhere");
    elsewhere.createDirectory();

    // Three kinds of link content are covered. An absolute path to an existing folder is followed,
    // a relative path is ignored in favour of the project's own subfolder, and the wildcard leads
    // on to the link file in the app data folder.
    root.getChildFile ("Images").createDirectory();
    root.getChildFile ("Images/LinkOSX").replaceWithText (elsewhere.getFullPathName());
    root.getChildFile ("Scripts").createDirectory();
    root.getChildFile ("Scripts/LinkOSX").replaceWithText ("relative/path");
    root.getChildFile ("Samples").createDirectory();
    root.getChildFile ("Samples/LinkOSX").replaceWithText ("{GLOBAL_SAMPLE_FOLDER}");

    const auto userSamples = home.getChildFile ("UserSamples");
    norvo::getAppDataDirectory().getChildFile ("LinkOSX").replaceWithText (userSamples.getFullPathName());

    // Both levels of links must be on disk by now, because the constructor resolves them.
    TestFileHandler handler (host, root);
    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Images), elsewhere);
    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Scripts), root.getChildFile ("Scripts"));
    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Samples), userSamples);

    // Rows are indexed by the enum value, so the table needs one for each subfolder type, linked
    // or not. MidiFiles has no link file here and still has a row, with isLinked false.
    const auto& table = handler.getSubDirectoryTable();
    ASSERT_EQ (table.size(), (int) FileHandlerBase::numSubDirectories);
    EXPECT_TRUE (table[FileHandlerBase::Images].isLinked);
    EXPECT_FALSE (table[FileHandlerBase::MidiFiles].isLinked);
}

// An expansion rebuilds its table on the installing thread while pool references read it: a
// reader sees the whole old table or the whole new one, never one half built.
TEST_F (FileHandlerTest, ReadersOfTheFolderTableNeverSeeItHalfBuilt)
{
    const auto root = home.getChildFile ("Project");
    TestFileHandler handler (host, root);
    // No link files exist in this project, so each rebuild gives the same paths and any other
    // value read must come from an unfinished table.
    const auto images = root.getChildFile ("Images");
    const auto last = root.getChildFile ("DspNetworks");

    std::atomic<bool> stop { false };
    // The thread uses handler and stop by reference and has to be joined before they go out of
    // scope.
    std::thread rebuilder ([&] {
        while (! stop.load())
            handler.rebuildSubDirectoryTable();
    });

    // Mismatches are counted instead of asserted: a fatal assertion would return while the thread
    // is still joinable, and its destructor would end the process.
    int wrong = 0;

    for (int i = 0; i < 20000; ++i)
    {
        wrong += handler.getSubDirectory (FileHandlerBase::Images) != images ? 1 : 0;
        wrong += handler.getSubDirectoryTable().size() != (int) FileHandlerBase::numSubDirectories ? 1 : 0;
        wrong += handler.getSubDirectory (FileHandlerBase::DspNetworks) != last ? 1 : 0;
    }

    stop.store (true);
    rebuilder.join();
    EXPECT_EQ (wrong, 0);
}

TEST_F (FileHandlerTest, AMissingLinkTargetIsKeptAndReported)
{
    const auto folder = home.getChildFile ("Samples");
    const auto target = home.getChildFile ("Drive");
    target.createDirectory();

    // The Samples folder does not exist yet, so writing the link has to create it as well.
    ASSERT_TRUE (FileHandlerBase::writeLinkFile (folder, target).wasOk());
    const auto link = folder.getChildFile ("LinkOSX");
    EXPECT_EQ (link.loadFileAsString(), target.getFullPathName());

    // Same target: nothing is asked and nothing changes.
    bool asked = false;
    // The callback both records that it was called and answers yes, so a needless question would
    // show up in the flag.
    EXPECT_TRUE (FileHandlerBase::writeLinkFile (folder, target, [&] { return asked = true; }).wasOk());
    EXPECT_FALSE (asked);

    // An unmounted drive: the link stays and the caller hears why.
    const auto unmounted = home.getChildFile ("Unmounted");
    // The target was never created. The failed call must not touch the link, which still names
    // Drive afterwards.
    const auto result = FileHandlerBase::writeLinkFile (folder, unmounted);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (unmounted.getFullPathName()));
    EXPECT_EQ (link.loadFileAsString(), target.getFullPathName());

    // A different target is asked about on the message thread; Cancel keeps the old link.
    const auto other = home.getChildFile ("Other");
    other.createDirectory();
    // The comma expression sets the flag and then returns false, which is the Cancel answer.
    // Cancelling counts as success, so the result alone does not tell a caller whether the link
    // was replaced.
    EXPECT_TRUE (FileHandlerBase::writeLinkFile (folder, other, [&] { return asked = true, false; }).wasOk());
    EXPECT_TRUE (asked);
    EXPECT_EQ (link.loadFileAsString(), target.getFullPathName());
    EXPECT_TRUE (FileHandlerBase::writeLinkFile (folder, other, [] { return true; }).wasOk());
    EXPECT_EQ (link.loadFileAsString(), other.getFullPathName());
}

TEST_F (FileHandlerTest, AMissingRedirectTargetAsksForANewFolder)
{
    // Answers inside the call itself, so the question, the folder choice and the table update are
    // all finished when the constructor or the rebuild returns.
    struct AskingHost : public TestResourceHost
    {
        void showOkCancelWindow (const juce::String& title, const juce::String&, int, OkCancelCallback onAnswer) override
        {
            titles.add (title);
            onAnswer (answer);
        }

        void chooseDirectory (const juce::String&, DirectoryCallback onChosen) override { onChosen (chosen); }

        juce::StringArray titles;
        bool answer = false;
        juce::File chosen;
    } asking;

    const auto root = home.getChildFile ("Project");
    const auto missing = home.getChildFile ("Gone");
    root.getChildFile ("Images").createDirectory();
    root.getChildFile ("Images/LinkOSX").replaceWithText (missing.getFullPathName());

    // Cancel: the table points at the missing folder.
    TestFileHandler handler (asking, root);
    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Images), missing);
    // Exactly one title: the question comes once per build of the table, and reading the folder
    // does not ask again.
    EXPECT_EQ (asking.titles, juce::StringArray ("Missing Sample Folder"));

    // OK and a chosen folder: the sample folder is linked there.
    asking.answer = true;
    asking.chosen = home.getChildFile ("Chosen");
    asking.chosen.createDirectory();
    // The Images link still names the missing folder, so the rebuild asks again and now gets OK.
    // The answer and the chosen folder must be set before this call.
    handler.rebuildSubDirectoryTable();
    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Images), asking.chosen);
    // The chosen folder fills the Images row, but the link file is written to Samples.
    EXPECT_EQ (root.getChildFile ("Samples/LinkOSX").loadFileAsString(), asking.chosen.getFullPathName());
}

// Keeps the folder question's answer for later; the folder chosen then is given at once.
struct LaterHost : public TestResourceHost
{
    void showOkCancelWindow (const juce::String&, const juce::String&, int, OkCancelCallback onAnswer) override
    {
        // The callback must outlive this call, so it is moved into the member. A further question
        // would replace it.
        pending = std::move (onAnswer);
    }

    void chooseDirectory (const juce::String&, DirectoryCallback onChosen) override { onChosen (chosen); }

    OkCancelCallback pending;
    juce::File chosen;
};

TEST_F (FileHandlerTest, ANewFolderChosenAfterTheTableWasBuiltTakesTheMissingOnesPlace)
{
    // Declared before the handler so that it is destroyed after it.
    LaterHost later;

    const auto root = home.getChildFile ("Project");
    const auto missing = home.getChildFile ("Gone");
    root.getChildFile ("Images").createDirectory();
    root.getChildFile ("Images/LinkOSX").replaceWithText (missing.getFullPathName());

    TestFileHandler handler (later, root);
    // The constructor does not wait for an answer. Until one comes, the row holds the missing
    // folder.
    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Images), missing);
    ASSERT_TRUE (later.pending != nullptr);

    later.chosen = home.getChildFile ("Chosen");
    later.chosen.createDirectory();
    // No rebuild is requested here: the answer itself has to update the table that is already in
    // use.
    later.pending (true);
    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Images), later.chosen);
    EXPECT_EQ (root.getChildFile ("Samples/LinkOSX").loadFileAsString(), later.chosen.getFullPathName());
}

// A handler deleted on another thread while the message thread is inside the answer of its
// sample-folder question: the deletion goes on only once the answer left the handler.
TEST_F (FileHandlerTest, AHandlerDeletedElsewhereWaitsForTheFolderAnswerInsideIt)
{
    LaterHost later;

    // Holds the answer where it reads the handler's root folder.
    struct HeldHandler : public TestFileHandler
    {
        using TestFileHandler::TestFileHandler;
        // The wait has to happen here and not in a base destructor. By then this class's members
        // would be gone and getRootFolder would no longer reach the override that an answer may
        // still be inside.
        ~HeldHandler() override { leaveFolderAnswers(); }

        juce::File getRootFolder() const override
        {
            // The exchange lets just one call be held. Calls made before the flag is set, and
            // those after the held one, pass straight through.
            if (holdNext.exchange (false) && held != nullptr)
                held->holdHere();

            return TestFileHandler::getRootFolder();
        }

        // Mutable because getRootFolder is const, and atomic because the answer and the deletion
        // run on different threads.
        mutable std::atomic<bool> holdNext { false };
        brindle::test::HeldListenerCall* held = nullptr;
    };

    using Removal = brindle::test::HeldListenerCall::Removal;
    const auto root = home.getChildFile ("Project");
    root.getChildFile ("Images").createDirectory();
    root.getChildFile ("Images/LinkOSX").replaceWithText (home.getChildFile ("Gone").getFullPathName());

    auto handler = std::make_unique<HeldHandler> (later, root);
    ASSERT_TRUE (later.pending != nullptr);
    later.chosen = home.getChildFile ("Chosen");
    later.chosen.createDirectory();
    brindle::test::HeldListenerCall held;
    // Set before holdNext, so the call that takes the flag finds a valid pointer.
    handler->held = &held;
    handler->holdNext = true;

    // Started before the answer is given, since the answer is held on this thread and could not
    // start the deletion itself.
    std::thread deleting ([&] { EXPECT_EQ (held.removeOnceACallIsInside ([&] { handler.reset(); }), Removal::waitedForTheCall); });

    // Passes through chooseDirectory, which hands over the folder at once, and on to
    // getRootFolder, where the call is held.
    later.pending (true);
    // The other thread writes the handler pointer, so it may be read only after the join.
    deleting.join();
    EXPECT_EQ (handler, nullptr);
}

TEST_F (FileHandlerTest, FindsResourceFilesByWildcard)
{
    const auto root = home.getChildFile ("Project");
    TestFileHandler handler (host, root);
    const auto images = handler.getSubDirectory (FileHandlerBase::Images);
    images.getChildFile ("a.png").create();
    images.getChildFile ("sub/b.JPG").create();
    images.getChildFile ("c.txt").create();

    // Two of the three files count: the search enters subfolders and matches JPG in capitals,
    // while c.txt is no image.
    EXPECT_EQ (FileHandlerBase::findResourceFiles (handler, FileHandlerBase::Images).size(), 2);
}

// A link back into the folder is a cycle the search does not go round: each file is found once.
TEST_F (FileHandlerTest, AFolderLinkedIntoItselfGivesEachResourceFileOnce)
{
    TestFileHandler handler (host, home.getChildFile ("Project"));
    const auto images = handler.getSubDirectory (FileHandlerBase::Images);

    for (const auto* name : { "a.png", "sub/b.png" })
        ASSERT_TRUE (images.getChildFile (name).create().wasOk()) << name;

    // The target is relative to sub, so loop leads back to the images folder. Followed blindly, it
    // would give sub/loop/a.png, sub/loop/sub/b.png and so on.
    ASSERT_TRUE (juce::File::createSymbolicLink (images.getChildFile ("sub/loop"), "..", false));

    juce::StringArray found;

    for (const auto& f : FileHandlerBase::findResourceFiles (handler, FileHandlerBase::Images))
        found.add (f.getRelativePathFrom (images));

    // Sorted because the order in which a folder is searched is not fixed.
    found.sort (false);
    EXPECT_EQ (found.joinIntoString (", "), "a.png, sub/b.png");
}

// A link file saved by a text editor ends with a line break: it still names the folder it holds,
// and no folder with a line break in its name is made or asked about.
TEST_F (FileHandlerTest, ALinkFileEndingInALineBreakNamesTheFolderItHolds)
{
    struct AskingHost : public TestResourceHost
    {
        // Counts the question and drops the callback, so a link wrongly taken as missing would
        // stay unresolved in the table.
        void showOkCancelWindow (const juce::String&, const juce::String&, int, OkCancelCallback) override { ++asked; }
        int asked = 0;
    };

    // The last ending has two line breaks, so removing just one would not be enough.
    for (const auto* ending : { "", "\n", "\r\n", "\n\n" })
    {
        // A new home for each ending keeps links and folders of one round from hiding a failure in
        // the next.
        brindle::test::ScratchHome scratch;
        const juce::File caseHome (scratch.folder);
        AskingHost asking;
        const auto root = caseHome.getChildFile ("Project");
        const auto images = caseHome.getChildFile ("Images Elsewhere");
        // Left uncreated on purpose: reading the link makes this folder, and an untrimmed path
        // would make one with a line break in its name.
        const auto samples = caseHome.getChildFile ("UserSamples");
        const auto presets = caseHome.getChildFile ("Presets Elsewhere");
        images.createDirectory();
        presets.createDirectory();

        root.getChildFile ("Images").createDirectory();
        root.getChildFile ("Images/LinkOSX").replaceWithText (images.getFullPathName() + ending);
        norvo::getAppDataDirectory().getChildFile ("LinkOSX").replaceWithText (samples.getFullPathName() + ending);
        // Creating the file also makes its parent folder, which has to exist before the text is
        // written.
        norvo::getAppDataDirectory().getChildFile ("User Presets/LinkOSX").create();
        norvo::getAppDataDirectory().getChildFile ("User Presets/LinkOSX").replaceWithText (presets.getFullPathName() + ending);

        TestFileHandler handler (asking, root);
        // The ending is reported by its length, as a line break would not be visible in the
        // message.
        EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Images), images) << juce::String (ending).length();
        EXPECT_EQ (asking.asked, 0) << juce::String (ending).length();
        EXPECT_EQ (norvo::getSampleFolderFromLinkFile(), samples) << juce::String (ending).length();
        EXPECT_EQ (norvo::getUserPresetDirectory(), presets) << juce::String (ending).length();

        // Writing the same folder again leaves the link as it is, without asking.
        bool replaceAsked = false;
        // The link text still has its ending, so it must be compared with the folder only after
        // trimming, or the same folder would look like a different one.
        EXPECT_TRUE (FileHandlerBase::writeLinkFile (root.getChildFile ("Images"), images, [&] { return replaceAsked = true; }).wasOk());
        EXPECT_FALSE (replaceAsked) << juce::String (ending).length();

        juce::StringArray names;

        // Searches the whole home for files and folders, because a wrongly named one could appear
        // beside any of the link targets. Either character in a name counts.
        for (const auto& f : caseHome.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            if (f.getFileName().containsAnyOf ("\r\n"))
                names.add (f.getFullPathName());

        EXPECT_TRUE (names.isEmpty()) << names.joinIntoString (", ");
    }
}

} // namespace
