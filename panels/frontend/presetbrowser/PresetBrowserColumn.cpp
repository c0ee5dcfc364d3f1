/*
 * Runs one list column: it keeps the current folder, has the model's files listed on a shared
 * background thread and puts the result into the list box on the message thread. A refresh, a new
 * folder, a filter or tag change and the timer all go through refreshList(), and a newer listing
 * supersedes the one before it. Selections made while a listing is under way are remembered and
 * shown when it arrives. Clicks and selections reach the browser through the model's listener,
 * while the buttons go through its modal window.
 */
#include "panels/frontend/presetbrowser/PresetBrowserColumn.h"

#include "panels/frontend/presetbrowser/PresetBrowser.h"
#include "ui/toolkit/ScreenLimits.h"

namespace norvo
{
namespace
{
/** One background thread walks the disk for every column; it ends with the last column. */
std::shared_ptr<juce::ThreadPool> sharedListingJobs()
{
    // Weak, so that only the columns keep the pool alive; a column made after the last one has
    // gone gets a new pool.
    static std::weak_ptr<juce::ThreadPool> shared; // message thread only
    auto jobs = shared.lock();

    if (jobs == nullptr)
    {
        jobs = std::make_shared<juce::ThreadPool> (1);
        shared = jobs;
    }

    return jobs;
}
} // namespace

PresetBrowserColumn::PresetBrowserColumn (MainController* mainController, PresetBrowser* browser, int index, const juce::File& root,
                                          ColumnListModel::Listener* listener)
    : PresetBrowserChildComponentBase (browser), listingJobs (sharedListingJobs()), columnIndex (index), mc (mainController)
{
    for (auto* b : { &addButton, &renameButton, &deleteButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }

    model = std::make_unique<ColumnListModel> (browser, index, listener, root);

    // Lists again every four seconds, so that changes made on disk elsewhere show up without any
    // action in the browser.
    startTimer (4000);

    addAndMakeVisible (listBox);
    listBox.setModel (model.get());
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setWantsKeyboardFocus (true);
    listBox.getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    // Includes nested children, so a touch on a row also reaches the column's mouse handlers,
    // which time the hold.
    listBox.addMouseListener (this, true);

    setSize (150, 300);
    setRepaintsOnMouseActivity (true);
}

PresetBrowserColumn::~PresetBrowserColumn()
{
    stopTimer();
    // Tells a running job to stop early; its result could no longer be delivered.
    cancelListing();
    abortTouch();
    listBox.removeMouseListener (this);
    // The list box only points at the model, so it lets go before the model is destroyed on the
    // next line.
    listBox.setModel (nullptr);
    model = nullptr;
}

void PresetBrowserColumn::setModel (std::unique_ptr<ColumnListModel> newModel)
{
    // A result or selection meant for the old model must not land in the new one.
    cancelListing();
    pendingSelection.reset();
    newModel->listedDirectory = currentDirectory;
    // The list box moves to the new model first, because the assignment below destroys the old
    // one.
    listBox.setModel (newModel.get());
    model = std::move (newModel);
    refreshList();
}

void PresetBrowserColumn::cancelListing()
{
    // Two guards are needed: the flag ends a walk still on the disk, and the raised generation
    // rejects a result already queued for the message thread.
    if (listingCancelled != nullptr)
        listingCancelled->store (true);

    listingCancelled = nullptr;
    ++listingGeneration;
}

void PresetBrowserColumn::startListing()
{
    cancelListing();
    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    listingCancelled = cancelled;

    const auto generation = listingGeneration;
    juce::Component::SafePointer<PresetBrowserColumn> safeThis (this);

    // The job holds copies only: the column may be gone when it ends.
    listingJobs->addJob ([listing = model->makeListing(), cancelled, generation, safeThis]() mutable {
        auto files = ColumnListModel::list (listing, *cancelled);

        // A cancelled walk may hold only part of the files, so it is not posted.
        if (cancelled->load())
            return;

        juce::MessageManager::callAsync ([safeThis, generation, files = std::move (files)]() mutable {
            if (auto* c = safeThis.getComponent())
                c->listingArrived (generation, std::move (files));
        });
    });
}

void PresetBrowserColumn::listingArrived (int generation, juce::Array<juce::File> files)
{
    // Two quick starts take generations 1 and 2; the result carrying 1 finds 2 here and is
    // dropped.
    if (generation != listingGeneration)
        return;

    listingCancelled = nullptr;
    // Read before the rows change, as the list box remembers row numbers and not files. If B is in
    // row 2 and a new file sorts before it, row 2 then holds another file and B is selected again
    // in row 3; if B is gone, the selection is cleared.
    const auto selected = model->getFileForRow (listBox.getSelectedRow());

    // An unchanged listing, common with the timer, costs no repaint.
    if (model->setListedFiles (std::move (files)))
    {
        listBox.updateContent();
        listBox.repaint();
        repaint();
    }

    if (pendingSelection.has_value())
    {
        // Copied out because the reset destroys the stored pair. A pending selection takes
        // precedence over keeping the old one.
        const auto [file, notification] = *pendingSelection;
        pendingSelection.reset();
        showSelection (file, notification);
    }
    else if (selected != juce::File() && model->getFileForRow (listBox.getSelectedRow()) != selected)
    {
        // Rows moved: the chosen file stays chosen.
        showSelection (selected, juce::dontSendNotification);
    }

    updateButtonVisibility();
}

void PresetBrowserColumn::refreshList()
{
    if (model->listsFromDisk())
    {
        startListing();
        return;
    }

    // Models without a disk listing are filled before this returns, so isListing() stays false for
    // them and selectFile() can select at once.
    model->listNow();
    listBox.updateContent();
    listBox.repaint();
}

void PresetBrowserColumn::setRootDirectory (const juce::File& folder)
{
    // The column's copy decides buttons and empty text, the model's copy belongs to the listing;
    // they have to change together.
    currentDirectory = folder;
    model->listedDirectory = folder;
    // A selection still waiting belongs to the previous folder.
    pendingSelection.reset();
    listBox.deselectAllRows();

    // Another folder's rows go at once; its own arrive from the listing.
    if (model->listsFromDisk())
    {
        model->setListedFiles ({});
        // Rows cleared here say nothing about the folder's content, so the "Add a ..." hint waits
        // for the real listing.
        model->lastListingEmpty = false;
        listBox.updateContent();
    }

    refreshList();
    repaint();
    updateButtonVisibility();
}

void PresetBrowserColumn::selectFile (const juce::File& file, juce::NotificationType notification)
{
    // The file may be new: the listing it is looked up in has to include it.
    refreshList();

    if (! isListing())
    {
        showSelection (file, notification);
        return;
    }

    // The row shows once the listing arrives, but the columns that follow this one move now, so
    // that a chain of selections keeps its order.
    pendingSelection = std::make_pair (file, juce::dontSendNotification);

    // Row -1, as the row is not known yet; a file that does not exist is passed on as an empty
    // one. The pending entry is silent, so the listener hears of this selection once.
    if (notification == juce::sendNotification && model->listener != nullptr)
        model->listener->entryClicked (columnIndex, -1, file.exists() ? file : juce::File(), false);
}

void PresetBrowserColumn::showSelection (const juce::File& file, juce::NotificationType notification)
{
    const auto row = file == juce::File() ? -1 : model->getIndexOfFile (file);

    // The expansion model keeps its own selected index, which has to follow the list box.
    if (auto* expansions = dynamic_cast<ExpansionColumnModel*> (model.get()))
        expansions->selectedExpansionIndex = row;

    if (row < 0)
    {
        listBox.deselectAllRows();
        repaint();
    }
    else
    {
        listBox.selectRow (row, false, true);
        repaint();
    }

    // For row -1 the file is empty, which tells the listener that the selection was cleared.
    if (notification == juce::sendNotification && model->listener != nullptr)
        model->listener->entryClicked (columnIndex, row, model->getFileForRow (row), false);
}

void PresetBrowserColumn::updateButtonVisibility()
{
    // Editing needs an existing folder and ordinary rows, not search results. Rename and Delete
    // also need a selected row.
    const bool s = showEditButtons && ! searchResultsMode && currentDirectory != juce::File() && currentDirectory.isDirectory();
    const bool r = listBox.getNumSelectedRows() > 0;

    addButton.setVisible (s && showAddButton);
    renameButton.setVisible (s && r && showRenameButton);
    deleteButton.setVisible (s && r && showDeleteButton);
}

void PresetBrowserColumn::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    listArea = { 1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2) };
    updateButtonVisibility();

    if (showEditButtons)
    {
        // At the initial 150 x 300, with an offset of 10 and no list area offsets, the area is 148
        // x 298 and loses a strip of 28, leaving 270. The buttons sit at y = 263, each 48 wide and
        // 24 high, and the list area ends up 250 high.
        const auto strip = juce::jmin (28, listArea.getHeight());
        listArea.setHeight (listArea.getHeight() - strip);

        const auto x0 = listArea.getX() + 2;
        // Offsets come from the layout or a script: a NaN or 1e30 must not wrap an int.
        const auto buttonOffset = (int) screenOffset (editButtonOffset);
        const auto y = listArea.getY() + listArea.getHeight() - buttonOffset + 2;
        const auto W = juce::jmax (0, listArea.getWidth() - 4);
        const auto bh = juce::jmax (0, strip - 4);
        auto x = x0;
        auto remaining = W;

        for (auto* b : { &addButton, &renameButton, &deleteButton })
        {
            const auto bw = juce::jmin (remaining, W / 3);
            b->setBounds (x, y, bw, bh);
            x += bw;
            remaining -= bw;
        }

        // Entries missing from the array read as 0, so an empty or short one is fine.
        auto offset = [this] (int i) { return screenOffset ((double) listAreaOffset[i]); };
        listArea = { (int) (listArea.getX() + offset (0)), (int) (listArea.getY() + offset (1)),
                     (int) (listArea.getWidth() + offset (2)), (int) (listArea.getHeight() - buttonOffset + offset (3)) };
        // Leaves a gap of 10 above the buttons. A height below 10, even a negative one, becomes
        // exactly 0.
        listArea.setHeight (listArea.getHeight() - juce::jmin (10, listArea.getHeight()));
    }

    const auto inner = listArea.reduced (3);
    listBox.setBounds (inner.getX(), inner.getY(), juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));
}

juce::String PresetBrowserColumn::getColumnName() const
{
    if (searchResultsMode)
        return "Search results";

    if (columnIndex == bankColumn)
        return "Bank";

    if (columnIndex == categoryColumn)
        return "Category";

    return "Preset";
}

juce::String PresetBrowserColumn::getEmptyText() const
{
    if (columnIndex == expansionColumn)
        return {};

    if (currentDirectory == juce::File() && model->filterText.isEmpty() && model->requiredTags.isEmpty())
    {
        static const juce::StringArray names { "Expansion", "Nothing", "Bank", "Column" };
        // The category column, index 1, picks entry 2 and shows "Select a Bank"; the limit keeps
        // the index inside the array.
        return "Select a " + names[juce::jlimit (0, 3, columnIndex + 1)];
    }

    if (model->lastListingEmpty)
        return searchResultsMode ? juce::String ("No results") : "Add a " + getColumnName();

    return {};
}

void PresetBrowserColumn::paint (juce::Graphics& g)
{
    getPresetBrowserLookAndFeel().drawPresetBrowserColumnBackground (g, listBox, columnIndex,
                                                                     buttonsInsideBorder ? getLocalBounds() : listArea, getEmptyText());
}

void PresetBrowserColumn::optionsChanged()
{
    auto& laf = getPresetBrowserLookAndFeel();
    // The font height is cut to a whole number before doubling: 16.8 with a padding of 4 gives 16
    // * 2 + 4 = 36. The minimum of 1 holds against a large negative padding.
    const auto rowHeight = juce::jmax (1, (int) ((double) ((int) laf.font.getHeight()) * 2.0 + screenOffset (rowPadding)));
    listBox.setRowHeight (rowHeight);
    listBox.getViewport()->setSingleStepSizes (20, rowHeight);
    listBox.updateContent();
    refreshList();
    listBox.getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    listBox.getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId,
                                                             laf.highlightColour.withAlpha ((juce::uint8) 0x1A));
}

void PresetBrowserColumn::touchAndHold (juce::Point<int>)
{
    // A drag that scrolls is not a hold, and remove mode is offered only where the edit buttons
    // are switched off.
    if (listBox.getViewport()->isCurrentlyScrollingOnDrag() || showEditButtons)
        return;

    model->removeMode = ! model->removeMode;
    listBox.repaint();
}

void PresetBrowserColumn::buttonClicked (juce::Button* b)
{
    auto* browser = getPresetBrowser();

    if (browser == nullptr)
        return;

    auto& modal = browser->getModalWindow();

    if (b == &addButton)
    {
        // Row -1, since an added entry has no row yet.
        modal.requestName (PresetBrowser::ModalWindow::Add, columnIndex == presetColumn ? "New Preset" : "New Directory",
                           columnIndex, -1);
        return;
    }

    const auto selected = listBox.getSelectedRows();

    if (selected.isEmpty())
        return;

    // Only the first selected row is renamed or deleted.
    const auto row = selected[0];
    const auto file = model->getFileForRow (row);

    if (b == &renameButton)
        modal.requestName (PresetBrowser::ModalWindow::Rename, file.getFileNameWithoutExtension(), columnIndex, row);
    else if (b == &deleteButton)
        modal.confirmDelete (columnIndex, file);
}

void PresetBrowserColumn::labelTextChanged (juce::Label* l)
{
    model->filterText = l->getText();
    // With no row selected, listingArrived() has no earlier file to select again among the
    // filtered rows.
    listBox.deselectAllRows();
    refreshList();
}

void PresetBrowserColumn::selectedTagsChanged (const juce::StringArray& tags)
{
    model->setRequiredTags (tags);
    listBox.deselectAllRows();
    refreshList();
}

void PresetBrowserColumn::timerCallback()
{
    // Hidden columns leave the disk and the shared thread alone.
    if (isVisible())
        refreshList();
}
} // namespace norvo
