#include "panels/frontend/presetbrowser/tests/PresetBrowserTestSupport.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/resources/PresetFileHelpers.h"
#include "panels/frontend/presetbrowser/PresetBrowserKeys.h"

#include <future>
#include <thread>

namespace norvo::test
{
namespace
{
using Column = PresetBrowserColumn;
using Modal = PresetBrowser::ModalWindow;

class ModalWindowTest : public PresetBrowserTest
{
protected:
    ModalWindowTest()
    {
        square = writePreset ("Leads/Mono/Square.preset", 0.5, "Pad;Warm", "old notes");
        writePreset ("Leads/Mono/Saw.preset", 0.25);
        makeBrowser();
        browser->entryClicked (Column::bankColumn, 0, root.getChildFile ("Leads"), false);
        browser->entryClicked (Column::categoryColumn, 0, square.getParentDirectory(), false);
        mc->fx->value = 0.9;
    }

    Modal& modal() { return browser->getModalWindow(); }
    juce::File temp() const { return square.getSiblingFile (PresetBrowserKeys::tempFileName); }

    // Adding a preset named like an existing one turns into the replace question.
    void addOverSquare()
    {
        modal().requestName (Modal::Add, "Square", Column::presetColumn, -1);
        EXPECT_EQ (modal().getDialogTitle(), "Add new User Preset");
        EXPECT_EQ (modal().getDialogText(), "Enter the name");
        modal().buttonClicked (&modal().getOkButton());

        EXPECT_EQ (modal().getTopAction(), Modal::Replace);
        EXPECT_EQ (modal().getDialogTitle(), "Replace ");
        EXPECT_EQ (modal().getDialogText(), "Are you sure you want to replace the file Square?");
        EXPECT_TRUE (modal().isVisible());
        EXPECT_FALSE (modal().getInputLabel().isVisible());
        EXPECT_TRUE (temp().existsAsFile());
    }

    static double valueIn (const juce::File& f)
    {
        auto xml = juce::parseXML (f);
        auto* control = xml != nullptr ? xml->getChildByName ("Content")->getChildByName ("Control") : nullptr;
        return control != nullptr ? control->getDoubleAttribute ("value") : -1.0;
    }

    juce::File square;
};
} // namespace

TEST_F (ModalWindowTest, OkReplacesThePresetAndKeepsItsNotesAndTags)
{
    addOverSquare();
    modal().buttonClicked (&modal().getOkButton());

    EXPECT_EQ (valueIn (square), 0.9);
    EXPECT_EQ (readPresetFileNotes (square), "old notes");
    EXPECT_EQ (readPresetFileTags (square), juce::StringArray ({ "Pad", "Warm" }));
    EXPECT_FALSE (temp().exists());
    EXPECT_FALSE (modal().isVisible());
    EXPECT_EQ (modal().getNumPendingActions(), 0);
}

TEST_F (ModalWindowTest, CancelLeavesThePresetAndNoTemporaryFile)
{
    const auto before = square.loadFileAsString();
    addOverSquare();
    modal().buttonClicked (&modal().getCancelButton());

    EXPECT_EQ (square.loadFileAsString(), before);
    EXPECT_FALSE (temp().exists());
    EXPECT_FALSE (modal().isVisible());
}

// The replace moves the saved state over the old file in one step: when it cannot, the old file
// stays byte for byte and the user is told.
TEST_F (ModalWindowTest, AFailedMoveKeepsTheOldFileByteForByte)
{
    juce::MemoryBlock before;
    ASSERT_TRUE (square.loadFileAsData (before));
    addOverSquare();

    // The saved state is gone and a folder stands in its place, so the move cannot succeed.
    ASSERT_TRUE (temp().deleteFile());
    ASSERT_TRUE (temp().getChildFile ("inside").create().wasOk());
    modal().buttonClicked (&modal().getOkButton());

    juce::MemoryBlock after;
    ASSERT_TRUE (square.loadFileAsData (after));
    EXPECT_EQ (after, before);
    ASSERT_EQ (mc->messages.size(), 1);
    EXPECT_TRUE (mc->messages[0].startsWith ("Can't replace the preset")) << mc->messages[0];
    temp().deleteRecursively();
}

TEST_F (ModalWindowTest, EscapeClosesADeleteQuestionAndLaterRequestsAreAnsweredFirst)
{
    modal().confirmDelete (Column::presetColumn, square);
    EXPECT_EQ (modal().getDialogText(), "Are you sure you want to delete the file Square?");
    modal().requestName (Modal::Rename, "Square", Column::presetColumn, 1);
    EXPECT_EQ (modal().getTopAction(), Modal::Rename);

    modal().buttonClicked (&modal().getCancelButton());
    EXPECT_EQ (modal().getTopAction(), Modal::Delete);

    EXPECT_TRUE (modal().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return modal().getNumPendingActions() == 0; }));
    EXPECT_TRUE (square.existsAsFile());
    EXPECT_FALSE (modal().isVisible());
    EXPECT_FALSE (modal().keyPressed (juce::KeyPress ('a')));
}

TEST_F (ModalWindowTest, AddCreatesAPresetOrAFolderInTheChosenColumn)
{
    modal().requestName (Modal::Add, "Fresh", Column::presetColumn, -1);
    modal().buttonClicked (&modal().getOkButton());
    const auto fresh = square.getSiblingFile ("Fresh.preset");
    ASSERT_TRUE (fresh.existsAsFile());
    EXPECT_EQ (valueIn (fresh), 0.9);
    EXPECT_EQ (mc->handler->getCurrentlyLoadedFile(), fresh);

    modal().requestName (Modal::Add, "Poly", Column::categoryColumn, -1);
    modal().buttonClicked (&modal().getOkButton());
    EXPECT_TRUE (root.getChildFile ("Leads/Poly").isDirectory());
    ASSERT_TRUE (settle());
    EXPECT_EQ (column (Column::categoryColumn).getModel().getListedFiles().size(), 2);
}

// A preset loaded from elsewhere while the name is asked for (the host, a program change) moves
// the columns to its folders: the new preset or folder still goes where the user asked for it.
TEST_F (ModalWindowTest, AnAddAnsweredAfterTheColumnsMovedAddsWhereItWasAskedFor)
{
    const auto other = writePreset ("Keys/Soft/Felt.preset", 0.75);
    ASSERT_TRUE (settle());

    for (const int columnIndex : { Column::presetColumn, Column::categoryColumn })
    {
        SCOPED_TRACE (columnIndex);
        browser->entryClicked (Column::bankColumn, 0, root.getChildFile ("Leads"), false);
        browser->entryClicked (Column::categoryColumn, 0, square.getParentDirectory(), false);
        ASSERT_TRUE (settle());

        modal().requestName (Modal::Add, "Fresh", columnIndex, -1);
        ASSERT_TRUE (mc->handler->loadUserPresetFile (other).wasOk());
        ASSERT_TRUE (waitForLoad (other));
        ASSERT_EQ (column (Column::categoryColumn).getCurrentDirectory(), root.getChildFile ("Keys"));
        modal().buttonClicked (&modal().getOkButton());

        const auto asked = columnIndex == Column::presetColumn ? square.getSiblingFile ("Fresh.preset") : root.getChildFile ("Leads/Fresh");
        EXPECT_TRUE (asked.exists());
        EXPECT_FALSE (root.getChildFile ("Keys/Soft/Fresh.preset").exists());
        EXPECT_FALSE (root.getChildFile ("Keys/Fresh").exists());
    }
}

// The saved state waits in "tempFileBeforeMove.preset" beside the preset it replaces; a preset the
// user named so is the user's: it is neither written over by the waiting state nor deleted with
// it, whether the replace is answered OK or Cancel.
TEST_F (ModalWindowTest, AUsersPresetNamedLikeTheTemporaryFileIsNeitherWrittenOverNorDeleted)
{
    const auto own = writePreset ("Leads/Mono/tempFileBeforeMove.preset", 0.125, "Dark", "mine");
    juce::MemoryBlock ownBytes;
    ASSERT_TRUE (own.loadFileAsData (ownBytes));

    for (const bool ok : { false, true })
    {
        SCOPED_TRACE (ok ? "OK" : "Cancel");
        const auto before = square.loadFileAsString();
        modal().requestName (Modal::Add, "Square", Column::presetColumn, -1);
        modal().buttonClicked (&modal().getOkButton());
        ASSERT_EQ (modal().getTopAction(), Modal::Replace);

        juce::MemoryBlock waiting;
        ASSERT_TRUE (own.loadFileAsData (waiting));
        EXPECT_EQ (waiting, ownBytes);

        modal().buttonClicked (ok ? &modal().getOkButton() : &modal().getCancelButton());

        juce::MemoryBlock after;
        ASSERT_TRUE (own.loadFileAsData (after));
        EXPECT_EQ (after, ownBytes);
        if (ok)
            EXPECT_EQ (valueIn (square), 0.9);
        else
            EXPECT_EQ (square.loadFileAsString(), before);

        juce::StringArray names;

        for (const auto& f : square.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());

        names.sort (false);
        EXPECT_EQ (names, juce::StringArray ({ "Saw.preset", "Square.preset", "tempFileBeforeMove.preset" }));
    }

    // A question the browser closes on takes its saved state along.
    ASSERT_TRUE (own.deleteFile());
    modal().requestName (Modal::Add, "Square", Column::presetColumn, -1);
    modal().buttonClicked (&modal().getOkButton());
    ASSERT_EQ (modal().getTopAction(), Modal::Replace);
    ASSERT_TRUE (temp().existsAsFile());
    browser = nullptr;
    EXPECT_FALSE (temp().exists());
    EXPECT_EQ (square.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 2);
}
// A replace asked while another thread holds the script lock past the preset's wait says why it
// cannot save, and leaves the preset and no waiting state.
TEST_F (ModalWindowTest, AReplaceWhileTheScriptIsBusySaysSoAndKeepsThePreset)
{
    const auto before = square.loadFileAsString();
    std::promise<void> held, done;
    std::thread busy ([&] {
        const LockHelpers::SafeLock sl (*mc, LockHelpers::Type::ScriptLock);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();

    modal().requestName (Modal::Add, "Square", Column::presetColumn, -1);
    modal().buttonClicked (&modal().getOkButton());
    done.set_value();
    busy.join();

    EXPECT_EQ (square.loadFileAsString(), before);
    EXPECT_FALSE (temp().exists());
    ASSERT_EQ (mc->messages.size(), 1);
    EXPECT_TRUE (mc->messages[0].contains ("the interface script is busy")) << mc->messages[0];
}
} // namespace norvo::test
