#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "panels/frontend/presetbrowser/PresetBrowserChildComponentBase.h"
#include "panels/frontend/presetbrowser/PresetBrowserSearchBar.h"
#include "ui/toolkit/widgets/TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace norvo
{
class MainController;

/** One list column of the preset browser: expansions (-1), banks (0), categories (1) or presets
    (2), with its Add, Rename and Delete buttons. Message thread. */
class PresetBrowserColumn : public juce::Component,
                            public PresetBrowserChildComponentBase,
                            public TouchAndHoldComponent,
                            public juce::Button::Listener,
                            public juce::Label::Listener,
                            public TagList::Listener,
                            private juce::Timer
{
public:
    static constexpr int expansionColumn = -1;
    static constexpr int bankColumn = 0;
    static constexpr int categoryColumn = 1;
    static constexpr int presetColumn = 2;

    /** The rows of a column: the files its last listing found. */
    class ColumnListModel : public juce::ListBoxModel, public PresetBrowserChildComponentBase
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void entryClicked (int columnIndex, int rowIndex, const juce::File& file, bool doubleClick) = 0;
            virtual void entryDeleteConfirmed (int columnIndex, const juce::File& file) = 0;
            virtual void entryRenameConfirmed (int columnIndex, int rowIndex, const juce::String& newName) = 0;
        };

        /** The star over a preset row. */
        class FavoriteOverlay : public juce::Component, public juce::Button::Listener
        {
        public:
            FavoriteOverlay (ColumnListModel& model, int rowIndex);
            ~FavoriteOverlay() override;

            void resized() override;
            void refreshStar();
            void buttonClicked (juce::Button* b) override;

            juce::ShapeButton& getStarButton() noexcept { return starButton; }

        private:
            juce::ShapeButton starButton;
            ColumnListModel& model;
            const int rowIndex;
        };

        /** What one listing reads, copied so that a background job can walk the disk with it. */
        struct Listing
        {
            juce::File root, folder;
            juce::String filterText;
            bool byTags = false;
            juce::Array<juce::int64> markedHashes;
            bool directories = true, recursive = false;
            std::optional<juce::StringArray> availableExpansions;
            std::optional<juce::StringArray> favouriteKeys;
        };

        ColumnListModel (PresetBrowser* browser, int columnIndex, Listener* listener, const juce::File& presetRoot);

        /** The listing the column's state asks for now. Message thread. */
        Listing makeListing();

        /** Walks the disk for a listing, sorted by path; stops early (with what it has) once
            cancelled is set. Any thread. */
        static juce::Array<juce::File> list (const Listing& listing, const std::atomic<bool>& cancelled);

        /** Takes a listing's result as the rows; false when they did not change. */
        bool setListedFiles (juce::Array<juce::File> files);

        /** Lists on the calling thread and takes the result. */
        virtual void listNow();

        /** False for models whose rows are no disk listing. */
        virtual bool listsFromDisk() const { return true; }

        int getNumRows() override { return listedFiles.size(); }
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void returnKeyPressed (int lastRowSelected) override;

        void setRequiredTags (const juce::StringArray& tags);
        bool isFavourite (const juce::File& f) const;
        static juce::Identifier favouriteKeyForFile (const juce::File& f);

        /** Marks or unmarks a favourite in the browser's database (written at once). */
        void setFavourite (const juce::File& f, bool shouldBeFavourite);

        bool isMouseOverRow (int row) const;

        juce::File getFileForRow (int row) const { return juce::isPositiveAndBelow (row, listedFiles.size()) ? listedFiles[row] : juce::File(); }
        int getIndexOfFile (const juce::File& f) const { return listedFiles.indexOf (f); }
        const juce::Array<juce::File>& getListedFiles() const noexcept { return listedFiles; }
        int getColumnIndex() const noexcept { return columnIndex; }

        juce::String filterText;
        juce::var favourites;
        juce::Array<juce::Identifier> requiredTags;
        bool includeSubfolders = false;
        bool removeMode = false;
        bool lastListingEmpty = false;
        bool favouritesOnly = false;
        Listener* listener = nullptr;
        bool listsDirectories = true;
        juce::File listedDirectory;

    protected:
        void drawItem (juce::Graphics& g, int row, const juce::String& text, int width, int height, bool selected);
        juce::ListBox* findListBox() const;

        juce::Array<juce::File> listedFiles;
        const int columnIndex;
        juce::File presetRoot;
    };

    /** The installed expansions: its rows are their root folders. */
    class ExpansionColumnModel : public ColumnListModel, public ControlledObject
    {
    public:
        ExpansionColumnModel (MainController* mc, PresetBrowser* browser, Listener* listener, const juce::File& root);

        void listNow() override;
        bool listsFromDisk() const override { return false; }
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

        int selectedExpansionIndex = -1;
    };

    PresetBrowserColumn (MainController* mc, PresetBrowser* browser, int columnIndex, const juce::File& root,
                         ColumnListModel::Listener* listener);
    ~PresetBrowserColumn() override;

    void setRootDirectory (const juce::File& folder);
    void selectFile (const juce::File& file, juce::NotificationType notification);
    void updateButtonVisibility();

    /** Replaces the list model (the expansion column's). */
    void setModel (std::unique_ptr<ColumnListModel> newModel);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    /** A held touch (never a mouse) flips the rows' remove mode. */
    void mouseDown (const juce::MouseEvent& e) override { startTouch (e.getEventRelativeTo (this)); }
    void mouseDrag (const juce::MouseEvent& e) override { setDragDistance (e.getDistanceFromDragStart()); }
    void mouseUp (const juce::MouseEvent&) override { abortTouch(); }
    void optionsChanged() override;
    void touchAndHold (juce::Point<int> position) override;
    void buttonClicked (juce::Button* b) override;
    void labelTextChanged (juce::Label* l) override;
    void selectedTagsChanged (const juce::StringArray& tags) override;
    void presetTagsEdited() override {}

    /** Lists the folder again on the background job; the rows change when the result arrives. */
    void refreshList();

    /** Whether a listing is on its way from the background job. */
    bool isListing() const noexcept { return listingCancelled != nullptr; }

    ColumnListModel& getModel() const noexcept { return *model; }
    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getRenameButton() noexcept { return renameButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }
    juce::Rectangle<int> getListArea() const noexcept { return listArea; }
    const juce::File& getCurrentDirectory() const noexcept { return currentDirectory; }
    int getColumnIndex() const noexcept { return columnIndex; }

    /** The text the empty column shows. */
    juce::String getEmptyText() const;

    bool showEditButtons = true;
    bool showAddButton = true;
    bool showRenameButton = true;
    bool showDeleteButton = true;
    bool buttonsInsideBorder = false;
    int editButtonOffset = 10;
    double rowPadding = 0.0;
    juce::Array<juce::var> listAreaOffset;
    bool searchResultsMode = false;

private:
    void timerCallback() override;
    juce::String getColumnName() const;

    /** Starts a listing of the model's current state, superseding one on its way. */
    void startListing();
    void listingArrived (int generation, juce::Array<juce::File> files);
    void cancelListing();
    void showSelection (const juce::File& file, juce::NotificationType notification);

    std::shared_ptr<juce::ThreadPool> listingJobs;
    std::shared_ptr<std::atomic<bool>> listingCancelled;
    int listingGeneration = 0;
    std::optional<std::pair<juce::File, juce::NotificationType>> pendingSelection;

    const int columnIndex;
    juce::File currentDirectory;
    juce::TextButton addButton { "Add" }, renameButton { "Rename" }, deleteButton { "Delete" };
    std::unique_ptr<ColumnListModel> model;
    juce::ListBox listBox;
    juce::Rectangle<int> listArea;
    MainController* mc;

    JUCE_DECLARE_NON_COPYABLE (PresetBrowserColumn)
};
} // namespace norvo
