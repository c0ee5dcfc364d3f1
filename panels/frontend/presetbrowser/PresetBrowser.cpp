/*
 * Shows the presets under one root folder as lists of banks, categories and presets, and loads,
 * renames, deletes and saves the chosen ones. A choice arrives in entryClicked, which narrows the
 * lists further right and, for a preset, hands the file to the user preset handler; a preset
 * loaded elsewhere comes back through currentPresetChanged. Shared by nearly all of this are
 * rootFile, the flat list allPresets and currentlyLoadedPreset, an index into that list. The index
 * holds only until the list is collected again, so code that moves, deletes or re-roots files
 * calls collectAllPresets afterwards. Favourites live in presetDatabase, which mirrors a JSON file
 * in the root and is merged with that file before it is written.
 */
#include "panels/frontend/presetbrowser/PresetBrowser.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/debug/DebugLogger.h"
#include "base/CheckedJson.h"
#include "base/ContainedPath.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/FullInstrumentExpansion.h"
#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "ui/css/Selector.h"
#include "panels/frontend/presetbrowser/PresetBrowserKeys.h"
#include "ui/toolkit/lookandfeel/icons/IconData.h"

namespace norvo
{
namespace
{
void setIconShape (juce::ShapeButton& b, const juce::Path& p)
{
    // The three flags resize the button to the shape at once, keep the proportions of the shape
    // and give it a drop shadow.
    b.setShape (p, true, true, true);
}

juce::Path closeIcon()
{
    juce::Path p;
    p.loadPathFromData (IconData::close, IconData::closeSize);
    return p;
}
} // namespace

// The root is settled before the columns are made, because they take it in their constructors. It
// is the user preset directory, or the UserPresets folder of a full expansion if there is one.
PresetBrowser::PresetBrowser (MainController* mc, int width, int height) : ControlledObject (mc)
{
    setName ("Preset Browser");

    if (auto* host = getResourceHost())
        expansionHandler = host->getExpansionHandler();

    rootFile = getUserPresetDirectory();

    if (expansionHandler != nullptr)
        if (auto* full = FullInstrumentExpansion::getCurrentFullExpansion (*expansionHandler))
            rootFile = full->getSubDirectory (FileHandlerBase::UserPresets);

    if (auto* handler = getUserPresetHandler())
        if (handler->getTagDatabase().getRootFolder() != rootFile)
            markTagDatabase();

    loadFavoritesDatabase (rootFile);

    if (auto* handler = getUserPresetHandler())
        handler->addListener (this);

    bankColumn = std::make_unique<PresetBrowserColumn> (mc, this, PresetBrowserColumn::bankColumn, rootFile, this);
    addAndMakeVisible (*bankColumn);
    categoryColumn = std::make_unique<PresetBrowserColumn> (mc, this, PresetBrowserColumn::categoryColumn, rootFile, this);
    addAndMakeVisible (*categoryColumn);
    presetColumn = std::make_unique<PresetBrowserColumn> (mc, this, PresetBrowserColumn::presetColumn, rootFile, this);
    addAndMakeVisible (*presetColumn);

    searchBar = std::make_unique<PresetBrowserSearchBar> (this);
    addAndMakeVisible (*searchBar);

    closeButton = std::make_unique<juce::ShapeButton> ("Close", juce::Colour (0x80FFFFFF), juce::Colour (0xCCFFFFFF),
                                                       juce::Colours::white);
    // Added without being made visible, so the close button stays hidden until something shows it.
    addChildComponent (*closeButton);

    noteLabel = std::make_unique<BetterLabel> (this);
    addAndMakeVisible (*noteLabel);
    noteLabel->addListener (this);
    noteLabel->setUpAsBrowserField();
    noteLabel->setJustificationType (juce::Justification::centred);

    tagList = std::make_unique<TagList> (mc, this);
    addAndMakeVisible (*tagList);

    favoriteButton = std::make_unique<juce::ShapeButton> ("Show Favorites", juce::Colours::white, juce::Colours::white,
                                                          juce::Colours::white);
    addAndMakeVisible (*favoriteButton);
    favoriteButton->addListener (this);

    modalInputWindow = std::make_unique<ModalWindow> (*this);
    addAndMakeVisible (*modalInputWindow);
    modalInputWindow->setVisible (false);

    simple_css::writeSelectorsToComponent (*this, { PresetBrowserKeys::browserClass });
    simple_css::writeSelectorsToComponent (bankColumn->getListBox(), { PresetBrowserKeys::bankId, PresetBrowserKeys::columnClass });
    simple_css::writeSelectorsToComponent (categoryColumn->getListBox(),
                                           { PresetBrowserKeys::categoryId, PresetBrowserKeys::columnClass });
    simple_css::writeSelectorsToComponent (presetColumn->getListBox(), { PresetBrowserKeys::presetId, PresetBrowserKeys::columnClass });
    simple_css::writeSelectorsToComponent (*noteLabel, { PresetBrowserKeys::notesClass });

    closeButton->addListener (this);
    setIconShape (*closeButton, closeIcon());

    // The search label has two listeners: the browser derives the wildcard and the layout from the
    // text, and the preset column gets the same change directly. The tag list is wired to both in
    // the same way.
    searchBar->getLabel().addListener (this);
    searchBar->getLabel().addListener (presetColumn.get());

    tagList->addTagSelectionListener (presetColumn.get());
    tagList->addTagSelectionListener (this);

    presetColumn->getModel().includeSubfolders = true;
    presetColumn->refreshList();

    saveButton = std::make_unique<juce::TextButton> ("Save Preset");
    addAndMakeVisible (*saveButton);
    saveButton->addListener (this);
    moreButton = std::make_unique<juce::TextButton> ("More");
    addAndMakeVisible (*moreButton);
    moreButton->addListener (this);

    // setSize calls resized at once, so it comes after the child components have been made.
    setSize (width, height);

    // Keeps the root as it was before a current expansion replaces it below. entryClicked returns
    // to it when no expansion is chosen.
    defaultRoot = rootFile;

    if (expansionHandler != nullptr)
    {
        if (auto* e = expansionHandler->getCurrentExpansion())
        {
            rootFile = e->getSubDirectory (FileHandlerBase::UserPresets);
            // A click on a preset passes currentExpansion back to the expansion handler. Left
            // unset here, that click would pass null although an expansion is active.
            currentExpansion = e;
        }
    }

    bankColumn->setRootDirectory (rootFile);
    // The order matters: collecting sets currentlyLoadedPreset, and selectLoadedPreset uses that
    // index to pick the bank, category and preset.
    collectAllPresets();
    selectLoadedPreset();
    updateFavoriteButton();

    setOpaque (false);
    setLookAndFeel (&defaultLookAndFeel);

    if (expansionHandler != nullptr && expansionHandler->isEnabled())
        expansionHandler->addListener (this);
}

// Listeners go first, while the objects they point to still exist: the search label and the tag
// list refer to the preset column, so it is destroyed after both. The favourites are written while
// rootFile and presetDatabase are still intact.
PresetBrowser::~PresetBrowser()
{
    if (auto* handler = getUserPresetHandler())
        handler->removeListener (this);

    saveFavoritesDatabase();

    searchBar->getLabel().removeListener (this);
    searchBar->getLabel().removeListener (presetColumn.get());
    tagList->removeListener (presetColumn.get());
    tagList->removeListener (this);
    tagList = nullptr;
    closeButton->removeListener (this);

    searchBar = nullptr;
    bankColumn = nullptr;
    categoryColumn = nullptr;
    presetColumn = nullptr;
    expansionColumn = nullptr;

    // defaultLookAndFeel is a member and dies before the Component base, which must not keep a
    // pointer to it. This call runs lookAndFeelChanged once more, when presetColumn is already
    // null.
    setLookAndFeel (nullptr);

    if (expansionHandler != nullptr)
        expansionHandler->removeListener (this);
}

// Null when the main controller is not a ResourceHost, so callers check the result before use.
UserPresetHandler* PresetBrowser::getUserPresetHandler() const
{
    auto* host = getResourceHost();
    return host != nullptr ? host->getUserPresetHandler() : nullptr;
}

ResourceHost* PresetBrowser::getResourceHost() const
{
    // The cast yields null when the main controller does not implement ResourceHost. The
    // const_cast lets const methods reach the controller.
    return dynamic_cast<ResourceHost*> (const_cast<PresetBrowser*> (this)->getMainController());
}

// Another look and feel may be in effect, set from outside. If it does not implement the browser's
// drawing methods, the browser's own one draws instead.
PresetBrowserLookAndFeelMethods& PresetBrowser::getLookAndFeelInEffect()
{
    if (auto* m = dynamic_cast<PresetBrowserLookAndFeelMethods*> (&getLookAndFeel()))
        return *m;

    return defaultLookAndFeel;
}

// Null for an unknown index, and for the expansion column while there is none. The other three
// exist from the constructor until the destructor.
PresetBrowserColumn* PresetBrowser::getColumn (int columnIndex) const
{
    switch (columnIndex)
    {
        case PresetBrowserColumn::expansionColumn: return expansionColumn.get();
        case PresetBrowserColumn::bankColumn: return bankColumn.get();
        case PresetBrowserColumn::categoryColumn: return categoryColumn.get();
        case PresetBrowserColumn::presetColumn: return presetColumn.get();
        default: return nullptr;
    }
}

void PresetBrowser::showMessage (const juce::String& title, const juce::String& text, int iconType)
{
    if (auto* host = getResourceHost())
        host->showMessageWindow (title, text, iconType);
}

// Returns an empty File when the name is refused, after telling the user why. Callers take an
// empty File as the sign to leave the disk alone.
juce::File PresetBrowser::getFileForNewName (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    juce::File target;

    if (auto r = resolveNewPresetName (folder, name, extension, target); r.failed())
    {
        showMessage ("Invalid name", r.getErrorMessage(), 3);
        return {};
    }

    return target;
}

// The folder whose presets the last column lists: the root with one column, the chosen bank with
// two, the chosen category with three. It is empty while that bank or category is not chosen.
juce::File PresetBrowser::getPresetColumnRoot() const
{
    if (numColumns == 1)
        return rootFile;

    if (numColumns == 2)
        return currentBankFile;

    return currentCategoryFile;
}

// Passes on rootFile as it is now, so a change of root has to be stored before this is called.
void PresetBrowser::markTagDatabase()
{
    if (auto* handler = getUserPresetHandler())
        handler->getTagDatabase().setRootFolder (rootFile);
}

void PresetBrowser::presetListChanged()
{
    // A new or removed preset changes what the tags select and what the columns show.
    markTagDatabase();
    collectAllPresets();

    // Runs from bank to preset and leaves out the expansion column, which may be null.
    for (int i = PresetBrowserColumn::bankColumn; i <= PresetBrowserColumn::presetColumn; ++i)
        getColumn (i)->refreshList();
}

void PresetBrowser::setNotesText (const juce::String& text)
{
    // No notification: otherwise labelTextChanged would take the text for an edit by the user and
    // write it back into a preset file.
    noteLabel->setText (text, juce::dontSendNotification);
}

// Rebuilds the flat list from the whole tree below the root, then finds the loaded file in it by
// path. The index is -1 when that file lies outside the root, is not listed, or there is no
// handler. A root that is not a directory gives an empty list.
void PresetBrowser::collectAllPresets()
{
    allPresets.clearQuick();

    if (rootFile.isDirectory())
        for (const auto& f : rootFile.findChildFiles (juce::File::findFiles, true, "*.preset", juce::File::FollowSymlinks::noCycles))
            if (PresetTagCache::isListedPresetFile (f))
                allPresets.add (f);

    auto* handler = getUserPresetHandler();
    currentlyLoadedPreset = handler != nullptr ? allPresets.indexOf (handler->getCurrentlyLoadedFile()) : -1;

    if (numColumns == 1)
    {
        presetColumn->setRootDirectory (rootFile);
        // With -1 the array returns an empty File instead of reading out of bounds. Other uses of
        // this index rely on the same behaviour.
        presetColumn->selectFile (allPresets[currentlyLoadedPreset], juce::dontSendNotification);
        presetColumn->getListBox().repaint();
        bankColumn->getListBox().repaint();
        presetColumn->updateButtonVisibility();
    }
}

// Works back from the path of the loaded preset to the folders that hold it. For
// root/Keys/Soft/A.preset, three columns give the category Soft and the bank Keys; for
// root/Keys/A.preset, two columns give the bank Keys. Without a loaded preset in the list, the
// bank, category and preset columns stay as they are.
void PresetBrowser::selectLoadedPreset()
{
    if (juce::isPositiveAndBelow (currentlyLoadedPreset, allPresets.size()))
    {
        const auto f = allPresets[currentlyLoadedPreset];
        const auto category = f.getParentDirectory();
        const auto bank = numColumns == 2 ? category : category.getParentDirectory();

        // Fewer columns show the presets of a higher folder: the bank's, or all of the root's.
        if (numColumns >= 2)
        {
            currentBankFile = bank;
            bankColumn->selectFile (bank, juce::dontSendNotification);
        }

        if (numColumns == 3)
        {
            currentCategoryFile = category;
            categoryColumn->setRootDirectory (bank);
            categoryColumn->selectFile (category, juce::dontSendNotification);
        }

        // getPresetColumnRoot reads the bank and category stored just above, so they have to be
        // set first.
        presetColumn->setRootDirectory (getPresetColumnRoot());
        presetColumn->selectFile (f, juce::dontSendNotification);
        saveButton->setEnabled (true);
    }

    if (expansionColumn != nullptr && expansionHandler != nullptr)
        if (auto* e = expansionHandler->getCurrentExpansion())
            expansionColumn->selectFile (e->getRootFolder(), juce::dontSendNotification);
}

// Gives the three columns fresh models for the current root. A fresh model does not have the
// loaded favourites yet, so the caller hands them over afterwards.
void PresetBrowser::resetColumnModels()
{
    for (int i = PresetBrowserColumn::bankColumn; i <= PresetBrowserColumn::presetColumn; ++i)
    {
        auto* c = getColumn (i);
        c->setModel (std::make_unique<PresetBrowserColumn::ColumnListModel> (this, i, this, rootFile));
    }

    presetColumn->getModel().favouritesOnly = false;
}

// A choice in one column re-roots or empties those to its right. The row and the last argument are
// not used, which lets expansionListChanged call this with row -1 to switch the expansion without
// a click.
void PresetBrowser::entryClicked (int columnIndex, int, const juce::File& file, bool)
{
    if (columnIndex == PresetBrowserColumn::expansionColumn)
    {
        currentBankFile = juce::File();
        currentCategoryFile = juce::File();
        currentlyLoadedPreset = 0;

        if (file != juce::File())
        {
            // The root already lies in the chosen expansion: Packs/A/UserPresets is a child of
            // Packs/A. The lists and favourites are then not loaded again.
            if (rootFile.isAChildOf (file))
                return;

            rootFile = file.getChildFile ("UserPresets");
            currentExpansion = expansionHandler != nullptr ? expansionHandler->getExpansionForRootFolder (file) : nullptr;
        }
        else
        {
            // For full expansions there is no root without an expansion. The empty File is no
            // directory, so no presets are collected and no favourites are written.
            rootFile = FullInstrumentExpansion::isExpansionTypeFull() ? juce::File() : defaultRoot;
            currentExpansion = nullptr;
        }

        if (expansionColumn != nullptr)
            expansionColumn->repaint();

        // The new root has to be in place by here: the tag database, the models, the favourites
        // and the preset list are all derived from it.
        markTagDatabase();
        resetColumnModels();
        bankColumn->setRootDirectory (rootFile);
        categoryColumn->setRootDirectory ({});
        presetColumn->setRootDirectory ({});
        loadFavoritesDatabase (rootFile);

        // loadFavoritesDatabase puts a new object into presetDatabase, so the models get it after
        // loading. Handed over earlier, they would hold the marks of the previous root.
        for (int i = PresetBrowserColumn::bankColumn; i <= PresetBrowserColumn::presetColumn; ++i)
            getColumn (i)->getModel().favourites = presetDatabase;

        collectAllPresets();
        setNotesText ({});
        return;
    }

    if (columnIndex == PresetBrowserColumn::bankColumn)
    {
        currentBankFile = file;

        // With three columns the bank fills the category list, and the preset list stays empty
        // until a category is chosen. With two, the bank's presets are shown directly.
        if (numColumns == 3)
        {
            categoryColumn->setRootDirectory (currentBankFile);
            currentCategoryFile = juce::File();
            presetColumn->setRootDirectory ({});
            categoryColumn->getListBox().repaint();
            presetColumn->getListBox().repaint();
        }
        else
        {
            presetColumn->setRootDirectory (currentBankFile);
            presetColumn->getListBox().repaint();
            presetColumn->selectFile (allPresets[currentlyLoadedPreset], juce::dontSendNotification);
            presetColumn->updateButtonVisibility();
        }

        bankColumn->getListBox().repaint();
        bankColumn->updateButtonVisibility();
        setNotesText ({});
        return;
    }

    if (columnIndex == PresetBrowserColumn::categoryColumn)
    {
        currentCategoryFile = file;
        presetColumn->setRootDirectory (currentCategoryFile);
        presetColumn->getListBox().repaint();
        presetColumn->selectFile (allPresets[currentlyLoadedPreset], juce::dontSendNotification);
        bankColumn->getListBox().repaint();
        categoryColumn->updateButtonVisibility();
        presetColumn->updateButtonVisibility();
        setNotesText ({});
        return;
    }

    if (columnIndex == PresetBrowserColumn::presetColumn)
    {
        // The expansion is made current before the file is loaded, with synchronous notification,
        // so that the preset loads with the expansion it belongs to. A null currentExpansion
        // stands for none.
        if (expansionHandler != nullptr)
            expansionHandler->setCurrentExpansion (currentExpansion.get(), juce::sendNotificationSync);

        if (file.existsAsFile())
        {
            const auto message = "### Loading user preset " + file.getFileNameWithoutExtension() + "\n";

            if (auto* host = getResourceHost())
                host->logMessage (message);
            else if (auto* mc = getMainController())
                mc->getDebugLogger().logMessage (message);

            if (auto* handler = getUserPresetHandler())
            {
                if (auto r = handler->loadUserPresetFile (file); r.failed())
                    showMessage ("Can't load the preset", r.getErrorMessage(), 3);
            }

            currentlyLoadedPreset = allPresets.indexOf (file);
            setNotesText (readPresetFileNotes (file));
            saveButton->setEnabled (true);
        }

        bankColumn->getListBox().repaint();
        categoryColumn->getListBox().repaint();
        presetColumn->updateButtonVisibility();
    }
}

// Brings the columns in line with a preset loaded from here or elsewhere. If it is the one already
// marked as loaded, reselecting its row is enough, unless an expansion switch is pending: the
// lists then show a new root and are walked from the left again.
void PresetBrowser::currentPresetChanged (const juce::File& newPreset)
{
    // The check for an empty File is needed because allPresets[-1] is also an empty File. Without
    // it, "nothing loaded" would count as the known preset.
    if (! expansionSwitchPending && allPresets[currentlyLoadedPreset] == newPreset && newPreset != juce::File())
    {
        presetColumn->selectFile (newPreset, juce::dontSendNotification);
        return;
    }

    if (expansionColumn != nullptr)
    {
        auto* e = expansionHandler != nullptr ? expansionHandler->getCurrentExpansion() : nullptr;
        expansionColumn->selectFile (e != nullptr ? e->getRootFolder() : juce::File(), juce::sendNotification);
    }

    // Looked up after the expansion column has been set, because choosing an expansion collects
    // allPresets anew and an index taken earlier could point at another preset.
    currentlyLoadedPreset = allPresets.indexOf (newPreset);

    if (numColumns == 3)
    {
        const auto category = newPreset.getParentDirectory();
        bankColumn->selectFile (category.getParentDirectory(), juce::sendNotification);
        categoryColumn->selectFile (category, juce::sendNotification);
    }
    else if (numColumns == 2)
    {
        bankColumn->selectFile (newPreset.getParentDirectory(), juce::sendNotification);
    }

    presetColumn->selectFile (newPreset, juce::dontSendNotification);
    saveButton->setEnabled (true);
    setNotesText (readPresetFileNotes (newPreset));
    expansionSwitchPending = false;
}

// Banks and categories are folders and are moved whole; a preset is a single file, and a clash of
// names is passed to the modal window for confirmation.
void PresetBrowser::entryRenameConfirmed (int columnIndex, int rowIndex, const juce::String& newName)
{
    if (columnIndex == PresetBrowserColumn::bankColumn && numColumns >= 2)
    {
        const auto bank = bankColumn->getModel().getFileForRow (rowIndex);
        const auto target = bank.isDirectory() ? getFileForNewName (bank.getParentDirectory(), newName) : juce::File();

        // The move deletes a file standing at the target first: the favourites, a user's notes.
        if (target != juce::File() && ! target.exists() && bank.moveFileTo (target))
        {
            // The old category path lay inside the folder that has just moved, so it is dropped
            // and the user chooses a category again.
            currentBankFile = target;
            currentCategoryFile = juce::File();
            categoryColumn->setRootDirectory ({});
            presetColumn->setRootDirectory ({});
            bankColumn->setRootDirectory (rootFile);
            bankColumn->selectFile (target, juce::dontSendNotification);
        }

        // Moving a folder changes the path of each preset inside it, so the paths collected before
        // no longer hold.
        collectAllPresets();
        return;
    }

    if (columnIndex == PresetBrowserColumn::categoryColumn && numColumns == 3)
    {
        const auto category = categoryColumn->getModel().getFileForRow (rowIndex);
        const auto target = category.isDirectory() ? getFileForNewName (category.getParentDirectory(), newName) : juce::File();

        if (target != juce::File() && ! target.exists() && category.moveFileTo (target))
        {
            currentCategoryFile = target;
            categoryColumn->setRootDirectory (currentBankFile);
            categoryColumn->selectFile (target, juce::dontSendNotification);
            presetColumn->setRootDirectory (target);
        }

        collectAllPresets();
        return;
    }

    // A preset: the chosen row, whichever preset is loaded.
    auto* column = getColumn (columnIndex);
    const auto file = column != nullptr ? column->getModel().getFileForRow (rowIndex) : juce::File();

    if (! file.existsAsFile())
        return;

    const auto target = getFileForNewName (file.getParentDirectory(), newName, ".preset");

    // Stops on a refused name, on an unchanged name, and where a folder occupies the target, since
    // a preset file cannot take its place.
    if (target == juce::File() || target == file || target.isDirectory())
        return;

    if (target.existsAsFile())
    {
        // Nothing has moved yet at this point. The modal window receives both files, and the
        // rename ends here.
        modalInputWindow->confirmReplace (file, target);
        return;
    }

    auto* handler = getUserPresetHandler();
    // Can be true only with a handler, so the use of handler after the move needs no further null
    // check.
    const bool wasLoaded = handler != nullptr && handler->getCurrentlyLoadedFile() == file;

    if (! file.moveFileTo (target))
    {
        showMessage ("Can't rename the preset", "The preset " + file.getFileNameWithoutExtension() + " could not be renamed", 3);
        return;
    }

    // Comes before collectAllPresets, which looks for the handler's loaded file by path. With the
    // old path it would find nothing and set the index to -1, and selectLoadedPreset would then
    // select nothing.
    if (wasLoaded)
        handler->setCurrentlyLoadedFile (target);

    presetColumn->setRootDirectory (getPresetColumnRoot());
    collectAllPresets();
    selectLoadedPreset();
}

// Deletes at once, and for a bank or category with all its contents, so the user's consent has to
// be obtained before the call. The columns that showed the deleted folder are emptied or
// re-rooted.
void PresetBrowser::entryDeleteConfirmed (int columnIndex, const juce::File& file)
{
    if (columnIndex == PresetBrowserColumn::bankColumn && numColumns >= 2)
    {
        file.deleteRecursively();
        currentBankFile = juce::File();
        currentCategoryFile = juce::File();
        bankColumn->setRootDirectory (rootFile);
        categoryColumn->setRootDirectory ({});
        presetColumn->setRootDirectory ({});
    }
    else if (columnIndex == PresetBrowserColumn::categoryColumn && numColumns == 3)
    {
        file.deleteRecursively();
        currentCategoryFile = juce::File();
        categoryColumn->setRootDirectory (currentBankFile);
        presetColumn->setRootDirectory ({});
    }
    else
    {
        file.deleteFile();
        presetColumn->setRootDirectory (getPresetColumnRoot());
    }

    // If the loaded preset was among the deleted files, it is no longer listed and the index
    // becomes -1.
    collectAllPresets();
}

void PresetBrowser::buttonClicked (juce::Button* b)
{
    if (b == closeButton.get())
    {
        // Returns straight after destroy, so no member is touched once the browser has been told
        // to go.
        destroy();
        return;
    }

    if (b == saveButton.get())
    {
        auto* handler = getUserPresetHandler();
        const auto current = handler != nullptr ? handler->getCurrentlyLoadedFile() : juce::File();

        // Without a handler current is an empty File, which does not exist, so the handler is
        // dereferenced only when there is one. With no preset file loaded, the button does
        // nothing.
        if (current.existsAsFile())
            if (auto r = modalInputWindow->confirmReplaceWithCurrentState (*handler, current); r.failed())
                showMessage ("Can't save the preset", r.getErrorMessage(), 3);

        return;
    }

    if (b == moreButton.get())
    {
        showMoreMenu();
        return;
    }

    if (b == favoriteButton.get())
    {
        // The button does not toggle itself on a click, so its state is flipped here before the
        // icon and the filter are derived from it.
        favoriteButton->setToggleState (! favoriteButton->getToggleState(), juce::dontSendNotification);
        updateFavoriteButton();
    }
}

// Applies the toggle state to the icon, the filter of the preset column and the layout.
// favoriteMode also stays on with the toggle off while a search is active, that is, while the
// wildcard is not "*".
void PresetBrowser::updateFavoriteButton()
{
    const bool on = favoriteButton->getToggleState();
    favoriteMode = on || currentWildcard != "*";

    setIconShape (*favoriteButton, getLookAndFeelInEffect().createPresetBrowserIcons (on ? "favorite_on" : "favorite_off"));
    presetColumn->getModel().favouritesOnly = on;
    presetColumn->refreshList();
    resized();
}

void PresetBrowser::selectedTagsChanged (const juce::StringArray& selection)
{
    currentlySelectedTags = selection;
    // The mode is on if a tag is selected, a search is active or the favourites button is on.
    // Clearing the last tag therefore does not end a search that is still running.
    favoriteMode = ! selection.isEmpty() || (currentWildcard == "*" ? favoriteButton->getToggleState() : true);
    resized();
}

// Serves two labels: an edit of the notes is written to the loaded preset, any other text is a
// search. Typing "pad" gives the wildcard "*pad*"; clearing it, with no tags and the favourites
// button off, brings back "*" and ends the mode.
void PresetBrowser::labelTextChanged (juce::Label* l)
{
    if (l == noteLabel.get())
    {
        writePresetFileNotes (allPresets[currentlyLoadedPreset], noteLabel->getText());
        return;
    }

    const auto text = l->getText();

    if (! currentlySelectedTags.isEmpty())
    {
        favoriteMode = true;
    }
    else
    {
        favoriteMode = text.isNotEmpty() || favoriteButton->getToggleState();

        if (! favoriteMode)
            currentWildcard = "*";
    }

    if (favoriteMode)
        currentWildcard = "*" + text + "*";

    resized();
}

void PresetBrowser::expansionPackLoaded (Expansion*)
{
    if (expansionColumn != nullptr)
        expansionColumn->optionsChanged();
}

void PresetBrowser::expansionListChanged (Expansion* e)
{
    // Makes the next currentPresetChanged walk all columns, even if the same preset is reported.
    // That call clears the flag again.
    expansionSwitchPending = true;

    if (e != nullptr && expansionColumn != nullptr)
        entryClicked (PresetBrowserColumn::expansionColumn, -1, e->getRootFolder(), false);
    else
        entryClicked (PresetBrowserColumn::expansionColumn, -1, {}, false);
}

// Adds to the caller's event object what was hit: a list row with its column and file, or one of
// two buttons. The var shares its object, so the properties reach the caller. Other components add
// nothing.
void PresetBrowser::addMouseEventProperties (const juce::MouseEvent& e, juce::var& eventObject)
{
    auto* obj = eventObject.getDynamicObject();

    if (obj == nullptr)
        return;

    for (auto* c : { expansionColumn.get(), bankColumn.get(), categoryColumn.get(), presetColumn.get() })
    {
        if (c == nullptr || ! c->getListBox().isParentOf (e.eventComponent))
            continue;

        // This is -1 when the component is inside the list box but belongs to no row.
        const auto row = c->getListBox().getRowNumberOfComponent (e.eventComponent);
        obj->setProperty ("target", "listItem");
        obj->setProperty ("rowIndex", row);
        obj->setProperty ("columnIndex", c->getModel().getColumnIndex());
        obj->setProperty ("file", c->getModel().getFileForRow (row).getFullPathName());
        return;
    }

    if (e.eventComponent == favoriteButton.get())
    {
        obj->setProperty ("target", "favoriteButton");
        obj->setProperty ("buttonState", favoriteButton->getToggleState());
    }
    else if (e.eventComponent == saveButton.get())
    {
        obj->setProperty ("target", "saveButton");
    }
}

void PresetBrowser::lookAndFeelChanged()
{
    // This can be called while children are missing, for example from the destructor after the
    // columns are gone. updateFavoriteButton uses both of these without checking them.
    if (favoriteButton != nullptr && presetColumn != nullptr)
        updateFavoriteButton();
}

void PresetBrowser::paint (juce::Graphics& g)
{
    getLookAndFeelInEffect().drawPresetBrowserBackground (g, *this);
}

//==============================================================================
void PresetBrowser::loadFavoritesDatabase (const juce::File& root)
{
    // The old root's marks were written when they were made, so nothing is lost here.
    const auto file = root.getChildFile (PresetBrowserKeys::favouritesFileName);
    // Starts from an empty object, so each early return below leaves a database that can take
    // marks.
    presetDatabase = juce::var (new juce::DynamicObject());

    if (root == juce::File() || ! file.existsAsFile())
        return;

    const auto text = file.loadFileAsString();
    juce::var parsed;

    // An empty file counts as having no marks, not as a damaged one, so it is not moved aside and
    // no message appears.
    if (text.trim().isEmpty())
        return;

    juce::String error;

    // Valid JSON is not enough: the top level has to be an object. A file holding [1, 2] parses
    // but is kept aside like an unreadable one.
    if (parseCheckedJson (text, parsed, error, JsonLimits::forData()) == JsonFailure::none && parsed.getDynamicObject() != nullptr)
    {
        presetDatabase = parsed;
        return;
    }

    // A database that does not read is kept aside for the user, not overwritten.
    const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + ".corrupt.json");
    // moveFileTo replaces a file at its target, so a copy kept earlier makes this one take a new,
    // unused name.
    const auto kept = aside.exists() ? aside.getNonexistentSibling (false) : aside;
    file.moveFileTo (kept);
    showMessage ("Favourites reset",
                 "The favourites file " + file.getFullPathName() + " could not be read. It was kept as " + kept.getFileName()
                     + " and a new one is started.",
                 3);
}

// Merges the file into the object in memory, which stays the same object for whoever shares it.
// The file wins on common keys: with A on and B on in memory, and A off and C on in the file, the
// result is A off, B on, C on. A file that does not parse changes nothing.
void PresetBrowser::takeFavouritesFromFile()
{
    // Another browser over this root (another instance) may have written marks since we read it.
    auto* db = presetDatabase.getDynamicObject();
    const auto file = rootFile.getChildFile (PresetBrowserKeys::favouritesFileName);

    if (db == nullptr || ! file.existsAsFile())
        return;

    juce::var parsed;
    juce::String error;

    if (parseCheckedJson (file.loadFileAsString(), parsed, error, JsonLimits::forData()) != JsonFailure::none)
        return;

    // Entries are never removed, so one missing from the file is a mark it could not take yet.
    if (auto* onDisk = parsed.getDynamicObject())
        for (const auto& p : onDisk->getProperties())
            db->setProperty (p.name, p.value);
}

// Merges before writing, since writing the memory alone would drop marks another browser has added
// to the file. Returns false without a root folder or database, or if the write fails.
bool PresetBrowser::saveFavoritesDatabase()
{
    if (! rootFile.isDirectory() || presetDatabase.getDynamicObject() == nullptr)
        return false;

    takeFavouritesFromFile();
    return writeFavouritesFile();
}

bool PresetBrowser::storeFavourite (const juce::Identifier& key, bool shouldBeFavourite)
{
    auto* db = presetDatabase.getDynamicObject();

    if (db == nullptr || key.isNull())
        return false;

    // The merge has to precede the new mark. As the file wins, merging afterwards would put the
    // old value back over the one just set.
    if (rootFile.isDirectory())
        takeFavouritesFromFile();

    setFavouriteEntry (*db, key, shouldBeFavourite);
    // False means the mark is not on disk. It is still set in memory, and a later save can write
    // it.
    return rootFile.isDirectory() && writeFavouritesFile();
}

void PresetBrowser::setFavouriteEntry (juce::DynamicObject& db, const juce::Identifier& key, bool shouldBeFavourite)
{
    // Other members of an entry are not ours to drop.
    if (auto* entry = db.getProperty (key).getDynamicObject())
    {
        entry->setProperty (PresetBrowserKeys::Favorite, shouldBeFavourite);
        return;
    }

    // The var made below takes shared ownership of the new object, so it is not deleted by hand.
    auto* e = new juce::DynamicObject();
    e->setProperty (PresetBrowserKeys::Favorite, shouldBeFavourite);
    db.setProperty (key, juce::var (e));
}

// replaceWithText writes a temporary file and then swaps it in, so a failed write leaves the
// previous favourites in place. The text is UTF-8 without a byte order mark, with the same line
// ending on all platforms.
bool PresetBrowser::writeFavouritesFile()
{
    return rootFile.getChildFile (PresetBrowserKeys::favouritesFileName)
        .replaceWithText (juce::JSON::toString (presetDatabase, false, 15), false, false, "\n");
}
} // namespace norvo
