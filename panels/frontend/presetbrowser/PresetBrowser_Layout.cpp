/*
 * Turns a set of view options into the state of the browser's children and places them.
 * applyViewOptions() stores the options in members and columns, and resized() works from those
 * members and from the visibility of the children. It runs down the window with a top edge and a
 * remaining height: buttons and search bar, notes, tags, then the columns side by side. A change
 * of visibility does not move anything by itself, so resized() has to follow it.
 */
#include "panels/frontend/presetbrowser/PresetBrowser.h"

#include "engine/resources/ExpansionHandler.h"
#include "scripting/content/graphics/GraphicsConverters.h"

#include <array>
#include <cmath>

namespace norvo
{
namespace
{
// An array of another length counts as "no fixed bounds", and the automatic layout applies.
bool hasFourElements (const juce::Array<juce::var>& a)
{
    return a.size() == 4;
}

juce::Rectangle<int> boundsFrom (const juce::Array<juce::var>& a)
{
    return intRectangleFromVar (juce::var (a));
}
} // namespace

void PresetBrowser::applyViewOptions (const ViewOptions& options)
{
    // A fresh column is built on each call with the option on, so pointers to the former one don't
    // survive this method.
    if (options.showExpansionsAsColumn)
    {
        const auto folder = expansionHandler != nullptr ? expansionHandler->getExpansionFolder() : juce::File();
        auto column = std::make_unique<PresetBrowserColumn> (getMainController(), this, PresetBrowserColumn::expansionColumn,
                                                             folder, this);
        column->setModel (std::make_unique<PresetBrowserColumn::ExpansionColumnModel> (getMainController(), this, this, folder));
        expansionColumn = std::move (column);
        addAndMakeVisible (*expansionColumn);
        expansionColumn->optionsChanged();
        selectLoadedPreset();
    }
    else
    {
        expansionColumn = nullptr;
    }

    auto& laf = getLookAndFeelInEffect();
    laf.backgroundColour = options.backgroundColour;
    laf.font = options.font;
    laf.highlightColour = options.highlightColour;
    laf.textColour = options.textColour;

    // The three alpha values are about 70, 50 and 60 percent of full opacity.
    favoriteButton->setColours (options.highlightColour.withAlpha ((juce::uint8) 0xB2),
                                options.highlightColour.withAlpha ((juce::uint8) 0x80),
                                options.highlightColour.withAlpha ((juce::uint8) 0x99));
    // An opaque component promises to fill its whole area, which a translucent background can't
    // do.
    setOpaque (options.backgroundColour.isOpaque());

    // Values out of range are pulled in: 0 becomes 1 and 5 becomes 3.
    const auto newNumColumns = juce::jlimit (1, 3, options.numColumns);

    if (newNumColumns != numColumns)
    {
        numColumns = newNumColumns;
        resized();

        // With a single column there is no bank or category to choose from, so the presets are
        // gathered from all of them.
        if (numColumns == 1)
            collectAllPresets();
    }

    columnWidthRatios = options.columnWidthRatio;
    searchBarBounds = options.searchBarBounds;
    favoriteButtonBounds = options.favoriteButtonBounds;
    saveButtonBounds = options.saveButtonBounds;
    moreButtonBounds = options.moreButtonBounds;

    moreButton->setVisible (options.showFolderButton);
    resized();
    saveButton->setVisible (options.showSaveButton);
    resized();

    // The order is fixed and matches rowPadding: index 1 is the bank column even when there is no
    // expansion column and index 0 is null.
    const std::array<PresetBrowserColumn*, 4> columns { expansionColumn.get(), bankColumn.get(), categoryColumn.get(),
                                                        presetColumn.get() };

    auto forEachColumn = [&columns] (auto&& f) {
        for (auto* c : columns)
        {
            if (c != nullptr)
            {
                f (*c);
                c->resized();
            }
        }
    };

    forEachColumn ([&] (PresetBrowserColumn& c) { c.showEditButtons = options.showEditButtons; });
    tagList->getEditButton().setVisible (options.showEditButtons);
    // The tags share their row with the edit button, so its visibility changes their space.
    tagList->resized();
    forEachColumn ([&] (PresetBrowserColumn& c) { c.showAddButton = options.showAddButton; });
    forEachColumn ([&] (PresetBrowserColumn& c) { c.showRenameButton = options.showRenameButton; });
    forEachColumn ([&] (PresetBrowserColumn& c) { c.showDeleteButton = options.showDeleteButton; });

    if (searchBar->isVisible() != options.showSearchBar)
    {
        searchBar->setVisible (options.showSearchBar);
        resized();
    }

    forEachColumn ([&] (PresetBrowserColumn& c) { c.buttonsInsideBorder = options.buttonsInsideBorder; });
    forEachColumn ([&] (PresetBrowserColumn& c) { c.editButtonOffset = options.editButtonOffset; });
    forEachColumn ([&] (PresetBrowserColumn& c) { c.listAreaOffset = options.listAreaOffset; });

    for (int i = 0; i < 4; ++i)
    {
        if (auto* c = columns[(size_t) i])
        {
            c->rowPadding = (double) options.rowPadding[i];
            c->resized();
        }
    }

    if (noteLabel->isVisible() != options.showNotes)
    {
        noteLabel->setVisible (options.showNotes);
        resized();
    }

    // Read by resized(), so the call at the end of this method is needed for the favorite button
    // to appear or go.
    showFavoritesButton = options.showFavoriteIcon;
    fullPathFavorites = options.fullPathFavorites;

    if (expansionColumn != nullptr)
        expansionColumn->optionsChanged();

    searchBar->optionsChanged();
    bankColumn->optionsChanged();
    categoryColumn->optionsChanged();
    presetColumn->optionsChanged();
    noteLabel->optionsChanged();
    tagList->optionsChanged();
    modalInputWindow->optionsChanged();
    resized();
}

void PresetBrowser::resized()
{
    // A resize can arrive before the children are built.
    if (modalInputWindow == nullptr || presetColumn == nullptr)
        return;

    const auto W = getWidth();
    const auto H = getHeight();
    modalInputWindow->setBounds (0, 0, W, H);

    const bool fixedSearchBar = searchBar->isVisible() && hasFourElements (searchBarBounds);

    if (fixedSearchBar)
        searchBar->setBounds (boundsFrom (searchBarBounds));

    int top = 0;

    if (closeButton->isVisible())
    {
        closeButton->setBounds (W - 35, 5, 20, 20);
        // Buttons take up to 100 pixels and the search bar the rest. With W = 400, the more button
        // covers 3 to 103, the search bar 103 to 297 and the save button 297 to 397.
        const auto s = juce::jmin (W - 6, 100);
        saveButton->setBounds (W - s - 3, 35, s, 30);
        const auto m = juce::jmin (W - 6 - s, 100);
        moreButton->setBounds (3, 35, m, 30);

        if (searchBar->isVisible() && ! fixedSearchBar)
            searchBar->setBounds (m + 3, 35, W - 6 - s - m, 30);

        top = 70;
    }
    else
    {
        // One row, shared out through rest and x: an automatically placed button takes its width
        // from rest, while one with fixed bounds takes nothing. With W = 400, no fixed bounds and
        // the favorite button shown, the search bar gets 143 to 297, after a gap of 10.
        auto rest = W - 6;
        auto x = 3;

        if (hasFourElements (saveButtonBounds))
        {
            saveButton->setBounds (boundsFrom (saveButtonBounds));
        }
        else
        {
            const auto s = juce::jmin (rest, 100);
            saveButton->setBounds (W - s - 3, 6, s, 30);
            rest -= s;
        }

        if (hasFourElements (moreButtonBounds))
        {
            moreButton->setBounds (boundsFrom (moreButtonBounds));
        }
        else
        {
            const auto m = juce::jmin (rest, 100);
            moreButton->setBounds (3, 6, m, 30);
            rest -= m;
            x = m + 3;
        }

        favoriteButton->setVisible (showFavoritesButton);

        if (showFavoritesButton)
        {
            if (hasFourElements (favoriteButtonBounds))
            {
                favoriteButton->setBounds (boundsFrom (favoriteButtonBounds));
            }
            else
            {
                const auto f = juce::jmin (rest, 30);
                favoriteButton->setBounds (x, 6, f, 30);
                rest -= f;
                x += f;
            }
        }

        if (searchBar->isVisible() && ! fixedSearchBar)
        {
            const auto g = juce::jmin (rest, 10);
            searchBar->setBounds (x + g, 6, rest - g, 30);
        }

        // The row takes 40 pixels if something in it shows, and none otherwise.
        const bool anyTop = saveButton->isVisible() || moreButton->isVisible() || showFavoritesButton
                            || (searchBar->isVisible() && searchBar->getHeight() > 0);
        top = anyTop ? 40 : 0;
    }

    bankColumn->setVisible (! favoriteMode && numColumns >= 2);
    categoryColumn->setVisible (! favoriteMode && numColumns >= 3);
    // Favorites come from all folders at once, so the preset column works as a result list and the
    // bank and category columns are hidden above.
    presetColumn->searchResultsMode = favoriteMode;
    presetColumn->updateButtonVisibility();

    auto h = H - top - 3;

    if (noteLabel->isVisible())
    {
        // The notes take up to 40 pixels, 10 of them margin; what is left goes to the tags and
        // columns.
        const auto n = juce::jmin (h, 40);
        noteLabel->setBounds (6, top + 5, juce::jmax (W - 12, 0), juce::jmax (n - 10, 0));
        top += n;
        h -= n;
    }

    auto w = W - 6;

    if (tagList->getNumTags() > 0)
    {
        const auto t = juce::jmin (h, 30);
        tagList->setBounds (3, top, W - 6, t);
        top += t;
        h -= t;
    }

    // Leaves a margin of 2 on each side, so a column is 4 pixels narrower than its slot.
    auto place = [&] (PresetBrowserColumn& c, int x, int width) {
        c.setBounds (x + 2, top + 2, juce::jmax (width - 4, 0), juce::jmax (h - 4, 0));
    };

    if (favoriteMode)
    {
        auto x = 3;

        if (expansionColumn != nullptr)
        {
            // The 4 pixels taken off by place() are added back to get the slot: a column 96 wide
            // stands for a slot of 100, and the presets start at 103.
            const auto e = juce::jmin (w, expansionColumn->getWidth() + 4);
            x = e + 3;
            w -= e;
        }

        place (*presetColumn, x, w);
        return;
    }

    // The ratios count only if there is one for each visible column, the expansion column
    // included; otherwise the columns are equally wide.
    const auto count = juce::jlimit (1, 4, numColumns + (expansionColumn != nullptr ? 1 : 0));
    juce::Array<int> widths;

    for (int i = 0; i < count; ++i)
    {
        // A ratio that is no number counts as 0, like one below 0.
        const auto ratio = (double) columnWidthRatios[i];

        // With W = 600, ratios of 0.2, 0.3 and 0.5 give 120, 180 and 300.
        if (columnWidthRatios.size() == count)
            widths.add ((int) std::nearbyint ((std::isnan (ratio) ? 0.0 : juce::jlimit (0.0, 1.0, ratio)) * (double) W));
        else
            widths.add ((int) std::nearbyint ((double) W / (double) count));
    }

    auto x = 3;
    auto next = [&] (PresetBrowserColumn& c, int index) {
        // Ratios refer to W but only W - 6 is free, so the width is cut to the rest: in the
        // example above the last column gets 294.
        const auto width = juce::jmin (w, widths[index]);
        place (c, x, width);
        x += width;
        w -= width;
    };

    int index = 0;

    if (expansionColumn != nullptr)
        next (*expansionColumn, index++);

    if (numColumns >= 2)
        next (*bankColumn, index);

    // Counted from the end, since an expansion column shifts the others by one: with all four
    // shown, category is 2 and preset 3; without it, they are 1 and 2.
    if (numColumns == 3)
        next (*categoryColumn, count - 2);

    next (*presetColumn, count - 1);
}
} // namespace norvo
