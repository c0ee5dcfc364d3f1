/*
 * Copies a stack's elements into rows on the timer ticks and paints the table from that copy, so
 * painting needs neither the lock nor the stack. The constructor takes the columns and the number
 * of rows from the stack; later ticks update the rows' use, values and highlights but add or
 * remove none. The arrays of a row run parallel to the column names, with one entry per layout
 * item.
 */
#include "panels/debug/StackViewer.h"

#include "engine/core/CompiledTypefaces.h"
#include "patchgraph/core/ValueTexts.h"
#include "panels/debug/DebugViewSupport.h"

namespace norvo::fixobj
{
Stack::Viewer::Viewer (Stack& stack)
    : ComponentForDebugInformation (&stack, DebugViewSupport::getHolder (&stack)),
      SimpleTimer (DebugViewSupport::getUpdater (&stack))
{
    setName ("FixObjectStack Viewer");

    // The rows start as copies of this one, each with arrays of its own, so a change in one row
    // leaves the others alone.
    Row prototype;

    for (auto* item : stack.layoutItems)
    {
        columnNames.add (item->id.toString());
        prototype.types.add (item->type);
        prototype.values.add (item->defaultValue);
        prototype.highlights.add (0.0f);
    }

    // A negative count would become a huge number in the cast to size_t, hence the limit at 0.
    rows.assign ((size_t) juce::jmax (0, stack.numElements), prototype);

    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].index = (int) i;

    // Three members ask for 32 + 3 * 100 = 332 pixels. Forty elements ask for 16 * 24 = 384
    // pixels, but all forty rows are kept, and a taller view shows more of them.
    preferredWidth = indexColumnWidth + columnWidth * columnNames.size();
    preferredHeight = rowHeight * juce::jmin (stack.numElements, maxVisibleRows);
    setSize (preferredWidth, preferredHeight);
    DebugViewSupport::addToRepaintUpdater (&stack, *this);
}

Stack::Viewer::~Viewer() = default;

void Stack::Viewer::timerCallback()
{
    refreshObject();

    {
        // a compiling script holds the lock: this tick only repaints
        const juce::ScopedTryReadLock sl (getObjectLock());
        auto* stack = sl.isLocked() ? dynamic_cast<Stack*> (getObject()) : nullptr;

        if (stack != nullptr)
        {
            for (size_t i = 0; i < rows.size(); ++i)
            {
                auto& row = rows[i];
                // A position of 3 marks rows 0 to 2 as used.
                row.used = (int) i < stack->position;

                // A skipped row keeps its values and highlights, so when it comes into use again
                // it is compared with what it last held. The size test is needed because the
                // number of rows was fixed in the constructor, while the elements are read anew
                // here.
                if (! row.used || (int) i >= stack->elements.size())
                    continue;

                // the script's sort moves the element slots meanwhile: each is read whole
                const auto* block = fixobj::Array::loadSlot (stack->elements.begin() + i)->data;

                for (int m = 0; m < row.values.size() && m < stack->layoutItems.size(); ++m)
                {
                    auto* item = stack->layoutItems.getObjectPointerUnchecked (m);
                    // A member of several numbers has no single value for a cell, and a slot
                    // without data has none at all: both count as undefined.
                    const auto current = block != nullptr && item->numElements == 1 ? item->readValue (block) : juce::var::undefined();
                    auto& h = row.highlights.getReference (m);

                    // JUCE can take an integer 0 as equal to undefined, so the second test makes a
                    // member that goes from undefined to 0 light up too.
                    if (current == row.values[m] && current.isUndefined() == row.values[m].isUndefined())
                        h = juce::jmax (0.0f, h - fadePerTick);
                    else
                        h = 1.0f;

                    // Stored after the comparison, so the next tick compares against this tick's
                    // value.
                    row.values.set (m, current);
                }
            }
        }
    }

    repaint();
}

void Stack::Viewer::paint (juce::Graphics& g)
{
    const auto bold = juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f);
    const auto code = juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (14.0f);
    const auto white = juce::Colours::white;
    const auto left = juce::jmin (indexColumnWidth, getWidth());

    // A cell gets what is left of the strip, up to the column width: a strip of 250 leaves 218
    // after the index, which makes cells of 100, 100 and 18, and empty ones after that.
    auto cellsOf = [&] (juce::Rectangle<int> strip, auto&& drawCell) {
        auto area = strip.withTrimmedLeft (left);

        for (int c = 0; c < columnNames.size(); ++c)
            drawCell (c, area.removeFromLeft (juce::jmin (columnWidth, area.getWidth())));
    };

    auto area = getLocalBounds();
    const auto header = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));

    g.setFont (bold);
    cellsOf (header, [&] (int c, juce::Rectangle<int> cell) {
        g.setColour (white.withAlpha (0.1f));
        g.fillRect (cell.reduced (1));
        g.setColour (white.withAlpha (0.7f));
        g.drawText (columnNames[c], cell, juce::Justification::centred, true);
    });

    g.setFont (code);

    for (const auto& row : rows)
    {
        if (area.isEmpty())
            break;

        const auto strip = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));
        g.setColour (white.withAlpha (0.2f));
        g.drawText (juce::String (row.index), strip.withWidth (left), juce::Justification::centred, false);

        cellsOf (strip, [&] (int c, juce::Rectangle<int> cell) {
            g.setColour (white.withAlpha (row.used ? 13.0f / 255.0f : 5.0f / 255.0f));
            g.fillRect (cell.reduced (1));

            // A fresh change adds white at an alpha of 0.4; ten ticks later the highlight is 0.5
            // and the alpha 0.2.
            if (row.used && row.highlights[c] > 0.0f)
            {
                g.setColour (white.withAlpha (juce::jmin (1.0f, 0.4f * row.highlights[c])));
                g.fillRect (cell);
            }

            // Types other than Float are written as integers.
            const auto type = row.types[c] == LayoutBase::Float ? plexo::FloatType : plexo::IntegerType;
            g.setColour (white.withAlpha (row.used ? 0.8f : 0.1f));
            g.drawText (plexo::toCppValueString (row.values[c], type), cell, juce::Justification::centred, true);
        });
    }
}
} // namespace norvo::fixobj
