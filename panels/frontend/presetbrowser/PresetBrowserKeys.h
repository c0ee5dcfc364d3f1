/*
 * Gathers the string constants shared by the preset browser and its panel, so that code reading
 * and writing a name uses the same spelling. Being inline, each constant is one object across all
 * sources that include the header.
 */
#pragma once

#include <juce_core/juce_core.h>

// The preset browser's files, style-sheet selectors and the keys of its panel.
namespace norvo::PresetBrowserKeys
{
inline const juce::String favouritesFileName { "db.json" };
inline const juce::String tempFileName { "tempFileBeforeMove.preset" };
// Flag inside each entry of the favourites database. The column model counts a preset as marked
// only if its entry is an object in which this converts to true.
inline const juce::Identifier Favorite { "Favorite" };
inline const juce::Identifier FilePath { "FilePath" };
inline const juce::Identifier PresetCollection { "PresetCollection" };

inline const juce::String clipboardStart { "[START_PRESETS]" };
inline const juce::String clipboardEnd { "[END_PRESETS]" };
// The dot is part of the value, matching what juce::File::getFileExtension returns.
inline const juce::String archiveExtension { ".npk" };

// Selectors are stored with their prefix, a dot for a class and a hash sign for an id, so they
// must not be prefixed again.
inline const juce::String browserClass { ".preset-browser" };
inline const juce::String columnClass { ".column" };
inline const juce::String bankId { "#bank" };
inline const juce::String categoryId { "#category" };
inline const juce::String presetId { "#preset" };
inline const juce::String notesClass { ".notes" };
inline const juce::String searchClass { ".search" };
inline const juce::String modalClass { ".modal" };
inline const juce::String tagButtonClass { ".tag-button" };
} // namespace norvo::PresetBrowserKeys

namespace norvo::PanelIds
{
// Type id that the panel returns from getPanelTypeId.
inline const juce::Identifier PresetBrowser { "PresetBrowser" };

namespace PresetBrowserPanelKeys
{
// The strings are the property names in the panel's stored object, so changing one makes existing
// data under the old name unread. The order here is free, as getDefaultablePropertyId pairs the
// names with the enum in its own table.
inline const juce::Identifier ShowSaveButton { "ShowSaveButton" };
inline const juce::Identifier ShowExpansionsAsColumn { "ShowExpansionsAsColumn" };
inline const juce::Identifier ShowFolderButton { "ShowFolderButton" };
inline const juce::Identifier ShowNotes { "ShowNotes" };
inline const juce::Identifier ShowEditButtons { "ShowEditButtons" };
inline const juce::Identifier EditButtonOffset { "EditButtonOffset" };
inline const juce::Identifier ShowAddButton { "ShowAddButton" };
inline const juce::Identifier ShowRenameButton { "ShowRenameButton" };
inline const juce::Identifier ShowDeleteButton { "ShowDeleteButton" };
inline const juce::Identifier ShowSearchBar { "ShowSearchBar" };
inline const juce::Identifier ShowFavoriteIcon { "ShowFavoriteIcon" };
inline const juce::Identifier FullPathFavorites { "FullPathFavorites" };
inline const juce::Identifier ButtonsInsideBorder { "ButtonsInsideBorder" };
inline const juce::Identifier NumColumns { "NumColumns" };
inline const juce::Identifier ColumnWidthRatio { "ColumnWidthRatio" };
inline const juce::Identifier ListAreaOffset { "ListAreaOffset" };
inline const juce::Identifier ColumnRowPadding { "ColumnRowPadding" };
inline const juce::Identifier SearchBarBounds { "SearchBarBounds" };
inline const juce::Identifier MoreButtonBounds { "MoreButtonBounds" };
inline const juce::Identifier SaveButtonBounds { "SaveButtonBounds" };
inline const juce::Identifier FavoriteButtonBounds { "FavoriteButtonBounds" };
} // namespace PresetBrowserPanelKeys
} // namespace norvo::PanelIds
