#include "ui/dialogs/elements/TextPages.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;
using Property = std::pair<juce::Identifier, juce::var>;

SimpleText::SimpleText (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description)
{
    auto& text = addTextElement ({}, infoObject.getProperty (D::Text, {}).toString());
    handOverSelectors (text);
    updateStyleSheetInfo (true);
    setSize (width, text.getHeight());
}

void SimpleText::postInit()
{
    init();

    const auto newText = infoObject.getProperty (D::Text, {}).toString();

    // The help button, when there is one, comes first: the text is found by its kind.
    for (auto* c : getChildren())
    {
        if (auto* display = dynamic_cast<simple_css::FlexboxComponent::SimpleTextDisplay*> (c))
        {
            display->setText (newText);
            break;
        }
    }
}

juce::Array<std::pair<juce::Identifier, juce::var>> SimpleText::getDefaultPropertyValues() const
{
    return { Property { D::Text, "### funkyNode" } };
}
} // namespace norvo::multipage::factory
