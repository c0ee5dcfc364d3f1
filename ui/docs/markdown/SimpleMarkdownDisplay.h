#pragma once

#include "ui/css/HeightForWidth.h"
#include "ui/docs/markdown/MarkdownRenderer.h"
#include "ui/toolkit/lookandfeel/ScrollbarFader.h"

namespace norvo
{
/** A markdown text in a vertically scrolling page whose links work through the renderer's
    resolvers; no history, contents or search. With fitHeightToText it grows to its text
    instead of scrolling. Message thread. */
class SimpleMarkdownDisplay : public juce::Component,
                              public simple_css::HeightForWidth,
                              private MarkdownRenderer::Listener
{
public:
    SimpleMarkdownDisplay();
    ~SimpleMarkdownDisplay() override;

    void setMarkdownText (const juce::String& text);

    /** The rendered height of the text at the width. */
    float getHeightForWidth (float width) override;

    void resized() override;

    MarkdownRenderer& getRenderer() noexcept { return r; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getPage() noexcept { return internalComp; }
    float getTextHeight() const noexcept { return totalHeight; }

    static constexpr int scrollBarThickness = 13;

    bool fitHeightToText = false;

private:
    // The renderer laid out again by itself (a picture arrived): follow its new height.
    void markdownWasParsed (const juce::Result&) override;

    struct InternalComp : public juce::Component
    {
        explicit InternalComp (SimpleMarkdownDisplay& p) : parent (p) {}

        void mouseMove (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        juce::Rectangle<float> getPageArea() const { return getLocalBounds().toFloat(); }

        SimpleMarkdownDisplay& parent;
    };

    MarkdownRenderer r;
    float totalHeight = 0.0f;
    bool settingText = false;
    juce::Viewport viewport;
    InternalComp internalComp;
    ScrollbarFader fader;
};
} // namespace norvo
