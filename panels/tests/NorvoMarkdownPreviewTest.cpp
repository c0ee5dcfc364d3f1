/*
 * Exercises the documentation preview as an author uses it: choosing a repository folder,
 * switching editing on and off, updating the cache and opening pages in an editor tab. A
 * controller with scripted dialog answers takes the place of the user, and a watcher counts the
 * updates that run on other threads. The first fixture joins these with a scratch home folder, and
 * the second adds a tile layout and a recording editor. Since updates start late and end on their
 * own, tests compare counts taken before and after a press and run the message loop while they
 * wait.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/resources/ProjectDocDatabaseHolder.h"
#include "engine/resources/ResourceHost.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "ui/docs/browser/MarkdownPreviewPage.h"
#include "ui/docs/browser/MarkdownPreviewTopbar.h"
#include "panels/docs/NorvoMarkdownPreview.h"
#include "ui/docs/database/DatabaseCrawler.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/docs/updater/DocUpdater.h"
#include "panels/ComponentWithBackendConnection.h"
#include "panels/FloatingTabComponent.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "engine/core/threading/WorkerReaper.h"

#include <gtest/gtest.h>

#include <atomic>

#include <optional>

namespace norvo
{
namespace
{
// An instance whose dialogs answer as the test says and note what they were asked and shown;
// at each message it reads the settings file as it is on disk at that moment.
struct AuthorController : public test::TestController, public ResourceHost, public GlobalSettingManager
{
    // The settings are set up during construction, so a second controller made under the same
    // scratch home starts from what the first one wrote to disk. The restart test depends on this.
    AuthorController() { createSettingsData (*this); }

    FileHandlerBase* getProjectFileHandler() override { return nullptr; }

    // The answer is given before the call returns, so a test can check the outcome straight after
    // the press.
    void showOkCancelWindow (const juce::String& title, const juce::String&, int, OkCancelCallback onAnswer) override
    {
        questions.add (title);
        onAnswer (answerYes);
    }

    void showMessageWindow (const juce::String& title, const juce::String&, int) override
    {
        messages.add (title);
        settingsFileAtMessage = NorvoSettings::Data::getFileForSetting (SettingsSectionKeys::DocSettings).loadFileAsString();
    }

    // Titles of choosers share the list with the yes/no questions, in the order asked: after an
    // accepted setup the question is entry 0 and the chooser follows it. An empty chosenFolder
    // plays the part of a cancelled chooser.
    void chooseDirectory (const juce::String& title, DirectoryCallback onChosen) override
    {
        questions.add (title);
        onChosen (chosenFolder);
    }

    bool answerYes = true;
    juce::File chosenFolder;
    juce::StringArray questions, messages;
    juce::String settingsFileAtMessage;
};

// The updater tells the watchers on its own thread.
struct Watcher : public MarkdownDatabaseHolder::DownloadWatcher
{
    void downloadStarted() override { ++started; }
    void downloadFinished (bool) override { ++ended; }
    // Equal counts mean that no announced update is still running. The fixture's destructor and
    // several tests wait for exactly that.
    std::atomic<int> started { 0 }, ended { 0 };
};

// What the processor's resolvers give for the page, as the renderer asks them: the first text.
juce::String pageText (const MarkdownContentProcessor& p, const DocumentationLink& link)
{
    // The order of the resolvers decides: an empty text means "not mine" and passes the link on to
    // the next one. Entries that are no LinkResolver are skipped by the cast.
    for (int i = 0; i < p.getNumLinkResolvers(); ++i)
        if (auto* r = dynamic_cast<MarkdownParser::LinkResolver*> (p.getLinkResolver (i)))
            if (const auto text = r->getContent (link); text.isNotEmpty())
                return text;

    return {};
}

// The picture the processor's providers give for the link, as the parser asks them: the first.
juce::Image pictureOf (const MarkdownContentProcessor& p, const DocumentationLink& link)
{
    // An invalid image hands the link on to the next provider. The 100.0f is the width asked for;
    // the restart test gets its 7 pixel wide picture back at 7, so small pictures are not
    // stretched to it.
    for (int i = 0; i < p.getNumImageProviders(); ++i)
        if (auto* provider = dynamic_cast<MarkdownParser::ImageProvider*> (p.getImageProvider (i)))
            if (auto img = provider->getImage (link, 100.0f); img.isValid())
                return img;

    return {};
}

// The order of the members matters: the scratch home comes first and goes last, the controller
// exists before the holder made for it, and the preview is built on that holder. What a test saves
// therefore lands in the scratch home for as long as the other members live.
class NorvoMarkdownPreviewTest : public ::testing::Test
{
protected:
    NorvoMarkdownPreviewTest()
    {
        holder.addDownloadWatcher (&watcher);
        // The marker folder is what makes this folder acceptable as a repository. The folder
        // "elsewhere" in the first test has none and is refused.
        repository.getChildFile (NorvoMarkdownPreview::repositoryMarkerFolder).createDirectory();
    }

    // This body runs before the members are destroyed, so an update that is still under way finds
    // the holder, the watcher and the preview alive. The wait gives up after 4000 ms, so a stuck
    // update cannot hang the run.
    ~NorvoMarkdownPreviewTest() override
    {
        // The updates end on their own and delete themselves.
        brindle::test::runMessageLoopUntil ([this] { return watcher.ended == watcher.started && WorkerReaper::getNumWaiting() == 0; }, 4000);
        // Gives messages posted by the last update time to be delivered while their receivers
        // still exist.
        brindle::test::runMessageLoopFor (100);
    }

    // The edit button as the user presses it: its toggle state goes to the preview.
    void pressEdit()
    {
        // The toggle is set without a notification, so enableEditing runs once, from here. The
        // preview may turn the toggle back: after a declined setup it went from off to on and must
        // read off again.
        auto& b = preview.toolbar->editButton;
        b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
        preview.enableEditing (b.getToggleState());
    }

    brindle::test::ScratchHome home;
    // No address answers: a fast update ends at once without a download.
    const juce::ScopedValueSetter<juce::StringArray> offline { DocUpdater::connectionCheckAddresses(), {} };
    AuthorController mc;
    // A reference, not an owned object: the holder belongs to the controller's side and is created
    // on this first request with the database handed in.
    MarkdownDatabaseHolder& holder = ProjectDocDatabaseHolder::getOrCreate (mc, std::make_unique<MarkdownDataBase>());
    Watcher watcher;
    NorvoMarkdownPreview preview { holder };
    const juce::File repository = home.folder.getChildFile ("norvo_documentation");
};

// Walks through the ways a setup can end. Editing, the button's toggle, the message shown and the
// number of updates have to agree for each of them.
TEST_F (NorvoMarkdownPreviewTest, SettingUpTheRepositoryTurnsEditingOnOnlyForARepositoryFolder)
{
    struct Case
    {
        const char* name;
        bool answerYes;
        std::optional<juce::String> chosen; // relative to the home folder; none cancels
        bool editing;
        const char* message;
    };

    // The rows share one preview, so their order counts. A refused row leaves editing off, and the
    // next press is again an attempt to switch on. The accepted row has to stay last, because a
    // press after it would switch editing off.
    const Case cases[] = {
        { "declined", false, std::nullopt, false, nullptr },
        { "chooser cancelled", true, std::nullopt, false, nullptr },
        { "not the repository", true, juce::String ("elsewhere"), false, "Invalid folder" },
        { "the repository", true, juce::String ("norvo_documentation"), true, "Success" },
    };

    // The folder exists but lacks the marker folder, so the refusal is about its content and not
    // about a missing path.
    home.folder.getChildFile ("elsewhere").createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mc.questions.clear();
        mc.messages.clear();
        mc.answerYes = c.answerYes;
        mc.chosenFolder = c.chosen ? home.folder.getChildFile (*c.chosen) : juce::File();
        // Taken before the press, because the updater's thread may report its start at any moment
        // after it.
        const int startsBefore = watcher.started.load();

        pressEdit();

        EXPECT_EQ (preview.editingEnabled, c.editing);
        EXPECT_EQ (preview.toolbar->editButton.getToggleState(), c.editing);
        // A StringArray gives an empty string for an index out of range, so a question that was
        // not asked fails here instead of crashing.
        EXPECT_EQ (mc.questions[0], "Setup documentation repository for editing");
        EXPECT_EQ (mc.messages.isEmpty(), c.message == nullptr);

        if (c.message != nullptr)
        {
            EXPECT_EQ (mc.messages[0], c.message);
        }

        const auto expected = c.editing ? 1 : 0;
        // For the accepted row this waits until one more update has both started and ended, which
        // also keeps it from running on into the checks after the loop.
        brindle::test::runMessageLoopUntil ([&] { return watcher.started - startsBefore == expected && watcher.ended == watcher.started; }, 3000);
        EXPECT_EQ (watcher.started - startsBefore, expected) << "an accepted switch starts one update";
    }

    // The folder was on disk before the user was told.
    EXPECT_TRUE (mc.settingsFileAtMessage.contains (repository.getFullPathName()));
    EXPECT_EQ (mc.getSettingsObject()->getSetting (SettingsKeys::DocRepository), juce::var (repository.getFullPathName()));
}

TEST_F (NorvoMarkdownPreviewTest, ADownloadedCacheIsNoRepositorySoEditingAsksForOne)
{
    // What a download leaves behind.
    holder.getCachedDocumentationFolder().createDirectory();
    // The No ends the attempt at the first question. Joining the titles below proves that it was
    // the one question asked, with no chooser after it.
    mc.answerYes = false;

    pressEdit();

    EXPECT_EQ (mc.questions.joinIntoString ("|"), "Setup documentation repository for editing");
    EXPECT_FALSE (preview.editingEnabled);
}

// Checks the whole path from a page in the repository to the cached data file: the page is
// written, an updater runs, and the text is read back out of content.dat.
TEST_F (NorvoMarkdownPreviewTest, UpdatingTheLocalCacheAfterChoosingARepositoryCachesItsPages)
{
    mc.chosenFolder = repository;
    pressEdit();
    ASSERT_TRUE (preview.editingEnabled);
    // The switch's own update has to be over before the page is written. Otherwise that update
    // could be the one that caches it, and the updater made below would prove nothing.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return watcher.started == 1 && watcher.ended == 1; }, 4000));
    repository.getChildFile ("guide.md").replaceWithText ("---\nkeywords: Guide\n---\n# Guide\nTurn the knob\n");

    // "Update local cached file", the first action while editing.
    DocUpdater u (holder, false, true);
    // This updater lives on the stack, so it must not delete itself at the end as the others do.
    u.destroyWhenFinished = false;
    bool done = false;
    u.finishCallback = [&done] { done = true; };
    u.runThread();
    // The message loop has to keep running until the callback sets the flag, so a plain blocking
    // wait would not do here.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&done] { return done; }, 8000));

    juce::ValueTree content;
    ASSERT_TRUE (DatabaseCrawler::readDataFile (holder.getCachedDocumentationFolder().getChildFile ("content.dat"), content).wasOk());
    EXPECT_TRUE (content.toXmlString().contains ("Turn the knob")) << content.toXmlString();
}

// Asking for the state already held must stay silent, while leaving editing offers the full update
// and runs one whatever the answer is.
TEST_F (NorvoMarkdownPreviewTest, SwitchingToTheStateHeldAsksNothingAndSwitchingOffAlwaysUpdates)
{
    mc.chosenFolder = repository;
    pressEdit();
    ASSERT_TRUE (preview.editingEnabled);
    // The accepted switch's own update starts on the updater's thread: it is counted before the
    // switch off, so its late start is not taken for the one that switch starts.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return watcher.started == 1 && watcher.ended == 1; }, 4000));

    // Drops the questions of the setup, so that what the next call asks stands alone in the list.
    mc.questions.clear();
    preview.enableEditing (true);
    EXPECT_TRUE (mc.questions.isEmpty());

    // Switching off and answering No still updates, in fast mode.
    mc.answerYes = false;
    // The count is 1 here, so the press has to bring it to 2. Just the start is awaited below; the
    // fixture's destructor waits for the end.
    const int startsBefore = watcher.started.load();
    pressEdit();
    EXPECT_FALSE (preview.editingEnabled);
    EXPECT_EQ (mc.questions[0], "Update local cached documentation");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this, startsBefore] { return watcher.started == startsBefore + 1; }, 4000));
}
// The interface's root: a tile layout with a tab component, and the preview beside it.
struct Interface : public juce::Component, public ComponentWithBackendConnection
{
    // The layout holds a single tab component with one spacer tab in it, so the first tab
    // component found is also the only one. The preview is added by reference and stays owned by
    // the test.
    Interface (MainController& mc, NorvoMarkdownPreview& preview)
        : root (&mc, nullptr, juce::JSON::parse (R"({"Type": "VerticalTile", "Content": [{"Type": "Spacer"}, {"Type": "Tabs", "Content": [{"Type": "Spacer"}]}]})"))
    {
        addAndMakeVisible (root);
        addAndMakeVisible (preview);
        setSize (800, 600);
        root.setBounds (getLocalBounds());
    }

    juce::Component* findBackendWindow() override { return nullptr; }
    juce::Component* findBackendPanel() override { return nullptr; }
    // The way from the preview to the tabs: the preview is a child of this component, and the root
    // tile given here is where the tab component is found.
    FloatingTile* findRootTile() override { return &root; }

    FloatingTile root;
};

// Stands in for the code editor's panel: notes what it was given in the tab it was added as.
struct Editor : public MarkdownEditorTarget
{
    // Each call overwrites the last one. A null preview therefore means "not called", provided the
    // test has reset the editor before.
    void editMarkdown (NorvoMarkdownPreview& p, const juce::File& f, const juce::String& t, const juce::String& title) override
    {
        preview = &p;
        file = f;
        text = t;
        shownTitle = title;
    }

    NorvoMarkdownPreview* preview = nullptr;
    juce::File file;
    juce::String text, shownTitle;
};

// Adds what opening a page needs. Its members go before those of the base fixture, so the
// interface has let go of the preview by the time the base destructor waits for the updates.
class EditPageTest : public NorvoMarkdownPreviewTest
{
protected:
    EditPageTest()
    {
        registerPanelTypes();
        // The factory is static and captures this fixture, so it outlasts the test unless it is
        // taken back. It adds the tab itself, which is the one tab more that the first test
        // counts.
        NorvoMarkdownPreview::setEditorTabFactory ([this] (FloatingTabComponent& tabs, const juce::File&) {
            tabs.addEmptyTab();
            tabsUsed = &tabs;
            return &editor;
        });
    }

    // Without this, a page opened by a later test would call into a destroyed fixture.
    ~EditPageTest() override { NorvoMarkdownPreview::setEditorTabFactory (nullptr); }

    Interface ui { mc, preview };
    Editor editor;
    FloatingTabComponent* tabsUsed = nullptr;
};

TEST_F (EditPageTest, TheShownTextOpensInANewTabOfTheFirstTabComponent)
{
    preview.internalComponent->setNewText ("# Shown\ntext", true);
    auto* tabs = ui.root.collectTabComponents().getFirst();
    ASSERT_NE (tabs, nullptr);
    const auto before = tabs->getNumComponents();

    // An empty link together with true opens the text on show instead of a file, hence the title
    // "Edit" and the empty file below.
    preview.editPage ({}, true);

    EXPECT_EQ (tabsUsed, tabs);
    EXPECT_EQ (tabs->getNumComponents(), before + 1);
    EXPECT_EQ (editor.preview, &preview);
    EXPECT_EQ (editor.text, "# Shown\ntext");
    EXPECT_EQ (editor.shownTitle, "Edit");
    EXPECT_EQ (editor.file, juce::File());
}

TEST_F (EditPageTest, AMissingReadmeIsCreatedFromTheTemplateWithItsFolderAsName)
{
    // An author with a downloaded cache sets up the repository.
    holder.getCachedDocumentationFolder().createDirectory();
    mc.chosenFolder = repository;
    pressEdit();
    ASSERT_TRUE (preview.editingEnabled);
    mc.questions.clear();
    // The folder is there but has no page in it, which is the case that leads to the offer to
    // create one.
    repository.getChildFile ("my-cool-folder").createDirectory();

    // The default answer is Yes, so the file is created and handed to the editor within this call.
    preview.editPage (DocumentationLink (preview.rootDirectory, "/my-cool-folder"), false);

    ASSERT_EQ (mc.questions[0], "No file found");
    const auto created = editor.file;
    ASSERT_TRUE (created.existsAsFile()) << created.getFullPathName();
    EXPECT_EQ (created.getParentDirectory().getFullPathName(), repository.getChildFile ("my-cool-folder").getFullPathName());
    EXPECT_EQ (created.getFileExtension(), ".md");

    const auto lines = juce::StringArray::fromLines (created.loadFileAsString());
    EXPECT_EQ (lines[0], "---");
    // The keyword comes from the folder's name: "my-cool-folder" loses its hyphens and has its
    // words capitalised.
    EXPECT_EQ (lines[1], "keywords: My Cool Folder");
    EXPECT_EQ (lines[2], "summary:  Please enter a brief description.");
    EXPECT_EQ (lines[4], "modified: " + juce::Time::getCurrentTime().formatted ("%d.%m.%Y"));
    EXPECT_EQ (lines[5], "---");
    EXPECT_EQ (editor.shownTitle, "Editor - " + created.getFileName());
    EXPECT_EQ (editor.text, created.loadFileAsString());
}

TEST_F (EditPageTest, AfterARestartPagesAndPicturesComeFromTheChosenRepositoryAndOpenFromIt)
{
    holder.getCachedDocumentationFolder().createDirectory();
    mc.chosenFolder = repository;
    pressEdit();
    ASSERT_TRUE (preview.editingEnabled);

    repository.getChildFile ("guide.md").replaceWithText ("# Guide\nTurn the knob\n");
    juce::Image red (juce::Image::ARGB, 7, 5, false);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (red, png);
    repository.getChildFile ("images/knob.png").getParentDirectory().createDirectory();
    // PNG keeps colours exactly, so the red can be compared without a tolerance further down.
    repository.getChildFile ("images/knob.png").replaceWithData (png.getData(), png.getDataSize());

    // A new instance that reads the saved settings.
    AuthorController restarted;
    // Shares nothing in memory with the first controller's holder. The repository's path can reach
    // the reopened preview just through the saved settings.
    auto& freshHolder = ProjectDocDatabaseHolder::getOrCreate (restarted, std::make_unique<MarkdownDataBase>());
    NorvoMarkdownPreview reopened { freshHolder };
    // The reopened preview needs an interface of its own, since a page opens in the tabs of the
    // layout the preview sits in.
    Interface freshUi { restarted, reopened };

    ASSERT_EQ (reopened.rootDirectory.getFullPathName(), repository.getFullPathName());
    const DocumentationLink page (reopened.rootDirectory, "/guide");
    EXPECT_EQ (pageText (reopened, page), "# Guide\nTurn the knob\n");

    const auto picture = pictureOf (reopened, DocumentationLink (reopened.rootDirectory, "/images/knob.png"));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 7);
    // The middle of the 7 x 5 picture.
    EXPECT_EQ (picture.getPixelAt (3, 2), juce::Colours::red);

    // Editing has not been switched on in this preview, yet the page opens from the repository and
    // no question is asked.
    reopened.editPage (page, false);
    EXPECT_EQ (editor.preview, &reopened);
    EXPECT_EQ (editor.file.getFullPathName(), repository.getChildFile ("guide.md").getFullPathName());
    EXPECT_TRUE (restarted.questions.isEmpty());

    // Editing goes on without setting the repository up again.
    reopened.enableEditing (true);
    EXPECT_TRUE (reopened.editingEnabled);
    EXPECT_TRUE (restarted.questions.isEmpty());
}

TEST_F (EditPageTest, ALinkThatNamesNoFileInsideTheRepositoryCreatesNothing)
{
    holder.getCachedDocumentationFolder().createDirectory();
    mc.chosenFolder = repository;
    pressEdit();
    ASSERT_TRUE (preview.editingEnabled);

    // Both links have to end in the message "File not found", with no offer to create a page and
    // nothing handed to the editor.
    struct Case
    {
        const char* name;
        DocumentationLink link;
    };

    // Out of the repository, and with no folder at all to resolve against.
    const Case cases[] = {
        { "above the repository", DocumentationLink (preview.rootDirectory, "/../../escape") },
        { "without a root", DocumentationLink ({}, "/page") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mc.questions.clear();
        mc.messages.clear();
        const auto rootBefore = preview.rootDirectory;

        if (juce::StringRef (c.name) == juce::StringRef ("without a root"))
            preview.rootDirectory = home.folder.getChildFile ("no such folder");

        // Clears what the previous row may have left, so a null preview afterwards shows that no
        // page was opened in this one.
        editor = {};
        preview.editPage (c.link, false);
        // The root is put back before the checks, so a failing row does not change what the next
        // one starts from.
        preview.rootDirectory = rootBefore;

        // Whatever was made is removed again, wherever it landed.
        const auto made = editor.file;

        if (made != juce::File())
            made.deleteFile();

        EXPECT_FALSE (mc.questions.contains ("No file found"));
        EXPECT_EQ (mc.messages, juce::StringArray ({ "File not found" }));
        EXPECT_EQ (editor.preview, nullptr);
        EXPECT_EQ (made, juce::File()) << made.getFullPathName();
        // Where the first link would land: from home/norvo_documentation one step up is the home
        // folder, the second step is its parent, and a page "escape" there would be escape.md.
        EXPECT_FALSE (home.folder.getParentDirectory().getChildFile ("escape.md").exists());
    }
}
} // namespace
} // namespace norvo
