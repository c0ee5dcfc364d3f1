#pragma once

#include "ui/docs/database/MarkdownContentProcessor.h"
#include "ui/docs/markdown/MarkdownRenderer.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/widgets/MouseSideButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace norvo
{
/** The documentation browser: a top bar, the table of contents of the holder's database and the
    page the renderer shows, with a search popup while the user searches. It keeps the holder's
    link resolvers and image providers and gives its renderer copies bound to it. Hosts (the
    markdown panel) construct it over a holder and may change the view options.

    Message thread, except the holder's two notifications, which may come from the thread that
    rebuilt the database: the browser moves them to the message thread. */
class MarkdownPreview : public juce::Component,
                        public MarkdownContentProcessor,
                        private MouseSideButtons::Listener
{
public:
    enum ViewOptions
    {
        Navigation = 0x02,
        Search = 0x04,
        EditingButtons = 0x08,
        ColourSchemeButton = 0x10,
        TableOfContents = 0x40,
        TopBar = 0x80,
        All = 0xFF
    };

    // Context-menu results; the link items of every menu in the browser.
    enum ContextMenuResult
    {
        EditPage = 1000,
        CreateMarkdownLink = 1001,
        CopyLink = 1002,
        ShowFile = 1003,
        DebugContent = 1004
    };

    class InternalComponent;
    class CustomViewport;
    class MarkdownDatabaseTreeview;
    class Topbar;

    explicit MarkdownPreview (MarkdownDatabaseHolder& holder);
    ~MarkdownPreview() override;

    void mouseDown (const juce::MouseEvent& e) override;

    /** Anywhere over the browser, the page included: closes the search popup and goes back or
        forward in the history, and nothing else. */
    void sideButtonPressed (juce::Component& under, bool forward) override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** Takes the holder's root folder. */
    void databaseWasRebuilt() override;

    /** Replaces the renderer's resolvers and providers with copies of the browser's. */
    void resolversChanged() override;

    virtual void editPage (const DocumentationLink& link, bool showContentForDebugging);
    virtual void rebuildDatabaseRequested() {}
    virtual void enableEditing (bool shouldBeEnabled);

    void addContextMenuItems (juce::PopupMenu& m) const;
    void performContextMenuAction (int result, const DocumentationLink& link);

    /** Shows a context menu with the link items and `extraItems` first; the result goes to
        `onResult` (when given) and then to performContextMenuAction with the link. */
    void showContextMenu (juce::Component* target, const DocumentationLink& link, const std::function<void (juce::PopupMenu&)>& extraItems = {},
                          std::function<void (int)> onResult = {});

    /** Follows a link text typed or stored against the browser's root folder, as one step of
        the history. */
    bool navigateTo (const juce::String& linkText);

    /** A stored item's link made again against the browser's root folder, its extra text kept. */
    DocumentationLink makePageLink (const DocumentationLink& itemLink) const;

    void setViewOptions (int newOptions);

    /** Deletes the search popup, if one is shown. */
    void closePopup();

    // Whether the context menu offers the editing tools; set by an editing subclass.
    bool editingEnabled = false;

    // Raised while the page is laid out again in place (a new zoom, an editor's new text): a
    // parse then keeps the reading position instead of going to the top.
    bool updating = false;

    juce::LookAndFeel_V3 laf;
    PopupLookAndFeel popupLaf;
    MarkdownRenderer::LayoutCache layoutCache;
    MarkdownRenderer renderer;
    std::unique_ptr<MarkdownDatabaseTreeview> toc;
    std::unique_ptr<CustomViewport> viewport;
    std::unique_ptr<InternalComponent> internalComponent;
    std::unique_ptr<Topbar> toolbar;
    juce::File rootDirectory;
    std::unique_ptr<juce::Component> currentPopup;
    int viewOptions = All;

private:
    void applyResolvers();

    JUCE_DECLARE_NON_COPYABLE (MarkdownPreview)
};
} // namespace norvo
