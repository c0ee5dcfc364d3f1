/*
 * Fills, paints and handles clicks for the list of one preset browser column. makeListing copies
 * the filter, tags, folder and favourite keys into a Listing, list turns that into a sorted file
 * array, and setListedFiles stores the result that the paint and click methods index by row.
 * Clicks are passed to the listener, while each favourite star writes its mark through the model
 * and then refreshes its column. The expansion column replaces the scan with the root folders of
 * the expansions and adds a selection that a second click clears. Browser, handler and column
 * pointers are checked before use, so a model without a browser lists and paints less instead of
 * failing.
 */
#include "panels/frontend/presetbrowser/PresetBrowser.h"

#include "engine/core/controller/PresetTagCache.h"
#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "panels/frontend/presetbrowser/PresetBrowserKeys.h"

#include <algorithm>

namespace norvo
{
using Model = PresetBrowserColumn::ColumnListModel;

namespace
{
// Directory iteration order depends on the file system, so the rows are put into a fixed order by
// full path, ignoring case.
void sortByPath (juce::Array<juce::File>& files)
{
    if (files.size() > 1)
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });
}

ExpansionHandler* expansionsOf (PresetBrowser* b)
{
    auto* host = b != nullptr ? b->getResourceHost() : nullptr;
    return host != nullptr ? host->getExpansionHandler() : nullptr;
}
} // namespace

// Every column but the preset column lists directories. Without a browser, favourites stays a void
// var, which the lookups below treat as having no marks.
Model::ColumnListModel (PresetBrowser* b, int index, Listener* l, const juce::File& root)
    : PresetBrowserChildComponentBase (b), listener (l), listsDirectories (index != PresetBrowserColumn::presetColumn),
      columnIndex (index), presetRoot (root)
{
    if (b != nullptr)
        favourites = b->getFavoritesDatabase();
}

// Collects all that list needs into one value, so that the scan itself reads no member of the
// model. The tag and expansion lookups happen here, before the scan starts.
Model::Listing Model::makeListing()
{
    Listing l;
    l.root = presetRoot;
    // The favourites view ignores the folder chosen in the column and, through the recursive flag
    // below, covers the whole tree under the root.
    l.folder = favouritesOnly ? presetRoot : listedDirectory;
    l.filterText = filterText;
    l.byTags = ! requiredTags.isEmpty();
    l.directories = listsDirectories;
    l.recursive = includeSubfolders || favouritesOnly;
    auto* browser = getPresetBrowser();

    // The tag database is shared by every instance, so the marks are this column's own right here.
    if (l.byTags && browser != nullptr)
    {
        if (auto* handler = browser->getUserPresetHandler())
        {
            auto& db = handler->getTagDatabase();
            // The rebuild comes before the marking, so that the marks are set on the rebuilt
            // entries. The hashes are then kept in the Listing, because another column may mark
            // the same database differently later.
            db.rebuild (false);
            db.markEntriesWithTags (requiredTags);
            l.markedHashes = db.getMarkedHashes();
        }
    }

    if (auto* expansions = expansionsOf (browser); expansions != nullptr && expansions->isEnabled())
        l.availableExpansions = expansions->getExpansionNames();

    if (favouritesOnly && columnIndex == PresetBrowserColumn::presetColumn)
    {
        // An engaged but empty set means that no file passes, whereas a disengaged one means no
        // favourite filtering at all. Hence the emplace comes before the check for a database.
        l.favouriteKeys.emplace();

        if (auto* db = favourites.getDynamicObject())
            for (const auto& p : db->getProperties())
                if (p.value.getDynamicObject() != nullptr && (bool) p.value[PresetBrowserKeys::Favorite])
                    l.favouriteKeys->add (p.name.toString());
    }

    return l;
}

// Works from its arguments alone and polls the flag once per entry, so a long scan can be stopped
// from outside. A cancelled call returns early with a list that is empty or partial, neither
// sorted nor filtered by favourites, so it must not be shown as a result.
juce::Array<juce::File> Model::list (const Listing& l, const std::atomic<bool>& cancelled)
{
    juce::Array<juce::File> files;

    // A search text or a tag turns the listing into a search for preset files through the whole
    // root. The chosen folder and the directories flag play no part in that branch.
    if (l.filterText.isNotEmpty() || l.byTags)
    {
        if (l.root.isDirectory())
        {
            // With noCycles, a symbolic link that leads back to one of its parent folders cannot
            // make the recursion endless.
            for (const auto& entry : juce::RangedDirectoryIterator (l.root, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
            {
                if (cancelled.load (std::memory_order_relaxed))
                    return files;

                const auto& f = entry.getFile();

                // Only the path below the root counts: a folder above it names every preset.
                if (l.filterText.isNotEmpty() && ! f.getRelativePathFrom (l.root).containsIgnoreCase (l.filterText))
                    continue;

                // The binary search needs markedHashes in ascending order. A file matches by the
                // hash of its full path, so the database has to hash the same spelling of that
                // path.
                if (l.byTags && ! std::binary_search (l.markedHashes.begin(), l.markedHashes.end(), f.getFullPathName().hashCode64()))
                    continue;

                if (PresetTagCache::isListedPresetFile (f))
                    files.add (f);
            }
        }
    }
    else
    {
        // A column without a folder, or one whose folder has gone from disk, gives an empty list.
        if (l.folder == juce::File() || ! l.folder.isDirectory())
            return files;

        const auto type = l.directories ? juce::File::findDirectories : juce::File::findFiles;
        juce::Array<juce::File> found;

        for (const auto& entry : juce::RangedDirectoryIterator (l.folder, l.recursive, "*", type, juce::File::FollowSymlinks::noCycles))
        {
            if (cancelled.load (std::memory_order_relaxed))
                return files;

            found.add (entry.getFile());
        }

        files = filterPresetFileList (found, l.availableExpansions);
    }

    // Runs after both branches, so favourites narrow a text or tag search as well as a plain
    // folder. Files that yield no key are dropped too.
    if (l.favouriteKeys.has_value())
        files.removeIf ([&l] (const juce::File& f) {
            const auto key = favouriteKeyForFile (f);
            return key.isNull() || ! l.favouriteKeys->contains (key.toString());
        });

    sortByPath (files);
    return files;
}

// Returns whether the view has something new to show. The comparison must come before the move,
// and the empty flag is read from listedFiles because the argument has been moved from by then.
bool Model::setListedFiles (juce::Array<juce::File> files)
{
    const bool changed = files != listedFiles || lastListingEmpty != files.isEmpty();
    listedFiles = std::move (files);
    lastListingEmpty = listedFiles.isEmpty();
    return changed;
}

// Lists synchronously on the calling thread, with a flag that is never set, so the scan runs to
// its end.
void Model::listNow()
{
    const std::atomic<bool> notCancelled { false };
    setListedFiles (list (makeListing(), notCancelled));
}

juce::ListBox* Model::findListBox() const
{
    auto* b = getPresetBrowser();
    auto* c = b != nullptr ? b->getColumn (columnIndex) : nullptr;
    return c != nullptr ? &c->getListBox() : nullptr;
}

// Rows are drawn one pixel short at the top and bottom: a height of 28 gives an area from y 1 that
// is 26 high.
void Model::drawItem (juce::Graphics& g, int row, const juce::String& text, int width, int height, bool selected)
{
    auto* box = findListBox();

    if (box == nullptr)
        return;

    getPresetBrowserLookAndFeel().drawPresetBrowserListItem (g, *box, columnIndex, row, text, { 0, 1, width, height - 2 }, selected,
                                                             removeMode, isMouseOverRow (row));
}

void Model::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for a row beyond the end of the list, so the index is checked before
    // getReference.
    if (! juce::isPositiveAndBelow (row, listedFiles.size()))
        return;

    const auto& f = listedFiles.getReference (row);
    auto* b = getPresetBrowser();
    // The full form keeps folders and extension, as in Bank/Category/Name.preset, while the short
    // form is just Name.
    const auto text = favouritesOnly && b != nullptr && b->showsFullPathFavorites() ? f.getRelativePathFrom (presetRoot)
                                                                                    : f.getFileNameWithoutExtension();
    drawItem (g, row, text, width, height, selected);
}

// The list box hands over ownership of the existing component, so it must be deleted or returned.
// It is always replaced here, because an overlay is tied to the row number it was built with.
juce::Component* Model::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    delete existing;
    auto* b = getPresetBrowser();

    if (columnIndex == PresetBrowserColumn::presetColumn && b != nullptr && b->showFavoriteIcons())
        return new FavoriteOverlay (*this, row);

    return nullptr;
}

void Model::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // In remove mode the square at the right end of the row acts as a delete button. In a row 200
    // wide and 28 high, a press at x above 172 asks for confirmation, and one further left selects
    // as usual.
    if (removeMode && e.getMouseDownX() > e.eventComponent->getWidth() - e.eventComponent->getHeight())
    {
        if (auto* b = dynamic_cast<PresetBrowser*> (listener))
            b->getModalWindow().confirmDelete (columnIndex, getFileForRow (row));

        return;
    }

    if (listener != nullptr && ! e.mouseWasDraggedSinceMouseDown())
        listener->entryClicked (columnIndex, row, getFileForRow (row), false);
}

void Model::returnKeyPressed (int lastRowSelected)
{
    if (listener != nullptr)
        listener->entryClicked (columnIndex, lastRowSelected, getFileForRow (lastRowSelected), false);
}

// Empty strings are skipped, since an Identifier must not be built from one. The tags are stored
// even when there is no handler, and makeListing marks the database again for its own listing.
void Model::setRequiredTags (const juce::StringArray& tags)
{
    requiredTags.clearQuick();

    for (const auto& t : tags)
        if (t.isNotEmpty())
            requiredTags.add (juce::Identifier (t));

    auto* b = getPresetBrowser();
    auto* handler = b != nullptr ? b->getUserPresetHandler() : nullptr;

    if (handler == nullptr)
        return;

    auto& db = handler->getTagDatabase();
    db.rebuild (false);
    db.markEntriesWithTags (requiredTags);
}

// Builds the database key from the last three path parts: Bank/Category/Soft Pad.preset becomes
// Bank_Category_SoftPad. A change to these steps would leave marks stored under the old keys
// unfound.
juce::Identifier Model::favouriteKeyForFile (const juce::File& f)
{
    if (f.getFileExtension() != ".preset")
        return {};

    auto key = f.getRelativePathFrom (f.getParentDirectory().getParentDirectory().getParentDirectory());
    key = key.upToFirstOccurrenceOf (".preset", false, false);
    key = key.replaceCharacters ("/\\'", "___");
    key = key.removeCharacters (" \t!+&");

    // These are the characters juce::Identifier accepts. A name with any other, such as the dot in
    // Pad.1, gets a null key and cannot be a favourite.
    if (key.isEmpty() || ! key.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%"))
        return {};

    return juce::Identifier (key);
}

bool Model::isFavourite (const juce::File& f) const
{
    if (! f.existsAsFile() || f.getFileExtension() != ".preset")
        return false;

    auto* db = favourites.getDynamicObject();
    const auto key = favouriteKeyForFile (f);

    if (db == nullptr || key.isNull())
        return false;

    // A missing key yields a void var, which has no dynamic object and so counts as unmarked.
    const auto entry = db->getProperty (key);
    return entry.getDynamicObject() != nullptr && (bool) entry[PresetBrowserKeys::Favorite];
}

void Model::setFavourite (const juce::File& f, bool shouldBeFavourite)
{
    const auto key = favouriteKeyForFile (f);

    // Written on every change, so no mark is lost when the root changes or the instance ends.
    if (auto* b = getPresetBrowser())
    {
        b->storeFavourite (key, shouldBeFavourite);
        return;
    }

    if (auto* db = favourites.getDynamicObject(); db != nullptr && ! key.isNull())
        PresetBrowser::setFavouriteEntry (*db, key, shouldBeFavourite);
}

// Asks the browser for the column under the pointer instead of relying on hover events. The first
// visible column containing the pointer decides, so one row at most in the whole browser is
// hovered.
bool Model::isMouseOverRow (int row) const
{
    auto* b = getPresetBrowser();

    if (b == nullptr)
        return false;

    const auto pos = b->getLocalPoint (nullptr, juce::Desktop::getMousePosition());

    for (int i = PresetBrowserColumn::expansionColumn; i <= PresetBrowserColumn::presetColumn; ++i)
    {
        auto* c = b->getColumn (i);

        if (c == nullptr || ! c->isVisible() || ! c->getBounds().contains (pos))
            continue;

        auto& box = c->getListBox();
        const auto local = box.getLocalPoint (b, pos);

        // The pointer can be inside the column but beside or above its list box, where no row is
        // hovered.
        if (local.x < 0 || local.x >= box.getWidth() || local.y < 0)
            return false;

        const auto hovered = box.getRowContainingPosition (local.x, local.y);
        return c->getModel().columnIndex == columnIndex && hovered == row && hovered >= 0;
    }

    return false;
}

//==============================================================================
Model::FavoriteOverlay::FavoriteOverlay (ColumnListModel& m, int row)
    : starButton ("Favorite", juce::Colours::white.withAlpha ((juce::uint8) 0x33), juce::Colours::white, juce::Colours::white),
      model (m), rowIndex (row)
{
    auto& laf = model.getPresetBrowserLookAndFeel();
    starButton.setColours (juce::Colours::white.withAlpha ((juce::uint8) 0x33), laf.textColour.withAlpha ((juce::uint8) 0xCC),
                           laf.textColour);
    addAndMakeVisible (starButton);
    refreshStar();
    starButton.addListener (this);
    // The overlay itself lets clicks through to the row below, and only the star takes them.
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
    starButton.setWantsKeyboardFocus (false);
}

Model::FavoriteOverlay::~FavoriteOverlay()
{
    starButton.removeListener (this);
}

void Model::FavoriteOverlay::resized()
{
    refreshStar();
    // With a font height of 14 and a row height of 28, the star is 20 by 20 at (4, 4), which
    // centres it vertically. The jmax keeps a tiny font from giving a negative size.
    const auto f = (int) model.getPresetBrowserLookAndFeel().font.getHeight();
    const auto s = juce::jmax (0, 2 * f - 8);
    starButton.setBounds (4, getHeight() / 2 - f + 4, s, s);
}

void Model::FavoriteOverlay::refreshStar()
{
    const bool fav = model.isFavourite (model.getFileForRow (rowIndex));
    auto& laf = model.getPresetBrowserLookAndFeel();
    starButton.setColours (laf.textColour.withAlpha ((juce::uint8) (fav ? 0x80 : 0x33)), laf.textColour.withAlpha ((juce::uint8) 0xCC),
                           laf.textColour);
    // No notification is sent, so updating the star from the model cannot be mistaken for a click.
    starButton.setToggleState (fav, juce::dontSendNotification);
    starButton.setShape (laf.createPresetBrowserIcons (fav ? "favorite_on" : "favorite_off"), false, true, true);
}

// The toggle state still holds the value last read from the model, so its opposite is the one
// wanted. The star is then read back from the model, not assumed. The column refresh stays last,
// because refreshComponentForRow deletes the overlays it is given.
void Model::FavoriteOverlay::buttonClicked (juce::Button*)
{
    model.setFavourite (model.getFileForRow (rowIndex), ! starButton.getToggleState());
    refreshStar();

    // The favourites view drops an unmarked row.
    if (auto* b = model.getPresetBrowser())
        if (auto* c = b->getColumn (model.getColumnIndex()))
            c->refreshList();
}

//==============================================================================
using ExpansionModel = PresetBrowserColumn::ExpansionColumnModel;

ExpansionModel::ExpansionColumnModel (MainController* mc, PresetBrowser* b, Listener* l, const juce::File& root)
    : ColumnListModel (b, PresetBrowserColumn::expansionColumn, l, root), ControlledObject (mc)
{
}

// Takes the expansions in the order the handler gives, with no scan, filter or sorting. Without a
// handler the column is empty.
void ExpansionModel::listNow()
{
    juce::Array<juce::File> roots;

    if (auto* expansions = expansionsOf (getPresetBrowser()))
        for (auto* e : expansions->getListedExpansions())
            roots.add (e->getRootFolder());

    listedFiles = std::move (roots);
    lastListingEmpty = listedFiles.isEmpty();
}

void ExpansionModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    auto* expansions = expansionsOf (getPresetBrowser());
    auto* e = expansions != nullptr ? expansions->getExpansionForRootFolder (getFileForRow (row)) : nullptr;

    // The list box can still report a row as selected after a second click has cleared the choice,
    // so the highlight also depends on selectedExpansionIndex.
    if (juce::isPositiveAndBelow (row, listedFiles.size()))
        drawItem (g, row, e != nullptr ? e->getName() : juce::String(), width, height, selectedExpansionIndex != -1 && selected);
}

void ExpansionModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (listener == nullptr || e.mouseWasDraggedSinceMouseDown())
        return;

    // Clicking row 2 selects it, and clicking it again gives -1, which the listener receives as
    // the row for no expansion.
    selectedExpansionIndex = row == selectedExpansionIndex ? -1 : row;
    listener->entryClicked (columnIndex, selectedExpansionIndex, getFileForRow (selectedExpansionIndex), false);
}
} // namespace norvo
