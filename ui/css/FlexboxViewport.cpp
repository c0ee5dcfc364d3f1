/*
 * Builds a scrolling flex container and a page of header, content and footer on top of
 * FlexboxComponent. The viewport forwards styling and children to its inner content, sizes that
 * content to its measured height, and lets JUCE scroll it.
 */
#include "ui/css/FlexboxViewport.h"

namespace norvo::simple_css
{
FlexboxViewport::FlexboxViewport (const Selector& s) : content (s), selector (s)
{
    // Passing false leaves ownership here, since the content is a member.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
    fader.addScrollBar (&viewport.getVerticalScrollBar());
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (13);
    content.applyMargin = false;
    simple_css::setBaseStyle (content, "display: flex; width: 100%;height: auto;");
    needsRelayout = true;
}

void FlexboxViewport::resized()
{
    auto a = getLocalBounds().toFloat();

    if (styleSheet != nullptr)
        a = styleSheet->getArea (a, { "margin" });

    const auto h = content.getAutoHeightForWidth (a.getWidth());
    auto w = a.getWidth();

    // At 300 by 200 with a measured height of 500, the content becomes 287 by 500.
    if (h > a.getHeight())
        w -= (float) viewport.getScrollBarThickness();

    // Held before the cast: children's lengths may add up past what an int holds.
    const auto side = [] (float v) { return v > 0.0f ? (int) juce::jmin (v, (float) maxContentSize) : 0; };
    // The position is passed back unchanged, which keeps the scroll offset. Negative and NaN
    // lengths become 0.
    content.setBounds (content.getX(), content.getY(), side (w), side (h));

    // A content of the same size is not laid out by its bounds, but its sheets may have changed.
    if (content.needsRelayout)
        content.resized();

    viewport.setBounds (FlexboxComponent::toLayoutBounds (a));
}

void FlexboxViewport::setBaseStyle (const juce::String& css)
{
    simple_css::setBaseStyle (*this, css);
}

void FlexboxViewport::setCSS (StyleSheet::Collection& css)
{
    if (readCSS (css))
        content.rebuildLayout();

    content.repaint();
}

bool FlexboxViewport::readCSS (StyleSheet::Collection& css)
{
    // Read into a variable first, so the content's sheets are updated whatever the comparison
    // below yields.
    const auto contentChanged = content.readCSS (css);
    auto ownSheet = css.getForSelector (this, selector);
    const auto changed = contentChanged || ownSheet != styleSheet;
    styleSheet = ownSheet;
    return changed;
}

void FlexboxViewport::addFlexItem (juce::Component& child)
{
    content.addFlexItem (child);
}

void FlexboxViewport::rebuildLayout()
{
    content.rebuildLayout();
    resized();
}

HeaderContentFooter::HeaderContentFooter (bool useViewport)
{
    if (useViewport)
        content = std::make_unique<FlexboxViewport> (Selector (SelectorType::ID, "content"));
    else
        content = std::make_unique<FlexboxComponent> (Selector (SelectorType::ID, "content"));

    // The container interface is not itself a component, so this is a cross-cast, which throws if
    // it fails.
    auto& contentComponent = dynamic_cast<juce::Component&> (*content);

    body.setBaseStyle ("display: flex; flex-direction: column;");
    header.setBaseStyle ("width: 100%;height: auto;");
    // Growing gives the content the height that header and footer leave over.
    content->setBaseStyle ("width: 100%;flex-grow: 1;display: flex;");
    footer.setBaseStyle ("width: 100%; height: auto; display:flex;");

    addAndMakeVisible (body);
    body.addFlexItem (header);
    body.addFlexItem (contentComponent);
    body.addFlexItem (footer);
}

HeaderContentFooter::~HeaderContentFooter()
{
    // Detached before the members go, as ownedLookAndFeel may be the one in use.
    setLookAndFeel (nullptr);
}

void HeaderContentFooter::resized()
{
    body.setBounds (getLocalBounds());
    // JUCE skips resized() when the size is unchanged, so it is called directly.
    body.resized();
    body.repaint();
}
} // namespace norvo::simple_css
