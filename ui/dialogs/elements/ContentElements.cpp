#include "ui/dialogs/elements/ContentElements.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

Image::Image (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description)
{
    setSize (width, 0);
    addFlexItem (imageView);
    simple_css::setBaseStyle (*this, "display:flex;gap:0px;width:100%;height:100px;");
    simple_css::setBaseStyle (imageView, "width:100%;height:100%;");
}

void Image::postInit()
{
    const auto source = infoObject.getProperty (D::Source, {}).toString();

    if (juce::URL::isProbablyAWebsiteURL (source))
    {
        imageView.load (juce::URL (source));
        return;
    }

    auto* s = rootDialog.getState();
    imageView.setImage (s != nullptr ? s->loadImage (source) : juce::Image());
    imageView.repaint();
}

Spacer::Spacer (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description)
{
    setSize (width, 0);
}
} // namespace norvo::multipage::factory
