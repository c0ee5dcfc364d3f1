/*
 * Paints a script image through the "img" style sheet when a styled root above has one, and
 * otherwise as a cut from the image that starts at row offset.
 */
#include "ui/css/widgets/ImageComponentWithMouseCallback.h"

#include "ui/css/StyleSheetLookAndFeel.h"

namespace norvo
{
ImageComponentWithMouseCallback::ImageComponentWithMouseCallback() = default;
ImageComponentWithMouseCallback::~ImageComponentWithMouseCallback() = default;

void ImageComponentWithMouseCallback::paint (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    if (auto* root = simple_css::StyleSheetLookAndFeel::findStyledRoot (*this))
    {
        if (auto sheet = root->css.getForSelector (this, simple_css::Selector (simple_css::ElementType::Image)))
        {
            simple_css::StylePainter painter (*root, this);
            root->stateWatcher.checkChanges (this, -1, sheet, simple_css::getPseudoClassState (this));
            painter.drawImage (g, image, sheet, getLocalBounds().toFloat(), true);
            return;
        }
    }

    if (getWidth() <= 0)
        return;

    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));
    // Scales the component's height to image pixels: an image 100 wide in a 50 by 20 view gives
    // 100 * 20 / 50 = 40 rows of source.
    const int sourceHeight = (int) ((double) image.getWidth() * getHeight() / getWidth());
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, offset, image.getWidth(), sourceHeight);
}
} // namespace norvo
