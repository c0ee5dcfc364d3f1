#pragma once

#include "ui/docs/markdown/MarkdownParser.h"
#include "ui/toolkit/lookandfeel/AlertWindowLookAndFeel.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace norvo
{
/** Colours "snippet" code: from an opening brace to the end of its line as content, the rest
    as normal text. */
class MarkdownParser::SnippetTokeniser : public juce::CodeTokeniser
{
public:
    enum TokenType
    {
        normal = 0,
        content
    };

    int readNextToken (juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
};

/** The read-only code view of a code block, coloured by its language. Code of more than 20
    lines starts collapsed to two lines under a dim overlay with an "Expand this code" button;
    expanding lays the page out again at its scroll position. Message thread. */
class MarkdownCodeComponentBase : public juce::Component,
                                  private juce::Button::Listener
{
public:
    MarkdownCodeComponentBase (int language, const juce::String& code, MarkdownParser* parser, float fontSize);
    ~MarkdownCodeComponentBase() override;

    /** Two lines high while collapsed, else every line and two more. */
    virtual int getPreferredHeight() const;

    /** The pictures the view shows, for the documentation crawler; a code view shows none. */
    virtual void addImageLinks (juce::Array<DocumentationLink>&) {}
    bool isCollapsed() const;

    int getLineHeight() const { return editor->getLineHeight(); }
    juce::CodeEditorComponent& getEditor() noexcept { return *editor; }
    juce::Button& getExpandButton() noexcept { return *expandButton; }
    juce::Component& getOverlay() noexcept { return overlay; }

    juce::String generateHtml() const;

    /** The box around the characters of the range (line feeds counted) where the view shows
        them from its first line; empty for a range outside the code. */
    juce::Rectangle<float> getTextBounds (juce::Range<int> characters);

    void resized() override;

    static constexpr int maxCollapsedLines = 20;

    // No view is made taller than this, whatever its code and font.
    static constexpr int maxViewHeight = 1 << 30;

protected:
    int language;
    MarkdownParser* parser;

private:
    struct Overlay : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xAA262626)); }
    };

    void buttonClicked (juce::Button* b) override;

    float fontSize;
    juce::CodeDocument document;
    std::unique_ptr<juce::CodeTokeniser> tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    Overlay overlay;
    std::unique_ptr<juce::TextButton> expandButton;
    AlertWindowLookAndFeel buttonLookAndFeel;
    bool expanded = false;
};

/** The picture of the tile a "floating-tile" block describes in place of its code: the image
    "/images/floating-tile_" with the code's "Type" and ".png", from the parser's providers.
    At least 50 pixels high, 50 without a picture. Message thread. */
class SnapshotMarkdownCodeComponent : public MarkdownCodeComponentBase
{
public:
    SnapshotMarkdownCodeComponent (int language, const juce::String& code, MarkdownParser* parser, float fontSize);

    /** The picture's link for the code; invalid when the code names no "Type". */
    static DocumentationLink getSnapshotLink (const juce::String& code);

    int getPreferredHeight() const override;
    void addImageLinks (juce::Array<DocumentationLink>& links) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int minHeight = 50;

private:
    DocumentationLink imageLink;
    mutable juce::Image image;
};
} // namespace norvo
