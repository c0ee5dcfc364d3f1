/*
 * Runs one column of the preset browser: a list box over a model of files, with buttons to add,
 * rename and delete. The column owns the model while the list box only points at it, which fixes
 * the order in which the two are swapped and torn down. A new folder, filter text or set of tags
 * goes into the model first; then the selection is cleared and the list updated. Button clicks
 * change no file here but open the browser's modal window.
 */
#include "ui/panels/frontend/presetbrowser/PresetBrowserColumn.h"

#include "ui/panels/frontend/presetbrowser/PresetBrowser.h"

namespace norvo
{
PresetBrowserColumn::PresetBrowserColumn (MainController* mainController, PresetBrowser* browser, int index, const juce::File& root,
                                          ColumnListModel::Listener* listener)
    : PresetBrowserChildComponentBase (browser), columnIndex (index), mc (mainController)
{
    for (auto* b : { &addButton, &renameButton, &deleteButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }

    model = std::make_unique<ColumnListModel> (browser, index, listener, root);

    // Every four seconds timerCallback() updates the list, so that it follows changes nobody
    // reported to the column.
    startTimer (4000);

    addAndMakeVisible (listBox);
    listBox.setModel (model.get());
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setWantsKeyboardFocus (true);
    listBox.getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    // With true, mouse events on the rows and other children of the list box reach this column as
    // well.
    listBox.addMouseListener (this, true);

    // Calls resized() at once, which asks the list box for its selection and places the children,
    // so it comes after their setup.
    setSize (150, 300);
    setRepaintsOnMouseActivity (true);
}

PresetBrowserColumn::~PresetBrowserColumn()
{
    stopTimer();
    abortTouch();
    listBox.removeMouseListener (this);
    // The list box holds a bare pointer to the model, so it must let go before the model is
    // destroyed.
    listBox.setModel (nullptr);
    model = nullptr;
}

// Expects a model, not null. The list box is pointed at the new one before the move destroys the
// old one, so it never refers to a deleted model.
void PresetBrowserColumn::setModel (std::unique_ptr<ColumnListModel> newModel)
{
    newModel->listedDirectory = currentDirectory;
    listBox.setModel (newModel.get());
    model = std::move (newModel);
}

void PresetBrowserColumn::refreshList()
{
    listBox.updateContent();
    listBox.repaint();
}

void PresetBrowserColumn::setRootDirectory (const juce::File& folder)
{
    currentDirectory = folder;
    model->listedDirectory = folder;
    listBox.deselectAllRows();
    listBox.updateContent();
    repaint();
    // Runs after the selection is cleared, so rename and delete are hidden until a row is selected
    // in the new folder.
    updateButtonVisibility();
}

// An empty file, or one the model does not list, gives row -1 and clears the selection. The
// listener is told in that case too, with row -1, if a notification is asked for.
void PresetBrowserColumn::selectFile (const juce::File& file, juce::NotificationType notification)
{
    listBox.updateContent();
    const auto row = file == juce::File() ? -1 : model->getIndexOfFile (file);

    // The expansion model keeps its own selected index, which has to follow the list box, -1
    // included.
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

    if (notification == juce::sendNotification && model->listener != nullptr)
        model->listener->entryClicked (columnIndex, row, model->getFileForRow (row), false);
}

void PresetBrowserColumn::updateButtonVisibility()
{
    // Adding needs an existing folder to add to; rename and delete need a selected row as well.
    const bool s = showEditButtons && ! searchResultsMode && currentDirectory != juce::File() && currentDirectory.isDirectory();
    const bool r = listBox.getNumSelectedRows() > 0;

    addButton.setVisible (s && showAddButton);
    renameButton.setVisible (s && r && showRenameButton);
    deleteButton.setVisible (s && r && showDeleteButton);
}

// With edit buttons, no offsets and a size of 150 by 300, the area starts as 148 by 298. The strip
// takes 28, which leaves 270; the buttons are 48 by 24 at x 3, 51 and 99, y 273. A gap of 10
// leaves 260, and the border of 3 gives the list box 142 by 254 at (4, 4).
void PresetBrowserColumn::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    listArea = { 1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2) };
    updateButtonVisibility();

    if (showEditButtons)
    {
        const auto strip = juce::jmin (28, listArea.getHeight());
        listArea.setHeight (listArea.getHeight() - strip);

        const auto x0 = listArea.getX() + 2;
        const auto y = listArea.getY() + listArea.getHeight() - editButtonOffset + 2;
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

        auto offset = [this] (int i) { return (double) listAreaOffset[i]; };
        listArea = { (int) (listArea.getX() + offset (0)), (int) (listArea.getY() + offset (1)),
                     (int) (listArea.getWidth() + offset (2)), (int) (listArea.getHeight() - editButtonOffset + offset (3)) };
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
        // Names the column to choose from first, not this one: index 1 reads "Select a Bank",
        // index 2 "Select a Column". The limits keep the lookup inside the four names.
        return "Select a " + names[juce::jlimit (0, 3, columnIndex + 1)];
    }

    // Describes the model's latest listing, so it is only as fresh as that listing.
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
    // The font height is cut to a whole number before it is doubled: a height of 16.7 with a
    // padding of 5 gives 37. A row is at least 1 high.
    const auto rowHeight = juce::jmax (1, (int) ((double) ((int) laf.font.getHeight()) * 2.0 + rowPadding));
    listBox.setRowHeight (rowHeight);
    listBox.getViewport()->setSingleStepSizes (20, rowHeight);
    listBox.updateContent();
    listBox.getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    listBox.getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId,
                                                             laf.highlightColour.withAlpha ((juce::uint8) 0x1A));
}

// Toggles the remove mode of the rows. A drag that scrolls does not count as a hold, and with edit
// buttons shown the delete button does this job.
void PresetBrowserColumn::touchAndHold (juce::Point<int>)
{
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
        // Adding refers to no existing row, hence -1, and it works without a selection.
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
    // Filtering moves files to other rows, so a kept selection could end up on a different file.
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
    if (isVisible())
        refreshList();
}
} // namespace norvo
