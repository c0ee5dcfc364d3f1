/*
 * Lays the editor out over the whole component, nests the document's fold ranges into a tree and
 * routes inserted text to an editor found through the component tree.
 */
#include "ui/docs/editor/FullEditor.h"

namespace mcl
{
FullEditor::FullEditor()
{
    addAndMakeVisible (editor);
}

FullEditor::~FullEditor() = default;

void FullEditor::resized()
{
    editor.setBounds (getLocalBounds());
}

void FullEditor::rebuildFoldEntries()
{
    foldEntries.clear();

    // A range goes inside the innermost entry whose lines hold its start line.
    std::function<void (std::vector<FoldEntry>&, FoldableLineRange*)> place = [&] (std::vector<FoldEntry>& list, FoldableLineRange* r) {
        for (auto& e : list)
        {
            if (e.range->contains (r->getStartLine()) && e.range->getStartLine() != r->getStartLine())
            {
                place (e.children, r);
                return;
            }
        }

        list.push_back ({ r, {} });
    };

    auto ranges = document.getFoldRanges();
    // Outer ranges must be placed before the ones inside them: 1-20, then 5-10, then 7-8 nest
    // three deep. Ranges with the same start line become siblings, in the document's order.
    std::stable_sort (ranges.begin(), ranges.end(), [] (auto* a, auto* b) { return a->getStartLine() < b->getStartLine(); });

    for (auto* r : ranges)
        place (foldEntries, r);

    editor.updateViewTransform();
}

void FullEditor::insertTextIntoNearest (juce::Component* c, const juce::String& text)
{
    // Starts at the component itself, so an editor passed in directly is found first; a null
    // component skips the loop.
    for (auto* p = c; p != nullptr; p = p->getParentComponent())
    {
        if (auto* fe = dynamic_cast<FullEditor*> (p))
        {
            fe->editor.insert (text);
            return;
        }
    }

    if (c == nullptr)
        return;

    for (auto* child : c->getChildren())
    {
        if (auto* fe = dynamic_cast<FullEditor*> (child))
        {
            fe->editor.insert (text);
            return;
        }
    }
}
} // namespace mcl
