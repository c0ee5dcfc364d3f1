#pragma once

#include "panels/docs/NorvoMarkdownPreview.h"
#include "panels/FloatingTileContent.h"
#include "panels/PanelIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** "MarkdownPanel": the project's documentation in a tile of the interface. It shows the
    documentation browser over the controller's project documentation, with the parts the
    layout asks for, and pulls a newer cache from the server address it is given once it is
    shown. Message thread. */
class MarkdownPreviewPanel : public juce::Component,
                             public FloatingTileContent
{
public:
    enum SpecialPanelIds
    {
        ShowToc = FloatingTileContent::numPropertyIds,
        ShowSearch,
        ShowBack,
        BoldFontName,
        FixTocWidth,
        StartURL,
        ServerUpdateURL,
        CustomContent,
        numSpecialPanelIds
    };

    explicit MarkdownPreviewPanel (FloatingTile* parent);
    ~MarkdownPreviewPanel() override;

    /** Gives the tile factory this panel for "MarkdownPanel". Calling it again changes nothing. */
    static void registerPanelType();

    juce::Identifier getPanelTypeId() const override { return PanelIds::MarkdownPanel; }

    /** Every key of the panel, defaults included. */
    juce::var toDynamicObject() const override;

    /** Takes the keys, builds the browser the first time and applies options, style and content
        to it every time; a page the user went to stays unless the content keys changed. */
    void fromDynamicObject (const juce::var& object) override;

    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    /** The browser's view options the keys ask for (MarkdownPreview::ViewOptions). */
    int getViewOptions() const noexcept;

    NorvoMarkdownPreview* getPreview() const noexcept { return preview.get(); }
    const MarkdownLayout::StyleData& getPanelStyleData() const noexcept { return styleData; }

private:
    void initPanel();
    void applyToPreview();
    void updateFromServerIfChanged();

    bool showSearch = true;
    bool showBack = true;
    bool showToc = true;
    int fixTocWidth = -1;
    juce::String boldFontName, startUrl { "/" }, serverUpdateUrl, customContent;
    MarkdownLayout::StyleData styleData;

    // What the browser was last given, so that a reload keeps a page the user went to.
    juce::String shownStartUrl, shownCustomContent;
    bool contentShown = false;

    std::unique_ptr<NorvoMarkdownPreview> preview;

    JUCE_DECLARE_NON_COPYABLE (MarkdownPreviewPanel)
};
} // namespace norvo
