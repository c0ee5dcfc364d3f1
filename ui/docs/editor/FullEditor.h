#pragma once

#include "ui/docs/editor/TextEditor.h"
#include "ui/toolkit/widgets/TextInsertionTarget.h"

namespace mcl
{
/** The code editor component: the code document with its undo history, the document model
    over it and the editor that shows it. Other parts reach an editor by searching the component tree for this class. */
class FullEditor : public juce::Component, public norvo::TextInsertionTarget
{
public:
    FullEditor();
    ~FullEditor() override;

    /** Inserts the text at the carets of the nearest editor: the component or an ancestor,
        else one of its direct children; nothing without one. */
    static void insertTextIntoNearest (juce::Component* c, const juce::String& text);

    void insertText (const juce::String& text) override { editor.insert (text); }

    void resized() override;

    /** A fold range with the entries of the ranges inside it. */
    struct FoldEntry
    {
        FoldableLineRange::Ptr range;
        std::vector<FoldEntry> children;
    };

    /** Nests the document's fold ranges into entries, the outermost first. */
    void rebuildFoldEntries();
    const std::vector<FoldEntry>& getFoldEntries() const noexcept { return foldEntries; }

    juce::CodeDocument codeDocument;
    TextDocument document { codeDocument };
    TextEditor editor { document };

private:
    std::vector<FoldEntry> foldEntries;
};
} // namespace mcl
