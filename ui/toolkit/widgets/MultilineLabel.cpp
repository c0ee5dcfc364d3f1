#include "ui/toolkit/widgets/MultilineLabel.h"

#include "ui/toolkit/widgets/CustomType.h"
#include "ui/toolkit/widgets/StyleStateRegistry.h"

namespace norvo
{
MultilineLabel::MultilineLabel (const juce::String& name) : juce::Label (name, {})
{
    simple_css::setCustomType (*this, "label");
}

MultilineLabel::~MultilineLabel() = default;

juce::TextEditor* MultilineLabel::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();

    textEditor->setMultiLine (multiline, true);

    if (textEditor->getJustificationType().getFlags() != justification)
        textEditor->setJustification (juce::Justification (justification));

    if (auto* registry = simple_css::StyleStateRegistry::find (this))
        registry->registerStyledComponent (textEditor);

    textEditor->setLookAndFeel (&getLookAndFeel());
    textEditor->setReturnKeyStartsNewLine (multiline);
    return textEditor;
}
} // namespace norvo
