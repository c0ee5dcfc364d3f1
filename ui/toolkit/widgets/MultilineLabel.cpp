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
    auto* editor = juce::Label::createEditorComponent();

    editor->setMultiLine (multiline, true);

    if (editor->getJustificationType().getFlags() != justification)
        editor->setJustification (juce::Justification (justification));

    if (auto* registry = simple_css::StyleStateRegistry::find (this))
        registry->registerStyledComponent (editor);

    editor->setLookAndFeel (&getLookAndFeel());
    editor->setReturnKeyStartsNewLine (multiline);
    return editor;
}
} // namespace norvo
