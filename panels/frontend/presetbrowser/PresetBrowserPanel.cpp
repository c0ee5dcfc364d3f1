/*
 * Hosts a preset browser in a tile and translates between the panel's stored properties and the
 * browser's view options. fromDynamicObject reads an object into the options and applies them to
 * the browser, while toDynamicObject writes the same options back. Property indices connect the
 * two with the names from getDefaultablePropertyId and the fallbacks from getDefaultProperty. The
 * options are kept even when there is no controller and so no browser, which lets the settings
 * survive a load and a save.
 */
#include "panels/frontend/presetbrowser/PresetBrowserPanel.h"

#include "engine/core/controller/MainController.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/ScreenLimits.h"

#include <limits>

namespace norvo
{
namespace Keys = PanelIds::PresetBrowserPanelKeys;
using Panel = PresetBrowserPanel;

namespace
{
juce::var arrayOf (std::initializer_list<double> values)
{
    juce::Array<juce::var> a;

    for (auto v : values)
        a.add (v);

    return a;
}

// Gives the stored object an array of its own, so that changing it later does not alter the
// options.
juce::var copyOf (const juce::Array<juce::var>& a)
{
    return juce::Array<juce::var> (a);
}

// Anything but an array leaves the target as it was: a plain number for ColumnWidthRatio keeps the
// previous ratios. An empty array does replace it.
void readArray (const juce::var& value, juce::Array<juce::var>& target)
{
    if (auto* a = value.getArray())
        target = *a;
}
} // namespace

Panel::PresetBrowserPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    // Colours are in ARGB order, so the background is black at an alpha of 247 out of 255.
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xF7000000));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xFFFFFFFF));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xFF90FFB1));

    options.font = getFont();

    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    presetBrowser = std::make_unique<PresetBrowser> (mc);
    addAndMakeVisible (*presetBrowser);

    // Components only refer to their look and feel and do not own it, so the panel holds the
    // scripted one for as long as the browser uses it.
    if (mc->getScriptLookAndFeel() != nullptr)
    {
        scriptLookAndFeel = std::make_unique<ScriptingObjects::Laf> (mc);
        presetBrowser->setLookAndFeel (scriptLookAndFeel.get());
    }
}

Panel::~PresetBrowserPanel()
{
    // The browser goes first, since it still points to the look and feel released on the next
    // line.
    presetBrowser = nullptr;
    scriptLookAndFeel = nullptr;
}

juce::Identifier Panel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    // The entries must stand in the same order as PresetBrowserPropertyId, because the index is
    // used directly. NumColumns, for instance, is six places after ShowFolderButton, and ids[6] is
    // its name. A property added to only one of the two shifts every later name.
    static const juce::Identifier ids[] = { Keys::ShowFolderButton, Keys::ShowSaveButton, Keys::ShowNotes,
                                            Keys::ShowEditButtons, Keys::ShowFavoriteIcon, Keys::ShowExpansionsAsColumn,
                                            Keys::NumColumns, Keys::ColumnWidthRatio, Keys::EditButtonOffset,
                                            Keys::ListAreaOffset, Keys::ShowAddButton, Keys::ShowRenameButton,
                                            Keys::ShowDeleteButton, Keys::ShowSearchBar, Keys::ButtonsInsideBorder,
                                            Keys::ColumnRowPadding, Keys::SearchBarBounds, Keys::SaveButtonBounds,
                                            Keys::MoreButtonBounds, Keys::FavoriteButtonBounds, Keys::FullPathFavorites };
    const auto i = index - FloatingTileContent::numPropertyIds;
    // An index past the table gives a null identifier instead of reading beyond the array.
    return juce::isPositiveAndBelow (i, (int) std::size (ids)) ? ids[i] : juce::Identifier();
}

// A new property needs a case here, or its index falls through to the base class.
juce::var Panel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ShowFolderButton:
        case ShowSaveButton:
        case ShowNotes:
        case ShowEditButtons:
        case ShowFavoriteIcon:
        case ShowAddButton:
        case ShowRenameButton:
        case ShowDeleteButton:
        case ShowSearchBar: return true;
        case ShowExpansionsAsColumn:
        case ButtonsInsideBorder:
        case FullPathFavorites: return false;
        case NumColumns: return 3;
        // One third for each of the three default columns.
        case ColumnWidthRatio: return arrayOf ({ 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0 });
        case EditButtonOffset: return 10;
        case ListAreaOffset:
        case ColumnRowPadding: return arrayOf ({ 0.0, 0.0, 0.0, 0.0 });
        case SearchBarBounds:
        case SaveButtonBounds:
        case MoreButtonBounds:
        // The value is an array even though it is empty, because readArray ignores every other
        // type.
        case FavoriteButtonBounds: return juce::Array<juce::var>();
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

// Adds the panel's properties to the object the base class has built. The colours and the font of
// the options are not written here, since fromDynamicObject takes them from the panel's style.
juce::var Panel::toDynamicObject() const
{
    auto obj = FloatingTileContent::toDynamicObject();
    const auto& o = options;

    storePropertyInObject (obj, ShowSaveButton, o.showSaveButton);
    storePropertyInObject (obj, ShowExpansionsAsColumn, o.showExpansionsAsColumn);
    storePropertyInObject (obj, ShowFolderButton, o.showFolderButton);
    storePropertyInObject (obj, ShowNotes, o.showNotes);
    storePropertyInObject (obj, ShowEditButtons, o.showEditButtons);
    storePropertyInObject (obj, EditButtonOffset, o.editButtonOffset);
    storePropertyInObject (obj, ShowAddButton, o.showAddButton);
    storePropertyInObject (obj, ShowRenameButton, o.showRenameButton);
    storePropertyInObject (obj, ShowDeleteButton, o.showDeleteButton);
    storePropertyInObject (obj, ShowSearchBar, o.showSearchBar);
    storePropertyInObject (obj, ShowFavoriteIcon, o.showFavoriteIcon);
    storePropertyInObject (obj, FullPathFavorites, o.fullPathFavorites);
    storePropertyInObject (obj, ButtonsInsideBorder, o.buttonsInsideBorder);
    storePropertyInObject (obj, NumColumns, o.numColumns);
    storePropertyInObject (obj, ColumnWidthRatio, copyOf (o.columnWidthRatio));
    storePropertyInObject (obj, ListAreaOffset, copyOf (o.listAreaOffset));
    storePropertyInObject (obj, ColumnRowPadding, copyOf (o.rowPadding));
    storePropertyInObject (obj, SearchBarBounds, copyOf (o.searchBarBounds));
    storePropertyInObject (obj, MoreButtonBounds, copyOf (o.moreButtonBounds));
    storePropertyInObject (obj, SaveButtonBounds, copyOf (o.saveButtonBounds));
    storePropertyInObject (obj, FavoriteButtonBounds, copyOf (o.favoriteButtonBounds));
    return obj;
}

// Reads into the options first and applies them once at the end, so the browser never sees a
// half-read set. The base class reads the object before the style colours and the font are fetched
// below.
void Panel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    auto& o = options;
    auto read = [&] (int index) { return getPropertyWithDefault (object, index); };

    o.showSaveButton = (bool) read (ShowSaveButton);
    o.showFolderButton = (bool) read (ShowFolderButton);
    o.showNotes = (bool) read (ShowNotes);
    o.showEditButtons = (bool) read (ShowEditButtons);
    o.showAddButton = (bool) read (ShowAddButton);
    o.showRenameButton = (bool) read (ShowRenameButton);
    o.showDeleteButton = (bool) read (ShowDeleteButton);
    o.showSearchBar = (bool) read (ShowSearchBar);
    o.fullPathFavorites = (bool) read (FullPathFavorites);
    o.buttonsInsideBorder = (bool) read (ButtonsInsideBorder);
    // Passes a range of one maximum screen size in either direction, so the layout is not given an
    // arbitrarily large offset.
    o.editButtonOffset = getIntWithDefault (object, EditButtonOffset, (int) -maxScreenPixels, (int) maxScreenPixels);
    o.showExpansionsAsColumn = (bool) read (ShowExpansionsAsColumn);
    // Kept as given (the browser limits what it shows), as far as an int holds it.
    o.numColumns = getIntWithDefault (object, NumColumns, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    readArray (read (ColumnWidthRatio), o.columnWidthRatio);
    readArray (read (ListAreaOffset), o.listAreaOffset);
    readArray (read (ColumnRowPadding), o.rowPadding);
    readArray (read (SearchBarBounds), o.searchBarBounds);
    readArray (read (FavoriteButtonBounds), o.favoriteButtonBounds);
    readArray (read (MoreButtonBounds), o.moreButtonBounds);
    readArray (read (SaveButtonBounds), o.saveButtonBounds);
    o.showFavoriteIcon = (bool) read (ShowFavoriteIcon);

    o.highlightColour = getStyleColour (ColourHolder::itemColour1);
    o.backgroundColour = getStyleColour (ColourHolder::bgColour);
    o.textColour = getStyleColour (ColourHolder::textColour);
    o.font = getFont();

    // Without a browser the options are still updated, and toDynamicObject returns them.
    if (presetBrowser != nullptr)
        presetBrowser->applyViewOptions (o);
}

// The bounds are set before the options are applied again, so that anything the options place is
// worked out from the new size.
void Panel::resized()
{
    if (presetBrowser == nullptr)
        return;

    presetBrowser->setBounds (getLocalBounds());
    presetBrowser->applyViewOptions (options);
}
} // namespace norvo
