#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/UserPresetHandler.h"
#include "panels/frontend/presetbrowser/PresetBrowserColumn.h"
#include "panels/frontend/presetbrowser/PresetBrowserSearchBar.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"
#include "ui/toolkit/widgets/MouseCallbackComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace norvo
{
class ResourceHost;

/** The player's browser of user presets: bank, category and preset columns (and the expansions),
    search and tags, favourites, notes, save and the exchange menu, with an in-place dialog for
    names and questions. Message thread. */
class PresetBrowser : public juce::Component,
                      public ControlledObject,
                      public QuasiModalComponent,
                      public juce::Button::Listener,
                      public ComponentWithAdditionalMouseProperties,
                      public PresetBrowserColumn::ColumnListModel::Listener,
                      public juce::Label::Listener,
                      public UserPresetHandler::Listener,
                      public TagList::Listener,
                      public ExpansionHandler::Listener
{
public:
    /** The look of the browser, filled by its panel. */
    struct ViewOptions
    {
        juce::Colour highlightColour { 0xFF90FFB1 };
        juce::Colour backgroundColour { 0xF7000000 };
        juce::Colour textColour { 0xFFFFFFFF };
        juce::Font font;
        int numColumns = 3;
        juce::Array<juce::var> columnWidthRatio;
        bool showNotes = true;
        bool showEditButtons = true;
        bool showAddButton = true;
        bool showRenameButton = true;
        bool showDeleteButton = true;
        bool showSearchBar = true;
        bool buttonsInsideBorder = false;
        int editButtonOffset = 10;
        juce::Array<juce::var> listAreaOffset;
        juce::Array<juce::var> rowPadding;
        juce::Array<juce::var> searchBarBounds;
        juce::Array<juce::var> favoriteButtonBounds;
        juce::Array<juce::var> moreButtonBounds;
        juce::Array<juce::var> saveButtonBounds;
        bool showSaveButton = true;
        bool showFolderButton = true;
        bool showFavoriteIcon = true;
        bool fullPathFavorites = false;
        bool showExpansionsAsColumn = false;
    };

    /** The in-place dialog: asks for names and confirmations, one pending action on top of the
        other. */
    class ModalWindow : public juce::Component, public PresetBrowserChildComponentBase, public juce::Button::Listener
    {
    public:
        enum Action
        {
            None = 0,
            Rename,
            Add,
            Delete,
            Replace
        };

        explicit ModalWindow (PresetBrowser& browser);
        ~ModalWindow() override;

        void requestName (int action, const juce::String& initialText, int columnIndex, int rowIndex);
        void confirmDelete (int columnIndex, const juce::File& file);
        void confirmReplace (const juce::File& source, const juce::File& target);

        /** Writes the handler's current state into a temporary file beside the target and asks
            whether it replaces the target; the temporary goes with the answer, or with the window.
            It is named "tempFileBeforeMove.preset" unless a preset of the user's has that name. */
        juce::Result confirmReplaceWithCurrentState (UserPresetHandler& handler, const juce::File& target);
        void showTopAction();

        void paint (juce::Graphics& g) override;
        void resized() override;
        bool keyPressed (const juce::KeyPress& key) override;
        void buttonClicked (juce::Button* b) override;

        juce::String getDialogTitle() const;
        juce::String getDialogText() const;
        int getTopAction() const { return stack.isEmpty() ? None : stack.getLast().action; }
        int getNumPendingActions() const { return stack.size(); }

        BetterLabel& getInputLabel() noexcept { return *inputLabel; }
        juce::TextButton& getOkButton() noexcept { return *okButton; }
        juce::TextButton& getCancelButton() noexcept { return *cancelButton; }

    private:
        struct ActionRecord
        {
            int action = None;
            /** The replaced file, or the folder an add was asked for in. */
            juce::File target;
            /** Deleted, the source of a replace, or the file of the row a rename is for. */
            juce::File file;
            int columnIndex = -1;
            int rowIndex = -1;
        };

        void addEntry (const ActionRecord& r);
        void replaceFile (const juce::File& source, const juce::File& target);

        std::unique_ptr<juce::LookAndFeel> buttonLookAndFeel;
        std::unique_ptr<juce::TextButton> okButton, cancelButton;
        juce::Array<ActionRecord> stack;
        std::unique_ptr<BetterLabel> inputLabel;

        // The temporary files this window wrote and still waits to answer for.
        juce::Array<juce::File> temporaries;
    };

    explicit PresetBrowser (MainController* mc, int width = 810, int height = 500);
    ~PresetBrowser() override;

    void applyViewOptions (const ViewOptions& options);

    void collectAllPresets();
    void selectLoadedPreset();
    void updateFavoriteButton();
    void loadFavoritesDatabase (const juce::File& root);

    /** Writes the favourites to the root's "db.json" at once, over the marks the file holds now
        (another browser may have written some); false when it could not. */
    bool saveFavoritesDatabase();

    /** Marks or unmarks one preset on top of the file's current marks and writes it at once. */
    bool storeFavourite (const juce::Identifier& key, bool shouldBeFavourite);
    static void setFavouriteEntry (juce::DynamicObject& db, const juce::Identifier& key, bool shouldBeFavourite);

    /** The user-preset listener's calls. */
    void presetLoaded (const juce::File& f) override { currentPresetChanged (f); }
    void presetListUpdated() override { presetListChanged(); }

    virtual void currentPresetChanged (const juce::File& newPreset);
    virtual void presetListChanged();

    void buttonClicked (juce::Button* b) override;
    void entryClicked (int columnIndex, int rowIndex, const juce::File& file, bool doubleClick) override;
    void entryRenameConfirmed (int columnIndex, int rowIndex, const juce::String& newName) override;
    void entryDeleteConfirmed (int columnIndex, const juce::File& file) override;

    /** What a script's mouse callback learns of an event inside the browser. */
    void addMouseEventProperties (const juce::MouseEvent& e, juce::var& eventObject) override;

    void presetTagsEdited() override {}
    void selectedTagsChanged (const juce::StringArray& selection) override;
    void labelTextChanged (juce::Label* l) override;
    void expansionListChanged (Expansion* e) override;
    void expansionPackLoaded (Expansion* e) override;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The menu of "More": shows it and acts on the choice. */
    void showMoreMenu();
    /** The menu's actions by id (1 reveal, 2 import clipboard, 3 import archive, 4 export
        clipboard, 5 export archive). */
    void performMenuAction (int id);

    /** Imports the collection of a clipboard text, or says why not. */
    void importFromClipboardText (const juce::String& text);

    /** Imports the collection of an archive file; one that does not read imports nothing. */
    void importFromArchive (const juce::File& archive);

    /** The collection of the presets below the folder (all when it is no folder), after the
        question; an invalid tree when declined or a preset cannot be read. */
    void exportPresetCollection (const juce::File& root, const juce::File& folder,
                                 std::function<void (const juce::ValueTree&)> onDone);

    /** Writes the collection into the folder (flattened) or below the root, after the questions. */
    void importPresetCollection (const juce::File& root, const juce::File& folder, const juce::ValueTree& collection,
                                 std::function<void()> onDone = {});

    /** The archive of a collection: a temporary sibling replaces the target once complete. */
    static juce::Result writeCollectionArchive (const juce::ValueTree& collection, const juce::File& target);
    static juce::String collectionToClipboardText (const juce::ValueTree& collection);

    /** The file or folder a typed name (with the extension) gives in the folder, never outside it:
        a leading "~" is part of the name. None, and a message says why, when it is refused. */
    juce::File getFileForNewName (const juce::File& folder, const juce::String& name, const juce::String& extension = {});

    PresetBrowserLookAndFeelMethods& getLookAndFeelInEffect();
    DefaultPresetBrowserLookAndFeel& getDefaultLookAndFeel() noexcept { return defaultLookAndFeel; }

    PresetBrowserColumn* getColumn (int columnIndex) const;
    PresetBrowserSearchBar& getSearchBar() noexcept { return *searchBar; }
    TagList& getTagList() noexcept { return *tagList; }
    ModalWindow& getModalWindow() noexcept { return *modalInputWindow; }
    BetterLabel& getNotesLabel() noexcept { return *noteLabel; }
    juce::ShapeButton& getFavoriteButton() noexcept { return *favoriteButton; }
    juce::ShapeButton& getCloseButton() noexcept { return *closeButton; }
    juce::TextButton& getSaveButton() noexcept { return *saveButton; }
    juce::TextButton& getMoreButton() noexcept { return *moreButton; }

    const juce::File& getRootFolder() const noexcept { return rootFile; }
    const juce::File& getDefaultRootFolder() const noexcept { return defaultRoot; }
    const juce::File& getCurrentBankFolder() const noexcept { return currentBankFile; }
    const juce::File& getCurrentCategoryFolder() const noexcept { return currentCategoryFile; }
    const juce::Array<juce::File>& getAllPresets() const noexcept { return allPresets; }
    int getLoadedIndex() const noexcept { return currentlyLoadedPreset; }
    int getNumColumns() const noexcept { return numColumns; }
    bool isFlatListMode() const noexcept { return favoriteMode; }
    const juce::String& getSearchWildcard() const noexcept { return currentWildcard; }
    juce::var& getFavoritesDatabase() noexcept { return presetDatabase; }

    bool showFavoriteIcons() const noexcept { return showFavoritesButton; }
    bool showsFullPathFavorites() const noexcept { return fullPathFavorites; }

    UserPresetHandler* getUserPresetHandler() const;
    ResourceHost* getResourceHost() const;

private:
    void setNotesText (const juce::String& text);

    /** The tag database reads the presets below the root again when next asked. */
    void markTagDatabase();
    void resetColumnModels();
    juce::File getPresetColumnRoot() const;
    void showMessage (const juce::String& title, const juce::String& text, int iconType);

    DefaultPresetBrowserLookAndFeel defaultLookAndFeel;
    int numColumns = 3;
    juce::Array<juce::var> columnWidthRatios, searchBarBounds, favoriteButtonBounds, saveButtonBounds, moreButtonBounds;
    juce::File defaultRoot;
    juce::File rootFile;
    juce::File currentBankFile, currentCategoryFile;
    bool expansionSwitchPending = false;
    ExpansionHandler* expansionHandler = nullptr;

    std::unique_ptr<PresetBrowserSearchBar> searchBar;
    std::unique_ptr<PresetBrowserColumn> expansionColumn;
    std::unique_ptr<PresetBrowserColumn> bankColumn, categoryColumn, presetColumn;
    std::unique_ptr<BetterLabel> noteLabel;
    std::unique_ptr<TagList> tagList;
    std::unique_ptr<juce::ShapeButton> closeButton;
    std::unique_ptr<juce::ShapeButton> favoriteButton;
    std::unique_ptr<ModalWindow> modalInputWindow;
    std::unique_ptr<juce::TextButton> saveButton, moreButton;

    juce::Array<juce::File> allPresets;
    int currentlyLoadedPreset = -1;
    bool showFavoritesButton = true;
    bool fullPathFavorites = false;
    bool favoriteMode = false;
    juce::String currentWildcard { "*" };
    juce::StringArray currentlySelectedTags;
    juce::WeakReference<Expansion> currentExpansion;

    void takeFavouritesFromFile();
    bool writeFavouritesFile();

    juce::var presetDatabase;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE (PresetBrowser)
};
} // namespace norvo
