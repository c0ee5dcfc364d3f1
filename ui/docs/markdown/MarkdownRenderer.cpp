/*
 * Lays the parsed elements out as one column, each below its top margin, draws them, finds text
 * and links in them and keeps a history of followed links. A parse discards the layout;
 * getHeightForWidth builds it again, and searches, line lookups and child component positions rely
 * on the width or heights it leaves behind. Heights are cached per element for one width, and a
 * negative width marks them as stale. Followed links run as undoable actions that call the
 * parser's own link step, while scroll requests reach the listeners later, through the message
 * queue.
 */
#include "ui/docs/markdown/MarkdownRenderer.h"

#include "base/SaturatingCast.h"
#include "ui/docs/markdown/MarkdownImage.h"
#include "ui/docs/markdown/MarkdownTable.h"
#include "ui/toolkit/WeakListeners.h"

namespace norvo
{
// Layouts go one by one from the back while weak references to the cache still work; those are
// cleared only after the last layout is gone.
MarkdownRenderer::LayoutCache::~LayoutCache()
{
    for (int i = layouts.size(); --i >= 0;)
        layouts.remove (i);

    masterReference.clear();
}

//==============================================================================
MarkdownRenderer::NavigationAction::NavigationAction (MarkdownRenderer& r, const DocumentationLink& l)
    : lastY (r.lastScrollY), lastLink (r.getLastLink()), newLink (l), lastText (r.getText()), renderer (&r)
{
}

// Runs for a first visit and for a redo alike. The constructor has already stored the link, text
// and scroll position of the page being left, so this may replace them. A page that fails to load
// still counts as done, so undo can lead back from it.
bool MarkdownRenderer::NavigationAction::perform()
{
    if (renderer == nullptr)
        return false;

    // The parser's own step: the renderer's override would record another history entry.
    renderer->MarkdownParser::resolveLinkText (newLink);
    return true;
}

bool MarkdownRenderer::NavigationAction::undo()
{
    if (renderer == nullptr)
        return false;

    // A page that was set as text, not reached by a link, has no link to load it again.
    if (lastLink.isValid())
        renderer->MarkdownParser::resolveLinkText (lastLink);
    else
    {
        renderer->setLastLink (lastLink);
        renderer->setNewText (lastText);
    }

    // Comes last, because loading the page may have queued a scroll of its own: messages arrive in
    // order, so the stored position wins.
    renderer->scrollToY (lastY);
    return true;
}

//==============================================================================
MarkdownRenderer::MarkdownRenderer (const juce::String& markdownText, StringWidthFunction measure, LayoutCache* cache)
    : MarkdownParser (markdownText, std::move (measure)), layoutCache (cache)
{
}

MarkdownRenderer::~MarkdownRenderer()
{
    // Takes the element components off the host while the elements still exist; the base class
    // destroys them after this body has run.
    setComponentHost (nullptr);
    listeners.clear();
    // From here on a scroll callback still in the queue finds a null reference and does nothing.
    masterReference.clear();
}

void MarkdownRenderer::parse()
{
    layoutWidth = -1.0f;
    drawAllElements = true;
    MarkdownParser::parse();
    // Sized once the number of elements is known, and before the listeners hear of the parse, as
    // they may ask for heights at once.
    cachedHeights.assign ((size_t) elements.size(), {});
    notifyParsed();
}

void MarkdownRenderer::notifyParsed()
{
    norvo::callStillListedListeners (listeners, [this] (Listener& l) { l.markdownWasParsed (getParseResult()); });
}

void MarkdownRenderer::addListener (Listener* l)
{
    for (const auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

// Keeps one width per element, so alternating between two widths measures again at every switch.
// The index must be that of an existing element.
float MarkdownRenderer::heightOf (int index, float width)
{
    if ((size_t) index >= cachedHeights.size())
        cachedHeights.resize ((size_t) elements.size());

    auto& c = cachedHeights[(size_t) index];

    if (c.width != width)
    {
        c.height = elements[index]->getHeightForWidth (width);
        c.width = width;
    }

    return c.height;
}

float MarkdownRenderer::getHeightForWidth (float width, bool force)
{
    // Tested before force: at width 0 a known height is kept even when a new layout is demanded.
    if (width == 0.0f && totalHeight > 0.0f)
        return totalHeight;

    if (! force && width == layoutWidth)
        return totalHeight;

    float y = 0.0f;

    for (int i = 0; i < elements.size(); ++i)
    {
        auto* e = elements[i];

        // Taken before the margin is added, so a jump also shows the gap above the headline. With
        // margins of 10 and a first element 20 high, a headline in second place gets 30.
        if (auto* h = dynamic_cast<Headline*> (e))
            h->anchorY = y;

        y += e->getTopMargin();

        if (force && (size_t) i < cachedHeights.size())
            cachedHeights[(size_t) i].width = -1.0f;

        y += heightOf (i, width);
    }

    layoutWidth = width;
    totalHeight = y;
    drawAllElements = true;
    return y;
}

float MarkdownRenderer::getYForLineNumber (int line)
{
    float h = 0.0f;

    for (int i = 0; i < elements.size(); ++i)
    {
        auto* e = elements[i];
        const auto total = e->getTopMargin() + heightOf (i, layoutWidth);
        const auto c = e->lineNumber;

        // The last element holds the lines up to the end of the text, so that an editor
        // scrolled to the end is followed there and not to the top.
        const auto next = i + 1 < elements.size() ? elements[i + 1]->lineNumber : getText().retainCharacters ("\n").length() + 1;
        // When the next element starts on the same line, the range is empty and matches no line,
        // so the division below never gets a zero.
        const auto d = juce::jmax (c, next);

        if (c <= line && line < d)
            return h + (float) (line - c) / (float) (d - c) * total;

        h += total;
    }

    return 0.0f;
}

int MarkdownRenderer::getLineNumberForY (float y)
{
    float sum = 0.0f;

    for (int i = 0; i < elements.size(); ++i)
    {
        auto* e = elements[i];
        const auto total = e->getTopMargin() + heightOf (i, layoutWidth);
        sum += total;

        if (y < sum)
        {
            const auto b = e->lineNumber;
            const auto span = i + 1 < elements.size() ? elements[i + 1]->lineNumber - b : 0;
            return b + juce::roundToInt ((1.0f - (sum - y) / total) * (float) span);
        }
    }

    if (elements.isEmpty())
        return 0;

    return juce::jmax (elements.getLast()->lineNumber, getText().retainCharacters ("\n").length());
}

void MarkdownRenderer::draw (juce::Graphics& g, juce::Rectangle<float> totalArea, juce::Rectangle<int> viewedArea)
{
    auto area = totalArea;
    const auto everything = drawAllElements || viewedArea.getWidth() <= 0 || viewedArea.getHeight() <= 0;
    numDrawn = 0;

    for (int i = 0; i < elements.size(); ++i)
    {
        auto* e = elements[i];
        const auto h = heightOf (i, area.getWidth());
        // Margin and height are cut to the space left: in an area 100 high, a margin of 20 and a
        // height of 200 leave an element area of 80 and nothing for those after it.
        const auto margin = juce::jmin (e->getTopMargin(), area.getHeight());
        const juce::Rectangle<float> elementArea (area.getX(), area.getY() + margin, area.getWidth(), juce::jmin (area.getHeight() - margin, h));

        if ((everything || elementArea.toNearestInt().intersects (viewedArea)) && isDrawnArea (elementArea))
        {
            e->draw (g, elementArea);
            ++numDrawn;
        }

        area.setTop (elementArea.getBottom());
    }

    drawAllElements = false;
}

juce::Array<juce::Rectangle<float>> MarkdownRenderer::searchInContent (const juce::String& searchText)
{
    juce::Array<juce::Rectangle<float>> hits;

    if (layoutWidth < 0.0f)
        return hits;

    float y = 0.0f;

    for (int i = 0; i < elements.size(); ++i)
    {
        auto* e = elements[i];
        e->searchInContent (searchText);
        y += e->getTopMargin();

        // Results are relative to the element's drawing area, so they move down by the margin and
        // everything above.
        for (const auto& r : e->searchResults)
            hits.add (r.translated (0.0f, y));

        y += heightOf (i, layoutWidth);
    }

    return hits;
}

void MarkdownRenderer::setComponentHost (juce::Component* host)
{
    if (componentHost.getComponent() == host)
        return;

    // Only components still sitting in the old host are removed; removing one does not delete it.
    if (auto* old = componentHost.getComponent())
        for (auto* e : elements)
            if (auto* c = e->createComponent (old->getWidth()); c != nullptr && c->getParentComponent() == old)
                old->removeChildComponent (c);

    componentHost = host;
}

void MarkdownRenderer::layoutElementComponents()
{
    auto* host = componentHost.getComponent();

    if (host == nullptr || host->getWidth() == 0 || elements.isEmpty())
        return;

    const auto width = childComponentArea.getWidth() != 0 ? childComponentArea.getWidth() : host->getWidth();
    auto y = (float) childComponentArea.getY();

    for (int i = 0; i < elements.size(); ++i)
    {
        auto* e = elements[i];
        y += e->getTopMargin();

        if (auto* c = e->createComponent (width))
        {
            if (c->getParentComponent() == nullptr)
                host->addAndMakeVisible (c);

            // Its bottom edge is an int too.
            c->setTopLeftPosition (childComponentArea.getX(), juce::jmin (saturatingCast<int> (y), std::numeric_limits<int>::max() - c->getHeight()));
        }

        // Reads the cache without measuring, so getHeightForWidth has to run first or components
        // land at the positions of an earlier layout.
        y += (size_t) i < cachedHeights.size() ? cachedHeights[(size_t) i].height : 0.0f;
    }
}

MarkdownParser::HyperLink MarkdownRenderer::findHyperLinkAt (const juce::MouseEvent& e, juce::Rectangle<float> area)
{
    if (! containsHyperlinks())
        return {};

    const auto ex = e.getPosition().x;
    const auto ey = e.getPosition().y;
    float y = 0.0f;

    for (int i = 0; i < elements.size(); ++i)
    {
        auto* element = elements[i];
        const auto bottom = y + element->getTopMargin() + heightOf (i, area.getWidth());

        if ((float) ex >= area.getX() && (float) ex < area.getRight() && (float) ey >= y && (float) ey < bottom)
        {
            // Link areas lie in the element's drawing area, which starts below its margin.
            const juce::Point<float> p ((float) ex - area.getX(), (float) ey - y - element->getTopMargin());
            const HyperLink* best = nullptr;
            auto smallest = 1.2e10f;

            for (const auto& h : element->hyperLinks)
            {
                if (! h.area.contains (p))
                    continue;

                // Where link areas overlap, the smallest wins: a 40 by 20 link (800) beats a 200
                // by 50 one around it (10000). Of equal sizes the first is kept.
                const auto size = h.area.getWidth() * h.area.getHeight();

                if (size < smallest)
                {
                    smallest = size;
                    best = &h;
                }
            }

            if (best != nullptr)
                return *best;
        }

        y = bottom;
    }

    return {};
}

DocumentationLink MarkdownRenderer::findLinkAt (const juce::MouseEvent& e, juce::Rectangle<float> area)
{
    const auto h = findHyperLinkAt (e, area);
    return h.valid ? h.url : DocumentationLink();
}

void MarkdownRenderer::followLinkAt (const juce::MouseEvent& e, const juce::File& root, juce::Rectangle<float> area)
{
    const auto link = findLinkAt (e, area);

    if (link.type == DocumentationLink::Invalid)
        return;

    DocumentationLink target (root, link.toString (DocumentationLink::PathAnchorExtra));
    target.file = link.file;
    resolveLinkText (target);
}

bool MarkdownRenderer::resolveLinkText (const DocumentationLink& link)
{
    // One transaction per link, so that one undo takes back exactly one step. The result tells
    // whether the step was performed, not whether its page loaded.
    navigationHistory.beginNewTransaction ("New Link");
    return navigationHistory.perform (new NavigationAction (*this, link));
}

void MarkdownRenderer::showCurrentAnchor()
{
    if (layoutWidth == -1.0f)
        return;

    const auto anchor = getLastLink().toString (DocumentationLink::AnchorWithHash);

    if (anchor.isEmpty())
    {
        scrollToY (0.0f);
        return;
    }

    // Refreshes the anchor positions of the headlines, which the loop below reads.
    if (layoutWidth != 0.0f || totalHeight <= 0.0f)
        getHeightForWidth (layoutWidth, true);

    for (auto* e : elements)
        if (auto* h = dynamic_cast<Headline*> (e); h != nullptr && h->getAnchor() == anchor)
            scrollToY (h->anchorY);
}

void MarkdownRenderer::scrollToY (float y)
{
    if (suppressScrollRequests)
        return;

    // Stored at once, though the listeners scroll later, so a link followed in between records the
    // requested position.
    lastScrollY = y;
    juce::WeakReference<MarkdownRenderer> safe (this);

    juce::MessageManager::callAsync ([safe, y]() {
        // A listener may close the window that holds the renderer while it scrolls.
        for (int i = 0; safe != nullptr && i < safe->listeners.size(); ++i)
            if (auto* l = safe->listeners[i].get())
                l->scrollToPosition (y);
    });
}

void MarkdownRenderer::scrolled (juce::Rectangle<int> visibleArea)
{
    lastScrollY = (float) visibleArea.getY();
}

void MarkdownRenderer::elementSizesChanged()
{
    if (layoutWidth < 0.0f)
        return;

    // Heights are kept per width; these changed at the same width.
    for (auto& c : cachedHeights)
        c.width = -1.0f;

    // Images and tables remember a width of their own, which has to be reset too before they are
    // measured again.
    for (auto* e : elements)
        if (auto* image = dynamic_cast<ImageElement*> (e))
            image->lastWidth = -1.0f;
        else if (auto* table = dynamic_cast<MarkdownTable*> (e))
            table->lastWidth = -1.0f;

    relayoutKeepingPosition();
}

void MarkdownRenderer::relayoutKeepingPosition()
{
    // Copied first, because a listener told of the parse may scroll and overwrite the member.
    const auto y = lastScrollY;

    if (! (layoutWidth == 0.0f && totalHeight > 0.0f))
        getHeightForWidth (layoutWidth, true);

    notifyParsed();
    scrollToY (y);
}
} // namespace norvo
