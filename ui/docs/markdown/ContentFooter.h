#pragma once

#include "ui/docs/markdown/MarkdownElements.h"

namespace norvo
{
/** The end of a documentation page: a "Next" button to the following page of the database, a
    separator and the author and modification lines of the front matter. A parser appends it
    only when it has a database holder. */
class MarkdownParser::ContentFooter : public MarkdownParser::Element
{
public:
    struct FooterData
    {
        DocumentationLink currentPage, nextPage, discussionLink;
        juce::String nextTitle;
    };

    class Content : public juce::Component,
                    public juce::Button::Listener
    {
    public:
        /** The icons of the footer: "next" and "discussion". */
        class Factory : public PathFactory
        {
        public:
            juce::String getId() const override { return "FooterFactory"; }
            juce::Path createPath (const juce::String& name) override;
        };

        class ButtonLookAndFeel : public juce::LookAndFeel_V3
        {
        public:
            void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool isOver, bool isDown) override;
            void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isOver, bool isDown) override;

            int iconWidth = 0;
            juce::Colour textColour;
            juce::Font font;
            Factory factory;
            juce::String nextTitle;
        };

        Content (ContentFooter& owner, const FooterData& data);
        ~Content() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        /** Message thread: the page change is posted and runs while the parser exists. */
        void buttonClicked (juce::Button* b) override;

        ButtonLookAndFeel laf;
        juce::TextButton nextButton { "Next" };
        juce::String nextTitle;
        ContentFooter& footer;
        DocumentationLink currentPage, nextPage;
    };

    ContentFooter (MarkdownParser* p, int line) : Element (p, line) {}
    ~ContentFooter() override;

    /** The page after the parser's current one in the database order. Empty without a holder. */
    static FooterData getFooterData (MarkdownParser& parser);

    void draw (juce::Graphics&, juce::Rectangle<float>) override {}
    float getHeightForWidth (float width) override;
    float getTopMargin() override { return 30.0f; }
    juce::Component* createComponent (int maxWidth) override;
    juce::String getTextToCopy() const override { return text.getText(); }
    juce::String generateHtml() const override;

    std::unique_ptr<Content> content;
    juce::AttributedString text;

private:
    int getFontHeight() const;
};
} // namespace norvo
