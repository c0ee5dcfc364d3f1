/*
 * Shows the documentation browser as a panel whose look and content come from the saved layout.
 * fromDynamicObject reads the properties into members and ends in initPanel, which makes the
 * preview on first use and pushes the members into it; toDynamicObject writes them back. The
 * database holder comes from the main controller and is not owned here. A visible panel with a
 * server URL also starts a documentation update in the background.
 */
#include "panels/docs/MarkdownPreviewPanel.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "engine/resources/ProjectDocDatabaseHolder.h"
#include "ui/docs/browser/MarkdownPreviewPage.h"
#include "ui/docs/browser/MarkdownPreviewToc.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/docs/updater/DocUpdater.h"
#include "panels/FloatingTile.h"

namespace norvo
{
namespace
{
namespace Keys = PanelIds::MarkdownPanelKeys;

// Used when the layout names no font or there is no main controller to look one up.
constexpr float defaultFontHeight = 14.0f;
} // namespace

MarkdownPreviewPanel::MarkdownPreviewPanel (FloatingTile* parent) : FloatingTileContent (parent) {}

MarkdownPreviewPanel::~MarkdownPreviewPanel()
{
    preview.reset();
}

void MarkdownPreviewPanel::registerPanelType()
{
    PanelFactory::setCreateFunction (PanelIds::MarkdownPanel, [] (FloatingTile* parent) -> FloatingTileContent* {
        return new MarkdownPreviewPanel (parent);
    });
}

juce::var MarkdownPreviewPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    // Written with their defaults too: a saved layout states every choice.
    storePropertyInObject (object, ShowBack, showBack);
    storePropertyInObject (object, ShowSearch, showSearch);
    storePropertyInObject (object, ShowToc, showToc);
    storePropertyInObject (object, BoldFontName, boldFontName);
    storePropertyInObject (object, FixTocWidth, fixTocWidth);
    storePropertyInObject (object, StartURL, startUrl);
    storePropertyInObject (object, ServerUpdateURL, serverUpdateUrl);
    storePropertyInObject (object, CustomContent, customContent);
    return object;
}

void MarkdownPreviewPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    // A value of the wrong kind reads as the default rather than as whatever it converts to.
    const auto readBool = [&] (int index) {
        // Numbers are accepted as flags, 0 for false and 1 for true. Text is not: the string
        // "false" gives the default, which is true for all three flags.
        const auto v = getPropertyWithDefault (object, index);
        return v.isBool() || v.isInt() || v.isInt64() || v.isDouble() ? (bool) v : (bool) getDefaultProperty (index);
    };
    const auto readString = [&] (int index) {
        const auto v = getPropertyWithDefault (object, index);
        return v.isString() ? v.toString() : getDefaultProperty (index).toString();
    };

    serverUpdateUrl = readString (ServerUpdateURL);
    showSearch = readBool (ShowSearch);
    showBack = readBool (ShowBack);
    showToc = readBool (ShowToc);
    startUrl = readString (StartURL);
    customContent = readString (CustomContent);
    boldFontName = readString (BoldFontName);

    auto* mc = getMainController();
    const auto hasFont = getFontName().isNotEmpty() && mc != nullptr;
    styleData.normalFont = hasFont ? mc->getFontByName (getFontName(), getFontSize()) : juce::Font (defaultFontHeight);
    // Taken from the font itself rather than from getFontSize(), so that it also fits the fallback
    // font, where it is 14.
    styleData.fontSize = styleData.normalFont.getHeight();

    if (boldFontName.isNotEmpty() && mc != nullptr)
    {
        styleData.useSpecialBoldFont = true;
        // The bold font is looked up at the size settled above, so the normal font has to be
        // chosen first.
        styleData.boldFont = mc->getFontByName (boldFontName, styleData.fontSize);
    }

    styleData.textColour = getStyleColour (ColourHolder::textColour);
    styleData.headlineColour = getStyleColour (ColourHolder::itemColour1);
    styleData.linkColour = getStyleColour (ColourHolder::itemColour2);
    styleData.bgColour = getStyleColour (ColourHolder::bgColour);

    const auto width = getPropertyWithDefault (object, FixTocWidth);
    // Only a number is converted: 200 gives 200, while the string "200" gives -1, the same as the
    // default.
    fixTocWidth = width.isInt() || width.isInt64() || width.isDouble() ? saturatingInt (width, -1) : -1;

    // Has to come last, since it hands the members read above to the preview.
    initPanel();
}

juce::var MarkdownPreviewPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ShowToc:
        case ShowSearch:
        case ShowBack: return true;
        case BoldFontName: return juce::String();
        case FixTocWidth: return -1;
        case StartURL: return "/";
        case ServerUpdateURL:
        case CustomContent: return juce::String();
        default: break;
    }

    // The panel's own properties are answered above, so the base class is asked only about indexes
    // below its own count; any other index gives undefined.
    return index < FloatingTileContent::numPropertyIds ? FloatingTileContent::getDefaultProperty (index) : juce::var::undefined();
}

juce::Identifier MarkdownPreviewPanel::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case ShowToc: return Keys::ShowToc;
        case ShowSearch: return Keys::ShowSearch;
        case ShowBack: return Keys::ShowBack;
        case BoldFontName: return Keys::BoldFontName;
        case FixTocWidth: return Keys::FixTocWidth;
        case StartURL: return Keys::StartURL;
        case ServerUpdateURL: return Keys::ServerUpdateURL;
        case CustomContent: return Keys::CustomContent;
        default: break;
    }

    return FloatingTileContent::getDefaultablePropertyId (index);
}

int MarkdownPreviewPanel::getViewOptions() const noexcept
{
    // The editing buttons do not depend on a property. Search and navigation each bring the top
    // bar with them, so it is left out only when both are off.
    int options = MarkdownPreview::EditingButtons;

    if (showSearch)
        options |= MarkdownPreview::TopBar | MarkdownPreview::Search;

    if (showBack)
        options |= MarkdownPreview::TopBar | MarkdownPreview::Navigation;

    if (showToc)
        options |= MarkdownPreview::TableOfContents;

    return options;
}

void MarkdownPreviewPanel::initPanel()
{
    if (preview == nullptr)
    {
        auto* mc = getMainController();

        // Without a controller there is no database holder to build on. The preview stays null,
        // which the other methods check for, and the next initPanel tries again.
        if (mc == nullptr)
            return;

        auto& holder = ProjectDocDatabaseHolder::getOrCreate (*mc, std::make_unique<MarkdownDataBase>());
        preview = std::make_unique<NorvoMarkdownPreview> (holder);
        addAndMakeVisible (*preview);
    }

    applyToPreview();
    // Called by hand because a visibility change that came before the preview existed was turned
    // away by the update check.
    visibilityChanged();
    // Likewise, an earlier resized() returned without a preview to place.
    resized();
}

void MarkdownPreviewPanel::applyToPreview()
{
    // Relies on initPanel having made the preview; there is no null check here.
    preview->setViewOptions (getViewOptions());
    preview->toc->fixedWidth = fixTocWidth;
    preview->toc->bgColour = getStyleColour (ColourHolder::itemColour3);
    preview->toc->repaint();

    // The renderer parses its page again in the new style.
    preview->renderer.setStyleData (styleData);
    // The inner component keeps a style of its own, so setting the renderer's alone would leave
    // the two different.
    preview->internalComponent->styleData = styleData;

    // Reading a layout again with, say, just a new colour leaves the reader on the page they went
    // to. The start URL counts only without custom content: while a custom text is shown, changing
    // the URL from "/" to "/a" reloads nothing. Clearing that text later differs from what was
    // shown, so "/a" is loaded then.
    const auto contentChanged = ! contentShown || customContent != shownCustomContent || (customContent.isEmpty() && startUrl != shownStartUrl);

    if (contentChanged)
    {
        if (customContent.isNotEmpty())
        {
            preview->internalComponent->setNewText (customContent, true);
        }
        else
        {
            auto& holder = preview->getHolder();

            // Skipped the first time the panel shows anything; a later change of start page
            // rebuilds the database before the link is resolved against its root folder.
            if (contentShown)
                holder.rebuildDatabase();

            preview->renderer.resolveLinkText (DocumentationLink (holder.getDocumentationRootFolder(), startUrl));
        }

        contentShown = true;
        // Remembered for the comparison in the next call.
        shownCustomContent = customContent;
        shownStartUrl = startUrl;
    }

    // The options and the fixed width can change the inner layout while the bounds stay the same,
    // and setBounds calls resized() only when the size changes.
    preview->resized();
    preview->repaint();
}

void MarkdownPreviewPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void MarkdownPreviewPanel::resized()
{
    if (preview == nullptr)
        return;

    auto* tile = getParentShell();
    preview->setBounds (tile != nullptr ? tile->getContentBounds() : getLocalBounds());
}

void MarkdownPreviewPanel::visibilityChanged()
{
    updateFromServerIfChanged();
}

void MarkdownPreviewPanel::updateFromServerIfChanged()
{
    // isVisible() is the component's own flag, so a panel can pass this test while a parent hides
    // it. An empty or unlikely URL means no update.
    if (preview == nullptr || ! isVisible() || ! juce::URL::isProbablyAWebsiteURL (serverUpdateUrl))
        return;

    auto* holder = dynamic_cast<ProjectDocDatabaseHolder*> (&preview->getHolder());

    // Once the holder's base URL reads the same as the property, later layout reads and visibility
    // changes stop here instead of starting another update.
    if (holder == nullptr || holder->getBaseUrl().toString (false) == serverUpdateUrl)
        return;

    // Set before the update starts, because the updater is given the holder and no address of its
    // own.
    holder->setBaseUrl (juce::URL (serverUpdateUrl));

    // The instance's holder keeps it: it may outlive the panel, but not the instance.
    DocUpdater::startInBackground (*holder, false);
}
} // namespace norvo
