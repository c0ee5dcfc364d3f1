/*
 * Shows a script image, or a placeholder while it has no pixels, and keeps the popup menu and
 * callback level of the widget current. Property changes fall into two groups, each with one
 * helper that reads its whole group again from the component: updateImage() for what is drawn and
 * updatePopupMenu() for how the mouse is handled. updateImage() compares each result with what the
 * widget holds and repaints once at the end if something differs. The full update sets the bounds
 * before the image, since the placeholder depends on the widget's size.
 */
#include "scripting/content/views/ImageWrapper.h"

#include "base/SaturatingCast.h"
#include "engine/resources/PoolHelpers.h"
#include "scripting/content/ScriptImage.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "ui/css/StyleSheetLookAndFeel.h"
#include "ui/css/widgets/ImageComponentWithMouseCallback.h"

#include <cmath>

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptImage::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::ImageWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
namespace
{
namespace K = ContentKeys;

// A number a script set to NaN or an infinity shows as the property's default.
double finiteOr (const juce::var& v, double fallback)
{
    const auto d = (double) v;
    return std::isfinite (d) ? d : fallback;
}
} // namespace

ImageWrapper::ImageWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto widget = std::make_unique<ImageComponentWithMouseCallback>();
    widget->setName (getScriptComponent()->getName().toString());
    widget->addMouseCallbackListener (this);
    component = std::move (widget);

    initAllProperties();

    // Hover and active styles follow the mouse only when the widget hears it itself.
    if (auto* widgetNow = getComponent(); dynamic_cast<simple_css::StyleSheetLookAndFeel*> (&widgetNow->getLookAndFeel()) != nullptr)
    {
        widgetNow->setInterceptsMouseClicks (true, true);
        widgetNow->setRepaintsOnMouseActivity (true);
    }
}

ImageWrapper::~ImageWrapper()
{
    // The base still holds the widget after this part of the object is gone, so the widget must
    // forget the listener first.
    if (auto* widget = getImageComponent())
        widget->removeMouseCallbackListener (this);
}

ImageComponentWithMouseCallback* ImageWrapper::getImageComponent() const
{
    return dynamic_cast<ImageComponentWithMouseCallback*> (getComponent());
}

juce::StringArray ImageWrapper::getPopupMenuItems (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text);

    // Walks backwards so that a removal does not shift the lines still to be visited. Trimming
    // serves the test alone: "Cut", an empty line and " Copy " give "Cut" and " Copy " with its
    // spaces.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);

    return lines;
}

void ImageWrapper::updateComponent()
{
    auto* widget = getImageComponent();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    updatePopupMenu();
    widget->setBounds (sc->getPosition (widget->getBounds()));
    updateImage();

    if (auto* view = getContentComponent())
        view->repaint();
}

void ImageWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* sc = getScriptComponent();

    if (sc == nullptr)
        return;

    const auto id = sc->getIdFor (propertyIndex);

    // The blend mode has no field on the widget; changing it shows only if the component then
    // gives another picture.
    if (id == K::alpha || id == K::fileName || id == K::offset || id == K::scale || id == K::blendMode)
        updateImage();
    else if (id == K::allowCallbacks || id == K::popupMenuItems || id == K::popupOnRightClick)
        updatePopupMenu();
}

void ImageWrapper::updatePopupMenu()
{
    auto* widget = getImageComponent();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    widget->callbackLevel = MouseCallbackComponent::getCallbackLevelFromName (sc->getScriptObjectProperty (K::allowCallbacks).toString(), false);
    // The widget takes clicks itself and its child components get none.
    widget->setInterceptsMouseClicks (true, false);
    widget->popupMenuItems = getPopupMenuItems (sc->getScriptObjectProperty (K::popupMenuItems).toString());
    widget->popupOnRightClick = (bool) sc->getScriptObjectProperty (K::popupOnRightClick);
}

void ImageWrapper::updateImage()
{
    auto* widget = getImageComponent();
    auto* image = dynamic_cast<ScriptingApi::Content::ScriptImage*> (getScriptComponent());

    if (widget == nullptr || image == nullptr)
        return;

    bool changed = false;
    auto picture = image->getImage();

    // A pool entry without pixels: the placeholder fills the widget, made once per size.
    if (! picture.isValid())
    {
        // Images compare by the pixel data they share, not by content, so a newly made placeholder
        // would count as a change each time. The shown one is reused while its bounds still fit.
        // The flag is tested first because a real picture can have the same bounds as a
        // placeholder.
        if (! showsPlaceholder || widget->image.getBounds() != getMissingImagePlaceholderBounds (widget->getWidth(), widget->getHeight()))
            picture = createMissingImagePlaceholder (widget->getWidth(), widget->getHeight());
        else
            picture = widget->image;

        showsPlaceholder = true;
    }
    else
    {
        showsPlaceholder = false;
    }

    if (picture != widget->image)
    {
        widget->image = picture;
        changed = true;
    }

    const int offset = saturatingCast<int> (finiteOr (image->getScriptObjectProperty (K::offset), 0.0));
    // The finite test runs before the limit, so NaN or an infinity gives 1.0, while 0 and -2 are
    // raised to 0.1.
    const double scale = juce::jmax (minimumScale, finiteOr (image->getScriptObjectProperty (K::scale), 1.0));
    // Opacity works the same way: 1.5 becomes 1.0 and -0.5 becomes 0.0, but minus infinity becomes
    // the default 1.0, not 0.0.
    const float alpha = (float) juce::jlimit (0.0, 1.0, finiteOr (image->getScriptObjectProperty (K::alpha), 1.0));

    if (offset != widget->offset)
    {
        widget->offset = offset;
        changed = true;
    }

    if (scale != widget->scale)
    {
        widget->scale = scale;
        changed = true;
    }

    if (alpha != widget->alpha)
    {
        widget->alpha = alpha;
        changed = true;
    }

    if (changed)
        widget->repaint();
}
} // namespace norvo::ScriptCreatedComponentWrappers
