#pragma once

#include "ui/docs/editor/LineLayoutCache.h"
#include "ui/docs/editor/Selection.h"

namespace mcl
{
/** A range of lines that can be folded; its lines run from the start position's line to the
    end position's line. */
struct FoldableLineRange : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<FoldableLineRange>;

    FoldableLineRange (const juce::CodeDocument& doc, int startLine, int endLine);

    int getStartLine() const { return start.getLineNumber(); }
    int getEndLine() const { return end.getLineNumber(); }

    /** start line <= row < max (end line + 1, start line) */
    bool contains (int row) const;

    juce::CodeDocument::Position start;
    juce::CodeDocument::Position end;
    bool folded = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FoldableLineRange)
};

/** The editor's model of a code document: its lines laid out, the position of every row, the
    selections with their listeners and the fold state. It follows every change of the code
    document, which holds the text and the undo history. Message thread. */
class TextDocument : private juce::CodeDocument::Listener
{
public:
    enum class Target
    {
        firstNonWhitespace,
        visualLine,
        token,
        line,
        paragraph
    };

    enum class Direction
    {
        backwardColumn
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void selectionChanged() {}
        virtual void displayedRowRangeChanged (juce::Range<int>) {}

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    struct FoldListener
    {
        virtual ~FoldListener() = default;
        virtual void foldStateChanged() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (FoldListener)
    };

    explicit TextDocument (juce::CodeDocument& doc);
    ~TextDocument() override;

    juce::CodeDocument& getCodeDocument() const noexcept { return codeDocument; }

    int getNumLines() const noexcept { return layout.lines.size(); }
    int getNumColumns (int row) const;
    juce::String getLine (int row) const;

    // Layout

    void setFont (const juce::Font& f);
    const juce::Font& getFont() const noexcept { return layout.font; }
    float getFontHeight() const noexcept { return layout.font.getHeight(); }
    juce::Rectangle<float> getCharacterCell() const noexcept { return layout.characterCell; }

    void setLineSpacing (float spacing);
    float getLineSpacing() const noexcept { return lineSpacing; }

    /** Document units; -1 breaks no line. Lays every line out again when it changes. */
    void setMaxLineWidth (int width);
    int getMaxLineWidth() const noexcept { return layout.maxLineWidth; }

    /** Lays out every line and recomputes the row positions; folded lines add no height. */
    void updateRowPositions();

    float getRowPosition (int row) const { return rowPositions[juce::jlimit (0, juce::jmax (0, rowPositions.size() - 1), row)]; }
    int getNumRowPositions() const noexcept { return rowPositions.size(); }
    float getRowHeight (int row) const;
    bool isLineWrapped (int row) const;

    juce::Rectangle<float> getBounds() const;
    juce::Array<juce::Rectangle<float>> getBoundsOnRow (int row, juce::Range<int> columns, int mode) const;

    /** The segments of a selection, one per visual row; mode 0 at the top of the rows, mode 2
        lower, where the outline's bottom runs. */
    juce::Array<juce::Line<float>> getSelectionRegion (const Selection& s, int mode) const;

    static int getVisualColumn (const juce::String& text, int count);

    // Selections

    void replaceSelections (const juce::Array<Selection>& newSelections);
    const juce::Array<Selection>& getSelections() const noexcept { return selections; }
    const Selection& getSelection (int index) const { return selections.getReference (index); }
    void setSelection (int index, const Selection& s);
    int getNumSelections() const noexcept { return selections.size(); }

    void addSelectionListener (Listener* l);
    void removeSelectionListener (Listener* l);
    void sendSelectionChange();

    juce::Range<int> getDisplayedRowRange() const noexcept { return displayedRows; }
    void setDisplayedRowRange (juce::Range<int> r);

    // Editing

    /** Performs the edit through the code document's undo manager and returns its reciprocal. */
    Transaction apply (const Transaction& t);

    juce::String getSelectionContent (const Selection& s) const;

    /** The character position in the code document; columns and rows beyond the end clamp. */
    int toCharacterPosition (juce::Point<int> p) const;
    juce::Point<int> toPoint (const juce::CodeDocument::Position& p) const;

    void navigate (juce::Point<int>& position, Target target, Direction direction) const;

    /** The syntax type of the character; 0 at or beyond the row's end, -1 beyond the last row. */
    int getTokenType (juce::Point<int> p) const;
    void setTokenTypes (int row, const juce::Array<int>& types);

    // Folding

    void setFoldRanges (const juce::ReferenceCountedArray<FoldableLineRange>& ranges);
    const juce::ReferenceCountedArray<FoldableLineRange>& getFoldRanges() const noexcept { return foldRanges; }

    /** Rebuilds the hidden lines from the ranges and tells the fold listeners. */
    void updateFoldState();
    bool isLineHidden (int row) const { return row >= 0 && row <= foldedLines.getHighestBit() && foldedLines[row]; }

    /** Unfolds every range holding the row. */
    void unfoldRow (int row);

    void addFoldListener (FoldListener* l);

    // The column a vertical caret movement keeps; every movement and edit forgets it.
    mutable int cachedColumn = -1;

    // Raised while apply changes the code document, whose listener then leaves the carets.
    bool applying = false;

private:
    void codeDocumentTextInserted (const juce::String&, int) override;
    void codeDocumentTextDeleted (int, int) override;

    void syncLines();
    void syncLinesFrom (int characterPosition);
    void linesChanged();
    juce::juce_wchar getCharacter (juce::Point<int> p) const;
    juce::juce_wchar getCharacterBefore (juce::Point<int> p) const;
    bool stepBack (juce::Point<int>& p) const;
    bool stepForward (juce::Point<int>& p) const;

    juce::CodeDocument& codeDocument;
    LineLayoutCache layout;
    juce::Array<float> rowPositions;
    float lineSpacing = 1.0f;
    mutable juce::Rectangle<float> cachedBounds;

    juce::Array<Selection> selections;
    juce::Array<juce::WeakReference<Listener>> selectionListeners;
    juce::Range<int> displayedRows;

    juce::BigInteger foldedLines;
    juce::ReferenceCountedArray<FoldableLineRange> foldRanges;
    juce::Array<juce::WeakReference<FoldListener>> foldListeners;

    JUCE_DECLARE_NON_COPYABLE (TextDocument)
};
} // namespace mcl
