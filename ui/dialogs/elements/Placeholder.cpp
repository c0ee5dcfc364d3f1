#include "ui/dialogs/elements/Placeholder.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/DialogDescription.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

DummyContent::DummyContent (Dialog& d, const juce::var& infoObject)
    : dialog (d), info (copyVarTree (infoObject)), contentType (infoObject.getProperty (D::ContentType, {}).toString())
{
}

void DummyContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    g.setFont (ToolkitFonts::code (14.0f));
    g.drawRect (getLocalBounds(), 1);
    g.drawText ("Placeholder for " + contentType, getLocalBounds(), juce::Justification::centred, true);
}

template <typename FallbackContent>
Placeholder<FallbackContent>::Placeholder (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description)
{
    const auto typeText = description.getProperty (D::ContentType, {}).toString();

    if (typeText.isNotEmpty())
    {
        const juce::Identifier type (typeText);

        for (const auto& [key, creator] : dialog.placeholderCreators)
        {
            if (key == type && creator)
            {
                content.reset (creator (dialog, description));
                break;
            }
        }
    }

    // Content that is no component cannot be shown: the frame stands in for it.
    if (content == nullptr || dynamic_cast<juce::Component*> (content.get()) == nullptr)
        content = std::make_unique<FallbackContent> (dialog, description);

    auto& c = getContentComponent();
    simple_css::setBaseStyle (*this, "display:flex;min-height:32px;width:100%;");
    simple_css::setBaseStyle (c, "width:100%;height:100%;");
    addFlexItem (c);
    setSize (width, 0);
}

template <typename FallbackContent>
Placeholder<FallbackContent>::~Placeholder()
{
    content.reset();
}

template class Placeholder<DummyContent>;
} // namespace norvo::multipage::factory
