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

void MultilineLabel::setShowsPassword (bool shouldShowPassword)
{
    if (passwordDisplay != shouldShowPassword)
    {
        passwordDisplay = shouldShowPassword;
        repaint();
    }
}

void MultilineLabel::paint (juce::Graphics& g)
{
    if (! passwordDisplay)
    {
        juce::Label::paint (g);
        return;
    }

    g.fillAll (findColour (backgroundColourId));

    if (! isBeingEdited())
    {
        const auto stars = juce::String::repeatedString ("*", getText().length());
        g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
        g.setFont (getFont());
        g.drawFittedText (stars, getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(), 1,
                          getMinimumHorizontalScale());
    }

    g.setColour (findColour (outlineColourId));
    g.drawRect (getLocalBounds());
}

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
