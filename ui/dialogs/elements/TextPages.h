#pragma once

#include "ui/dialogs/core/PageBase.h"
#include "ui/docs/markdown/SimpleMarkdownDisplay.h"

namespace norvo::multipage::factory
{
/** One plain text ("Text") in a text element that carries the element's id and classes. Holds
    no value; its check always passes. */
class SimpleText : public Dialog::PageBase
{
public:
    SimpleText (Dialog& dialog, int width, const juce::var& description);

    void postInit() override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }
};

/** Markdown images from the dialog's image assets, by asset id, scaled to the width. */
class AssetImageProvider : public MarkdownParser::ImageProvider
{
public:
    AssetImageProvider (MarkdownParser* parser, State* s) : ImageProvider (parser), state (s) {}

    int getPriority() const override { return 5; }
    juce::Identifier getId() const override { return "AssetImageProvider"; }

    /** The first image asset whose id is the link's path without its "/", rescaled to the width
        (narrowed by the link's size) with its aspect kept; null when none decodes. */
    juce::Image getImage (const DocumentationLink& link, float width) override;

    /** A provider for the other parser, serving the same dialog's assets. */
    std::unique_ptr<ImageProvider> clone (MarkdownParser* p) const override { return std::make_unique<AssetImageProvider> (p, state.get()); }

    State* getState() const { return state.get(); }

private:
    juce::WeakReference<State> state;
};

/** A markdown text ("Text": variables of the global state expanded, or a whole text asset named
    "${id}") styled by the dialog's CSS: the display's sheet gives fonts and colours, the h1 to
    h4 rules the headline sizes and margins. Holds no value; its check always passes. */
class MarkdownText : public Dialog::PageBase
{
public:
    MarkdownText (Dialog& dialog, int width, const juce::var& description);

    void resized() override;
    void postInit() override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }

    SimpleMarkdownDisplay& getDisplay() noexcept { return display; }

    /** The markdown style the CSS gives the display; the defaults without a sheet. */
    static MarkdownRenderer::StyleData styleFromCss (simple_css::StyleSheet::Collection& css, juce::Component& display);

private:
    const int width;
    SimpleMarkdownDisplay display;
};
} // namespace norvo::multipage::factory
