#pragma once

#include "ui/docs/editor/TextDocument.h"

namespace mcl
{
struct Autocomplete
{
    /** One parameter of an inserted call; its positions follow later edits. */
    struct ParameterSelection : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<ParameterSelection>;
        using List = juce::ReferenceCountedArray<ParameterSelection>;

        ParameterSelection (juce::CodeDocument& doc, int startIndex, int endIndex);

        Selection toSelection() const;

        juce::StringArray list;
        bool flag = true;
        juce::CodeDocument::Position start;
        juce::CodeDocument::Position end;
        juce::String text;
    };
};

/** Scales and scrolls a text document with an affine view transform, inserts text at every
    caret and inserts chosen completions with their parameter selections. Message thread. */
class TextEditor : public juce::Component,
                   private juce::Timer,
                   private juce::ScrollBar::Listener,
                   private TextDocument::Listener
{
public:
    /** A change of the parameter selections, undone along with the text edits. */
    class Action : public juce::UndoableAction
    {
    public:
        Action (TextEditor& e, Autocomplete::ParameterSelection::List newItems, Autocomplete::ParameterSelection::Ptr newCurrent);

        bool perform() override;
        bool undo() override;

    private:
        juce::WeakReference<TextEditor> editor;
        Autocomplete::ParameterSelection::List oldItems, newItems;
        Autocomplete::ParameterSelection::Ptr oldCurrent, newCurrent;
    };

    explicit TextEditor (TextDocument& doc);
    ~TextEditor() override;

    TextDocument& getDocument() const noexcept { return document; }

    void insert (const juce::String& text);

    void setParameterSelectionInfo (Autocomplete::ParameterSelection::List items, Autocomplete::ParameterSelection::Ptr current, bool useUndo);
    void clearParameters() { setParameterSelectionInfo ({}, nullptr, true); }
    const Autocomplete::ParameterSelection::List& getParameterSelections() const noexcept { return parameterSelections; }
    Autocomplete::ParameterSelection* getCurrentParameterSelection() const noexcept { return currentParameter.get(); }

    /** Shows a completion popup over the editor; the chosen entry will replace the selection
        that is last now. */
    void showAutocomplete (std::unique_ptr<juce::Component> popup, const Selection& wordToReplace);
    juce::Component* getAutocompletePopup() const noexcept { return currentAutocomplete.get(); }

    /** Closes the popup and inserts the text; the ranges mark its parameters, as offsets from
        its start. */
    void closeAutocomplete (bool async, const juce::String& textToInsert, juce::Array<juce::Range<int>> selectRanges);

    float getGutterWidth() const;

    /** Scrolls by dy, limited to the document, and refreshes the view. */
    void translateView (float dy);
    void updateViewTransform();

    juce::AffineTransform getTransform() const noexcept { return transform; }
    float getViewScaleFactor() const noexcept { return viewScaleFactor; }
    void setViewScaleFactor (float newScale);
    float getTranslationY() const noexcept { return translation.y; }

    /** Fold markers widen the gutter. */
    void setShowFoldMarkers (bool shouldShow);

    void setLineBreakEnabled (bool shouldWrap);
    bool isLineBreakEnabled() const noexcept { return linebreakEnabled; }

    /** Rows from the one reaching into the top edge to one past the last one shown. */
    juce::Range<int> getVisibleRowRange() const;
    void scrollToLine (int line);

    juce::ScrollBar& getVerticalScrollBar() noexcept { return verticalScrollBar; }

    /** One outline per selection, in document coordinates; empty for a caret. */
    const juce::Array<juce::Path>& getSelectionOutlines() const noexcept { return selectionOutlines; }

    void startCaretTimer() { startTimer (500); }
    bool isCaretTimerRunning() const { return isTimerRunning(); }

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** Start lines of the scopes around the row after the top one, outermost first; collected
        when switched on and the editor sits in a full editor. */
    const juce::Array<int>& getScopeLines() const noexcept { return scopeLines; }

    bool closeAutocompleteOnViewChange = true;
    bool collectScopeLines = false;

private:
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void selectionChanged() override;
    void updateSelectionOutlines();

    void scrollCaretIntoView();
    juce::Path makeOutline (const Selection& s) const;
    void updateWrapWidth();

    TextDocument& document;

    float viewScaleFactor = 1.0f;
    juce::Point<float> translation;
    float xScrollOffset = 0.0f;
    bool linebreakEnabled = true;
    bool showFoldMarkers = false;
    juce::AffineTransform transform;
    float gutterScale = 1.0f;

    juce::Array<juce::Path> selectionOutlines;
    juce::Array<int> scopeLines;
    juce::ScrollBar verticalScrollBar { true };
    juce::ScrollBar horizontalScrollBar { false };

    std::unique_ptr<juce::Component> currentAutocomplete;
    Selection autocompleteSelection;

    Autocomplete::ParameterSelection::List parameterSelections;
    Autocomplete::ParameterSelection::Ptr currentParameter;
    juce::CodeDocument::Position postParameterPosition;

    bool caretVisible = true;
    bool scrollingFromScrollBar = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TextEditor)
};
} // namespace mcl
