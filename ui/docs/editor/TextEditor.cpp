/*
 * Turns edits, scrolling and completion choices into changes of one text document and of the
 * affine transform it is drawn with. Edits go through insert, which applies one transaction per
 * selection and then brings the last caret into view. Scrolling, zooming and resizing end in
 * translateView, which limits the offset and calls updateViewTransform to rebuild the transform,
 * outlines, scroll bar ranges and displayed rows that paint relies on. A completion popup is owned
 * here from showAutocomplete to closeAutocomplete, which swaps the stored word for the chosen text
 * and registers its parameters with the undo manager.
 */
#include "ui/docs/editor/TextEditor.h"

#include "ui/docs/editor/FullEditor.h"

#include "ui/toolkit/views/GlContextHolder.h"

#include <cmath>

namespace mcl
{
// The text member is a snapshot taken here; later edits move the two positions but do not refresh
// it.
Autocomplete::ParameterSelection::ParameterSelection (juce::CodeDocument& doc, int startIndex, int endIndex)
    : start (doc, startIndex), end (doc, endIndex)
{
    // A maintained position is shifted by the code document on insertions and deletions, so the
    // range stays on its parameter while text before it changes.
    start.setPositionMaintained (true);
    end.setPositionMaintained (true);
    text = doc.getTextBetween (start, end);
}

Selection Autocomplete::ParameterSelection::toSelection() const
{
    return { { start.getLineNumber(), start.getIndexInLine() }, { end.getLineNumber(), end.getIndexInLine() } };
}

Transaction::Undoable::Undoable (TextDocument& d, Callback cb, Transaction t)
    : document (d), callback (std::move (cb)), forward (std::move (t))
{
    // perform and undo call the callback without checking it.
    jassert (callback != nullptr);
}

// Applying a transaction yields the one that reverses it. That reciprocal is stored for undo and
// handed to the callback, which learns from it where the change landed.
bool Transaction::Undoable::perform()
{
    reciprocal = document.apply (forward);
    callback (reciprocal);
    return true;
}

// Mirrors perform: applying the reciprocal yields a fresh forward transaction, so another perform
// starts from the state this undo left behind.
bool Transaction::Undoable::undo()
{
    forward = document.apply (reciprocal);
    callback (forward);
    return true;
}

// The old list and current parameter are read from the editor here, so an Action has to be created
// before the new state is set.
TextEditor::Action::Action (TextEditor& e, Autocomplete::ParameterSelection::List items, Autocomplete::ParameterSelection::Ptr current)
    : editor (&e), oldItems (e.parameterSelections), newItems (std::move (items)), oldCurrent (e.currentParameter), newCurrent (std::move (current))
{
}

bool TextEditor::Action::perform()
{
    // The undo manager belongs to the code document and can outlive the editor, hence the weak
    // reference. Returning false reports the action as failed.
    if (editor == nullptr)
        return false;

    // Passing true here would create and perform another Action from inside this one, without end.
    editor->setParameterSelectionInfo (newItems, newCurrent, false);
    return true;
}

bool TextEditor::Action::undo()
{
    if (editor == nullptr)
        return false;

    editor->setParameterSelectionInfo (oldItems, oldCurrent, false);
    return true;
}

TextEditor::TextEditor (TextDocument& doc) : document (doc), postParameterPosition (doc.getCodeDocument(), 0)
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (verticalScrollBar);
    // Starts hidden because line breaking is on by default; setLineBreakEnabled shows it when
    // wrapping is switched off.
    addChildComponent (horizontalScrollBar);
    verticalScrollBar.addListener (this);
    horizontalScrollBar.addListener (this);
    document.addSelectionListener (this);
    // Gives the transform, scroll bars and displayed rows consistent values before the first
    // resize.
    translateView (0.0f);
}

TextEditor::~TextEditor()
{
    // The document is held by reference and outlives the editor, so it must not keep a pointer to
    // it.
    document.removeSelectionListener (this);
    verticalScrollBar.removeListener (this);
    horizontalScrollBar.removeListener (this);

    // The popup is a member and dies before the Component base that stores the key listeners, so
    // it has to be taken off that list first.
    if (currentAutocomplete != nullptr)
        removeKeyListener (dynamic_cast<juce::KeyListener*> (currentAutocomplete.get()));
}

void TextEditor::timerCallback()
{
    caretVisible = ! caretVisible;
    repaint();
}

// Applies the text to the selections one by one, then scrolls to the last caret and unfolds its
// row if that is hidden. Typing, deleting and completions share this path.
void TextEditor::insert (const juce::String& text)
{
    // With no current parameter, leftover parameter selections are dropped. This goes through the
    // undo manager, so undoing brings them back.
    if (currentParameter == nullptr)
        clearParameters();

    for (int n = 0; n < document.getNumSelections(); ++n)
    {
        Transaction t;
        t.selection = document.getSelection (n);
        t.content = text;

        // This object lives for one pass of the loop and is performed directly, not handed to the
        // undo manager. The callback captures n because it has to update the selection the
        // transaction was built from.
        Transaction::Undoable u (
            document,
            [this, n] (const Transaction& r) {
                // The callback receives the reciprocal. If that is marked reverse, selection n
                // collapses to a caret at its tail; otherwise the range stays selected.
                if (r.direction == Transaction::Direction::reverse)
                    document.setSelection (n, Selection (r.selection.tail));
                else
                    document.setSelection (n, r.selection);

                document.sendSelectionChange();

                if (r.affectedArea.getWidth() > 0.0f && r.affectedArea.getHeight() > 0.0f)
                    repaint();
            },
            t);

        u.perform();
    }

    // Without a size, a caret cell with a positive right edge would count as past the view's edge
    // and change xScrollOffset.
    if (getWidth() > 0 && getHeight() > 0)
        scrollCaretIntoView();

    if (document.getNumSelections() > 0)
    {
        const auto row = document.getSelections().getLast().head.x;

        if (document.isLineHidden (row))
            document.unfoldRow (row);
    }

    if (text.isEmpty() && currentAutocomplete == nullptr)
        stopTimer();
}

// Follows the last selection's head; other carets may stay outside the view. The horizontal offset
// is settled first, then the row's top and bottom are measured with the refreshed transform.
void TextEditor::scrollCaretIntoView()
{
    if (document.getNumSelections() == 0)
        return;

    const auto head = document.getSelections().getLast().head;
    const auto cell = document.getBoundsOnRow (head.x, { head.y, head.y + 1 }, 2).getFirst().transformedBy (transform);

    // Cell and width are both in component pixels here. A cell ending at 412 in a 400 wide editor
    // lowers xScrollOffset by 12; one starting at 30 beside a 50 wide gutter raises it by 20.
    if (cell.getRight() > (float) getWidth())
        xScrollOffset -= cell.getRight() - (float) getWidth();
    else if (getGutterWidth() > 0.0f && cell.getX() < getGutterWidth())
        xScrollOffset -= cell.getX() - getGutterWidth();

    // Rebuilds the transform, which the vertical measurements below read.
    translateView (0.0f);

    const auto rowY = document.getRowPosition (head.x);
    // Half of the additional line spacing: a spacing of 1.2 with a font height of 20 gives 2.
    const auto extra = (document.getLineSpacing() - 1.0f) * document.getFontHeight() * 0.5f;
    const auto top = juce::Point<float> (0.0f, rowY).transformedBy (transform).y;
    const auto bottom = juce::Point<float> (0.0f, rowY + extra + document.getRowHeight (head.x)).transformedBy (transform).y;
    const auto usableHeight = (float) getHeight();

    // The top edge is tested first, so a row taller than the view shows its beginning. A top of
    // -15 moves the content down by 15; a bottom of 630 in a 600 high view moves it up by 30.
    if (top < 0.0f)
        translateView (-top);
    else if (bottom > usableHeight)
        translateView (usableHeight - bottom);
}

// With useUndo the change is wrapped in an Action, whose perform comes back here with useUndo
// false to do the work. Both routes therefore end in the same assignments.
void TextEditor::setParameterSelectionInfo (Autocomplete::ParameterSelection::List items, Autocomplete::ParameterSelection::Ptr current, bool useUndo)
{
    if (useUndo)
    {
        // The undo manager takes ownership of the Action.
        document.getCodeDocument().getUndoManager().perform (new Action (*this, std::move (items), std::move (current)));
        return;
    }

    parameterSelections = std::move (items);
    currentParameter = std::move (current);

    // The current parameter replaces the existing selections, so the next typed text overwrites
    // it.
    if (currentParameter != nullptr)
        document.replaceSelections ({ currentParameter->toSelection() });

    // A component that is not showing cannot take the focus, and JUCE asserts on the attempt.
    if (isShowing())
        grabKeyboardFocus();

    repaint();
}

void TextEditor::showAutocomplete (std::unique_ptr<juce::Component> popup, const Selection& wordToReplace)
{
    // Removes an earlier popup together with its key listener before the pointer is overwritten;
    // the empty text leaves the document alone.
    closeAutocomplete (false, {}, {});
    currentAutocomplete = std::move (popup);
    // Stored because closeAutocomplete replaces this range, whatever the document has selected by
    // then.
    autocompleteSelection = wordToReplace;

    // JUCE asks key listeners before the component's own keyPressed, so the popup can consume keys
    // before the editor inserts them.
    if (auto* kl = dynamic_cast<juce::KeyListener*> (currentAutocomplete.get()))
        addKeyListener (kl);

    // A child is clipped to its parent, so the popup goes into the nearest enclosing top level
    // window where there is one, and into the editor otherwise. Ownership stays with
    // currentAutocomplete.
    juce::Component* host = this;

    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
    {
        if (dynamic_cast<norvo::TopLevelWindowWithOptionalOpenGL*> (p) != nullptr)
        {
            host = p;
            break;
        }
    }

    host->addAndMakeVisible (*currentAutocomplete);
}

// Removes the popup first, then adapts the text to its surroundings, inserts it and finally turns
// the ranges into parameter selections. The text and ranges have to be altered together, as the
// ranges are offsets into the text.
void TextEditor::closeAutocomplete (bool async, const juce::String& textToInsert, juce::Array<juce::Range<int>> selectRanges)
{
    if (async)
    {
        // Deferring lets the running call finish before the popup is deleted. The safe pointer
        // turns null if the editor goes away before the message arrives.
        juce::Component::SafePointer<TextEditor> safeThis (this);
        juce::MessageManager::callAsync (
            [safeThis, textToInsert, selectRanges] {
                if (safeThis != nullptr)
                    safeThis->closeAutocomplete (false, textToInsert, selectRanges);
            });
        return;
    }

    if (currentAutocomplete != nullptr)
    {
        if (auto* kl = dynamic_cast<juce::KeyListener*> (currentAutocomplete.get()))
            removeKeyListener (kl);

        // fadeOut animates a proxy image of the component, so the popup itself can be deleted
        // below while the fade still runs.
        if (currentAutocomplete->isShowing())
            juce::Desktop::getInstance().getAnimator().fadeOut (currentAutocomplete.get(), 300);

        currentAutocomplete->setVisible (false);

        if (auto* p = currentAutocomplete->getParentComponent())
            p->removeChildComponent (currentAutocomplete.get());

        currentAutocomplete.reset();
    }

    // An empty text means closing without a choice: selections and parameters stay as they are.
    if (textToInsert.isEmpty())
        return;

    auto text = textToInsert;
    auto& codeDoc = document.getCodeDocument();

    // Looks for a fold range around the replaced word and drops a qualifier that repeats its name.
    // The first range in the list that contains the row decides, whether or not its prefix
    // matches.
    for (auto* range : document.getFoldRanges())
    {
        if (! range->contains (autocompleteSelection.head.x))
            continue;

        auto header = document.getLine (range->getStartLine()).substring (range->start.getIndexInLine()) + "\n";

        while (header.startsWithChar ('#'))
            header = header.substring (1);

        // A header reading "namespace Foo" gives the prefix "Foo.", so "Foo.bar(x)" is inserted as
        // "bar(x)". The range of x moves along from 8..9 to 4..5.
        const auto prefix = header.trim().replace ("namespace ", "").upToFirstOccurrenceOf ("(", false, false) + ".";

        if (text.startsWith (prefix))
        {
            text = text.substring (prefix.length());

            for (auto& r : selectRanges)
                r -= prefix.length();
        }

        break;
    }

    // Text of several lines takes over the indentation of the line it lands on. The first line is
    // already in place, so the whitespace is added after the line breaks.
    if (text.containsChar ('\n'))
    {
        auto lineStart = autocompleteSelection.head;
        auto textStart = autocompleteSelection.head;
        document.navigate (lineStart, TextDocument::Target::line, TextDocument::Direction::backwardColumn);
        document.navigate (textStart, TextDocument::Target::firstNonWhitespace, TextDocument::Direction::backwardColumn);
        const auto indentation = document.getSelectionContent ({ lineStart, textStart });

        if (indentation.isNotEmpty())
        {
            text = text.replace ("\n", "\n" + indentation);
            // The added whitespace shifts the offsets behind it, so the ranges no longer fit the
            // text and no parameters are registered.
            selectRanges.clearQuick();
        }
    }

    // insert works on the document's selections, so the stored word must become the sole one
    // first.
    document.replaceSelections ({ autocompleteSelection });
    insert (text);

    // The character index behind the inserted text, from which the parameter positions are counted
    // back below.
    const auto caret = document.toCharacterPosition (document.getSelections().getLast().getEnd());

    // New lines can add a digit to the gutter and so narrow the wrap width, which changes row
    // heights. Hence width first, then row positions, then the transform built on them.
    updateWrapWidth();
    document.updateRowPositions();
    updateViewTransform();
    translateView (0.0f);

    // A completion chosen while a parameter is being filled in leaves the outer call's parameters
    // in place and registers none of its own.
    if (currentParameter == nullptr)
    {
        clearParameters();

        if (! selectRanges.isEmpty())
        {
            // Uses the length after prefix and indentation were handled. With the caret at 120 and
            // "bar(x)" inserted, base is 114 and the range 4..5 becomes 118..119.
            const auto base = caret - text.length();
            Autocomplete::ParameterSelection::List items;

            for (const auto& r : selectRanges)
                items.add (new Autocomplete::ParameterSelection (codeDoc, base + r.getStart(), base + r.getEnd()));

            setParameterSelectionInfo (items, items.getFirst(), true);
        }

        postParameterPosition = juce::CodeDocument::Position (codeDoc, caret);
        postParameterPosition.setPositionMaintained (true);
    }

    // Matters when a parameter was current before the insertion; for new ones
    // setParameterSelectionInfo has already selected the first.
    if (currentParameter != nullptr)
        document.replaceSelections ({ currentParameter->toSelection() });
}

// The wrap width is in document units, so the space beside the gutter is divided by the scale: 650
// pixels with a gutter of 50 at scale 2 give 300. With line breaking off, -1 is passed.
void TextEditor::updateWrapWidth()
{
    const auto width = linebreakEnabled ? (int) (((float) getWidth() - getGutterWidth()) / viewScaleFactor) : -1;
    document.setMaxLineWidth (width);
}

float TextEditor::getGutterWidth() const
{
    const auto lines = document.getCodeDocument().getNumLines();
    // The logarithm is undefined for zero lines, hence the separate case. 150 lines give 2 + 4 = 6
    // cells; with cells of 8 by 20, fold markers and a scale of 1, the gutter is 48 + 12 = 60
    // wide.
    const auto digits = lines > 0 ? (int) std::log10 ((double) lines) + 4 : 4;
    const auto cell = document.getCharacterCell();
    return ((float) digits * cell.getWidth() + (showFoldMarkers ? cell.getHeight() * 0.6f : 0.0f)) * gutterScale;
}

void TextEditor::setViewScaleFactor (float newScale)
{
    viewScaleFactor = newScale;
    updateWrapWidth();
    translateView (0.0f);
}

void TextEditor::setShowFoldMarkers (bool shouldShow)
{
    showFoldMarkers = shouldShow;
    updateWrapWidth();
    translateView (0.0f);
}

void TextEditor::setLineBreakEnabled (bool shouldWrap)
{
    linebreakEnabled = shouldWrap;
    horizontalScrollBar.setVisible (! shouldWrap);
    updateWrapWidth();
    translateView (0.0f);
}

// A dy of 0 is the usual way to limit the offset again and refresh after something else changed.
void TextEditor::translateView (float dy)
{
    // Must precede getGutterWidth, which multiplies by it.
    gutterScale = std::abs (viewScaleFactor);
    translation.x = getGutterWidth() + xScrollOffset;

    // The most negative offset allowed. A 1000 high document at scale 1 in a 600 high view gives
    // -400; a document shorter than the view gives 0, which pins it to the top.
    const auto lowest = juce::jmin ((float) getHeight() - viewScaleFactor * document.getBounds().getHeight(), 0.0f);
    translation.y = juce::jlimit (lowest, 0.0f, translation.y + dy);
    updateViewTransform();
}

namespace
{
// Returns a nearly singular transform unchanged instead of inverting it. For a plain scale the
// determinant is its square, so this concerns scales below about 0.0003.
juce::AffineTransform invertible (const juce::AffineTransform& t)
{
    return std::abs (t.getDeterminant()) < 1.0e-7f ? t : t.inverted();
}
} // namespace

void TextEditor::updateViewTransform()
{
    if (translation.x > 0.0f)
        translation.x = getGutterWidth();

    // The popup does not move with the text, so a change of view closes it. This is asynchronous
    // because the change may come from a call still using the popup; repeated requests find it
    // gone and do nothing.
    if (closeAutocompleteOnViewChange && currentAutocomplete != nullptr)
    {
        closeAutocomplete (true, {}, {});
        repaint();
    }

    // Scaling comes first, so the translation is in component pixels: document x 100 at scale 2
    // with a translation of -50 lands at 150.
    transform = juce::AffineTransform::scale (viewScaleFactor).translated (translation.x, translation.y);

    updateSelectionOutlines();

    const auto bounds = document.getBounds();
    const auto visible = getLocalBounds().toFloat().transformedBy (invertible (transform));

    // The bars notify synchronously, while this flag is set, and scrollBarMoved then returns at
    // once. Without it, the notification would call translateView and re-enter this method.
    const juce::ScopedValueSetter<bool> fromView (scrollingFromScrollBar, true);
    verticalScrollBar.setRangeLimits (bounds.getY(), bounds.getBottom(), juce::dontSendNotification);
    verticalScrollBar.setCurrentRange (visible.getY(), visible.getHeight(), juce::sendNotificationSync);

    if (! linebreakEnabled)
    {
        horizontalScrollBar.setRangeLimits (bounds.getX(), bounds.getRight(), juce::dontSendNotification);
        horizontalScrollBar.setCurrentRange (visible.getX(), visible.getWidth(), juce::sendNotificationSync);
    }

    // paint draws this row range, so it has to follow the new transform.
    document.setDisplayedRowRange (getVisibleRowRange());

    if (auto* full = dynamic_cast<FullEditor*> (getParentComponent()))
    {
        scopeLines.clearQuick();

        if (collectScopeLines)
        {
            const auto row = getVisibleRowRange().getStart() + 1;

            // A std::function, because the lambda has to call itself by name. An entry is added
            // before its children, and the branches that do not contain the row are skipped.
            std::function<void (const std::vector<FullEditor::FoldEntry>&)> collect = [&] (const std::vector<FullEditor::FoldEntry>& entries) {
                for (const auto& e : entries)
                {
                    if (e.range->contains (row))
                    {
                        scopeLines.add (e.range->getStartLine());
                        collect (e.children);
                    }
                }
            };

            collect (full->getFoldEntries());
        }
    }

    repaint();
}

void TextEditor::selectionChanged()
{
    updateSelectionOutlines();
    repaint();
}

void TextEditor::updateSelectionOutlines()
{
    selectionOutlines.clearQuick();

    for (const auto& sel : document.getSelections())
        selectionOutlines.add (makeOutline (sel));
}

// Builds a closed shape from two edge lines per row. The end points give the right side and the
// start points the left side.
juce::Path TextEditor::makeOutline (const Selection& s) const
{
    juce::Path p;

    if (s.isSingular())
        return p;

    const auto top = document.getSelectionRegion (s, 0);
    const auto bottom = document.getSelectionRegion (s, 2);
    // Both lists are indexed together, so the shorter one sets the limit.
    const auto rows = juce::jmin (top.size(), bottom.size());

    if (rows == 0)
        return p;

    // Down the right ends, then up the left ends; a row never lifts the outline above the one
    // before it on the way down, nor below it on the way up, and nothing reaches above the top.
    auto y = juce::jmax (0.0f, top[0].getStartY() - 1.0f);
    // A single row from x 10 to 50 with edges at y 20 and 40 gives (50, 19), (50, 39), (10, 39)
    // and (10, 19): the edges are raised by 1, but not above 0.
    p.startNewSubPath (top[0].getEndX(), y);

    for (int i = 0; i < rows; ++i)
    {
        y = juce::jmax (y, top[i].getStartY() - 1.0f);
        p.lineTo (top[i].getEndX(), y);
        y = juce::jmax (y, bottom[i].getStartY() - 1.0f);
        p.lineTo (bottom[i].getEndX(), y);
    }

    for (int i = rows; --i >= 0;)
    {
        y = juce::jmax (0.0f, juce::jmin (y, bottom[i].getStartY() - 1.0f));
        p.lineTo (bottom[i].getStartX(), y);
        y = juce::jmax (0.0f, juce::jmin (y, top[i].getStartY() - 1.0f));
        p.lineTo (top[i].getStartX(), y);
    }

    p.closeSubPath();
    return p.createPathWithRoundedCorners (2.0f);
}

// Maps the component's area back into the document and compares row positions with it. With rows
// 20 high and an area from 50 to 130, first is 3 and last is 6, so the result is 2 up to, but not
// including, 7.
juce::Range<int> TextEditor::getVisibleRowRange() const
{
    const auto area = getLocalBounds().toFloat().transformedBy (invertible (transform));
    const auto top = juce::jmax (0, (int) area.getY());
    const auto bottom = area.getBottom();
    const auto numRows = document.getNumLines();

    auto first = numRows;
    auto last = -1;

    for (int i = 0; i < numRows; ++i)
    {
        const auto y = document.getRowPosition (i);

        if (first == numRows && y >= (float) top)
            first = i;

        if (y < bottom)
            last = i;
    }

    // Stepping back one row includes the one cut by the top edge. The limits keep both ends within
    // 0 and the number of lines, also when no row matched.
    const auto lines = document.getCodeDocument().getNumLines();
    return { juce::jmin (lines, juce::jmax (first - 1, 0)), juce::jmin (lines, juce::jmax (first, last) + 1) };
}

void TextEditor::scrollToLine (int line)
{
    const auto numRows = document.getNumLines();
    // A line past the end is treated as the last row, and an empty document scrolls to 0.
    const auto y = numRows > 0 ? document.getRowPosition (juce::jmin (line, numRows - 1)) : 0.0f;
    // A row at 400 with scale 1.5 needs an offset of -600. translateView then limits it, so rows
    // near the end may stay below the top edge.
    translation.y = -(y * viewScaleFactor);
    translateView (0.0f);
}

void TextEditor::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (scrollingFromScrollBar)
        return;

    if (bar == &verticalScrollBar)
    {
        // The bar's range is in document units, the translation in pixels with the opposite sign.
        translation.y = -(float) newRangeStart * viewScaleFactor;
        translateView (0.0f);
    }
    else
    {
        xScrollOffset = -(float) newRangeStart * viewScaleFactor;
        translateView (0.0f);
    }
}

void TextEditor::resized()
{
    constexpr int thickness = 12;
    verticalScrollBar.setBounds (getLocalBounds().removeFromRight (thickness));
    // Trimmed on the right so that the two bars do not overlap in the corner.
    horizontalScrollBar.setBounds (getLocalBounds().removeFromBottom (thickness).withTrimmedRight (thickness));
    updateWrapWidth();
    translateView (0.0f);
}

// Selections, carets and text are drawn in document coordinates, then the gutter in component
// coordinates. The gutter comes last so that it covers text scrolled sideways beneath it.
void TextEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff262626));

    const auto rows = document.getDisplayedRowRange();
    const auto cell = document.getCharacterCell();

    {
        juce::Graphics::ScopedSaveState s (g);
        g.addTransform (transform);
        g.setFont (document.getFont());

        g.setColour (juce::Colours::white.withAlpha (0.15f));

        for (const auto& outline : selectionOutlines)
            g.fillPath (outline);

        for (const auto& sel : document.getSelections())
        {
            // timerCallback toggles caretVisible, which makes the caret blink; without the focus
            // none is drawn.
            if (caretVisible && hasKeyboardFocus (false))
            {
                g.setColour (juce::Colours::white);
                const auto c = document.getBoundsOnRow (sel.head.x, { sel.head.y, sel.head.y + 1 }, 2).getFirst();
                g.fillRect (c.withWidth (1.5f));
            }
        }

        g.setColour (juce::Colours::white.withAlpha (0.85f));

        for (int row = rows.getStart(); row < rows.getEnd(); ++row)
        {
            if (document.isLineHidden (row))
                continue;

            const auto text = document.getLine (row).replace ("\t", "    ");
            // The maximum line width can be -1 when wrapping is off, so at least 1 is used.
            const juce::Rectangle<float> area (6.0f, document.getRowPosition (row), (float) juce::jmax (1, document.getMaxLineWidth()) + cell.getWidth(),
                                               document.getRowHeight (row));

            // drawFittedText lays the text out in a box, and its minimum scale of 1 prevents
            // squeezing. drawSingleLineText expects a baseline instead, hence the added ascent.
            if (document.isLineWrapped (row))
                g.drawFittedText (text, area.toNearestInt(), juce::Justification::topLeft, 1000, 1.0f);
            else
                g.drawSingleLineText (text, 6, juce::roundToInt (document.getRowPosition (row) + document.getFont().getAscent()));
        }
    }

    g.setColour (juce::Colour (0xff303030));
    g.fillRect (0.0f, 0.0f, getGutterWidth(), (float) getHeight());
}

// The comma expressions run the edit and report the key as used. Backspace and delete travel
// through insert as special characters, so they act on each selection just as typed text does.
bool TextEditor::keyPressed (const juce::KeyPress& key)
{
    const auto cmd = juce::ModifierKeys::commandModifier;

    if (key == juce::KeyPress ('z', cmd, 0))
        return document.getCodeDocument().undo(), true;

    if (key == juce::KeyPress ('z', cmd | juce::ModifierKeys::shiftModifier, 0))
        return document.getCodeDocument().redo(), true;

    if (key == juce::KeyPress::backspaceKey)
        return insert (juce::String::charToString (Transaction::backspaceKey)), true;

    if (key == juce::KeyPress::deleteKey)
        return insert (juce::String::charToString (Transaction::forwardDeleteKey)), true;

    if (key == juce::KeyPress::returnKey)
        return insert ("\n"), true;

    if (key == juce::KeyPress::tabKey)
        return insert ("\t"), true;

    const auto c = key.getTextCharacter();

    // Control characters lie below the space, and combinations with the command key are left to
    // other handlers by returning false.
    if (c >= ' ' && ! key.getModifiers().isCommandDown())
    {
        // Starts a new undo step, so that undoing this character does not take earlier typing with
        // it.
        document.getCodeDocument().newTransaction();
        insert (juce::String::charToString (c));
        return true;
    }

    return false;
}

void TextEditor::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A positive delta moves the content down, towards the document's start: 0.5 scrolls by 50
    // pixels.
    translateView (wheel.deltaY * 100.0f);
}
} // namespace mcl
