/*
 * Draws a label that can hide its closed text behind stars, and prepares the inline editor that
 * replaces it while editing. The multiline and justification settings are read when an editor is
 * created, so a change reaches the next editor and not one already open.
 */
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
    // Without the password display the normal label drawing does everything.
    if (! passwordDisplay)
    {
        juce::Label::paint (g);
        return;
    }

    // Laid out as the look lays out the text itself, so the stars stand where the text would.
    auto& laf = getLookAndFeel();
    const float alpha = isEnabled() ? 1.0f : 0.5f;
    g.fillAll (findColour (backgroundColourId));

    // While the editor is open it shows the text, so just the background and the outline are
    // drawn.
    if (! isBeingEdited())
    {
        g.setColour (findColour (textColourId).withMultipliedAlpha (alpha));
        g.setFont (laf.getLabelFont (*this));
        g.drawFittedText (juce::String::repeatedString ("*", getText().length()),
                          laf.getLabelBorderSize (*this).subtractedFrom (getLocalBounds()), getJustificationType(), 1,
                          getMinimumHorizontalScale());
    }

    g.setColour (findColour (outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (getLocalBounds());
}

juce::TextEditor* MultilineLabel::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();

    textEditor->setMultiLine (multiline, true);

    // The label's own justification field decides, not the justification type the label draws
    // with.
    if (textEditor->getJustificationType().getFlags() != justification)
        textEditor->setJustification (juce::Justification (justification));

    // Without a registry above the label the editor is simply not registered.
    if (auto* registry = simple_css::StyleStateRegistry::find (this))
        registry->registerStyledComponent (textEditor);

    textEditor->setLookAndFeel (&getLookAndFeel());
    textEditor->setReturnKeyStartsNewLine (multiline);
    return textEditor;
}
} // namespace norvo
