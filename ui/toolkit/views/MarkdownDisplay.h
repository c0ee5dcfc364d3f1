#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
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
    /** The style of all markdown display: a plain value, copied into parsers, layouts and tables. */
    struct StyleData
    {
        StyleData();

        /** Per element kind, the margins a renderer keeps above and below it. */
        struct Margin
        {
            int elementType = 0;
            float topMargin = 0.0f;
            float bottomMargin = 0.0f;
        };

        juce::Font normalFont;
        juce::Font boldFont;
        float fontSize = 18.0f;
        juce::Colour codeBgColour { 0x33888888 };
        juce::Colour linkBgColour { 0x008888FF };
        juce::Colour textColour { 0xFFFFFFFF };
        juce::Colour codeColour { 0xFFFFFFFF };
        juce::Colour linkColour { 0xFFAAAAFF };
        juce::Colour headlineColour { 0xFF90FFB1 };
        juce::Colour bgColour { 0xFF333333 };
        juce::Colour tableBgColour { 0x33808080 };
        juce::Colour tableHeaderBgColour { 0x33808080 };
        juce::Colour tableLineColour { 0x33808080 };
        bool useSpecialBoldFont = false;

        // Size factors of the headline levels 1 to 4, applied to fontSize.
        float headlineFontSize[4] = { 2.375f, 1.9375f, 1.5f, 1.2f };
        Margin margins[8];

        juce::Font codeFont;
        juce::Font headlineFont;

        using FontLoader = std::function<juce::Font (const juce::String& typefaceName)>;

        /** Reads the fonts, size, colours and bold flag from a plain object (the keys of
            MarkdownStyleKeys). "default" or a missing font name selects the compiled Lato
            faces; a missing colour, a size that is no positive number, or a var that is no
            object, keeps the current value. */
        void fromDynamicObject (const juce::var& obj, const FontLoader& loadFont);

        /** The same fields as a new object; colours as ARGB numbers, or as lower-case hex text. */
        juce::var toDynamicObject (bool hexColours = false) const;

        /** The font size a style takes for a requested one: within 1 to 1000, and the current
            size for one that is no number. Margins, indents and code views are computed from it. */
        static float limitFontSize (double requested, float current) noexcept;
    };

    /** Makes the display that small texts (message boxes) draw through. The markdown layer
        installs one at start-up; without it they draw plain text. Message thread. */
    using Creator = std::function<std::unique_ptr<MarkdownDisplay> (const juce::String& markdownText)>;

    static void setCreator (Creator newCreator);

    /** A display from the installed creator, else a PlainTextDisplay. */
    static std::unique_ptr<MarkdownDisplay> create (const juce::String& markdownText);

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
