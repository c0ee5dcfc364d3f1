/*
 * Drives the expansion bar, its popups and its encoding dialog from button clicks through to the
 * handler's state and the info files on disk. The fixture puts the bar in a root tile, over a
 * controller whose expansions lie below a temporary project folder. Tests write pack folders, scan
 * them, click, and then run the message loop until the outcome shows, because clicks and list
 * updates arrive as later messages. The edit rows and the undo steps share the controller's one
 * undo history, which two tests check for locking and for use from two threads. The last test
 * looks at the icon names alone, without the fixture.
 */
#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/resources/Expansion.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "panels/ExpansionEditBar.h"
#include "panels/ExpansionEncodingWindow.h"
#include "panels/FloatingTile.h"
#include "panels/FloatingTilePopup.h"
#include "panels/tests/PanelTestSupport.h"
#include "ui/toolkit/VisitComponents.h"
#include "ui/toolkit/tests/DialogTestSupport.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
// Runs the whole base initialise() first and fails only afterwards, so whatever that step has done
// is already in place when the error comes back. Tests look for its message in the message box and
// in the handler popup's table.
struct FailingExpansion : public Expansion
{
    using Expansion::Expansion;

    juce::Result initialise() override
    {
        // The base result is dropped, since this type reports a failure either way.
        Expansion::initialise();
        return juce::Result::fail ("The pack is broken");
    }
};

// An instance with expansions below a scratch project folder; its directory chooser answers
// with the folder a test sets.
struct ExpansionBarController : public MessageCountingController
{
    // Plain Expansion is the type to start with; a test that switches to FailingExpansion does so
    // for this controller's handler only.
    ExpansionBarController() { expansions.setExpansionType<Expansion>(); }
    // A destructor's body runs before the members are destroyed, so the folder is deleted while
    // the project handler and the expansions still exist.
    ~ExpansionBarController() override { root.deleteRecursively(); }

    FileHandlerBase* getProjectFileHandler() override { return &project; }
    ExpansionHandler* getExpansionHandler() override { return &expansions; }
    bool areExpansionsEnabled() const override { return true; }
    // Answers inside the call instead of later. An empty file plays the part of a cancelled
    // chooser, and each title asked for is kept in order.
    void chooseDirectory (const juce::String& title, DirectoryCallback onChosen) override
    {
        titles.add (title);
        onChosen (chosen);
    }

    // Declaration order is construction order: root exists before project takes it, and project
    // before expansions, which is handed this controller. Destruction runs the other way round.
    brindle::test::ScratchHome home;
    juce::File root { juce::File::createTempFile ("expansion-bar") };
    brindle::test::TestFileHandler project { *this, root };
    ExpansionHandler expansions { *this, *this };
    juce::File chosen;
    juce::StringArray titles;
};

// The bar built from layout JSON in a root tile on the virtual display.
struct ExpansionBarFixture : public ::testing::Test
{
    ExpansionBarFixture()
    {
        tile.setBounds (0, 0, 600, 400);
        tile.addToDesktop (0);
        tile.setVisible (true);
        // Only a pointer into the tile, which owns the panel; null if the layout produced another
        // kind of panel.
        bar = dynamic_cast<ExpansionEditBar*> (tile.getCurrentFloatingPanel());
    }

    // The tile is given a null popup component first, while the bar and the controller are still
    // alive, and only then leaves the desktop.
    ~ExpansionBarFixture() override
    {
        tile.showComponentAsPopup (nullptr, nullptr, {});
        tile.removeFromDesktop();
    }

    // Writes to disk only: a folder with an info file that holds nothing but the name. The handler
    // isn't told, so a scan has to follow. The name goes into the XML unescaped and must be free
    // of quotes, ampersands and angle brackets.
    juce::File makeExpansion (const juce::String& name)
    {
        const auto f = mc.expansions.getExpansionFolder().getChildFile (name);
        f.createDirectory();
        f.getChildFile (ExpansionKeys::infoFileName).replaceWithText ("<ExpansionInfo Name=\"" + name + "\"/>");
        return f;
    }

    // Returns null while no listed expansion has the name, which lets a test wait for a rescan by
    // polling it.
    Expansion* listed (const juce::String& name)
    {
        for (auto* e : mc.expansions.getListedExpansions())
            if (e->getName() == name)
                return e;

        return nullptr;
    }

    // Made, listed and chosen as the current expansion, with no popup left open.
    Expansion* makeCurrent (const juce::String& name)
    {
        makeExpansion (name);
        mc.expansions.scanForExpansions();
        auto* e = listed (name);

        if (e != nullptr)
        {
            mc.expansions.setCurrentExpansion (e, juce::sendNotificationSync);
            // An old popup must be gone before the next clickForPopup(), which would otherwise
            // take it for the new one.
            brindle::test::runMessageLoopUntil ([&] { return tile.getCurrentPopup() == nullptr; });
        }

        return e;
    }

    // Searches the whole subtree, as the rows sit several components deep. Returning false keeps
    // the visit going, so with two rows of one name the last one visited wins; with none the
    // result is null.
    static juce::TextPropertyComponent* rowNamed (juce::Component& popup, const juce::String& name)
    {
        juce::TextPropertyComponent* found = nullptr;
        visitComponentsRecursively (&popup, [&] (juce::Component* c) {
            if (auto* row = dynamic_cast<juce::TextPropertyComponent*> (c); row != nullptr && row->getName() == name)
                found = row;
            return false;
        });
        return found;
    }

    // triggerClick() only posts the click, so the popup can't exist until the loop has run. The
    // wait ends as soon as the tile has any popup, so an earlier one has to be closed first.
    // Returns null if none came or if its content is of another type.
    template <typename PopupType>
    PopupType* clickForPopup (const juce::String& button)
    {
        bar->getButton (button)->triggerClick();
        brindle::test::runMessageLoopUntil ([&] { return tile.getCurrentPopup() != nullptr; });
        auto* popup = tile.getCurrentPopup();
        return popup != nullptr ? dynamic_cast<PopupType*> (popup->getContent()) : nullptr;
    }

    // Declared before the tile, whose initialiser takes its address, and so destroyed after it.
    ExpansionBarController mc;
    FloatingTile tile { &mc, nullptr, juce::JSON::parse (R"({"Type":"ExpansionEditBar"})") };
    ExpansionEditBar* bar = nullptr;
};
} // namespace

// The row builds the bar; the strip reads New, gap, selector, gap, Rebuild, Edit, Encode.
TEST_F (ExpansionBarFixture, TheLayoutRowBuildsTheBarWithItsStrip)
{
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getPanelTypeId().toString(), "ExpansionEditBar");
    EXPECT_EQ (bar->getHeightHint(), 28);
    EXPECT_EQ (bar->toDynamicObject()["Type"].toString(), "ExpansionEditBar");

    // The selector gets what the fixed parts leave over. They need 146: four buttons of 28, two
    // gaps of 14 and a margin of 3 at each end. At a width of 400 that leaves 254, from 45 to 299,
    // and Encode ends at 397.
    bar->setSize (400, 28);
    EXPECT_EQ (bar->getButton ("New")->getBounds(), juce::Rectangle<int> (3, 3, 28, 22));
    EXPECT_EQ (bar->getComboBox().getBounds(), juce::Rectangle<int> (45, 2, 254, 24));
    EXPECT_EQ (bar->getButton ("Rebuild")->getBounds(), juce::Rectangle<int> (313, 3, 28, 22));
    EXPECT_EQ (bar->getButton ("Edit")->getBounds(), juce::Rectangle<int> (341, 3, 28, 22));
    EXPECT_EQ (bar->getButton ("Encode")->getBounds(), juce::Rectangle<int> (369, 3, 28, 22));
    EXPECT_EQ (bar->getButton ("New")->getTooltip(), "Create a new expansion pack folder");
    EXPECT_EQ (bar->getButton ("Encode")->getTooltip(), "Encode this expansion pack");

    // Narrower than its buttons: nothing gets a negative size.
    bar->setSize (40, 28);
    // At a width of 40 the fixed parts alone need 146, so the selector's share would come to -106
    // if it weren't limited.
    EXPECT_GE (bar->getComboBox().getWidth(), 0);
    EXPECT_GE (bar->getButton ("Edit")->getWidth(), 0);

    juce::Image image (juce::Image::ARGB, 400, 28, true);
    juce::Graphics g (image);
    bar->setSize (400, 28);
    bar->paintEntireComponent (g, false);
    // x = 38 is the middle of the first gap, which runs from 31 to 45, so the pixel shows the
    // bar's own painting and no child's. The bar had to go back to 400 for the gap to lie there.
    EXPECT_EQ (image.getPixelAt (38, 14), juce::Colour (0xff333333));
}

// The selector lists "No expansion" and the names, selects the current expansion, clears it, and
// follows an expansion loaded elsewhere without selecting anything itself.
TEST_F (ExpansionBarFixture, TheSelectorSetsAndFollowsTheCurrentExpansion)
{
    makeExpansion ("alpha");
    makeExpansion ("beta");
    ASSERT_TRUE (mc.expansions.scanForExpansions());
    // The selector is refilled by a message after the scan. Three items are "No expansion" and the
    // two packs.
    brindle::test::runMessageLoopUntil ([&] { return bar->getComboBox().getNumItems() == 3; });

    auto& box = bar->getComboBox();
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "No expansion");
    EXPECT_EQ (box.getItemId (0), ExpansionEditBar::noExpansionId);
    EXPECT_EQ (box.getItemText (2), "beta");
    // The second pack has id 2, equal to its index, because "No expansion" takes index 0 with an
    // id of its own.
    EXPECT_EQ (box.getItemId (2), 2);

    // A synchronous notification runs the listener inside the call, so the handler can be asked
    // straight away without running the loop.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (mc.expansions.getCurrentExpansion(), listed ("beta"));

    box.setSelectedId (ExpansionEditBar::noExpansionId, juce::sendNotificationSync);
    EXPECT_EQ (mc.expansions.getCurrentExpansion(), nullptr);

    // From here the change starts at the handler and the selector has to follow.
    mc.expansions.setCurrentExpansion (listed ("alpha"), juce::sendNotificationSync);
    EXPECT_EQ (box.getText(), "alpha");
    EXPECT_EQ (mc.expansions.getCurrentExpansion(), listed ("alpha")) << "showing the name selects nothing";

    mc.expansions.setCurrentExpansion (nullptr, juce::sendNotificationSync);
    EXPECT_EQ (box.getText(), "No expansion");
}

// "New" lists a fresh child of the expansion folder; a folder elsewhere is refused with
// "Invalid location"; a creation that fails is reported and leaves the folder without an info
// file (it used to keep an empty one, so every scan found a broken expansion).
TEST_F (ExpansionBarFixture, NewMakesAnExpansionOrSaysWhyAndLeavesNoFile)
{
    const auto expansionFolder = mc.expansions.getExpansionFolder();

    // One row of the table. The message is matched as a prefix, so "Invalid location" is enough
    // for the grandchild; it is empty where a pack is made. The last field says whether the
    // handler has an expansion for the folder afterwards.
    struct Case
    {
        const char* name;
        juce::File folder;
        bool failingType;
        const char* message;
        bool listed;
    };

    // The rows share one handler and one folder, so their order counts: "Fresh/Inner" lies in the
    // pack the first row made, and the failing row comes last because the type it sets stays in
    // force.
    const Case cases[] = {
        { "fresh child", expansionFolder.getChildFile ("Fresh"), false, "", true },
        { "the expansion folder itself", expansionFolder, false, "Invalid location: An expansion must be a child folder of the expansion folder", false },
        { "a grandchild", expansionFolder.getChildFile ("Fresh/Inner"), false, "Invalid location", false },
        { "failing creation", expansionFolder.getChildFile ("Broken"), true, "Can't create the expansion: The pack is broken", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.failingType)
            mc.expansions.setExpansionType<FailingExpansion>();

        c.folder.createDirectory();
        mc.messages.clear();
        mc.chosen = c.folder;
        bar->getButton ("New")->triggerClick();
        // Either outcome ends the wait, a message or an expansion for the folder. Messages were
        // cleared before the click, so one from the row before can't end it early.
        brindle::test::runMessageLoopUntil ([&] { return ! mc.messages.isEmpty() || mc.expansions.getExpansionForRootFolder (c.folder) != nullptr; });

        EXPECT_EQ (mc.titles[mc.titles.size() - 1], "Create new Expansion");
        EXPECT_EQ (mc.expansions.getExpansionForRootFolder (c.folder) != nullptr, c.listed);

        if (c.listed)
        {
            EXPECT_TRUE (mc.messages.isEmpty());
            EXPECT_TRUE (c.folder.getChildFile (ExpansionKeys::infoFileName).loadFileAsString().contains ("Fresh"));
            // The selector is updated by a message of its own, so being known to the handler isn't
            // enough to read it yet. Two items are "No expansion" and "Fresh".
            brindle::test::runMessageLoopUntil ([&] { return bar->getComboBox().getNumItems() == 2; });
            EXPECT_EQ (bar->getComboBox().getItemText (1), "Fresh");
        }
        else
        {
            ASSERT_EQ (mc.messages.size(), 1);
            EXPECT_TRUE (mc.messages[0].startsWith (c.message)) << mc.messages[0];
        }

        if (c.failingType)
        {
            EXPECT_FALSE (c.folder.getChildFile (ExpansionKeys::infoFileName).exists());
            EXPECT_FALSE (ExpansionHandler::isExpansionFolder (c.folder));
            // The search is recursive and takes in folders, so a half-made subfolder would count
            // as a leftover as well. The folder itself was created by the test and may stay.
            EXPECT_TRUE (c.folder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
            EXPECT_TRUE (mc.expansions.getFailedExpansions().isEmpty());
        }
    }

    // A cancelled chooser does nothing.
    mc.messages.clear();
    // An empty file is the chooser's answer for a cancel.
    mc.chosen = juce::File();
    bar->getButton ("New")->triggerClick();
    // No result is expected, so there is no condition to wait for; the loop runs for a fixed time
    // to let an unwanted message come in.
    brindle::test::runMessageLoopFor (30);
    EXPECT_TRUE (mc.messages.isEmpty());
    // The one left is "Fresh", from the first row.
    EXPECT_EQ (mc.expansions.getListedExpansions().size(), 1);
}

// "Rebuild" shows the handler's state in the tile's popup: the current expansion in bold, the
// failures with their errors; loading an expansion closes it.
TEST_F (ExpansionBarFixture, TheHandlerPopupShowsTheStateAndClosesOnALoad)
{
    makeExpansion ("alpha");
    makeExpansion ("beta");
    mc.expansions.scanForExpansions();

    auto* popup = clickForPopup<ExpansionHandlerPopup> ("Rebuild");
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getWidth(), 500);
    EXPECT_TRUE (popup->getMarkdownText().contains ("There are 2 expansions that have been initialised successfully."));
    // The line break in the expected text pins the end of the line, so nothing may follow the
    // sentence.
    EXPECT_TRUE (popup->getMarkdownText().contains ("The current expansion has not been set\n"));
    EXPECT_TRUE (popup->getMarkdownText().contains ("- **FileBased**\n"));
    EXPECT_TRUE (popup->getMarkdownText().contains ("| alpha | File-Based |\n"));
    EXPECT_FALSE (popup->getMarkdownText().contains ("Initialisation error details"));

    // Goes null when the popup is deleted, so the wait below can see it go without touching a dead
    // pointer.
    juce::Component::SafePointer<juce::Component> shown (popup);
    mc.expansions.setCurrentExpansion (listed ("beta"), juce::sendNotificationSync);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shown == nullptr; }));

    // alpha and beta were set up before the switch and stay listed as good packs. Only gamma, new
    // to the next scan, is made as the failing type, so the popup has both kinds to show.
    mc.expansions.setExpansionType<FailingExpansion>();
    makeExpansion ("gamma");
    mc.expansions.scanForExpansions();

    popup = clickForPopup<ExpansionHandlerPopup> ("Rebuild");
    ASSERT_NE (popup, nullptr);
    EXPECT_TRUE (popup->getMarkdownText().contains ("The current expansion is: beta\n"));
    EXPECT_TRUE (popup->getMarkdownText().contains ("| **beta** | File-Based |\n"));
    EXPECT_TRUE (popup->getMarkdownText().contains ("| gamma | The pack is broken |\n"));
    EXPECT_GT (popup->getHeight(), 100) << "sized to its text";
    // The top strip is the button's height of 30 with 10 above and 10 below.
    EXPECT_EQ (popup->getTopHeight(), 50);
    EXPECT_EQ (popup->getRefreshButton().getBounds(), juce::Rectangle<int> (10, 10, 160, 30));
}

// "Refresh expansions" scans the folder again: a pack made since is listed. A rescan that finds
// nothing keeps the popup open with the same text.
TEST_F (ExpansionBarFixture, RefreshExpansionsRescansTheFolder)
{
    makeExpansion ("alpha");
    mc.expansions.scanForExpansions();
    // Delivers the list notification from this scan before the popup opens; arriving later, it
    // would close the popup.
    norvo::test::deliverPosted();

    auto* popup = clickForPopup<ExpansionHandlerPopup> ("Rebuild");
    ASSERT_NE (popup, nullptr);
    juce::Component::SafePointer<juce::Component> shown (popup);

    popup->getRefreshButton().triggerClick();
    norvo::test::deliverPosted();
    // Proves that the popup is still alive before the raw pointer is used again.
    ASSERT_NE (shown, nullptr);
    EXPECT_TRUE (popup->getMarkdownText().contains ("There are 1 expansions"));

    // On disk only: it is the button's rescan, not one by the test, that has to list it.
    makeExpansion ("beta");
    popup->getRefreshButton().triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listed ("beta") != nullptr; }));

    // The list notification may already have closed it within that loop.
    if (shown != nullptr)
    {
        EXPECT_TRUE (popup->getMarkdownText().contains ("There are 2 expansions"));
    }

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shown == nullptr; })) << "the list notification closes it";
}

// "Encode" opens the dialog in the window that holds the bar, on the current expansion; OK writes
// the chosen expansion's edited properties into its info file, "All expansions" every one, and a
// pack that can't be written keeps the dialog open with the reason.
TEST_F (ExpansionBarFixture, EncodeWritesTheChosenExpansionsOrSaysWhy)
{
    const auto alphaFolder = makeExpansion ("alpha");
    const auto betaFolder = makeExpansion ("beta");
    mc.expansions.scanForExpansions();
    mc.expansions.setCurrentExpansion (listed ("beta"), juce::sendNotificationSync);

    norvo::test::TestModalWindow window;
    // The fixture gave the tile a desktop window of its own. It moves into the test's window, so
    // that the dialog opens there and can be found as its modal component.
    tile.removeFromDesktop();
    window.addAndMakeVisible (tile);
    bar->getButton ("Encode")->triggerClick();
    brindle::test::runMessageLoopUntil ([&] { return window.getModalComponent() != nullptr; });

    auto* dialog = dynamic_cast<ExpansionEncodingWindow*> (window.getModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Encode Expansion");
    auto* box = dialog->getComboBoxComponent ("expansion");
    // Two packs, with "All expansions" after them.
    ASSERT_EQ (box->getNumItems(), 3);
    EXPECT_EQ (box->getItemText (2), "All expansions");
    EXPECT_EQ (box->getItemId (2), ExpansionEncodingWindow::allExpansionsId);
    EXPECT_EQ (box->getText(), "beta");
    EXPECT_EQ (dialog->getTextEditor ("state")->getText(), "Press OK to encode the expansion");

    // Both packs change in memory but only beta is chosen, so alpha's file must stay as it was.
    // That also shows that setProperty() alone doesn't write the info file.
    listed ("beta")->setProperty ("Version", "2.0.0");
    listed ("alpha")->setProperty ("Version", "3.0.0");
    juce::Component::SafePointer<juce::Component> shown (dialog);
    dialog->findButton ("OK")->triggerClick();
    // A run without errors closes the dialog by itself.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shown == nullptr; }));
    EXPECT_TRUE (betaFolder.getChildFile (ExpansionKeys::infoFileName).loadFileAsString().contains ("2.0.0"));
    EXPECT_FALSE (alphaFolder.getChildFile (ExpansionKeys::infoFileName).loadFileAsString().contains ("3.0.0"));

    // Nothing chosen: OK is refused with a word.
    mc.expansions.setCurrentExpansion (nullptr, juce::sendNotificationSync);
    // With no current expansion the new dialog opens with nothing preselected.
    bar->getButton ("Encode")->triggerClick();
    brindle::test::runMessageLoopUntil ([&] { return window.getModalComponent() != nullptr; });
    dialog = dynamic_cast<ExpansionEncodingWindow*> (window.getModalComponent());
    ASSERT_NE (dialog, nullptr);
    dialog->findButton ("OK")->triggerClick();
    norvo::test::deliverPosted();
    // The refusal comes before any worker starts, and the same dialog stays open for the next
    // step.
    EXPECT_FALSE (dialog->isWorkerRunning());
    EXPECT_EQ (dialog->getTextEditor ("state")->getText(), "Choose the expansion to encode");

    // All of them, one of which can't be written: the other is, and the dialog says which failed.
    alphaFolder.getChildFile (ExpansionKeys::infoFileName).deleteFile();
    // A directory now has the info file's name, so writing a file there fails.
    alphaFolder.getChildFile (ExpansionKeys::infoFileName).createDirectory();
    dialog->getComboBoxComponent ("expansion")->setSelectedId (ExpansionEncodingWindow::allExpansionsId);
    dialog->findButton ("OK")->triggerClick();
    // With two packs the run is over once errors and encoded names add up to two, however they are
    // split.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return dialog->getErrors().size() + dialog->getEncodedNames().size() == 2; }));
    // The text is updated apart from the two lists, so it gets a wait of its own.
    brindle::test::runMessageLoopUntil ([&] { return dialog->getTextEditor ("state")->getText().startsWith ("Encoding failed"); });
    EXPECT_EQ (dialog->getEncodedNames(), juce::StringArray ("beta"));
    ASSERT_EQ (dialog->getErrors().size(), 1);
    EXPECT_TRUE (dialog->getErrors()[0].startsWith ("alpha: "));
    EXPECT_TRUE (dialog->getTextEditor ("state")->getText().startsWith ("Encoding failed: alpha: "));
    EXPECT_EQ (window.getModalComponent(), dialog) << "a failure keeps the dialog open";

    // The window ends with this test body, the tile only later with the fixture, so the tile is
    // taken out first.
    window.removeChildComponent (&tile);
}

// "Edit" shows a text row per property, which edits the expansion (undoably), and the content
// table with every size to one decimal.
TEST_F (ExpansionBarFixture, TheEditPopupEditsTheCurrentExpansionAndCountsItsContent)
{
    const auto folder = makeExpansion ("alpha");
    mc.expansions.scanForExpansions();
    auto* alpha = listed ("alpha");
    ASSERT_NE (alpha, nullptr);

    // The popup opens even when no expansion is current, but has no text.
    auto* empty = clickForPopup<ExpansionEditPopup> ("Edit");
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->getMarkdownText(), "") << "nothing to edit without a current expansion";

    // Two of these three files count as images: the search goes into subfolders and ignores the
    // case of the extension, while notes.txt is left out. The 5 bytes of a.png and the empty b.PNG
    // print as 0.0 MB.
    folder.getChildFile ("Images/a.png").replaceWithText ("12345");
    folder.getChildFile ("Images/sub/b.PNG").create();
    folder.getChildFile ("Images/notes.txt").replaceWithText ("not an image");
    mc.expansions.setCurrentExpansion (alpha, juce::sendNotificationSync);
    // Waits for the empty popup to close, so that the next click yields the new one.
    brindle::test::runMessageLoopUntil ([&] { return tile.getCurrentPopup() == nullptr; });

    auto* popup = clickForPopup<ExpansionEditPopup> ("Edit");
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getName(), "Edit alpha");
    EXPECT_EQ (popup->getWidth(), 350);

    const auto text = popup->getMarkdownText();
    EXPECT_TRUE (text.startsWith ("### Expansion Content\n| Type | Items | Size |\n| ===== | == | == |\n"));
    EXPECT_TRUE (text.contains ("| **Images** | 2 | `0.0 MB` |\n"));
    EXPECT_TRUE (text.contains ("| **AdditionalSourceCode** | 0 | `0.0 MB` |\n"));
    // Three lines for the title, the column names and the rule, then one for each of five content
    // types; a type without items still gets its row.
    EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 3 + 5);

    juce::Array<juce::TextPropertyComponent*> rows;
    visitComponentsRecursively (popup, [&] (juce::Component* c) {
        if (auto* row = dynamic_cast<juce::TextPropertyComponent*> (c))
            rows.add (row);
        return false;
    });

    ASSERT_EQ (rows.size(), alpha->getPropertyTree().getNumProperties());
    // The property panel gets its full content height, so the rows fit without scrolling, and it
    // fills the top of the popup.
    EXPECT_EQ (popup->getTopHeight(), popup->getPropertyPanel().getTotalContentHeight());
    EXPECT_EQ (popup->getPropertyPanel().getBounds(), juce::Rectangle<int> (0, 0, 350, popup->getTopHeight()));

    for (auto* row : rows)
        if (row->getName() == "Tags")
        {
            // Opens a transaction for this edit, so the undo below takes back the edit and nothing
            // from before it.
            mc.getUndoManager()->beginNewTransaction();
            row->setText ("drums");
        }

    EXPECT_EQ (alpha->getProperty (ExpansionKeys::Tags), "drums");
    mc.getUndoManager()->undo();
    EXPECT_EQ (alpha->getProperty (ExpansionKeys::Tags), "");
}

// A row's edit goes into the instance's history, which a script's thread adds to as well: the
// write is made under the history's lock, and the step undoes it.
TEST_F (ExpansionBarFixture, AnEditRowWritesIntoTheHistoryUnderItsLock)
{
    auto* alpha = makeCurrent ("alpha");
    ASSERT_NE (alpha, nullptr);
    auto* popup = clickForPopup<ExpansionEditPopup> ("Edit");
    ASSERT_NE (popup, nullptr);

    // Told inside the history's step, as the edited properties change.
    struct LockSeen : public juce::ValueTree::Listener
    {
        // A listener is used because only code that runs within the write can tell whether the
        // lock is held at that moment.
        explicit LockSeen (MainController& c) : mc (c) {}

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            // The history is guarded by the ScriptLock, and the question is whether this very
            // thread holds it, not just any thread.
            heldEachTime = heldEachTime && norvo::LockHelpers::isLockedBySameThread (mc, norvo::LockHelpers::Type::ScriptLock);
            told = true;
        }

        MainController& mc;
        // heldEachTime starts true and stays false after the first change made without the lock.
        // told makes sure there was a change at all, since heldEachTime would also be true with
        // none.
        bool heldEachTime = true, told = false;
    } seen (mc);

    // JUCE keeps listeners with the ValueTree handle and not with the data it shares, so this
    // handle has to live for as long as the listener is to be told.
    auto edited = popup->getEditedProperties();
    edited.addListener (&seen);

    auto* tags = rowNamed (*popup, "Tags");
    ASSERT_NE (tags, nullptr);
    // The unnamed ScopedUndo ends with the statement, so the test holds no lock when setText()
    // runs. A named one would still hold it, and the check would pass whatever the row did.
    norvo::ScopedUndo (mc.getUndoManager())->beginNewTransaction();
    tags->setText ("drums");
    ASSERT_TRUE (seen.told);
    EXPECT_EQ (alpha->getProperty (ExpansionKeys::Tags), "drums");

    ASSERT_TRUE (norvo::ScopedUndo (mc.getUndoManager())->undo());
    EXPECT_EQ (alpha->getProperty (ExpansionKeys::Tags), "");
    EXPECT_TRUE (seen.heldEachTime) << "every write and its undo were made under the history's lock";
    edited.removeListener (&seen);
}

// The row's edits on the message thread and a script thread's steps (which also read the
// expansion's properties there) go into the one history at once: each lands, and stepping the
// whole history back and forth takes both back and puts them again in order.
TEST_F (ExpansionBarFixture, AnEditRowAndAnotherThreadsStepsShareTheHistory)
{
    constexpr int numSteps = 200;
    auto* alpha = makeCurrent ("alpha");
    ASSERT_NE (alpha, nullptr);
    auto* popup = clickForPopup<ExpansionEditPopup> ("Edit");
    ASSERT_NE (popup, nullptr);

    auto* tags = rowNamed (*popup, "Tags");
    ASSERT_NE (tags, nullptr);

    const juce::Identifier step ("step");
    juce::ValueTree written ("Written");
    // Written without an undo manager, so 0 is the state the history steps back to and not a step
    // within it.
    written.setProperty (step, 0, nullptr);
    // An upper limit of 10 * 200 = 2000 edits, so the loop below ends even if the other thread is
    // slow.
    constexpr int maxEdits = 10 * numSteps;
    {
        // Room for every edit's transaction, so the whole history can be stepped back to the start.
        const ScopedUndo um (mc.getUndoManager());
        // Steps from the setup would otherwise be undone as well when the test goes back to the
        // start.
        um->clearUndoHistory();
        // JUCE drops old transactions above the first limit but keeps at least as many as the
        // second says, here 2001: one for each possible edit and one for script steps made before
        // the first edit.
        um->setMaxNumberOfStoredUnits (1, maxEdits + 1);
    }

    std::atomic<bool> done { false };
    // Written by the script thread and read here only after join().
    juce::String lastSeenTags;
    std::thread script ([&] {
        for (int i = 1; i <= numSteps; ++i)
        {
            // Taken anew for each step, so edits from the message thread can come in between. Both
            // the read of the tags and the write fall under it.
            const ScopedUndo um (mc.getUndoManager());
            lastSeenTags = alpha->getProperty (ExpansionKeys::Tags);
            written.setProperty (step, i, um.get());
        }

        done = true;
    });

    int lastEdit = 0;

    // Makes at least 200 edits and goes on while the script thread is still working, so its steps
    // meet edits throughout, up to the limit.
    while (lastEdit < maxEdits && (lastEdit < numSteps || ! done))
    {
        ++lastEdit;
        // Each edit starts a transaction. The script thread never starts one, so its steps join
        // whichever is open when they land, and one undo may take back an edit together with
        // several steps.
        ScopedUndo (mc.getUndoManager())->beginNewTransaction();
        tags->setText (juce::String (lastEdit));
    }

    script.join();
    // Reads both sides as numbers. Empty tags count as 0, so the start is (0, 0) and the end
    // (lastEdit, 200).
    const auto values = [&] { return std::make_pair (alpha->getProperty (ExpansionKeys::Tags).getIntValue(), (int) written[step]); };
    EXPECT_EQ (values(), std::make_pair (lastEdit, numSteps));
    EXPECT_TRUE (lastSeenTags.isEmpty() || juce::isPositiveAndNotGreaterThan (lastSeenTags.getIntValue(), lastEdit)) << "the other thread read an edit whole: " << lastSeenTags;

    // Walks to one end of the history under a single ScopedUndo. Both values only rose as they
    // were written, so no undo may raise either and no redo may lower either; one may stay the
    // same when a transaction holds no change to it. A failed ASSERT_TRUE leaves this lambda, not
    // the test, and the comparison after the call then shows where it stopped.
    const auto stepAll = [&] (bool isUndo) {
        const ScopedUndo um (mc.getUndoManager());

        while (isUndo ? um->canUndo() : um->canRedo())
        {
            const auto before = values();
            ASSERT_TRUE (isUndo ? um->undo() : um->redo());
            const auto after = values();
            EXPECT_TRUE (isUndo ? (after.first <= before.first && after.second <= before.second)
                                : (after.first >= before.first && after.second >= before.second));
        }
    };

    stepAll (true);
    EXPECT_EQ (values(), std::make_pair (0, 0));
    stepAll (false);
    EXPECT_EQ (values(), std::make_pair (lastEdit, numSteps));
}

TEST (ExpansionPathFactoryTest, NamesFindTheirIconsBySlug)
{
    ExpansionPathFactory f;
    EXPECT_EQ (f.getId(), "Expansion Pack");

    // The names mix upper and lower case, and each must give a path with something in it; an
    // unknown name gives an empty path.
    for (const auto* name : { "filebased", "Intermediate", "New", "open", "Rebuild", "undo", "redo", "Encode", "Edit" })
        EXPECT_FALSE (f.createPath (name).isEmpty()) << name;

    EXPECT_TRUE (f.createPath ("Something else").isEmpty());
}
} // namespace norvo::test
