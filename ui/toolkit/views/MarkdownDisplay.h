#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The narrow face of a markdown renderer that message boxes and other small texts draw
    through: a style, the height the text needs at a width, and drawing into an area. The
    markdown renderer implements it; PlainTextDisplay draws the text as it stands. Message
    thread. */
class MarkdownDisplay
{
public:
    struct StyleData
    {
        juce::Font normalFont { 14.0f };
        juce::Font codeFont { juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain };
        float fontSize = 14.0f;
        juce::Colour textColour { 0xCCFFFFFF };
        juce::Font headlineFont { 14.0f, juce::Font::bold };
        juce::Colour codeColour { 0xFFFFFFFF };
        juce::Colour linkColour { 0xFF90CAF9 };
        juce::Colour headlineColour { 0xFFFFFFFF };
    };

    virtual ~MarkdownDisplay() = default;

    virtual void setStyleData (const StyleData& style) = 0;
    virtual const StyleData& getStyleData() const = 0;
    virtual const juce::String& getText() const = 0;

    /** The height the text takes when laid out at the width. */
    virtual float getHeightForWidth (float width) = 0;

    virtual void draw (juce::Graphics& g, juce::Rectangle<float> area) = 0;
};

/** The text drawn as it stands, wrapped at the width, in the style's normal font and colour. */
class PlainTextDisplay : public MarkdownDisplay
{
public:
    explicit PlainTextDisplay (const juce::String& text);

    void setStyleData (const StyleData& style) override;
    const StyleData& getStyleData() const override { return style; }
    const juce::String& getText() const override { return text; }
    float getHeightForWidth (float width) override;
    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;

private:
    juce::TextLayout createLayout (float width) const;

    juce::String text;
    StyleData style;
};
} // namespace norvo
