/*
 * Runs the frontend's dialogs as a user would meet them: it opens message boxes, questions, the
 * folder browser, the sample importer and the loader overlay, answers them, and checks what the
 * processor and the disk hold afterwards. Windows and answers arrive through the message loop, so
 * a test starts something, pumps the loop until a condition holds, and only then looks at the
 * result. The tests create the scratch home first, then the processor, then any editor, so that
 * destruction runs the other way round. Without an editor the boxes are looked up on the desktop;
 * with one they are its modal component. The last test shows no dialog and checks how embedded
 * web-view resources are loaded.
 */
#include "frontend/ExternalFileKeys.h"
#include "frontend/FrontendEditor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/WindowInput.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/dialogs/MessageBoxWindow.h"
#include "ui/dialogs/SampleDataImporterWindow.h"
#include "engine/core/threading/WorkerReaper.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace
{
using Editor = norvo::FrontendProcessorEditor;

// An editor made active as a host's wrapper makes it, and let go the same way.
struct OpenEditor
{
    // The processor must outlive this object, because the destructor calls back into it; declare
    // it after the processor in the same scope.
    explicit OpenEditor (norvo::FrontendProcessor& p) : processor (p)
    {
        // createEditorIfNeeded records the editor as the processor's active one and hands back
        // that same editor while it exists. Two of these objects on one processor would therefore
        // delete one editor twice.
        editor = dynamic_cast<Editor*> (p.createEditorIfNeeded());
        editor->setSize (800, 600);
        // A native window is needed for the editor to be really showing; style 0 asks for no title
        // bar or other decoration.
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~OpenEditor()
    {
        // The processor has to forget its active editor before the delete: JUCE expects this call
        // first, and a later createEditorIfNeeded would otherwise return a dangling pointer.
        processor.editorBeingDeleted (editor);
        delete editor;
    }

    norvo::FrontendProcessor& processor;
    Editor* editor = nullptr;
};

// Searches depth first and returns the first match: a child is tested before its own descendants,
// and those before its next sibling. The parent itself is not tested. An empty predicate accepts
// the first component of type T, and null means that nothing matched.
template <typename T>
T* findChild (juce::Component& parent, const std::function<bool (T&)>& matches = {})
{
    for (auto* c : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (c); t != nullptr && (! matches || matches (*t)))
            return t;

        if (auto* found = findChild<T> (*c, matches))
            return found;
    }

    return nullptr;
}

// Looks only at the editor's current modal component, so a box that stands on the desktop by
// itself is not found here; desktopBox serves for those.
norvo::MessageBoxWindow* waitForBox (Editor& editor, const juce::String& title)
{
    norvo::MessageBoxWindow* box = nullptr;
    brindle::test::runMessageLoopUntil ([&] {
        box = dynamic_cast<norvo::MessageBoxWindow*> (editor.getModalComponent());
        return box != nullptr && box->getName() == title;
    });
    return box;
}

// A message box that stands on the desktop as a window of its own.
norvo::MessageBoxWindow* desktopBox (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    // The desktop lists top-level components of many kinds, so the type is checked first.
    // Requiring visibility means that a box which is hidden but not yet deleted already counts as
    // gone.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<norvo::MessageBoxWindow*> (desktop.getComponent (i)); box != nullptr && box->isVisible() && box->getName() == title)
            return box;

    return nullptr;
}

norvo::MessageBoxWindow* waitForDesktopBox (const juce::String& title)
{
    norvo::MessageBoxWindow* box = nullptr;
    // The assignment inside the condition is intended: the last lookup is kept, so the result is
    // the box found or null once the wait gives up.
    brindle::test::runMessageLoopUntil ([&] { return (box = desktopBox (title)) != nullptr; });
    return box;
}

// Returns void because ASSERT_NE needs that. A failed lookup leaves only this function, and the
// calling test goes on.
void press (juce::Component& parent, const juce::String& buttonName)
{
    auto* b = findChild<juce::TextButton> (parent, [&] (juce::TextButton& t) { return t.getButtonText() == buttonName; });
    ASSERT_NE (b, nullptr) << buttonName;
    // triggerClick posts the click instead of running the button's handler here, so nothing has
    // changed when press returns; the caller must run the message loop before checking the effect.
    b->triggerClick();
}
} // namespace

TEST (FrontendDialogs, WithoutAnEditorMessagesAndQuestionsOpenAWindowOfTheirOwn)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;

    processor.showMessageWindow ("Note", "Read this", 0);
    auto* note = waitForDesktopBox ("Note");
    ASSERT_NE (note, nullptr);
    EXPECT_TRUE (note->isOnDesktop());
    EXPECT_EQ (note->getMessage().getIconType(), norvo::MessageWithIcon::information);
    press (*note, "OK");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([] { return desktopBox ("Note") == nullptr; }));

    // Return is OK, Escape is Cancel, and the box has gone before the answer arrives.
    for (const auto& [key, expected] : { std::pair { juce::KeyPress::returnKey, true }, { juce::KeyPress::escapeKey, false } })
    {
        // The optional tells "not answered yet" from "answered with false", which a plain bool
        // could not do for the Escape round.
        std::optional<bool> ok;
        bool boxGone = false;
        processor.showOkCancelWindow ("Missing Sample Folder", "?", 1, [&] (bool answer) {
            ok = answer;
            // Looked up inside the callback, since a check after the wait could not tell whether
            // the box closed before or after the answer was given.
            boxGone = desktopBox ("Missing Sample Folder") == nullptr;
        });

        auto* box = waitForDesktopBox ("Missing Sample Folder");
        ASSERT_NE (box, nullptr);
        EXPECT_FALSE (ok.has_value()) << "the question waits for the user";
        // Calling keyPressed directly through the base class needs no keyboard focus, which a
        // test's window may not have.
        EXPECT_TRUE (static_cast<juce::Component*> (box)->keyPressed (juce::KeyPress (key)));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ok.has_value(); }));
        EXPECT_EQ (*ok, expected);
        EXPECT_TRUE (boxGone);
    }

    std::optional<juce::File> folder;
    // With no editor the callback still runs, with an empty File, so a caller that waits for its
    // answer is not left hanging.
    processor.chooseDirectory ("Where", [&] (const juce::File& f) { folder = f; });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return folder.has_value(); }));
    EXPECT_EQ (*folder, juce::File()) << "a folder is chosen only in an editor";
}

TEST (FrontendDialogs, AnInstanceThatGoesClosesItsOpenWindowsWithoutAnAnswer)
{
    brindle::test::ScratchHome home;
    // Declared outside the inner scope because the callback refers to it and must still find it
    // alive if it ran after the processor had gone.
    bool answered = false;

    {
        norvo::FrontendProcessor processor;
        processor.showOkCancelWindow ("Leaving", "?", 1, [&] (bool) { answered = true; });
        ASSERT_NE (waitForDesktopBox ("Leaving"), nullptr);
    }

    // No message loop runs between the end of the scope and this line, so the processor's
    // destruction itself has to take the box down.
    EXPECT_EQ (desktopBox ("Leaving"), nullptr);
    // Gives an answer that might have been posted during destruction the chance to arrive; without
    // this, the check below could pass too early.
    brindle::test::runMessageLoopFor (20);
    EXPECT_FALSE (answered);
}

// A question asked before any editor opened (as the Standalone's startup errors are) stands as
// a window of its own. Its OK, clicked at the server while the program asks the display where the
// pointer is (its timers ask that too), still answers it, though the server sends nothing more:
// the answer to the question brings the click with it and leaves the connection quiet.
TEST (FrontendDialogs, AClickOnABoxShownBeforeAnyEditorArrivesWhileTheProgramAsksTheDisplay)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    std::optional<bool> ok;
    processor.showOkCancelWindow ("Before the editor", "?", 1, [&] (bool answer) { ok = answer; });
    auto* box = waitForDesktopBox ("Before the editor");
    ASSERT_NE (box, nullptr);
    auto* button = findChild<juce::TextButton> (*box, [] (juce::TextButton& t) { return t.getButtonText() == "OK"; });
    ASSERT_NE (button, nullptr);

    const auto at = button->getScreenBounds().getCentre();
    // JUCE hands out the native handle as a pointer, while the X server's windows are plain
    // numbers; going through a pointer-sized integer makes the two comparable.
    const auto window = (unsigned long) (juce::pointer_sized_uint) box->getWindowHandle();
    // A component can count as visible before the server has its window on screen. Waiting until
    // the server itself reports this window under the button's centre keeps the click from landing
    // on whatever was there before.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            const auto under = brindle::test::deepestWindowAt (at);
            return under.has_value() && under->id == window;
        },
        30000))
        << "the box shown";

    // The pointer is over the button before the click, so that the click brings only its own
    // press and release, and the button's lit face is drawn by then.
    brindle::test::ScreenHand hand;
    ASSERT_TRUE (hand.move (at));
    brindle::test::runMessageLoopFor (500);

    ASSERT_TRUE (hand.click (at));
    // Must stand between the click and the loop: waiting for the reply pulls the click's events
    // into the program's own queue, and the loop below then has to find them there without new
    // data on the connection.
    juce::Desktop::getInstance().getMousePosition();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ok.has_value(); }, 10000)) << "the click never arrived";
    // Compares whole optionals because the expectation above does not end the test, and
    // dereferencing an unanswered one would be undefined.
    EXPECT_EQ (ok, std::optional<bool> (true));
    hand.park();
}

TEST (FrontendDialogs, TheEditorAsksForAMissingSampleFolderAndTheChosenFolderIsLinked)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    OpenEditor open (processor);
    auto& editor = *open.editor;
    EXPECT_EQ (editor.getMainControllerForDialogs(), &processor);

    auto& files = processor.getFrontendHandler();
    const auto root = files.getRootFolder();
    const auto missing = home.folder.getChildFile ("Gone");
    const auto chosen = home.folder.getChildFile ("Chosen");
    chosen.createDirectory();
    root.getChildFile ("Images").createDirectory();
    // The link file's text is the full path of the folder it stands for. "Gone" is not created, so
    // rebuilding the table meets a link to a folder that does not exist, which raises the
    // question.
    root.getChildFile ("Images/LinkOSX").replaceWithText (missing.getFullPathName());
    files.rebuildSubDirectoryTable();

    auto* box = waitForBox (editor, "Missing Sample Folder");
    ASSERT_NE (box, nullptr);
    EXPECT_NE (editor.getBackdrop(), nullptr);
    press (*box, "OK");

    // The folder chooser is the toolkit's own browser, a modal window of its own.
    juce::Component* chooser = nullptr;
    // The browser is a window of its own and not the editor's modal child, so it is found through
    // the global modal component. The cast also copes with null while no component is modal.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        chooser = juce::Component::getCurrentlyModalComponent();
        return dynamic_cast<juce::FileChooserDialogBox*> (chooser) != nullptr;
    }));

    auto* browser = findChild<juce::FileBrowserComponent> (*chooser);
    ASSERT_NE (browser, nullptr);
    // Setting the root is the whole choice: a folder is wanted, so no file name is entered before
    // "Open".
    browser->setRoot (chosen);
    press (*chooser, "Open");

    const auto link = root.getChildFile ("Samples/LinkOSX");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return link.existsAsFile(); }));
    EXPECT_EQ (link.loadFileAsString(), chosen.getFullPathName());

    for (const auto& e : files.getSubDirectoryTable())
    {
        if (e.type == norvo::FileHandlerBase::Images)
        {
            EXPECT_EQ (e.folder, chosen);
        }
    }
}

TEST (FrontendDialogs, TheImporterWithoutAnArchiveSaysSoAndStartsNoThread)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    OpenEditor open (processor);
    auto& editor = *open.editor;

    auto* importer = new norvo::SampleDataImporterWindow (&editor, processor.getFrontendHandler());
    importer->showInModalBaseWindow (&editor);
    ASSERT_EQ (editor.getModalComponent(), importer);
    EXPECT_EQ (importer->getTextEditor ("state")->getText(), "Please choose the Sample Archive file");

    // The importer is deleted when the box replaces it, so the raw pointer must not be used after
    // the press; the SafePointer turns null by itself and can still be asked.
    juce::Component::SafePointer<juce::Component> safe (importer);
    press (*importer, "OK");
    auto* box = waitForBox (editor, "No Sample Archive selected");
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (safe.getComponent(), nullptr) << "the box took the importer's place";
    EXPECT_EQ (norvo::WorkerReaper::getNumWaiting(), 0) << "no worker was started";
}

TEST (FrontendDialogs, AMessageFromAWorkerThreadIsShownInTheEditor)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    OpenEditor open (processor);

    std::thread worker ([&] { processor.showMessageWindow ("From the worker", "Text", norvo::MessageWithIcon::error); });
    // Joining before the loop runs also shows that showMessageWindow does not wait for the message
    // thread: if it did, the two threads would block each other here.
    worker.join();

    auto* box = waitForBox (*open.editor, "From the worker");
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getMessage().getIconType(), norvo::MessageWithIcon::error);
    // A plain message offers nothing to decide, so the box must come without a Cancel button.
    EXPECT_EQ (findChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; }), nullptr);
    press (*box, "OK");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return open.editor->getModalComponent() == nullptr; }));
}

// The importer first asks for the archive and then for the sample folder, each after a box that
// says what to choose; the dialog shows with the choices, or with the default folder when both
// browsers were cancelled.
TEST (FrontendDialogs, TheImporterAsksForTheArchiveAndThenTheFolderBeforeItShows)
{
    for (const bool choose : { false, true })
    {
        SCOPED_TRACE (choose ? "both chosen" : "both cancelled");
        brindle::test::ScratchHome home;
        norvo::FrontendProcessor processor;
        OpenEditor open (processor);
        auto& editor = *open.editor;

        const auto downloads = home.folder.getChildFile ("Downloads");
        const auto archive = downloads.getChildFile ("Resources.vpk1");
        const auto chosenFolder = home.folder.getChildFile ("Chosen");
        ASSERT_TRUE (archive.create());
        ASSERT_TRUE (chosenFolder.createDirectory());

        // Returns before anything is chosen; the boxes and browsers follow one another while the
        // loop runs, so the steps below must answer them in exactly this order.
        norvo::SampleDataImporterWindow::open (editor, processor.getFrontendHandler());

        // Waits for the next browser and answers it as this round demands. For the archive it gets
        // the "Downloads" folder and "Resources.vpk1"; for the sample folder the root alone is the
        // choice and the name is empty.
        const auto answerChooser = [&] (const juce::File& root, const juce::String& fileName) {
            juce::Component* chooser = nullptr;
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
                chooser = juce::Component::getCurrentlyModalComponent();
                return dynamic_cast<juce::FileChooserDialogBox*> (chooser) != nullptr;
            }));

            if (! choose)
            {
                press (*chooser, "Cancel");
                return;
            }

            auto* browser = findChild<juce::FileBrowserComponent> (*chooser);
            ASSERT_NE (browser, nullptr);
            browser->setRoot (root);
            browser->setFileName (fileName);
            press (*chooser, "Open");
        };

        auto* box = waitForBox (editor, "Choose the Sample Archive");
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getMessage().getIconType(), norvo::MessageWithIcon::information);
        press (*box, "OK");
        answerChooser (downloads, archive.getFileName());

        box = waitForBox (editor, "Choose the Sample location folder");
        ASSERT_NE (box, nullptr);
        press (*box, "OK");
        answerChooser (chosenFolder, {});

        norvo::SampleDataImporterWindow* importer = nullptr;
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            importer = dynamic_cast<norvo::SampleDataImporterWindow*> (editor.getModalComponent());
            return importer != nullptr;
        }));

        const auto defaultFolder = norvo::SampleDataImporter::getDefaultSampleFolder();
        EXPECT_TRUE (defaultFolder.isDirectory()) << "the default folder is made before the browser starts there";
        // In the cancelled round the archive text is empty, the target is the default folder and
        // the state line still asks for an archive. In the other round both paths are the chosen
        // ones and the state line invites to press OK.
        EXPECT_EQ (importer->getArchiveChooser().getCurrentFileText(), choose ? archive.getFullPathName() : juce::String());
        EXPECT_EQ (importer->getTargetChooser().getCurrentFileText(), (choose ? chosenFolder : defaultFolder).getFullPathName());
        EXPECT_EQ (importer->getTextEditor ("state")->getText(),
                   choose ? "Press OK to extract the samples" : "Please choose the Sample Archive file");
    }
}

TEST (FrontendDialogs, TheLoaderOverlayCoversTheInterfaceAndShowsQueuedTasks)
{
    brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    OpenEditor open (processor);
    auto& overlay = open.editor->getLoaderOverlay();
    EXPECT_FALSE (overlay.isVisible());

    using Job = norvo::ThreadWithQuasiModalProgressWindow;
    juce::WaitableEvent release;
    // The job keeps its dialog open until the test signals the event. Each wait lasts at most 5 ms
    // before shouldStop is asked again, so a request to stop ends it as well.
    Job::Holder::getFor (processor).addJob (std::make_unique<Job> ("Task", [&] (Job& j) {
        while (! j.shouldStop() && ! release.wait (5))
        {
        }
    }));

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return overlay.getDialog() != nullptr; }));
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (&Job::Holder::getFor (processor), &Job::Holder::getFor (processor));

    release.signal();
    // The job ends on its own thread, and the overlay lets its dialog go only while the loop runs,
    // so its visibility is checked after this wait.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return overlay.getDialog() == nullptr; }));
    EXPECT_FALSE (overlay.isVisible());
}

TEST (FrontendDialogs, EmbeddedWebViewResourcesBecomeThePagesData)
{
    const brindle::test::ScratchHome home;
    namespace Keys = norvo::ExternalFileKeys;

    juce::ValueTree page (Keys::WebViewResources, { { Keys::ID, "page" }, { Keys::IndexFile, "/index.html" } });
    page.appendChild (juce::ValueTree ("Resource", { { Keys::ResourcePath, "/index.html" },
                                                     { Keys::MimeType, "text/html" },
                                                     { Keys::ResourceData, juce::var (juce::MemoryBlock ("<p/>", 4)) } }),
                      nullptr);

    // Three entries go in: "page" with an index file and one resource, "plain" of another type,
    // and one without an ID. Two web views must come out, along with one startup error for the
    // third.
    juce::ValueTree all (Keys::WebViewResources);
    all.appendChild (page, nullptr);
    all.appendChild (juce::ValueTree ("Other", { { Keys::ID, "plain" } }), nullptr);
    all.appendChild (juce::ValueTree (Keys::WebViewResources), nullptr);

    juce::ValueTree external (Keys::ExternalFiles);
    external.appendChild (all, nullptr);

    auto content = norvo::FrontendProcessor::StartupContent::empty();
    content.externalFiles = external;
    norvo::FrontendProcessor processor (std::move (content));

    EXPECT_EQ (processor.getNumWebViews(), 2) << "the entry without an ID is left out";
    EXPECT_TRUE (processor.getStartupErrors().contains ("A web-view resource entry without an ID was skipped"));

    auto data = norvo::WebViewData::getOrCreate (processor, "page");
    EXPECT_EQ (data->serverMode, norvo::WebViewData::serveResourcesOnly);
    EXPECT_EQ (data->getBaseFolder(), processor.getFrontendHandler().getRootFolder().getFullPathName());
    // The path "/" stands for the page's IndexFile, so this must return the resource stored as
    // "/index.html", with its type and its 4 bytes.
    const auto index = data->fetch ("/");
    ASSERT_TRUE (index.has_value());
    EXPECT_EQ (index->mimeType, "text/html");
    EXPECT_EQ (index->data.toString(), "<p/>");

    auto plain = norvo::WebViewData::getOrCreate (processor, "plain");
    EXPECT_EQ (plain->serverMode, norvo::WebViewData::serveNothing) << "another type serves nothing";
    // Still 2 after both lookups, so getOrCreate found the entries made at startup and added none.
    EXPECT_EQ (processor.getNumWebViews(), 2);
}
