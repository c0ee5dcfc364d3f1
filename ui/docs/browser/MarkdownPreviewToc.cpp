/*
 * Shows the database as a tree of contents, opens the page of a clicked entry and keeps the entry
 * of the current link selected. A rebuilt database leads through an asynchronous call to
 * rebuildItems, which replaces the whole tree. Sub-items are made when an entry opens and dropped
 * when it closes, so a search through the tree sees just the branches opened so far. That is why
 * setCurrentLink first opens the way to a link and then looks for its entry. A link that arrives
 * before the first build waits in pendingLink.
 */
#include "ui/docs/browser/MarkdownPreviewToc.h"

#include "ui/docs/browser/MarkdownPreviewPage.h"

namespace norvo
{
using Treeview = MarkdownPreview::MarkdownDatabaseTreeview;

Treeview::Item::Item (const MarkdownDataBase::Item& i, MarkdownPreview& p) : item (i), parent (p) {}

// Answered from the data, because the sub-items themselves do not exist until the entry is opened.
bool Treeview::Item::mightContainSubItems()
{
    return ! item.children.empty();
}

juce::String Treeview::Item::getUniqueName() const
{
    return item.link.toString (DocumentationLink::PathAnchor);
}

// A prefix test on the paths: a link with the path /guide/intro is inside a folder with the path
// /guide. Links of other types than these two contain nothing.
bool Treeview::Item::linkIsInside (const DocumentationLink& link, const DocumentationLink& other)
{
    if (other.type != DocumentationLink::Folder && other.type != DocumentationLink::Unresolved)
        return false;

    return link.toString (DocumentationLink::Path).startsWith (other.toString (DocumentationLink::Path));
}

void Treeview::Item::itemOpennessChanged (bool isNowOpen)
{
    // Leaves before the sub-items are cleared, so an entry that is meant to stay open keeps them.
    if (item.alwaysOpen && ! isNowOpen)
        return;

    // Deletes the sub-items, so pointers to them do not outlive a closing or reopening. Opening
    // makes them afresh from the data.
    clearSubItems();

    if (! isNowOpen)
        return;

    const auto current = parent.renderer.getLastLink();

    for (const auto& child : item.children)
    {
        if (child.tocString.isEmpty())
            continue;

        auto* sub = new Item (child, parent);
        addSubItem (sub);

        // Opening a sub-item runs this method for it in turn, so the branch unfolds level by level
        // down to the current page.
        if (child.alwaysOpen || linkIsInside (current, child.link))
            sub->setOpen (true);
    }
}

int Treeview::Item::getItemWidth() const
{
    const auto font = parent.toc->getItemFont();
    int depth = 0;

    // Counts the ancestors without the hidden root: 0 for a chapter, 1 for an entry below it. With
    // an indent of 20 and a text 100 wide, that gives 150 and 170.
    for (auto* p = getParentItem(); p != nullptr && p->getParentItem() != nullptr; p = p->getParentItem())
        ++depth;

    const auto indent = getOwnerView() != nullptr ? getOwnerView()->getIndentSize() : 0;
    auto w = (depth + 1) * indent + juce::roundToInt (font.getStringWidthFloat (item.tocString)) + 30;

    // Sub-items exist only for opened entries, so the width covers what is unfolded.
    for (int i = 0; i < getNumSubItems(); ++i)
        w = juce::jmax (w, getSubItem (i)->getItemWidth());

    return w;
}

void Treeview::Item::paintItem (juce::Graphics& g, int width, int height)
{
    auto area = juce::Rectangle<int> (width, height).toFloat();

    if (isSelected())
    {
        // The selection is drawn here because the tree's own selection colour is set to
        // transparent in the constructor.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.fillRoundedRectangle (area, 2.0f);
    }

    g.setColour (item.colour);
    g.fillRect (0.0f, 1.0f, (float) juce::jmin (width, 3), (float) juce::jmax (height - 2, 0));

    area.removeFromLeft (juce::jmin (area.getWidth(), 3.0f));
    area.removeFromLeft (juce::jmin (area.getWidth(), 5.0f));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.setFont (parent.toc->getItemFont());
    g.drawText (item.tocString, area, juce::Justification::centredLeft, true);
}

void Treeview::Item::itemClicked (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        parent.showContextMenu (getOwnerView(), item.link);
        // A right click neither opens the entry nor changes the page.
        return;
    }

    setOpen (true);
    gotoPage();
}

DocumentationLink Treeview::Item::makePageLink() const
{
    return parent.makePageLink (item.link);
}

void Treeview::Item::gotoPage()
{
    parent.closePopup();
    parent.renderer.resolveLinkText (makePageLink());
}

Treeview::MarkdownDatabaseTreeview (MarkdownPreview& p) : parent (p)
{
    addAndMakeVisible (tree);
    tree.setColour (juce::TreeView::backgroundColourId, bgColour);
    tree.setColour (juce::TreeView::selectedItemBackgroundColourId, juce::Colour (0x00000000));
    tree.setColour (juce::TreeView::linesColourId, juce::Colour (0xffff0000));
    tree.setRootItemVisible (false);

    auto* vp = tree.getViewport();
    vp->setScrollBarsShown (true, false, false, false);
    vp->setScrollBarThickness (13);
    fader.addScrollBar (&vp->getVerticalScrollBar());

    tree.addKeyListener (this);

    parent.getHolder().addDatabaseListener (this);
    // The first build takes the same deferred way as later rebuilds.
    databaseWasRebuilt();
}

Treeview::~MarkdownDatabaseTreeview()
{
    // The holder is asked for again and may be null by now, in which case there is no listener to
    // remove.
    if (auto* h = parent.getDatabaseHolder())
        h->removeDatabaseListener (this);

    tree.removeKeyListener (this);
    // The tree holds a plain pointer to the root, so it has to let go before the root is deleted.
    tree.setRootItem (nullptr);
    rootItem.reset();
}

void Treeview::databaseWasRebuilt()
{
    juce::Component::SafePointer<MarkdownDatabaseTreeview> safe (this);

    juce::MessageManager::callAsync ([safe] {
        if (auto* t = safe.getComponent())
            t->rebuildItems();
    });
}

// getItemWidth measures with this font and paintItem draws with it, so both have to keep using it.
juce::Font Treeview::getItemFont() const
{
    const auto& s = parent.internalComponent->styleData;
    const auto f = s.useSpecialBoldFont ? s.boldFont : MarkdownParser::getBoldFont (s.normalFont.withHeight (s.fontSize));
    return f.withHeight (16.0f);
}

void Treeview::rebuildItems()
{
    auto* db = dynamic_cast<MarkdownDataBase*> (parent.getHolder().getDatabase());

    // Detached first, since the assignment below deletes the old root. Without a database an empty
    // item becomes the root and the tree shows nothing.
    tree.setRootItem (nullptr);
    rootItem = std::make_unique<Item> (db != nullptr ? db->getRootItem() : MarkdownDataBase::Item(), parent);
    tree.setRootItem (rootItem.get());
    resized();

    // A hidden root opens by itself; a single chapter is shown opened.
    rootItem->setOpen (true);

    if (rootItem->getNumSubItems() == 1)
    {
        auto* only = rootItem->getSubItem (0);
        // setOpen does nothing when the state stays the same; closing first makes sure that the
        // sub-items are built again.
        only->setOpen (false);
        only->setOpen (true);
    }

    if (pendingLink.isValid() && pendingLink.toString (DocumentationLink::PathAnchor) != "/")
    {
        // A copy, because setCurrentLink resets pendingLink on success and the anchor is still
        // needed after it.
        const auto link = pendingLink;
        setCurrentLink (link);
        selectAnchor (link.anchor.trimCharactersAtStart ("#"));
        repaint();
    }

    parent.resized();
}

// Searches depth first and opens each entry on the way, as its sub-items do not exist before. On
// success the path stays open; the matching entry itself is not opened here.
bool Treeview::openTowards (Item& item, const DocumentationLink& link)
{
    if (item.item.link.toString (DocumentationLink::PathAnchorExtra) == link.toString (DocumentationLink::PathAnchorExtra))
        return true;

    const auto wasOpen = item.isOpen();
    item.setOpen (true);

    for (int i = 0; i < item.getNumSubItems(); ++i)
        if (auto* sub = dynamic_cast<Item*> (item.getSubItem (i)); sub != nullptr && openTowards (*sub, link))
            return true;

    // A link that leads nowhere leaves the tree as the user left it.
    if (! wasOpen)
        item.setOpen (false);

    return false;
}

Treeview::Item* Treeview::findItem (const juce::String& fullLinkText)
{
    std::function<Item*(Item&)> search = [&] (Item& i) -> Item* {
        if (i.item.link.toString (DocumentationLink::PathAnchorExtra) == fullLinkText)
            return &i;

        for (int c = 0; c < i.getNumSubItems(); ++c)
            if (auto* sub = dynamic_cast<Item*> (i.getSubItem (c)))
                if (auto* found = search (*sub))
                    return found;

        return nullptr;
    };

    return rootItem != nullptr ? search (*rootItem) : nullptr;
}

void Treeview::selectAndShow (Item& item)
{
    item.setSelected (true, true);
    tree.scrollToKeepItemVisible (&item);
}

void Treeview::setCurrentLink (const DocumentationLink& link)
{
    if (! link.isValid())
        return;

    if (rootItem == nullptr)
    {
        pendingLink = link;
        return;
    }

    bool found = false;

    for (int i = 0; i < rootItem->getNumSubItems(); ++i)
        if (auto* sub = dynamic_cast<Item*> (rootItem->getSubItem (i)))
            found = openTowards (*sub, link) || found;

    // pendingLink is kept in this case, so a link still waiting there is tried again at the next
    // rebuild.
    if (! found)
        return;

    if (auto* item = findItem (link.toString (DocumentationLink::PathAnchorExtra)))
    {
        selectAndShow (*item);
        item->setOpen (true);
    }

    pendingLink = {};
}

// Opens nothing: a headline whose entry lies in a closed branch leaves the selection as it is.
void Treeview::selectAnchor (const juce::String& anchor)
{
    if (rootItem == nullptr)
        return;

    const auto link = parent.renderer.getLastLink().withAnchor (anchor);

    if (auto* item = findItem (link.toString (DocumentationLink::PathAnchorExtra)))
        selectAndShow (*item);
}

// The widest chapter with its opened entries, leaving out the hidden root; 0 before the first
// build.
int Treeview::getRootItemWidth() const
{
    if (rootItem == nullptr)
        return 0;

    int w = 0;

    for (int i = 0; i < rootItem->getNumSubItems(); ++i)
        w = juce::jmax (w, rootItem->getSubItem (i)->getItemWidth());

    return w;
}

bool Treeview::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Other keys are passed on, which leaves the arrow keys to the tree. Return is consumed even
    // when nothing is selected.
    if (key.getKeyCode() != juce::KeyPress::returnKey)
        return false;

    // The selected entry, not whichever was made last.
    if (auto* item = dynamic_cast<Item*> (tree.getSelectedItem (0)))
        item->gotoPage();

    return true;
}

void Treeview::paint (juce::Graphics& g)
{
    g.fillAll (bgColour);
}

void Treeview::resized()
{
    tree.setBounds (getLocalBounds());
}
} // namespace norvo
