/*
 * Declares the tile content that owns a preset browser and the options it is shown with. Loading
 * an object fills the options and passes them to the browser, and saving reads them back, so the
 * options are the panel's only record of its settings.
 */
#pragma once

#include "panels/FloatingTileContent.h"
#include "panels/frontend/presetbrowser/PresetBrowser.h"
#include "panels/frontend/presetbrowser/PresetBrowserKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The panel "PresetBrowser": one preset browser filling the tile, its look set by 21 properties.
    A tile without a controller hosts no browser. Message thread. */
class PresetBrowserPanel : public FloatingTileContent, public juce::Component
{
public:
    // Numbering continues where the base class ends, so one index covers both sets. The order must
    // match the name table in getDefaultablePropertyId.
    enum PresetBrowserPropertyId
    {
        ShowFolderButton = FloatingTileContent::numPropertyIds,
        ShowSaveButton,
        ShowNotes,
        ShowEditButtons,
        ShowFavoriteIcon,
        ShowExpansionsAsColumn,
        NumColumns,
        ColumnWidthRatio,
        EditButtonOffset,
        ListAreaOffset,
        ShowAddButton,
        ShowRenameButton,
        ShowDeleteButton,
        ShowSearchBar,
        ButtonsInsideBorder,
        ColumnRowPadding,
        SearchBarBounds,
        SaveButtonBounds,
        MoreButtonBounds,
        FavoriteButtonBounds,
        FullPathFavorites,
        // Must stay last: it is the total including the base properties, as
        // getNumDefaultableProperties returns.
        numPresetBrowserPropertyIds
    };

    explicit PresetBrowserPanel (FloatingTile* parent);
    ~PresetBrowserPanel() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numPresetBrowserPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::Identifier getPanelTypeId() const override { return PanelIds::PresetBrowser; }
    bool showsTitleByDefault() const override { return false; }

    void resized() override;

    // Null when the tile has no controller.
    PresetBrowser* getPresetBrowser() const noexcept { return presetBrowser.get(); }
    const PresetBrowser::ViewOptions& getOptions() const noexcept { return options; }

private:
    // Declared before the browser, so that it is also destroyed after it.
    std::unique_ptr<juce::LookAndFeel> scriptLookAndFeel;
    PresetBrowser::ViewOptions options;
    std::unique_ptr<PresetBrowser> presetBrowser;

    JUCE_DECLARE_NON_COPYABLE (PresetBrowserPanel)
};
} // namespace norvo
