/*
 * Asks the preset browser's rename, add, delete and replace questions in one dialog and carries
 * out the confirmed ones. Requests are pushed on a stack, so the latest is answered first, and a
 * click pops its record before acting on it. Adding a preset over an existing file writes the
 * current state to a temporary file beside it and pushes a replace question, whose OK moves that
 * file over the old one. The temporary files stay listed until their question is answered or the
 * window is destroyed.
 */
#include "panels/frontend/presetbrowser/PresetBrowser.h"

#include "engine/core/controller/MainController.h"
#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/css/Selector.h"
#include "panels/frontend/presetbrowser/PresetBrowserKeys.h"
#include "ui/toolkit/lookandfeel/AlertWindowLookAndFeel.h"

namespace norvo
{
using ModalWindow = PresetBrowser::ModalWindow;

ModalWindow::ModalWindow (PresetBrowser& browser) : PresetBrowserChildComponentBase (&browser)
{
    simple_css::writeSelectorsToComponent (*this, { PresetBrowserKeys::modalClass });

    // The browser's own instance decides the look, not whichever instance was made last.
    auto* mc = browser.getMainController();

    if (mc != nullptr && mc->getScriptLookAndFeel() != nullptr)
        buttonLookAndFeel = std::make_unique<ScriptingObjects::Laf> (mc);
    else
        buttonLookAndFeel = std::make_unique<AlertWindowLookAndFeel>();

    inputLabel = std::make_unique<BetterLabel> (&browser);
    addAndMakeVisible (*inputLabel);
    okButton = std::make_unique<juce::TextButton> ("OK");
    addAndMakeVisible (*okButton);
    cancelButton = std::make_unique<juce::TextButton> ("Cancel");
    addAndMakeVisible (*cancelButton);

    inputLabel->setUpAsBrowserField();
    inputLabel->setColour (juce::TextEditor::highlightColourId, juce::Colours::white);
    inputLabel->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white);
    inputLabel->setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    inputLabel->setFont (getPresetBrowserLookAndFeel().font);

    for (auto* b : { okButton.get(), cancelButton.get() })
    {
        b->addListener (this);
        // The button gets a plain pointer to the look and does not own it, which is why the
        // destructor drops the buttons first and the look last.
        b->setLookAndFeel (buttonLookAndFeel.get());
    }

    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);
}

ModalWindow::~ModalWindow()
{
    inputLabel = nullptr;
    okButton = nullptr;
    cancelButton = nullptr;
    stack.clear();

    // A question nobody answers any more leaves no saved state behind.
    for (const auto& f : temporaries)
        f.deleteFile();

    buttonLookAndFeel = nullptr;
}

// The new question covers any pending one; the older record stays beneath it and is shown again
// once this one is answered.
void ModalWindow::addEntry (const ActionRecord& r)
{
    stack.add (r);
    showTopAction();
}

void ModalWindow::requestName (int action, const juce::String& initialText, int columnIndex, int rowIndex)
{
    inputLabel->setText (initialText, juce::dontSendNotification);

    // The rows may move while the name is asked for (a listing finds a new folder, a preset loaded
    // elsewhere moves the columns): the answer is for the row and the folder shown now.
    juce::File chosen, folder;

    // Without a browser or column both files stay empty. The answer to a rename then falls back to
    // the row index, and the answer to an add does nothing.
    if (auto* b = getPresetBrowser())
    {
        if (auto* column = b->getColumn (columnIndex))
        {
            if (action == Rename)
                chosen = column->getModel().getFileForRow (rowIndex);
            else if (action == Add)
                folder = column->getCurrentDirectory();
        }
    }

    // The folder travels as the record's target and the row's file as its file, which is where
    // buttonClicked looks for them.
    addEntry ({ action, folder, chosen, columnIndex, rowIndex });
}

void ModalWindow::confirmDelete (int columnIndex, const juce::File& file)
{
    addEntry ({ Delete, {}, file, columnIndex, -1 });
}

void ModalWindow::confirmReplace (const juce::File& source, const juce::File& target)
{
    // Column -1 matches no case in getDialogTitle, so the title is just "Replace ".
    addEntry ({ Replace, target, source, -1, -1 });
}

// An ok result means that the state is saved and the question is up, not that the target has been
// replaced. On failure no question is pushed, and the caller has to show the message.
juce::Result ModalWindow::confirmReplaceWithCurrentState (UserPresetHandler& handler, const juce::File& target)
{
    const auto state = handler.createUserPresetTree();

    if (! state.isValid())
        return juce::Result::fail ("Can't save the preset " + target.getFullPathName() + ": " + handler.getReasonForNoPresetTree());

    // A preset the user named like the temporary file is the user's, not ours to write or delete.
    auto temp = target.getSiblingFile (PresetBrowserKeys::tempFileName);

    // A folder of that name or the file of a replace still pending counts as taken too. The
    // sibling gets a number without brackets, such as "tempFileBeforeMove2.preset".
    if (temp.exists())
        temp = temp.getNonexistentSibling (false);

    if (auto r = writePresetDocument (state, temp); r.failed())
        return r;

    // Listed before the question is pushed, so whichever way the question ends, the file is known
    // as ours to delete.
    temporaries.add (temp);
    confirmReplace (temp, target);
    return juce::Result::ok();
}

void ModalWindow::showTopAction()
{
    const auto action = getTopAction();
    inputLabel->setVisible (action == Rename || action == Add);
    setVisible (action != None);
    repaint();

    // Focus can be taken only by a component that is on screen, hence the isShowing checks. With
    // no name to type, the window takes the focus itself so that Return and Escape reach
    // keyPressed.
    if (inputLabel->isVisible())
    {
        if (inputLabel->isShowing())
            inputLabel->showEditor();
    }
    else if (isShowing())
    {
        grabKeyboardFocus();
    }
}

juce::String ModalWindow::getDialogTitle() const
{
    if (stack.isEmpty())
        return {};

    const auto& r = stack.getLast();
    // The action's value is the index into this list, so the order here must follow the action
    // values. Add in the preset column gives "Add new " + "User Preset".
    static const juce::StringArray verbs { "", "Rename ", "Add new ", "Delete ", "Replace " };
    juce::String title = verbs[r.action];

    switch (r.columnIndex)
    {
        case PresetBrowserColumn::presetColumn: return title + "User Preset";
        case PresetBrowserColumn::categoryColumn: return title + "Category";
        case PresetBrowserColumn::bankColumn: return title + "Bank";
        default: return title;
    }
}

juce::String ModalWindow::getDialogText() const
{
    if (stack.isEmpty())
        return {};

    const auto& r = stack.getLast();

    switch (r.action)
    {
        case Rename:
        case Add: return "Enter the name";
        case Delete: return "Are you sure you want to delete the file " + r.file.getFileNameWithoutExtension() + "?";
        // Names the target, because the record's file is the source and may be a temporary file
        // the user has not heard of.
        case Replace: return "Are you sure you want to replace the file " + r.target.getFileNameWithoutExtension() + "?";
        default: return {};
    }
}

void ModalWindow::paint (juce::Graphics& g)
{
    const auto l = inputLabel->getBounds();
    // The label's bounds place the box even while the label is hidden: 300 x 30 grown by 50 on
    // each side gives 400 x 130. The empty label area stands for a question without a name field.
    const auto area = l.expanded (50);
    const auto labelArea = inputLabel->isVisible() ? l : juce::Rectangle<int>();
    getPresetBrowserLookAndFeel().drawPresetBrowserDialog (g, *this, area, labelArea, getDialogTitle(), getDialogText());
}

void ModalWindow::resized()
{
    inputLabel->centreWithSize (300, 30);
    const auto l = inputLabel->getBounds();
    // The buttons end 20 + 30 = 50 pixels below the label, exactly at the lower edge of the box
    // that paint derives from it. Changing one of these numbers means changing the other.
    okButton->setBounds (l.getX(), l.getBottom() + 20, 100, 30);
    cancelButton->setBounds (l.getRight() - 100, l.getBottom() + 20, 100, 30);
}

// triggerClick posts the click, so the question is still on the stack when this returns and is
// answered from the message loop. Other keys are reported as not handled.
bool ModalWindow::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        okButton->triggerClick();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        cancelButton->triggerClick();
        return true;
    }

    return false;
}

void ModalWindow::replaceFile (const juce::File& source, const juce::File& target)
{
    auto* browser = getPresetBrowser();

    // The kept notes and tags go into the source first, which then takes the target's place
    // in one step: a failure leaves the old file as it was.
    const auto notes = readPresetFileNotes (target);
    const auto tags = readPresetFileTags (target);

    // Empty notes or tags of the target are not copied, so the source then keeps its own.
    if (notes.isNotEmpty())
        writePresetFileNotes (source, notes);

    if (! tags.isEmpty())
        writePresetFileTags (source, tags);

    // A folder or nothing at the source's path counts as a failure before the target is touched.
    if (! source.existsAsFile() || ! source.replaceFileIn (target))
    {
        if (browser != nullptr)
            if (auto* host = browser->getResourceHost())
                host->showMessageWindow ("Can't replace the preset",
                                         "The preset " + target.getFileNameWithoutExtension()
                                             + " could not be replaced; it was left as it was.",
                                         3);
        return;
    }

    // The source no longer exists under its old name, so a handler that had it loaded is pointed
    // to the target.
    if (browser != nullptr)
        if (auto* handler = browser->getUserPresetHandler(); handler != nullptr && handler->getCurrentlyLoadedFile() == source)
            handler->setCurrentlyLoadedFile (target);
}

void ModalWindow::buttonClicked (juce::Button* b)
{
    if (stack.isEmpty())
        return;

    const auto r = stack.getLast();
    // Popped before acting, because an add may push a replace question that a later pop would
    // remove instead. The record is a copy, so it outlives its place on the stack.
    stack.removeLast();
    stack.minimiseStorageOverheads();

    auto* browser = getPresetBrowser();

    // Any other button, or a missing browser, skips the action and counts as Cancel.
    if (browser != nullptr && b == okButton.get())
    {
        const auto text = inputLabel->getText();

        switch (r.action)
        {
            case Rename:
            {
                auto* column = browser->getColumn (r.columnIndex);
                // The file is looked up again: if it moved from row 2 to row 0 meanwhile, row 0 is
                // renamed.
                const auto row = column != nullptr && r.file != juce::File() ? column->getModel().getIndexOfFile (r.file) : r.rowIndex;

                // A chosen file that is no longer listed gets no new name, and no other file gets it.
                if (row >= 0)
                    browser->entryRenameConfirmed (r.columnIndex, row, text);

                break;
            }
            case Add:
            {
                auto* column = browser->getColumn (r.columnIndex);
                const auto folder = column != nullptr && r.columnIndex >= 0 ? r.target : juce::File();

                const bool isPreset = r.columnIndex == PresetBrowserColumn::presetColumn;

                // A folder removed since the question was asked ends the add without a message.
                if (folder == juce::File() || ! folder.isDirectory())
                    break;

                const auto target = browser->getFileForNewName (folder, text, isPreset ? ".preset" : "");

                if (target == juce::File())
                    break;

                if (isPreset)
                {
                    auto* handler = browser->getUserPresetHandler();

                    if (handler == nullptr)
                        break;

                    if (! target.existsAsFile())
                    {
                        if (auto result = handler->saveUserPresetFile (target, true); result.failed())
                            if (auto* host = browser->getResourceHost())
                                host->showMessageWindow ("Can't save the preset", result.getErrorMessage(), 3);

                        // Sets the column's own folder again, not the one added to, because the
                        // column may show another folder by now.
                        column->setRootDirectory (column->getCurrentDirectory());
                        browser->collectAllPresets();
                        browser->selectLoadedPreset();
                    }
                    else
                    {
                        if (auto result = confirmReplaceWithCurrentState (*handler, target); result.failed())
                        {
                            if (auto* host = browser->getResourceHost())
                                host->showMessageWindow ("Can't save the preset", result.getErrorMessage(), 3);
                        }
                        else
                        {
                            // The replace question is already on show through addEntry, so the
                            // refresh and showTopAction below are skipped.
                            return;
                        }
                    }
                }
                else
                {
                    target.createDirectory();
                    column->setRootDirectory (column->getCurrentDirectory());
                }

                column->updateButtonVisibility();
                break;
            }
            case Delete: browser->entryDeleteConfirmed (r.columnIndex, r.file); break;
            case Replace:
                replaceFile (r.file, r.target);
                browser->collectAllPresets();
                browser->selectLoadedPreset();
                break;
            default: break;
        }
    }

    // Runs for OK and Cancel alike. After a successful move nothing is left to delete; a source
    // that is not in the list belongs to someone else and is kept.
    if (r.action == Replace && temporaries.contains (r.file))
    {
        r.file.deleteFile();
        temporaries.removeFirstMatchingValue (r.file);
    }

    // Brings up the next pending question, or hides the window when the stack is empty.
    showTopAction();
}
} // namespace norvo
