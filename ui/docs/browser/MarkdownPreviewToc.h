#pragma once

#include "ui/docs/browser/MarkdownPreview.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/toolkit/lookandfeel/ScrollbarFader.h"

namespace norvo
{
/** The table of contents: the holder's item tree in a tree view, rebuilt on the message thread
    after every rebuild of the database. It opens the branches that lead to the renderer's page
    and selects its entry; Return and clicks open the selected entry's page. Message thread. */
class MarkdownPreview::MarkdownDatabaseTreeview : public juce::Component,
                                                  public MarkdownDatabaseHolder::Listener,
                                                  public juce::KeyListener
{
public:
    /** One entry: a copy of its database item. Sub-items exist only below open entries. */
    class Item : public juce::TreeViewItem
    {
    public:
        Item (const MarkdownDataBase::Item& item, MarkdownPreview& parent);

        bool mightContainSubItems() override;
        juce::String getUniqueName() const override;
        void itemOpennessChanged (bool isNowOpen) override;
        int getItemWidth() const override;
        int getItemHeight() const override { return 26; }
        bool canBeSelected() const override { return true; }
        void paintItem (juce::Graphics& g, int width, int height) override;
        void itemClicked (const juce::MouseEvent& e) override;

        /** Opens the entry's page in the browser, as one step of its history. */
        void gotoPage();

        /** The entry's link made again against the browser's root folder. */
        DocumentationLink makePageLink() const;

        /** Whether a link lies inside the other: only folders and unresolved addresses hold
            others, by the start of their path. */
        static bool linkIsInside (const DocumentationLink& link, const DocumentationLink& other);

        MarkdownDataBase::Item item;
        MarkdownPreview& parent;
    };

    explicit MarkdownDatabaseTreeview (MarkdownPreview& parent);
    ~MarkdownDatabaseTreeview() override;

    /** Posts the rebuild of the items to the message thread. */
    void databaseWasRebuilt() override;

    /** Opens the branches to the link and selects its entry; kept for later while there are
        no items yet. */
    void setCurrentLink (const DocumentationLink& link);

    /** Selects the entry of the current page with the anchor, opening nothing. */
    void selectAnchor (const juce::String& anchor);

    /** The width of the widest created entry; 0 without items. */
    int getRootItemWidth() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Rebuilds the items from the holder's database at once. */
    void rebuildItems();

    /** Return opens the page of the selected entry. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    /** The font the entries draw their titles in. */
    juce::Font getItemFont() const;

    juce::Colour bgColour { 0xff222222 };
    int fixedWidth = -1;
    juce::TreeView tree;
    std::unique_ptr<Item> rootItem;
    MarkdownPreview& parent;
    DocumentationLink pendingLink;
    ScrollbarFader fader;

private:
    bool openTowards (Item& item, const DocumentationLink& link);
    Item* findItem (const juce::String& fullLinkText);
    void selectAndShow (Item& item);
};
} // namespace norvo
