/*
 * Builds the browser's parts around one shared renderer and routes input to them. Resolvers and
 * image providers come from the content processor base, are cloned into the renderer by
 * applyResolvers, and serve the pages it shows. resized divides the window between top bar, table
 * of contents and page, while the mouse and key handlers between them close the search popup, step
 * through the history, copy selected elements or open the context menu. Work announced by the
 * database holder is moved to the message thread before it touches the renderer or the root
 * folder.
 */
#include "ui/docs/browser/MarkdownPreview.h"

#include "ui/docs/browser/MarkdownPreviewPage.h"
#include "ui/docs/browser/MarkdownPreviewSearchResults.h"
#include "ui/docs/browser/MarkdownPreviewToc.h"
#include "ui/docs/browser/MarkdownPreviewTopbar.h"

namespace norvo
{
namespace
{
// Runs at once on the message thread, else posted there for as long as the browser lives.
void callOnMessageThread (MarkdownPreview& p, std::function<void (MarkdownPreview&)> f)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        f (p);
        return;
    }

    juce::Component::SafePointer<MarkdownPreview> safe (&p);

    juce::MessageManager::callAsync ([safe, f = std::move (f)] {
        if (auto* b = safe.getComponent())
            f (*b);
    });
}
} // namespace

// layoutCache is declared before renderer in the class, so it exists when its address is passed
// here and is destroyed after the renderer.
MarkdownPreview::MarkdownPreview (MarkdownDatabaseHolder& h)
    : MarkdownContentProcessor (h), renderer (" ", {}, &layoutCache), rootDirectory (h.getDocumentationRootFolder())
{
    renderer.setDatabaseHolder (&h);
    renderer.setCreateFooter (h.shouldCreateFooter());
    setLookAndFeel (&laf);

    toc = std::make_unique<MarkdownDatabaseTreeview> (*this);
    viewport = std::make_unique<CustomViewport> (*this);
    internalComponent = std::make_unique<InternalComponent> (*this);
    toolbar = std::make_unique<Topbar> (*this);

    // False leaves ownership with internalComponent; the viewport must not delete the page as
    // well.
    viewport->setViewedComponent (internalComponent.get(), false);
    viewport->addListener (&renderer);

    addAndMakeVisible (*viewport);
    addAndMakeVisible (*toc);
    addAndMakeVisible (*toolbar);
    setWantsKeyboardFocus (true);

    applyResolvers();
    // setNewText also registers the page as a listener of the renderer, which is how later parses
    // reach markdownWasParsed.
    internalComponent->setNewText (" ", true);
    MouseSideButtons::addListener (*this, *this);
}

MarkdownPreview::~MarkdownPreview()
{
    MouseSideButtons::removeListener (*this);
    viewport->removeListener (&renderer);
    currentPopup.reset();
    // laf is a member and dies before the Component base does, so the base must let go of it
    // first.
    setLookAndFeel (nullptr);
}

void MarkdownPreview::databaseWasRebuilt()
{
    callOnMessageThread (*this, [] (MarkdownPreview& p) { p.rootDirectory = p.getHolder().getDocumentationRootFolder(); });
}

void MarkdownPreview::resolversChanged()
{
    // The renderer is the message thread's: a rebuild elsewhere hands its set over there.
    callOnMessageThread (*this, [] (MarkdownPreview& p) { p.applyResolvers(); });
}

void MarkdownPreview::applyResolvers()
{
    // Starts from an empty set, so that a resolver the browser no longer holds does not stay
    // behind in the renderer.
    renderer.clearResolvers();

    for (int i = 0; i < getNumLinkResolvers(); ++i)
        if (auto* r = dynamic_cast<MarkdownParser::LinkResolver*> (getLinkResolver (i)))
            renderer.setLinkResolver (r->clone (&renderer));

    for (int i = 0; i < getNumImageProviders(); ++i)
        if (auto* p = dynamic_cast<MarkdownParser::ImageProvider*> (getImageProvider (i)))
            renderer.setImageProvider (p->clone (&renderer));
}

void MarkdownPreview::editPage (const DocumentationLink&, bool) {}

void MarkdownPreview::enableEditing (bool) {}

bool MarkdownPreview::navigateTo (const juce::String& linkText)
{
    return renderer.resolveLinkText (DocumentationLink (rootDirectory, linkText));
}

DocumentationLink MarkdownPreview::makePageLink (const DocumentationLink& itemLink) const
{
    DocumentationLink l (rootDirectory, itemLink.toString (DocumentationLink::PathAnchorExtra));
    l.extraString = itemLink.extraString;
    return l;
}

void MarkdownPreview::setViewOptions (int newOptions)
{
    viewOptions = newOptions;
    resized();
    repaint();
}

void MarkdownPreview::closePopup()
{
    // The elements keep drawing their hits until the search is cleared.
    if (currentPopup != nullptr)
    {
        renderer.searchInContent ({});
        internalComponent->highlightArea = {};
        repaint();
    }

    currentPopup.reset();
}

void MarkdownPreview::resized()
{
    auto area = getLocalBounds();

    if ((viewOptions & TopBar) != 0)
    {
        toolbar->setVisible (true);
        toolbar->setBounds (area.removeFromTop (juce::jmin (area.getHeight(), Topbar::height)));
        // setBounds calls resized() just when the size changes, so the bar is laid out explicitly
        // for the other case.
        toolbar->resized();
    }
    else
    {
        toolbar->setVisible (false);
    }

    if ((viewOptions & TableOfContents) != 0 && toc->isVisible())
    {
        auto w = toc->fixedWidth;

        // A fixedWidth of -1 means the width follows the tree, with 300 as the least. In a window
        // 1000 wide that leaves 700 at most, and the margins of 32 and 16 below then give the
        // viewport 652.
        if (w == -1)
            w = toc->rootItem != nullptr ? juce::jmax (300, toc->getRootItemWidth()) : 300;

        toc->setBounds (area.removeFromLeft (juce::jmin (w, area.getWidth())));
    }
    else
    {
        toc->setBounds ({});
    }

    renderer.layoutElementComponents();

    area.removeFromLeft (juce::jmin (32, area.getWidth()));
    area.removeFromTop (juce::jmin (16, area.getHeight()));
    area.removeFromRight (juce::jmin (16, area.getWidth()));
    area.removeFromBottom (juce::jmin (16, area.getHeight()));
    viewport->setBounds (area);

    // The height is measured for the width before the change; when setSize alters the size,
    // InternalComponent::resized has the renderer lay the page out again.
    const auto oldWidth = (float) internalComponent->getWidth();
    const auto w = juce::jmax (0, juce::jmin (viewport->getWidth() - viewport->getScrollBarThickness(), InternalComponent::maxPageWidth));
    const auto h = (int) renderer.getHeightForWidth (oldWidth, false);
    internalComponent->setSize (w, juce::jmax (0, h));
}

void MarkdownPreview::paint (juce::Graphics& g)
{
    g.fillAll (internalComponent->styleData.bgColour);
}

void MarkdownPreview::mouseDown (const juce::MouseEvent& e)
{
    closePopup();

    // Clicks on the page go to the page component, so the link here is the current one, without a
    // heading looked up from the mouse position.
    if (e.mods.isRightButtonDown())
        showContextMenu (this, renderer.getLastLink());
}

void MarkdownPreview::sideButtonPressed (juce::Component&, bool forward)
{
    closePopup();

    if (forward)
        renderer.navigationHistory.redo();
    else
        renderer.navigationHistory.undo();
}

bool MarkdownPreview::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCommandDown())
        return false;

    if (key.getKeyCode() == 'F' || key.getKeyCode() == 'f')
    {
        toolbar->searchField.showEditor();
        return true;
    }

    if (key.getKeyCode() == 'C' || key.getKeyCode() == 'c')
    {
        juce::String text;

        // Elements are copied in page order, each followed by a line break. With nothing selected
        // the clipboard keeps its content, yet the key still counts as handled.
        for (auto* e : renderer.getElements())
            if (e->selected)
                text << e->getTextToCopy() << "\n";

        if (text.isNotEmpty())
            juce::SystemClipboard::copyTextToClipboard (text);

        return true;
    }

    return false;
}

// The ids start at 1000, which leaves small numbers such as the page's 1 and 2 to the extra items
// of a caller.
void MarkdownPreview::addContextMenuItems (juce::PopupMenu& m) const
{
    m.addItem (CopyLink, "Copy link");

    if (editingEnabled)
    {
        m.addSectionHeader ("Editing Tools");
        m.addItem (EditPage, "Edit this page in new editor tab");
        m.addItem (CreateMarkdownLink, "Create markdown formatted link");
        m.addItem (ShowFile, "Show file");
        m.addItem (DebugContent, "Debug current content");
    }
}

void MarkdownPreview::performContextMenuAction (int result, const DocumentationLink& link)
{
    switch (result)
    {
        case EditPage:
            editPage (link, false);
            break;
        case CreateMarkdownLink:
            juce::SystemClipboard::copyTextToClipboard (link.toString (DocumentationLink::MarkdownReference));
            break;
        case CopyLink:
            juce::SystemClipboard::copyTextToClipboard (link.toString (DocumentationLink::PathAnchorExtra));
            break;
        case ShowFile:
        {
            if (link.type == DocumentationLink::WebLink)
                break;

            // A folder at the link's path is shown in preference to the markdown source; if
            // neither exists nothing happens.
            if (const auto dir = DocumentationLink::resolveFile (rootDirectory, link.url, 1); dir.isDirectory())
                dir.revealToUser();
            else if (const auto f = link.toFile (DocumentationLink::MarkdownSource, rootDirectory); f.existsAsFile())
                f.revealToUser();

            break;
        }
        case DebugContent:
            editPage ({}, true);
            break;
        default:
            break;
    }
}

void MarkdownPreview::showContextMenu (juce::Component* target, const DocumentationLink& link, const std::function<void (juce::PopupMenu&)>& extraItems,
                                       std::function<void (int)> onResult)
{
    juce::PopupMenu m;
    m.setLookAndFeel (&popupLaf);

    if (extraItems)
        extraItems (m);

    addContextMenuItems (m);

    juce::Component::SafePointer<MarkdownPreview> safe (this);

    // The callback holds its own copy of the link and a weak pointer, since the caller's arguments
    // and the browser itself may be gone when a choice is made. onResult is skipped as well if the
    // browser no longer exists.
    showPopupMenuAtComponent (m, target, false, [safe, link, onResult = std::move (onResult)] (int result) {
        if (auto* b = safe.getComponent())
        {
            if (onResult)
                onResult (result);

            b->performContextMenuAction (result, link);
        }
    });
}
} // namespace norvo
