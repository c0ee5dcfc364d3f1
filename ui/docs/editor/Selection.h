#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace mcl
{
class TextDocument;

/** One caret or selected range. x of a point is the row, y the column in code points. */
struct Selection
{
    Selection() = default;
    Selection (juce::Point<int> newHead, juce::Point<int> newTail) : head (newHead), tail (newTail) {}
    Selection (int headRow, int headColumn, int tailRow, int tailColumn) : head (headRow, headColumn), tail (tailRow, tailColumn) {}
    explicit Selection (juce::Point<int> caret) : head (caret), tail (caret) {}

    static bool isBefore (juce::Point<int> a, juce::Point<int> b) noexcept { return a.x < b.x || (a.x == b.x && a.y < b.y); }

    juce::Point<int> getStart() const noexcept { return isBefore (tail, head) ? tail : head; }
    juce::Point<int> getEnd() const noexcept { return isBefore (tail, head) ? head : tail; }
    bool isSingular() const noexcept { return head == tail; }

    bool operator== (const Selection& other) const noexcept { return head == other.head && tail == other.tail; }
    bool operator!= (const Selection& other) const noexcept { return ! operator== (other); }

    juce::Point<int> head;
    juce::Point<int> tail;
    int tag = 0;
};

/** One edit: the range it replaces and the text that replaces it. A content ending in the
    backspace or forward-delete key code deletes a character from a caret. */
struct Transaction
{
    enum class Direction
    {
        forward = 0,
        reverse = 1
    };

    static constexpr juce::juce_wchar backspaceKey = 0x7f;
    static constexpr juce::juce_wchar forwardDeleteKey = 0xf728;

    using Callback = std::function<void (const Transaction&)>;

    class Undoable;

    Selection selection;
    juce::String content;
    juce::Rectangle<float> affectedArea;
    Direction direction = Direction::forward;
};

/** Performs a transaction on the document and hands each result to the callback. */
class Transaction::Undoable : public juce::UndoableAction
{
public:
    Undoable (TextDocument& d, Callback cb, Transaction t);

    bool perform() override;
    bool undo() override;

private:
    TextDocument& document;
    Callback callback;
    Transaction forward;
    Transaction reciprocal;
};
} // namespace mcl
