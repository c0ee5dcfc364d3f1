/*
 * Shows a markdown text as a page inside a viewport and leaves layout, drawing and links to the
 * renderer. A new text and a new layout reported by the renderer both go through resized, which
 * measures the text and sizes the page; the element components are placed after that. The page
 * gives the renderer the same area for painting and for the mouse, so links answer where they are
 * drawn.
 */
#include "ui/docs/markdown/SimpleMarkdownDisplay.h"

#include "ui/docs/markdown/MarkdownImageProviders.h"

namespace norvo
{
SimpleMarkdownDisplay::SimpleMarkdownDisplay() : r ({}), internalComp (*this)
{
    // false keeps the viewport from deleting the page, which is a member here.
    viewport.setViewedComponent (&internalComp, false);
    addAndMakeVisible (viewport);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    fader.addScrollBar (&viewport.getVerticalScrollBar());
    r.addListener (this);
    r.setImageProvider (std::make_unique<MarkdownParser::GlobalPathProvider> (&r));
}

SimpleMarkdownDisplay::~SimpleMarkdownDisplay()
{
    // The page is declared after the renderer and destroyed before it, so the renderer lets go of
    // its host while both exist.
    r.setComponentHost (nullptr);
}

void SimpleMarkdownDisplay::setMarkdownText (const juce::String& text)
{
    {
        // Parsing can report back through markdownWasParsed; the flag skips that layout, as this
        // method does its own once the host is set.
        const juce::ScopedValueSetter<bool> svs (settingText, true);
        r.setNewText (text);
    }

    r.setComponentHost (&internalComp);

    if (fitHeightToText)
    {
        const auto w = getWidth();
        const auto h = r.getHeightForWidth ((float) w, true);
        // Adding 1 before the cast keeps the last fraction of a pixel: 100.4 becomes 101.
        setSize (w, (int) (h + 1.0f));
    }

    // setSize calls resized only when the size changes, and a new text may have the old height.
    resized();
    r.layoutElementComponents();
}

void SimpleMarkdownDisplay::markdownWasParsed (const juce::Result&)
{
    if (settingText)
        return;

    if (fitHeightToText && getWidth() > 0)
        setSize (getWidth(), (int) (r.getHeightForWidth ((float) getWidth(), true) + 1.0f));

    resized();
    r.layoutElementComponents();
}

float SimpleMarkdownDisplay::getHeightForWidth (float width)
{
    return r.getHeightForWidth (width, false);
}

void SimpleMarkdownDisplay::resized()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    viewport.setBounds (getLocalBounds());
    float textWidth = 0.0f;

    if (fitHeightToText)
    {
        textWidth = (float) getWidth();
        totalHeight = r.getHeightForWidth (textWidth, true);
    }
    else
    {
        // The bar's strip is kept free whether or not the bar shows: 313 leaves 300 for the text.
        textWidth = (float) (getWidth() - viewport.getScrollBarThickness());

        // At a text width of 0 the height of an earlier layout is kept.
        if (! (textWidth == 0.0f && r.getTotalHeight() > 0.0f))
            totalHeight = r.getHeightForWidth (textWidth, true);
    }

    internalComp.setSize ((int) textWidth, (int) totalHeight);
    // A page of unchanged size would not repaint by itself.
    repaint();
}

void SimpleMarkdownDisplay::InternalComp::paint (juce::Graphics& g)
{
    parent.r.draw (g, getPageArea(), {});
}

void SimpleMarkdownDisplay::InternalComp::mouseMove (const juce::MouseEvent& e)
{
    const auto link = parent.r.findLinkAt (e, getPageArea());
    setMouseCursor (link.type != DocumentationLink::Invalid ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void SimpleMarkdownDisplay::InternalComp::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        parent.r.followLinkAt (e, {}, getPageArea());
}
} // namespace norvo
