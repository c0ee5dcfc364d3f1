#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mcl
{
/** The laid-out form of every line of a code document: its columns, whether it wraps at the
    maximum width, where its characters stand when it does, and its height. Message thread. */
class LineLayoutCache
{
public:
    struct Entry : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Entry>;

        explicit Entry (const juce::String& t) : text (t) {}

        int getNumRows() const noexcept { return rowWidths.size(); }

        juce::String text;
        juce::GlyphArrangement glyphsWithTrailingBlank;
        juce::GlyphArrangement glyphs;

        // The syntax type of each character; held at the text's length.
        juce::Array<int> tokens;

        bool needsLayout = true;
        bool wrapped = false;

        // (visual row, visual column) of each glyph of a wrapped line.
        juce::Array<juce::Point<int>> positions;
        bool positionsValid = false;
        juce::Point<float> origin;
        juce::Rectangle<float> characterCell;
        juce::Array<int> rowWidths;
        float height = 0.0f;
    };

    /** Lays the line out when it needs it; an index outside the list does nothing. */
    void layoutLine (int line);

    /** Makes the entries follow the lines, keeping the entries of unchanged lines. */
    void setLines (const juce::StringArray& newLines);

    /** Replaces numOld entries from start by entries for the new lines. */
    void replaceLines (int start, int numOld, const juce::StringArray& newLines);

    /** Marks every line for a new layout (after a change of font or wrap width). */
    void invalidateAll();

    static int getColumnCount (const juce::String& text);

    juce::ReferenceCountedArray<Entry> lines;
    juce::Rectangle<float> characterCell;
    int maxLineWidth = -1;
    juce::Font font;
    bool keepLayouts = true;
};
} // namespace mcl
