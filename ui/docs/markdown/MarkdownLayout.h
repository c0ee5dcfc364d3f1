#pragma once

#include "ui/toolkit/views/MarkdownDisplay.h"

#include <functional>

namespace norvo
{
/** Styled text wrapped to a width: the glyphs of plain text, code runs and link runs apart,
    with the boxes of code and links. A line only breaks before a word that follows a blank, or
    at a line feed; lines start at x = 2 and are 1.5 font heights apart. Immutable once built;
    needs no window, so any thread may build one. */
class MarkdownLayout
{
public:
    using StyleData = MarkdownDisplay::StyleData;
    using StringWidthFunction = std::function<float (const juce::Font&, const juce::String&)>;

    struct HyperlinkRectangle
    {
        juce::Range<int> range;
        juce::Rectangle<float> area;
    };

    /** Lays the text out at once; a width of 0 gives an empty layout. An empty measuring
        function measures with the font. With allGlyphsPlain, every glyph goes into normalText
        in text order. */
    MarkdownLayout (const juce::AttributedString& text, float width, StringWidthFunction measure = {}, bool allGlyphsPlain = false);

    /** A run is code when its font has the compiled code face. */
    static bool isCodeFont (const juce::Font& f);

    /** The height from the top of the first line to the bottom of the last. */
    float getHeight() const noexcept { return height; }

    /** Where the first line's top lies above its baseline (y = 0): minus the ascent. */
    float getTop() const noexcept { return top; }

    /** The box around every glyph and every code and link box; empty without glyphs. */
    juce::Rectangle<float> getBounds() const noexcept { return bounds; }

    /** Move every glyph, code and link box and hyperlink area, and the bounds and top with
        them, so an element can place a layout without building it again. */
    void translateVertically (float dy);
    void translateHorizontally (float dx);

    /** Code and link backgrounds, then the glyphs in the style's text, code and link colours.
        Draws nothing when the clip region misses the bounds. */
    void draw (juce::Graphics& g) const;

    StyleData styleData;
    StringWidthFunction stringWidthFunction;
    juce::GlyphArrangement normalText, codeText;
    juce::Array<juce::GlyphArrangement> linkTexts;
    juce::RectangleList<float> codeBoundaries, linkBoundaries;
    juce::Array<HyperlinkRectangle> hyperlinkRectangles;

private:
    void translate (juce::Point<float> delta);
    void keepOnlyWhatIsUsed();

    float height = 0.0f;
    float top = 0.0f;
    juce::Rectangle<float> bounds;
};
} // namespace norvo
