#pragma once

#include "ui/docs/browser/MarkdownPreview.h"
#include "ui/toolkit/lookandfeel/ScrollbarFader.h"

namespace norvo
{
/** The page of the browser: paints the renderer at the page width and turns the mouse into
    link clicks, tooltips, a rubber-band selection, zoom, history steps and a context menu.
    Every new parse resizes it and moves the selection of the table of contents. Message thread. */
class MarkdownPreview::InternalComponent : public juce::Component,
                                           public MarkdownRenderer::Listener,
                                           public juce::SettableTooltipClient
{
public:
    static constexpr int maxPageWidth = 800;
    static constexpr float minZoom = 0.5f;
    static constexpr float maxZoom = 3.0f;

    explicit InternalComponent (MarkdownPreview& parent);
    ~InternalComponent() override;

    /** Shows a markdown text without a step in the history. */
    void setNewText (const juce::String& text, bool scrollToTop);

    /** Clamped to 0.5 ... 3; keeps the source line at the top of the view. */
    void setZoomFactor (float newZoom);
    float getZoomFactor() const noexcept { return zoomFactor; }

    /** The link of the page with the anchor of the last headline above y. */
    DocumentationLink getLinkAtY (int y) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& e, float scale) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void markdownWasParsed (const juce::Result& r) override;
    void scrollToPosition (float y) override;

    MarkdownPreview& parent;
    MarkdownRenderer& renderer;
    juce::String errorMessage;
    MarkdownLayout::StyleData styleData;
    juce::Rectangle<float> highlightArea;
    juce::Rectangle<int> selectionArea;
    bool selectMode = false;
    float zoomFactor = 1.0f;

private:
    juce::Rectangle<float> getPageArea() const;
    int getAvailableWidth() const;
};

/** The viewport of the page: keeps the table of contents on the headline at the top of the
    visible area while the user scrolls. */
class MarkdownPreview::CustomViewport : public ViewportWithScrollCallback
{
public:
    static constexpr int scrollBarThickness = 13;

    explicit CustomViewport (MarkdownPreview& parent);

    void visibleAreaChanged (const juce::Rectangle<int>& area) override;

    MarkdownPreview& parent;
    ScrollbarFader fader;
};

/** The anchor of the last headline whose running bottom (top margins and heights from the top)
    stays at or above y; empty when there is none or it is the page's first element. */
juce::String findAnchorAbove (const MarkdownRenderer& renderer, int y);
} // namespace norvo
