#pragma once

#include "ui/docs/markdown/MarkdownElements.h"
#include "ui/docs/markdown/ViewportWithScrollCallback.h"

#include <vector>

namespace norvo
{
/** A parser that lays its elements out for a width, draws them, places the elements' child
    components in a host, finds the link under the mouse and follows links with a back and
    forward history (the undo and redo of navigationHistory). It owns no viewport: it learns
    the scroll position as a viewport listener and asks its own listeners to scroll.
    Message thread. */
class MarkdownRenderer : public MarkdownParser,
                         public ViewportWithScrollCallback::Listener,
                         public MarkdownDisplay
{
public:
    using StyleData = MarkdownLayout::StyleData;

    /** Laid-out texts an owner keeps for its renderer; the renderer only refers to it. */
    class LayoutCache
    {
    public:
        ~LayoutCache();

        juce::OwnedArray<MarkdownLayout> layouts;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (LayoutCache)
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A new text was parsed; the result holds the parser's message when it failed. */
        virtual void markdownWasParsed (const juce::Result& r) = 0;

        /** The page wants document position y at the top. */
        virtual void scrollToPosition (float) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** One step of the history: the link followed, the link and scroll position before it. */
    class NavigationAction : public juce::UndoableAction
    {
    public:
        NavigationAction (MarkdownRenderer& r, const DocumentationLink& newLink);

        bool perform() override;
        bool undo() override;

        float lastY;
        DocumentationLink lastLink;
        DocumentationLink newLink;
        juce::String lastText;
        juce::WeakReference<MarkdownRenderer> renderer;
    };

    explicit MarkdownRenderer (const juce::String& markdownText, StringWidthFunction measure = {}, LayoutCache* cache = nullptr);
    ~MarkdownRenderer() override;

    void parse() override;
    void showCurrentAnchor() override;

    /** Lays out again at the last width, keeping the position. */
    void elementSizesChanged() override;

    /** Follows the link as one undoable step. */
    bool resolveLinkText (const DocumentationLink& link) override;

    void scrolled (juce::Rectangle<int> visibleArea) override;

    /** Lays the elements out (reusing their heights at an unchanged width unless forced) and
        returns the document height. A width of 0 after a layout keeps the last height. */
    float getHeightForWidth (float width, bool force);

    /** Draws the elements into the total area. Only those meeting the viewed area draw, except
        on the first draw after a layout or parse; an empty viewed area counts as all. */
    void draw (juce::Graphics& g, juce::Rectangle<float> totalArea, juce::Rectangle<int> viewedArea);

    // The face small texts draw through: a cached layout and a full draw.
    void setStyleData (const StyleData& s) override { MarkdownParser::setStyleData (s); }
    const StyleData& getStyleData() const override { return MarkdownParser::getStyleData(); }
    const juce::String& getText() const override { return MarkdownParser::getText(); }
    float getHeightForWidth (float width) override { return getHeightForWidth (width, false); }
    void draw (juce::Graphics& g, juce::Rectangle<float> area) override { draw (g, area, {}); }

    /** The component that shows the elements' child components; null for none. */
    void setComponentHost (juce::Component* host);

    /** Adds the elements' components to the host and moves them where their elements lie. */
    void layoutElementComponents();

    /** The link at the event, in page coordinates with the document's top at 0; invalid for none.
        Of overlapping links the smallest wins. */
    HyperLink findHyperLinkAt (const juce::MouseEvent& e, juce::Rectangle<float> area);
    DocumentationLink findLinkAt (const juce::MouseEvent& e, juce::Rectangle<float> area);
    void followLinkAt (const juce::MouseEvent& e, const juce::File& root, juce::Rectangle<float> area);

    /** Lets every element find the text (an empty one clears the hits) and returns the hits in
        page coordinates, the document's top at 0, in document order. The elements draw their
        hits from then on; the owner repaints. A page that was never laid out finds nothing. */
    juce::Array<juce::Rectangle<float>> searchInContent (const juce::String& searchText);

    /** The page height where the source line stands, interpolated inside the element that
        holds it (the last one holds the lines to the end of the text), from the heights of the
        last layout; 0 when no element holds the line. */
    float getYForLineNumber (int line);

    /** The source line at the page height, interpolated inside the element there; below the
        last element the text's last line, so that a follower shows the end; 0 without elements. */
    int getLineNumberForY (float y);

    /** Asks the listeners, asynchronously, to scroll to y. */
    void scrollToY (float y);

    /** Lays out again at the last width and keeps the reading position. */
    void relayoutKeepingPosition();

    void addListener (Listener* l);

    float getLastScrollY() const noexcept { return lastScrollY; }
    float getLayoutWidth() const noexcept { return layoutWidth; }
    float getTotalHeight() const noexcept { return totalHeight; }

    /** How many elements the last draw drew. */
    int getNumElementsDrawn() const noexcept { return numDrawn; }

    bool suppressScrollRequests = false;
    juce::UndoManager navigationHistory;

    /** x: the left edge of the child components; y: the top of the first element; width: the
        width they get, 0 for the host's. */
    juce::Rectangle<int> childComponentArea;

private:
    struct CachedHeight
    {
        float width = -1.0f;
        float height = 0.0f;
    };

    float heightOf (int index, float width);
    void notifyParsed();

    float lastScrollY = 0.0f;
    juce::WeakReference<LayoutCache> layoutCache;
    juce::Component::SafePointer<juce::Component> componentHost;
    juce::Array<juce::WeakReference<Listener>> listeners;
    std::vector<CachedHeight> cachedHeights;
    bool drawAllElements = true;
    float totalHeight = -1.0f;
    float layoutWidth = -1.0f;
    int numDrawn = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownRenderer)
};
} // namespace norvo
