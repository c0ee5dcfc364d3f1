#pragma once

#include "ui/docs/markdown/MarkdownElements.h"

namespace norvo
{
/** A push button that follows its link, as a clicked hyperlink would. Draws nothing itself: the
    renderer places its button. */
class MarkdownParser::ActionButton : public MarkdownParser::Element,
                                     public juce::Button::Listener
{
public:
    /** Draws the button in the parser's style, read at every paint. */
    class ButtonLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        explicit ButtonLookAndFeel (MarkdownParser& p) : parser (p) {}

        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool isOver, bool isDown) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isOver, bool isDown) override;

    private:
        MarkdownParser& parser;
    };

    ActionButton (MarkdownParser* p, int line, const juce::String& caption, const juce::String& target);
    ~ActionButton() override;

    void draw (juce::Graphics&, juce::Rectangle<float>) override {}
    float getHeightForWidth (float) override;
    float getTopMargin() override { return 20.0f; }
    juce::Component* createComponent (int maxWidth) override;
    juce::String getTextToCopy() const override { return text; }

    /** Message thread: posts the navigation, which runs while the parser still exists. */
    void buttonClicked (juce::Button*) override;

    ButtonLookAndFeel laf;
    std::unique_ptr<juce::TextButton> button;
    juce::String text;
    juce::String url;
};
} // namespace norvo
