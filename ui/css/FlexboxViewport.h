#pragma once

#include "ui/css/CSSImage.h"
#include "ui/css/FlexboxComponent.h"
#include "ui/toolkit/lookandfeel/ScrollbarFader.h"

namespace norvo::simple_css
{
/** A flex container that scrolls vertically: its content takes the height its children need at
    the viewport's width, less the scroll bar's 13 pixels when that height does not fit. Message
    thread. */
class FlexboxViewport : public juce::Component, public FlexboxContainer
{
public:
    explicit FlexboxViewport (const Selector& s);

    static constexpr int maxContentSize = FlexboxComponent::maxLayoutSize;

    void resized() override;

    void setBaseStyle (const juce::String& css) override;
    void setCSS (StyleSheet::Collection& css) override;
    bool readCSS (StyleSheet::Collection& css) override;
    void addFlexItem (juce::Component& child) override;
    void rebuildLayout() override;

    juce::Viewport viewport;
    ScrollbarFader fader;
    FlexboxComponent content;
    const Selector selector;
    StyleSheet::Ptr styleSheet;
};

/** A style-sheet root whose body lays out a header, a content area (scrolling or not) and a
    footer, and which keeps the shared image cache alive while it exists. Message thread. */
class HeaderContentFooter : public juce::Component, public CSSRootComponent
{
public:
    explicit HeaderContentFooter (bool useViewport);
    ~HeaderContentFooter() override;

    void resized() override;

    /** Called by the owner once it has installed a new style-sheet look-and-feel. */
    virtual void styleSheetChanged() {}

    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
    FlexboxComponent body { Selector (ElementType::Body) };
    FlexboxComponent header { { SelectorType::ID, "header" } };
    std::unique_ptr<FlexboxContainer> content;
    FlexboxComponent footer { { SelectorType::ID, "footer" } };

private:
    // Declared last, so it is released first and the look-and-feel last of all.
    CSSImage::ImageCache::Ptr imageCache = CSSImage::ImageCache::acquire();
};
} // namespace norvo::simple_css
