/*
 * Shows the rendered page inside a scrolling viewport and turns mouse input into links, selection,
 * zoom and history steps. setNewText hands text to the browser's shared renderer, whose parse
 * comes back through markdownWasParsed, where the component takes the measured height as its own.
 * A change of size runs resized, which lays out again and shows the current anchor.
 * findAnchorAbove maps a vertical position to a heading, for links made from a click and for the
 * entry selected in the table of contents while scrolling.
 */
#include "ui/docs/browser/MarkdownPreviewPage.h"

#include "engine/core/CompiledTypefaces.h"
#include "ui/docs/browser/MarkdownPreviewToc.h"

namespace norvo
{
// Sums element heights from the top and keeps the last headline that starts above y. With a title
// from 0 to 50, text to 150 and a headline B from there, y = 160 gives B's anchor, while y = 150
// stops before B and gives an empty string, because a headline that opens the page stands for the
// page itself.
juce::String findAnchorAbove (const MarkdownRenderer& renderer, int y)
{
    const auto& elements = renderer.getElements();
    const auto width = juce::jmax (0.0f, renderer.getLayoutWidth());
    const MarkdownParser::Headline* last = nullptr;
    int bottom = 0;

    for (auto* e : elements)
    {
        if (bottom >= y)
            break;

        if (auto* h = dynamic_cast<const MarkdownParser::Headline*> (e))
            last = h;

        bottom = (int) ((float) bottom + e->getTopMargin()) + (int) e->getHeightForWidth (width);
    }

    if (last == nullptr || elements.getFirst() == last)
        return {};

    return last->getAnchor();
}

MarkdownPreview::InternalComponent::InternalComponent (MarkdownPreview& p) : parent (p), renderer (p.renderer) {}

MarkdownPreview::InternalComponent::~InternalComponent() = default;

juce::Rectangle<float> MarkdownPreview::InternalComponent::getPageArea() const
{
    return { 0.0f, 0.0f, (float) getWidth(), (float) getHeight() };
}

int MarkdownPreview::InternalComponent::getAvailableWidth() const
{
    return parent.viewport->getWidth() - parent.viewport->getScrollBarThickness();
}

void MarkdownPreview::InternalComponent::setNewText (const juce::String& text, bool scrollToTop)
{
    highlightArea = {};
    renderer.setStyleData (styleData);
    // Registered before the text is set, so that its parse already reaches markdownWasParsed.
    renderer.addListener (this);
    parent.applyResolvers();
    renderer.setNewText (text);

    if (getWidth() > 0)
        renderer.getHeightForWidth ((float) getWidth(), true);

    // markdownWasParsed returns early while the width is 0, so a parse error is stored here too.
    errorMessage = renderer.getParseResult().failed() ? renderer.getParseResult().getErrorMessage() : juce::String();

    if (scrollToTop)
        scrollToPosition (0.0f);

    repaint();
}

void MarkdownPreview::InternalComponent::setZoomFactor (float newZoom)
{
    // A gesture that is no number passes the clamp unchanged.
    if (std::isnan (newZoom))
        return;

    newZoom = juce::jlimit (minZoom, maxZoom, newZoom);

    if (newZoom == zoomFactor)
        return;

    // Pixel positions change with the zoom, so the place is remembered as a line number and turned
    // back into a y at the end.
    const auto line = renderer.getLineNumberForY ((float) parent.viewport->getViewPositionY());

    const juce::ScopedValueSetter<bool> updating (parent.updating, true);
    const auto wasSuppressed = renderer.suppressScrollRequests;
    renderer.suppressScrollRequests = true;

    zoomFactor = newZoom;
    styleData.fontSize = 18.0f * zoomFactor;

    const auto newWidth = juce::jmax (0, juce::jmin (juce::roundToInt ((float) maxPageWidth * zoomFactor), getAvailableWidth()));

    if (newWidth != getWidth())
        setSize (newWidth, getHeight());

    renderer.setStyleData (styleData);
    // Restored before the scroll below, because scrollToPosition ignores requests while the flag
    // is up.
    renderer.suppressScrollRequests = wasSuppressed;

    renderer.scrollToY (renderer.getYForLineNumber (line));
}

DocumentationLink MarkdownPreview::InternalComponent::getLinkAtY (int y) const
{
    return renderer.getLastLink().withAnchor (findAnchorAbove (renderer, y));
}

void MarkdownPreview::InternalComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto link = renderer.findHyperLinkAt (e, getPageArea());

    if (! link.valid)
    {
        setTooltip ({});
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    setTooltip (link.tooltip.isNotEmpty() ? link.tooltip : link.url.toString (DocumentationLink::PathAnchor));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MarkdownPreview::InternalComponent::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (selectMode ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::DraggingHandCursor);
}

void MarkdownPreview::InternalComponent::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void MarkdownPreview::InternalComponent::mouseDown (const juce::MouseEvent& e)
{
    parent.closePopup();

    if (selectMode)
    {
        selectionArea = { e.x, e.y, 0, 0 };

        // The flags live on the elements and outlast the drag; MarkdownPreview::keyPressed reads
        // them to copy.
        for (auto* el : renderer.getElements())
            el->selected = false;

        repaint();
    }

    if (e.mods.isRightButtonDown())
    {
        auto& history = renderer.navigationHistory;
        const auto canUndo = history.canUndo();
        const auto canRedo = history.canRedo();
        juce::Component::SafePointer<InternalComponent> safe (this);

        parent.showContextMenu (
            this, getLinkAtY (e.getMouseDownPosition().y),
            [canUndo, canRedo] (juce::PopupMenu& m) {
                m.addItem (1, "Back", canUndo);
                m.addItem (2, "Forward", canRedo);
            },
            [safe] (int result) {
                // 1 and 2 are the page's own ids; performContextMenuAction then ignores them.
                if (auto* c = safe.getComponent(); c != nullptr && (result == 1 || result == 2))
                {
                    if (result == 1)
                        c->renderer.navigationHistory.undo();
                    else
                        c->renderer.navigationHistory.redo();

                    c->repaint();
                }
            });
    }
}

void MarkdownPreview::InternalComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! selectMode)
        return;

    const auto start = e.getMouseDownPosition();
    const auto pos = e.getPosition();
    // Built from two corners in either order, so an upward drag works too.
    selectionArea = juce::Rectangle<int> (start, pos);

    const auto width = (float) getWidth();
    int top = 0;

    for (auto* el : renderer.getElements())
    {
        const auto bottom = top + (int) (el->getTopMargin() + el->getHeightForWidth (width));
        // Whole elements are selected by vertical overlap, x playing no part. An element from 100
        // to 150 is taken by a selection from 120 to 130 but not by one from 150 to 180; a level
        // drag at 120 has no height and still takes it.
        el->selected = top < selectionArea.getBottom() && selectionArea.getY() < bottom;
        top = bottom;
    }

    repaint();
}

void MarkdownPreview::InternalComponent::mouseUp (const juce::MouseEvent& e)
{
    // Just the drawn rectangle goes; the elements stay selected for copying.
    selectionArea = {};

    if (e.mods.isLeftButtonDown())
        renderer.followLinkAt (e, parent.rootDirectory, getPageArea());

    repaint();
}

void MarkdownPreview::InternalComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel delta of 0.5 adds 0.1 to the zoom; without the command key the base class passes the
    // event up and the viewport scrolls.
    if (e.mods.isCommandDown())
        setZoomFactor (zoomFactor + 0.2f * wheel.deltaY);
    else
        juce::Component::mouseWheelMove (e, wheel);
}

void MarkdownPreview::InternalComponent::mouseMagnify (const juce::MouseEvent&, float scale)
{
    setZoomFactor (zoomFactor * scale);
}

void MarkdownPreview::InternalComponent::paint (juce::Graphics& g)
{
    g.fillAll (styleData.bgColour);

    auto visible = getLocalBounds();

    if (auto* vp = findParentComponentOfClass<CustomViewport>())
        visible = vp->getLastVisibleArea();

    if (errorMessage.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
        g.drawText (errorMessage, visible.toFloat(), juce::Justification::centred, true);
        return;
    }

    renderer.draw (g, { 0.0f, 0.0f, (float) getWidth(), renderer.getTotalHeight() }, visible);

    if (! selectionArea.isEmpty())
    {
        g.setColour (styleData.headlineColour.withAlpha ((juce::uint8) 0x33));
        g.fillRect (selectionArea);
    }

    if (! highlightArea.isEmpty())
    {
        g.setColour (juce::Colour (0xffff0000));
        g.drawRoundedRectangle (highlightArea, 2.0f, 2.0f);
    }
}

void MarkdownPreview::InternalComponent::resized()
{
    renderer.layoutElementComponents();
    renderer.relayoutKeepingPosition();
    renderer.showCurrentAnchor();
}

void MarkdownPreview::InternalComponent::markdownWasParsed (const juce::Result& r)
{
    const auto* holder = parent.getDatabaseHolder();
    // Hidden when the holder reports a missing cache and there is no text to show; either one
    // alone leaves it visible.
    parent.viewport->setVisible (holder == nullptr || ! holder->isCacheMissing() || renderer.getText().isNotEmpty());

    if (getWidth() == 0)
        return;

    if (r.failed())
    {
        errorMessage = r.getErrorMessage();
    }
    else
    {
        errorMessage = {};
        highlightArea = {};
        parent.toc->setCurrentLink (renderer.getLastLink());
        const auto h = renderer.getHeightForWidth ((float) getWidth(), false);
        // The host goes in before setSize, which may run resized and there lay out the element
        // components.
        renderer.setComponentHost (this);
        setSize (getWidth(), (int) h);
        // An unchanged size does not trigger resized, so the layout is also asked for directly.
        renderer.layoutElementComponents();

        // A link with an anchor, or a layout repeated in place, must not be thrown back to the
        // top.
        if (renderer.getLastLink().anchor.isEmpty() && ! parent.updating)
            scrollToPosition (0.0f);
    }

    repaint();
}

void MarkdownPreview::InternalComponent::scrollToPosition (float y)
{
    if (renderer.suppressScrollRequests)
        return;

    if (auto* vp = findParentComponentOfClass<juce::Viewport>(); vp != nullptr && vp->getViewedComponent() != nullptr)
        vp->setViewPosition (0, (int) y);
}

MarkdownPreview::CustomViewport::CustomViewport (MarkdownPreview& p) : parent (p)
{
    setScrollBarThickness (scrollBarThickness);
    fader.addScrollBar (&getVerticalScrollBar());
}

void MarkdownPreview::CustomViewport::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    // An empty page has no heading to look up, so the selection in the table of contents is left
    // alone.
    if (! parent.renderer.getElements().isEmpty())
        parent.toc->selectAnchor (findAnchorAbove (parent.renderer, area.getY()));

    ViewportWithScrollCallback::visibleAreaChanged (area);
}
} // namespace norvo
