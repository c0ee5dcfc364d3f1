#include "panels/frontend/presetbrowser/tests/PresetBrowserTestSupport.h"

#include "engine/resources/PresetFileHelpers.h"
#include "ui/css/Selector.h"
#include "panels/frontend/presetbrowser/PresetBrowserKeys.h"

#include <nlohmann/json.hpp>

namespace norvo::test
{
namespace
{
using Column = PresetBrowserColumn;

bool hasSelector (const juce::Component& c, simple_css::SelectorType type, const juce::String& name)
{
    return simple_css::getComponentSelectors (&c).contains (simple_css::Selector (type, name));
}

class BrowserTest : public PresetBrowserTest
{
protected:
    BrowserTest()
    {
        lead = writePreset ("Leads/Mono/Saw Lead.preset", 0.25, {}, "bright");
        pad = writePreset ("Leads/Mono/Square.preset", 0.5);
        keys = writePreset ("Keys/Soft/Felt.preset", 0.75);
    }

    juce::File lead, pad, keys;
};
} // namespace

TEST_F (BrowserTest, IsBuiltAtItsSizeWithTheSelectorsAStyleSheetAddresses)
{
    auto& b = makeBrowser();
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (810, 500));
    EXPECT_EQ (b.getName(), "Preset Browser");
    EXPECT_EQ (b.getRootFolder(), root);
    EXPECT_EQ (b.getDefaultRootFolder(), root);
    EXPECT_FALSE (b.isOpaque());
    EXPECT_EQ (&b.getLookAndFeel(), &b.getDefaultLookAndFeel());

    using T = simple_css::SelectorType;
    EXPECT_TRUE (hasSelector (b, T::Class, "preset-browser"));

    const struct
    {
        int column;
        const char* id;
    } columns[] = { { Column::bankColumn, "bank" }, { Column::categoryColumn, "category" }, { Column::presetColumn, "preset" } };

    for (const auto& c : columns)
    {
        auto& box = column (c.column).getListBox();
        EXPECT_TRUE (hasSelector (box, T::ID, c.id)) << c.id;
        EXPECT_TRUE (hasSelector (box, T::Class, "column")) << c.id;
    }

    EXPECT_TRUE (hasSelector (b.getSearchBar().getLabel(), T::Class, "search"));
    EXPECT_FALSE (hasSelector (b.getSearchBar(), T::Class, "search"));
    EXPECT_TRUE (hasSelector (b.getModalWindow(), T::Class, "modal"));
    EXPECT_TRUE (hasSelector (b.getNotesLabel(), T::Class, "notes"));

    EXPECT_FALSE (b.getCloseButton().isVisible());
    EXPECT_FALSE (b.getModalWindow().isVisible());
    EXPECT_TRUE (b.getSaveButton().isVisible());
    EXPECT_TRUE (b.getMoreButton().isVisible());
    EXPECT_EQ (column (Column::bankColumn).getModel().getListedFiles().size(), 2);
}

// A click on a preset row loads it through the instance and says so in the log; a preset loaded
// elsewhere moves the selection of all three columns to it.
TEST_F (BrowserTest, AClickLoadsThePresetAndALoadElsewhereIsSelected)
{
    makeBrowser();
    clickRow (column (Column::bankColumn), 1);
    EXPECT_EQ (browser->getCurrentBankFolder(), root.getChildFile ("Leads"));
    clickRow (column (Column::categoryColumn), 0);
    EXPECT_EQ (browser->getCurrentCategoryFolder(), root.getChildFile ("Leads/Mono"));
    ASSERT_EQ (column (Column::presetColumn).getModel().getListedFiles(), juce::Array<juce::File> ({ lead, pad }));

    clickRow (column (Column::presetColumn), 0);
    ASSERT_TRUE (waitForLoad (lead));
    EXPECT_EQ (mc->fx->value, 0.25);
    EXPECT_TRUE (mc->logged.contains ("### Loading user preset Saw Lead\n")) << mc->logged.joinIntoString ("|");
    EXPECT_EQ (browser->getNotesLabel().getText(), "bright");
    EXPECT_EQ (browser->getAllPresets()[browser->getLoadedIndex()], lead);

    ASSERT_TRUE (mc->handler->loadUserPresetFile (keys).wasOk());
    ASSERT_TRUE (waitForLoad (keys));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return selectedFile (Column::presetColumn) == keys; }));
    EXPECT_EQ (selectedFile (Column::bankColumn), root.getChildFile ("Keys"));
    EXPECT_EQ (selectedFile (Column::categoryColumn), root.getChildFile ("Keys/Soft"));
    EXPECT_EQ (mc->fx->value, 0.75);
}

// A preset file that is no XML is a row, but clicking it loads nothing and says why.
TEST_F (BrowserTest, ACorruptPresetIsListedButNotLoaded)
{
    const auto broken = root.getChildFile ("Keys/Soft/Broken.preset");
    ASSERT_TRUE (broken.replaceWithText ("<Preset <<"));

    makeBrowser();
    clickRow (column (Column::bankColumn), 0);
    clickRow (column (Column::categoryColumn), 0);
    ASSERT_EQ (column (Column::presetColumn).getModel().getIndexOfFile (broken), 0);

    clickRow (column (Column::presetColumn), 0);
    brindle::test::runMessageLoopFor (50);
    EXPECT_NE (mc->handler->getCurrentlyLoadedFile(), broken);
    ASSERT_EQ (mc->messages.size(), 1);
    EXPECT_TRUE (mc->messages[0].startsWith ("Can't load the preset")) << mc->messages[0];
}

// Renaming acts on the chosen row, not on the loaded preset.
TEST_F (BrowserTest, RenamingANotLoadedRowRenamesThatFile)
{
    ASSERT_TRUE (mc->handler->loadUserPresetFile (lead).wasOk());
    ASSERT_TRUE (waitForLoad (lead));

    makeBrowser();
    auto& presets = column (Column::presetColumn);
    ASSERT_EQ (presets.getModel().getIndexOfFile (pad), 1);
    presets.getListBox().selectRow (1);
    presets.buttonClicked (&presets.getRenameButton());

    auto& modal = browser->getModalWindow();
    ASSERT_EQ (modal.getTopAction(), PresetBrowser::ModalWindow::Rename);
    EXPECT_EQ (modal.getInputLabel().getText(), "Square");
    EXPECT_EQ (modal.getDialogTitle(), "Rename User Preset");
    modal.getInputLabel().setText ("Round", juce::dontSendNotification);
    modal.buttonClicked (&modal.getOkButton());

    EXPECT_FALSE (pad.exists());
    EXPECT_TRUE (root.getChildFile ("Leads/Mono/Round.preset").existsAsFile());
    EXPECT_TRUE (lead.existsAsFile());
    EXPECT_EQ (mc->handler->getCurrentlyLoadedFile(), lead);
    EXPECT_FALSE (modal.isVisible());
}

// The rows may move while the name is asked for (the periodic listing finds a folder or preset
// made meanwhile): the rename acts on the row that was chosen, and on nothing once it is gone.
TEST_F (BrowserTest, ARenameAnsweredAfterTheRowsMovedRenamesTheRowThatWasChosen)
{
    ASSERT_TRUE (mc->handler->loadUserPresetFile (lead).wasOk());
    ASSERT_TRUE (waitForLoad (lead));

    const struct
    {
        int columnIndex;
        juce::File chosen, madeMeanwhile, renamed;
        bool removeChosen;
    } cases[] = {
        { Column::presetColumn, pad, root.getChildFile ("Leads/Mono/A First.preset"), root.getChildFile ("Leads/Mono/Round.preset"), false },
        { Column::bankColumn, root.getChildFile ("Leads"), root.getChildFile ("Basses"), root.getChildFile ("Round"), false },
        { Column::presetColumn, pad, root.getChildFile ("Leads/Mono/A First.preset"), root.getChildFile ("Leads/Mono/Round.preset"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFileName() + (c.removeChosen ? " removed" : ""));
        makeBrowser();
        auto& col = column (c.columnIndex);
        const auto row = col.getModel().getIndexOfFile (c.chosen);
        ASSERT_GE (row, 0);
        col.getListBox().selectRow (row);
        col.buttonClicked (&col.getRenameButton());

        if (c.madeMeanwhile.getFileExtension() == ".preset")
            writePreset (c.madeMeanwhile.getRelativePathFrom (root));
        else
            c.madeMeanwhile.createDirectory();

        if (c.removeChosen)
            c.chosen.deleteFile();

        col.refreshList();
        ASSERT_TRUE (settle());
        ASSERT_NE (col.getModel().getIndexOfFile (c.madeMeanwhile), -1);

        auto& modal = browser->getModalWindow();
        modal.getInputLabel().setText ("Round", juce::dontSendNotification);
        modal.buttonClicked (&modal.getOkButton());

        EXPECT_EQ (c.renamed.exists(), ! c.removeChosen);
        EXPECT_FALSE (c.chosen.exists());
        EXPECT_TRUE (c.madeMeanwhile.exists());
        EXPECT_TRUE (lead.exists() || c.chosen == root.getChildFile ("Leads"));
        EXPECT_FALSE (modal.isVisible());

        // Back to the start for the next case.
        browser = nullptr;
        c.madeMeanwhile.deleteRecursively();

        if (c.renamed.exists())
            c.renamed.moveFileTo (c.chosen);

        if (! pad.exists())
            pad = writePreset ("Leads/Mono/Square.preset", 0.5);

        ASSERT_TRUE (lead.existsAsFile());
    }
}

// In remove mode the square at a row's right end asks to delete that row's file and chooses
// nothing; anywhere else the click chooses the row as always.
TEST_F (BrowserTest, InRemoveModeTheRightSquareOfARowAsksToDeleteItAndTheRestChoosesIt)
{
    makeBrowser();
    auto& banks = column (Column::bankColumn);
    banks.getModel().removeMode = true;
    ASSERT_TRUE (settle());
    const auto leads = root.getChildFile ("Leads");
    const auto row = banks.getModel().getIndexOfFile (leads);
    ASSERT_GE (row, 0);

    auto& box = banks.getListBox();
    auto* rowComponent = box.getComponentAt (box.getRowPosition (row, true).getCentre());
    ASSERT_NE (rowComponent, nullptr);
    const auto w = (float) rowComponent->getWidth(), h = (float) rowComponent->getHeight();

    const struct
    {
        float x;
        bool asksToDelete;
    } cases[] = { { w - h / 2.0f, true }, { w / 2.0f, false }, { w - h - 1.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        auto& modal = browser->getModalWindow();

        while (modal.getTopAction() != PresetBrowser::ModalWindow::None)
            modal.buttonClicked (&modal.getCancelButton());

        browser->entryClicked (Column::bankColumn, -1, {}, false);
        const auto e = clickAt (*rowComponent, { c.x, h / 2.0f });
        rowComponent->mouseDown (e);
        rowComponent->mouseUp (e);

        EXPECT_EQ (modal.getTopAction() == PresetBrowser::ModalWindow::Delete, c.asksToDelete);
        EXPECT_EQ (browser->getCurrentBankFolder() == leads, ! c.asksToDelete);

        if (c.asksToDelete)
        {
            EXPECT_EQ (modal.getDialogText(), "Are you sure you want to delete the file Leads?");
        }
    }

    EXPECT_TRUE (leads.isDirectory());
}

// A bank or category renamed to the name of a file that is already there (the favourites'
// "db.json", a user's notes) leaves both alone: the move would delete that file first.
TEST_F (BrowserTest, AFolderRenamedOntoAnExistingFileLeavesBoth)
{
    const auto notes = root.getChildFile ("Leads/notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("my notes"));
    makeBrowser();
    column (Column::presetColumn).getModel().setFavourite (lead, true);
    const auto db = root.getChildFile ("db.json");
    const auto dbText = db.loadFileAsString();
    ASSERT_TRUE (dbText.contains ("Leads_Mono_SawLead"));

    clickRow (column (Column::bankColumn), column (Column::bankColumn).getModel().getIndexOfFile (root.getChildFile ("Leads")));
    const auto mono = root.getChildFile ("Leads/Mono");
    browser->entryRenameConfirmed (Column::categoryColumn, column (Column::categoryColumn).getModel().getIndexOfFile (mono), "notes.txt");
    EXPECT_EQ (notes.loadFileAsString(), "my notes");
    EXPECT_TRUE (mono.isDirectory());

    browser->entryRenameConfirmed (Column::bankColumn, column (Column::bankColumn).getModel().getIndexOfFile (root.getChildFile ("Leads")),
                                   "db.json");
    EXPECT_EQ (db.loadFileAsString(), dbText);
    EXPECT_TRUE (root.getChildFile ("Leads").isDirectory());
    EXPECT_TRUE (lead.existsAsFile());

    // A preset renamed onto a folder of that name: the folder stays, and so does the preset.
    const auto folder = root.getChildFile ("Leads/Mono/Round.preset");
    ASSERT_TRUE (folder.createDirectory());
    clickRow (column (Column::categoryColumn), column (Column::categoryColumn).getModel().getIndexOfFile (mono));
    browser->entryRenameConfirmed (Column::presetColumn, column (Column::presetColumn).getModel().getIndexOfFile (pad), "Round");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (pad.existsAsFile());
}

// A category rename takes the chosen row's folder, also with a hidden sibling folder that a
// fresh scan would count.
TEST_F (BrowserTest, RenamingACategoryRenamesTheChosenFolder)
{
    root.getChildFile ("Leads/.cache").createDirectory();
    writePreset ("Leads/Poly/Stack.preset");
    makeBrowser();

    clickRow (column (Column::bankColumn), 1);
    auto& categories = column (Column::categoryColumn);
    const auto row = categories.getModel().getIndexOfFile (root.getChildFile ("Leads/Poly"));
    ASSERT_GE (row, 0);
    browser->entryRenameConfirmed (Column::categoryColumn, row, "Chords");

    EXPECT_TRUE (root.getChildFile ("Leads/Chords/Stack.preset").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("Leads/Mono/Saw Lead.preset").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("Leads/.cache").isDirectory());
}

// Names that the file system cannot hold, that lead out of their folder, or that would hide the
// entry from every list (a leading dot), are refused.
TEST_F (BrowserTest, NamesThatLeaveTheFolderAreRefusedWithAMessage)
{
    makeBrowser();
    clickRow (column (Column::bankColumn), 1);
    clickRow (column (Column::categoryColumn), 0);
    auto& modal = browser->getModalWindow();

    for (const auto* name : { "../x", "a/b", "..", "a\\b", "", ".hidden" })
    {
        SCOPED_TRACE (name);
        const auto before = root.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size();
        mc->messages.clearQuick();

        modal.requestName (PresetBrowser::ModalWindow::Add, name, Column::categoryColumn, -1);
        modal.buttonClicked (&modal.getOkButton());
        browser->entryRenameConfirmed (Column::presetColumn, 0, name);

        EXPECT_EQ (root.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), before);
        EXPECT_FALSE (root.getParentDirectory().getChildFile ("x").exists());
        EXPECT_EQ (mc->messages.size(), 2);
        EXPECT_TRUE (lead.existsAsFile());
    }
}

// JUCE reads a leading "~" of a relative path as a home folder ("~x" as the home of a user x, else
// as a name in the working folder); a typed name is one entry of its folder, whatever it starts with.
TEST_F (BrowserTest, ANameStartingWithATildeStaysInTheUserFolder)
{
    using Modal = PresetBrowser::ModalWindow;
    const ScratchWorkingFolder workingFolder;

    struct Case
    {
        Modal::Action action;
        int column;
        const char* name;
        const char* made; // below the root; none when the name is refused
        const char* gone;
    };

    // The bank Leads holds the category Mono with the presets Saw Lead (row 0) and Square.
    const Case cases[] = {
        { Modal::Add, Column::presetColumn, "~", "Leads/Mono/~.preset", nullptr },
        { Modal::Add, Column::presetColumn, "~x", "Leads/Mono/~x.preset", nullptr },
        { Modal::Add, Column::categoryColumn, "~", "Leads/~", nullptr },
        { Modal::Add, Column::bankColumn, "~x", "~x", nullptr },
        { Modal::Rename, Column::presetColumn, "~", "Leads/Mono/~.preset", "Leads/Mono/Saw Lead.preset" },
        { Modal::Rename, Column::presetColumn, "~x", "Leads/Mono/~x.preset", "Leads/Mono/Saw Lead.preset" },
        { Modal::Rename, Column::categoryColumn, "~x", "Leads/~x/Square.preset", "Leads/Mono" },
        { Modal::Rename, Column::bankColumn, "~", "~/Mono/Square.preset", "Leads" },
        { Modal::Rename, Column::bankColumn, "~x", "~x/Mono/Square.preset", "Leads" },
        { Modal::Add, Column::categoryColumn, "~/x", nullptr, nullptr },
        { Modal::Rename, Column::bankColumn, "~/x", nullptr, nullptr },
    };

    const auto filesOutsideTheRoot = [this, &workingFolder] {
        juce::StringArray paths;

        for (const auto& f : home.folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            if (f != root && ! f.isAChildOf (root) && ! root.isAChildOf (f))
                paths.add (f.getFullPathName());

        for (const auto& f : workingFolder.folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            paths.add (f.getFullPathName());

        paths.sort (false);
        return paths;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.action == Modal::Add ? "add " : "rename ") + juce::String (c.column) + " " + c.name);
        browser = nullptr;
        root.deleteRecursively();
        lead = writePreset ("Leads/Mono/Saw Lead.preset", 0.25);
        pad = writePreset ("Leads/Mono/Square.preset", 0.5);
        keys = writePreset ("Keys/Soft/Felt.preset", 0.75);
        makeBrowser();
        clickRow (column (Column::bankColumn), 1);
        clickRow (column (Column::categoryColumn), 0);
        ASSERT_EQ (browser->getCurrentCategoryFolder(), root.getChildFile ("Leads/Mono"));

        const auto outside = filesOutsideTheRoot();
        mc->messages.clearQuick();

        if (c.action == Modal::Add)
        {
            auto& modal = browser->getModalWindow();
            modal.requestName (Modal::Add, c.name, c.column, -1);
            modal.buttonClicked (&modal.getOkButton());
        }
        else
        {
            browser->entryRenameConfirmed (c.column, c.column == Column::bankColumn ? 1 : 0, c.name);
        }

        EXPECT_EQ (filesOutsideTheRoot(), outside);

        // Built as text: the test's own paths must not go through the reading it checks.
        if (c.made != nullptr)
        {
            EXPECT_TRUE (juce::File (root.getFullPathName() + "/" + c.made).exists()) << c.made;
        }
        else
        {
            EXPECT_EQ (mc->messages.size(), 1);
        }

        if (c.gone != nullptr)
        {
            EXPECT_FALSE (root.getChildFile (c.gone).exists()) << c.gone;
        }

        EXPECT_TRUE (keys.existsAsFile());
    }
}

// Return in an unchanged field still notifies, so the search runs again.
TEST_F (BrowserTest, ReturnWithUnchangedSearchTextStillNotifies)
{
    struct Counter : juce::Label::Listener
    {
        void labelTextChanged (juce::Label*) override { ++calls; }
        int calls = 0;
    } counter;

    makeBrowser();
    auto& label = browser->getSearchBar().getLabel();
    label.setText ("Saw", juce::dontSendNotification);
    label.addListener (&counter);

    for (const auto* typed : { "Saw", "Square" })
    {
        SCOPED_TRACE (typed);
        const auto before = counter.calls;
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getLeftIndent(), 4);
        EXPECT_EQ (editor->getTopIndent(), 7);
        editor->setText (typed);
        label.textEditorReturnKeyPressed (*editor);

        EXPECT_EQ (counter.calls, before + 1);
        EXPECT_EQ (label.getText(), typed);
        EXPECT_EQ (label.getCurrentTextEditor(), nullptr);
    }

    label.removeListener (&counter);
}

// A rebuilt tag row shows the tags the filter still holds, and the loaded preset's own tags.
TEST_F (BrowserTest, RebuiltTagButtonsShowTheActiveFilterAndThePresetsTags)
{
    mc->handler->setPresetTags ({ "Warm", "Pad" });
    writePresetFileTags (lead, { "Pad" });
    ASSERT_TRUE (mc->handler->loadUserPresetFile (lead).wasOk());
    ASSERT_TRUE (waitForLoad (lead));
    makeBrowser();

    auto& tags = browser->getTagList();
    ASSERT_EQ (tags.getNumTags(), 2);
    EXPECT_TRUE (tags.getEditButton().isVisible());
    tags.getTag (0)->mouseDown (clickAt (*tags.getTag (0)));
    EXPECT_EQ (tags.getSelectedTags(), juce::StringArray ({ "Warm" }));

    tags.presetListUpdated();
    ASSERT_EQ (tags.getNumTags(), 2);
    EXPECT_TRUE (tags.getTag (0)->selected);
    EXPECT_FALSE (tags.getTag (1)->selected);
    EXPECT_FALSE (tags.getTag (0)->active);
    EXPECT_TRUE (tags.getTag (1)->active);

    // In edit mode a click gives the loaded preset the tag, in click order.
    tags.buttonClicked (&tags.getEditButton());
    ASSERT_TRUE (tags.isInEditMode());
    tags.getTag (0)->mouseDown (clickAt (*tags.getTag (0)));
    EXPECT_EQ (readPresetFileTags (lead), juce::StringArray ({ "Pad", "Warm" }));
}

TEST_F (BrowserTest, FavouritesAreWrittenOnChangeAndFollowTheRoot)
{
    makeBrowser();
    auto& model = column (Column::presetColumn).getModel();
    model.setFavourite (lead, true);
    EXPECT_TRUE (model.isFavourite (lead));

    // Read back with a parser of its own, while the browser still lives.
    const auto text = root.getChildFile ("db.json").loadFileAsString();
    const auto json = nlohmann::json::parse (text.toStdString());
    EXPECT_EQ (json, nlohmann::json::parse (R"({"Leads_Mono_SawLead": {"Favorite": true}})"));

    // Another root and back: the marks stay.
    const auto other = home.folder.getChildFile ("Expansion/UserPresets");
    other.createDirectory();
    browser->entryClicked (Column::expansionColumn, 0, other.getParentDirectory(), false);
    EXPECT_EQ (browser->getRootFolder(), other);
    EXPECT_FALSE (column (Column::presetColumn).getModel().isFavourite (lead));
    browser->entryClicked (Column::expansionColumn, -1, {}, false);
    EXPECT_EQ (browser->getRootFolder(), root);
    EXPECT_TRUE (column (Column::presetColumn).getModel().isFavourite (lead));

    // The favourites view lists the marked presets only.
    browser->buttonClicked (&browser->getFavoriteButton());
    EXPECT_TRUE (browser->isFlatListMode());
    column (Column::presetColumn).refreshList();
    ASSERT_TRUE (settle());
    EXPECT_EQ (column (Column::presetColumn).getModel().getListedFiles(), juce::Array<juce::File> ({ lead }));
}

// Two browsers over one root (two instances in a host, or two browser panels): each keeps the
// file's marks in memory, so a mark made in one must not be wiped by the other's next write.
TEST_F (BrowserTest, MarksMadeInTwoBrowsersOverOneRootAreAllKept)
{
    makeBrowser();
    auto second = std::make_unique<PresetBrowser> (mc.get());
    ASSERT_TRUE (settle (second.get()));

    column (Column::presetColumn).getModel().setFavourite (lead, true);
    second->getColumn (Column::presetColumn)->getModel().setFavourite (pad, true);
    column (Column::presetColumn).getModel().setFavourite (keys, true);

    // Closing both, in either order, leaves every mark written.
    second = nullptr;
    browser = nullptr;
    const auto json = nlohmann::json::parse (root.getChildFile ("db.json").loadFileAsString().toStdString());
    EXPECT_EQ (json, nlohmann::json::parse (R"({"Leads_Mono_SawLead": {"Favorite": true}, "Leads_Mono_Square": {"Favorite": true},
                                              "Keys_Soft_Felt": {"Favorite": true}})"));

    // A fresh browser reads them all; one taken off in another browser stays off.
    makeBrowser();
    second = std::make_unique<PresetBrowser> (mc.get());
    ASSERT_TRUE (settle (second.get()));
    second->getColumn (Column::presetColumn)->getModel().setFavourite (lead, false);
    column (Column::presetColumn).getModel().setFavourite (keys, false);
    browser = nullptr;
    second = nullptr;

    makeBrowser();
    auto& model = column (Column::presetColumn).getModel();
    EXPECT_FALSE (model.isFavourite (lead));
    EXPECT_TRUE (model.isFavourite (pad));
    EXPECT_FALSE (model.isFavourite (keys));
}

TEST_F (BrowserTest, AnUnreadableDatabaseLoadsEmptyAndIsKeptAside)
{
    const auto db = root.getChildFile ("db.json");

    // An expansion brings its own database: one nested past the reader's depth is unreadable
    // too, and is set aside like a broken one rather than read level by level on the stack.
    const juce::String contents[] = { "[1, 2]", "{ broken", "42", juce::String::repeatedString ("[", 100000),
                                      juce::String::repeatedString ("{\"a\": ", 50000) };

    for (const auto& content : contents)
    {
        SCOPED_TRACE (content.substring (0, 12));
        ASSERT_TRUE (db.replaceWithText (content));

        for (const auto& f : root.findChildFiles (juce::File::findFiles, false, "db*.corrupt*.json"))
            f.deleteFile();

        mc->messages.clearQuick();
        makeBrowser();
        auto* obj = browser->getFavoritesDatabase().getDynamicObject();
        ASSERT_NE (obj, nullptr);
        EXPECT_EQ (obj->getProperties().size(), 0);

        const auto kept = root.findChildFiles (juce::File::findFiles, false, "db*.corrupt*.json");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (kept[0].loadFileAsString(), content);
        EXPECT_EQ (mc->messages.size(), 1);
        browser = nullptr;
        EXPECT_EQ (nlohmann::json::parse (db.loadFileAsString().toStdString()), nlohmann::json::object());
    }
}
// A script's mouse callback learns which row of which column, or which button, an event in the browser
// came from; anything else in it adds nothing, and a value that is no object is left alone.
TEST_F (BrowserTest, MouseEventsSayWhichRowOrButtonTheyCameFrom)
{
    auto& b = makeBrowser();
    ASSERT_TRUE (settle());
    auto& box = column (Column::bankColumn).getListBox();
    auto* row = box.getComponentAt (box.getRowPosition (1, true).getCentre());
    ASSERT_NE (row, nullptr);
    ASSERT_NE (row, &box);

    auto propertiesFor = [] (juce::Component& c) {
        juce::var object (new juce::DynamicObject());
        ComponentWithAdditionalMouseProperties::addToEventObject (clickAt (c), object);
        return object;
    };

    const auto item = propertiesFor (*row);
    EXPECT_EQ (item["target"].toString(), "listItem");
    EXPECT_EQ ((int) item["rowIndex"], 1);
    EXPECT_EQ ((int) item["columnIndex"], Column::bankColumn);
    EXPECT_EQ (item["file"].toString(), root.getChildFile ("Leads").getFullPathName());

    EXPECT_EQ (juce::JSON::toString (propertiesFor (b.getSaveButton()), true), "{\"target\": \"saveButton\"}");
    const auto favourite = propertiesFor (b.getFavoriteButton());
    EXPECT_EQ (favourite["target"].toString(), "favoriteButton");
    EXPECT_FALSE ((bool) favourite["buttonState"]);
    EXPECT_TRUE (propertiesFor (b.getNotesLabel()).getDynamicObject()->getProperties().isEmpty());

    juce::var notAnObject (3);
    b.addMouseEventProperties (clickAt (b.getSaveButton()), notAnObject);
    EXPECT_EQ ((int) notAnObject, 3);
}
} // namespace norvo::test
