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

void FullEditor::insertTextIntoNearest (juce::Component* c, const juce::String& text)
{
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
