#include "ui/docs/markdown/MarkdownLayout.h"

#include "engine/core/CompiledTypefaces.h"

#include <cmath>
#include <vector>

namespace norvo
{
namespace
{
bool isBlank (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace (c);
}

// One edge table over a list of boxes keeps a line of every box's edges for each row the list
// spans: for the links of a long paragraph that passes the int range. Past 64 MB of it, only
// what the clip shows is filled, in bands of rows that each have a table of their own.
constexpr juce::int64 maxEdgeTableEntries = (juce::int64) 16 * 1024 * 1024;
constexpr float bandHeight = 64.0f;

void fillBoxes (juce::Graphics& g, const juce::RectangleList<float>& boxes)
{
    const auto all = boxes.getBounds();

    if ((4 * (juce::int64) boxes.getNumRectangles() + 1) * ((juce::int64) all.getHeight() + 3) <= maxEdgeTableEntries)
        return g.fillRectList (boxes);

    const auto visible = all.getIntersection (g.getClipBounds().toFloat());

    if (visible.isEmpty())
        return;

    const auto top = std::floor (visible.getY());
    std::vector<juce::RectangleList<float>> bands ((size_t) std::ceil ((visible.getBottom() - top) / bandHeight));

    for (const auto& box : boxes)
    {
        const auto shown = box.getIntersection (visible);

        if (shown.isEmpty())
            continue;

        const auto last = juce::jmin (bands.size() - 1, (size_t) ((shown.getBottom() - top) / bandHeight));

        for (auto b = (size_t) ((shown.getY() - top) / bandHeight); b <= last; ++b)
            if (const auto part = shown.getIntersection ({ shown.getX(), top + (float) b * bandHeight, shown.getWidth(), bandHeight }); ! part.isEmpty())
                bands[b].addWithoutMerging (part);
    }

    for (const auto& band : bands)
        if (! band.isEmpty())
            g.fillRectList (band);
}

// Glyph boxes come in text order, left to right along each line. One on the row of the last
// box joins it, and one that overlaps it otherwise starts where it ends, so no two neighbours
// overlap and no search through the list is needed.
void addBox (juce::Array<juce::Rectangle<float>>& boxes, juce::Rectangle<float> box)
{
    if (box.isEmpty())
        return;

    if (! boxes.isEmpty())
    {
        auto& last = boxes.getReference (boxes.size() - 1);

        if (box.getY() == last.getY() && box.getHeight() == last.getHeight() && box.getX() <= last.getRight() && box.getRight() >= last.getX())
        {
            last = last.getUnion (box);
            return;
        }

        if (box.intersects (last) && box.getX() < last.getRight() && box.getRight() > last.getRight())
            box.setLeft (last.getRight());
    }

    boxes.add (box);
}

juce::RectangleList<float> toList (const juce::Array<juce::Rectangle<float>>& boxes)
{
    juce::RectangleList<float> list;
    list.ensureStorageAllocated (boxes.size());

    for (const auto& b : boxes)
        list.addWithoutMerging (b);

    return list;
}
} // namespace

bool MarkdownLayout::isCodeFont (const juce::Font& f)
{
    static const auto codeName = CompiledTypefaces::getCodeRegular()->getName();
    return f.getTypefaceName() == codeName;
}

MarkdownLayout::MarkdownLayout (const juce::AttributedString& text, float width, StringWidthFunction measure, bool allGlyphsPlain)
    : stringWidthFunction (measure ? std::move (measure) : [] (const juce::Font& f, const juce::String& s) { return f.getStringWidthFloat (s); })
{
    if (width == 0.0f)
    {
        keepOnlyWhatIsUsed();
        return;
    }

    const auto usableWidth = width + 1.0f;
    // The runs follow each other, so one pointer walks the text once.
    auto textPosition = text.getText().getCharPointer();
    int textIndex = 0;
    float x = 0.0f, y = 0.0f;
    bool blankSeen = false;
    float bottom = 0.0f;
    bool anyGlyph = false;
    float left = 0.0f, right = 0.0f;
    juce::Array<juce::Rectangle<float>> codeBoxes;

    for (int runIndex = 0; runIndex < text.getNumAttributes(); ++runIndex)
    {
        const auto& attribute = text.getAttribute (runIndex);
        const auto& font = attribute.font;
        textPosition += attribute.range.getStart() - textIndex;
        auto runEnd = textPosition;
        runEnd += attribute.range.getLength();
        const juce::String runText (textPosition, runEnd);
        textPosition = runEnd;
        textIndex = attribute.range.getEnd();
        const auto isLink = font.isUnderlined();
        const auto isCode = ! isLink && isCodeFont (font);

        x += 2.0f;

        juce::Array<int> glyphNumbers;
        juce::Array<float> offsets;
        font.getGlyphPositions (runText, glyphNumbers, offsets);

        // Glyphs go straight to where they stay; only a link's run gathers apart, to be copied.
        juce::GlyphArrangement linkGlyphs;
        auto& runGlyphs = isLink && ! allGlyphsPlain ? linkGlyphs : (isCode && ! allGlyphsPlain ? codeText : normalText);
        juce::Rectangle<float> linkBox;
        auto p = runText.getCharPointer();
        const auto numGlyphs = juce::jmin (glyphNumbers.size(), offsets.size() - 1);
        bool atWordStart = true;

        for (int i = 0; i < numGlyphs; ++i)
        {
            const auto wordStart = p;
            const auto c = p.getAndAdvance();
            const auto blank = isBlank (c);

            // A word is measured once, where it starts: only there may the line break.
            if (blank)
            {
                blankSeen = true;

                if (x > usableWidth || c == '\n')
                {
                    y += 1.5f * font.getHeight();
                    x = 2.0f;
                    blankSeen = false;
                }

                atWordStart = true;

                if (c == '\n')
                    continue;
            }
            else if (atWordStart)
            {
                auto end = p;

                while (! end.isEmpty() && ! isBlank (*end))
                    ++end;

                if (blankSeen && x + stringWidthFunction (font, juce::String (wordStart, end)) > usableWidth)
                {
                    y += 1.5f * font.getHeight();
                    x = 2.0f;
                }

                blankSeen = false;
                atWordStart = false;
            }

            const auto glyphWidth = offsets[i + 1] - offsets[i];
            const auto whitespace = c == ' ' || (c >= 9 && c <= 13);
            runGlyphs.addGlyph (juce::PositionedGlyph (font, c, glyphNumbers[i], x, y, glyphWidth, whitespace));

            if (isLink || isCode)
            {
                const juce::Rectangle<float> box { x - 2.0f, y - font.getAscent(), juce::jmax (glyphWidth + 4.0f, 0.0f), juce::jmax (font.getHeight(), 0.0f) };

                if (isCode)
                    addBox (codeBoxes, box);
                else if (! box.isEmpty())
                    linkBox = linkBox.isEmpty() ? box : linkBox.getUnion (box);
            }

            top = anyGlyph ? juce::jmin (top, y - font.getAscent()) : y - font.getAscent();
            bottom = anyGlyph ? juce::jmax (bottom, y + font.getDescent()) : y + font.getDescent();
            left = anyGlyph ? juce::jmin (left, x - 2.0f) : x - 2.0f;
            right = anyGlyph ? juce::jmax (right, x + glyphWidth + 2.0f) : x + glyphWidth + 2.0f;
            anyGlyph = true;
            x += glyphWidth;
        }

        if (isLink)
        {
            linkBoundaries.addWithoutMerging (linkBox);
            hyperlinkRectangles.add ({ attribute.range, linkBox });
        }

        if (isLink)
            linkTexts.add (juce::GlyphArrangement (linkGlyphs));
    }

    keepOnlyWhatIsUsed();

    codeBoundaries = toList (codeBoxes);
    height = anyGlyph ? bottom - top : 0.0f;

    if (anyGlyph)
        bounds = { left, top, right - left, height };
}

void MarkdownLayout::keepOnlyWhatIsUsed()
{
    // A new arrangement reserves room for a hundred glyphs or more, and a page keeps a layout of
    // every element: a copy holds about as many as it has.
    normalText = juce::GlyphArrangement (normalText);
    codeText = juce::GlyphArrangement (codeText);
}

void MarkdownLayout::translateVertically (float dy)
{
    translate ({ 0.0f, dy });
}

void MarkdownLayout::translateHorizontally (float dx)
{
    translate ({ dx, 0.0f });
}

void MarkdownLayout::translate (juce::Point<float> delta)
{
    for (auto* glyphs : { &normalText, &codeText })
        glyphs->moveRangeOfGlyphs (0, -1, delta.x, delta.y);

    for (auto& glyphs : linkTexts)
        glyphs.moveRangeOfGlyphs (0, -1, delta.x, delta.y);

    codeBoundaries.offsetAll (delta);
    linkBoundaries.offsetAll (delta);

    for (auto& link : hyperlinkRectangles)
        link.area += delta;

    top += delta.y;

    if (! bounds.isEmpty())
        bounds += delta;
}

void MarkdownLayout::draw (juce::Graphics& g) const
{
    // A long page draws many texts that lie outside what is shown; their glyphs are the cost,
    // and a slanted or bold glyph may reach a little past its advance.
    if (! g.clipRegionIntersects (bounds.getSmallestIntegerContainer().expanded (2)))
        return;

    g.setColour (styleData.codeBgColour);
    fillBoxes (g, codeBoundaries);
    g.setColour (styleData.linkBgColour);
    fillBoxes (g, linkBoundaries);

    g.setColour (styleData.textColour);
    normalText.draw (g);
    g.setColour (styleData.codeColour);
    codeText.draw (g);
    g.setColour (styleData.linkColour);

    for (const auto& l : linkTexts)
        l.draw (g);
}
} // namespace norvo
