/*
 * Keeps the picture of an image component and hands it out for drawing. A new file name loads a
 * pool image through setImageFile, and a new blend mode stores its index; both then call
 * updateBlendedImage to prepare a blended copy. getImage picks the blended copy, the pool image or
 * a placeholder of the component's size. Loading, blending and drawing the placeholder are done
 * before imageLock is taken, which then covers just the exchange of the results.
 */
#include "scripting/content/ScriptImage.h"

#include "engine/resources/PoolHelpers.h"
#include "scripting/content/ContentImagePool.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "ui/toolkit/views/ImageBlendModes.h"
#include "scripting/content/ScriptPanel.h"

namespace norvo::ScriptingApi
{
namespace
{
using Args = juce::var::NativeFunctionArgs;

juce::var arg (const Args& a, int index)
{
    return index < a.numArguments ? a.arguments[index] : juce::var();
}
} // namespace

Content::ScriptImage::ScriptImage (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y)
{
    namespace K = ContentKeys;
    setDefaultProperty (K::alpha, 1.0);
    setDefaultProperty (K::fileName, juce::String());
    setDefaultProperty (K::offset, 0);
    setDefaultProperty (K::scale, 1.0);
    setDefaultProperty (K::blendMode, "Normal");
    setDefaultProperty (K::allowCallbacks, false);
    setDefaultProperty (K::popupMenuItems, juce::String());
    setDefaultProperty (K::popupOnRightClick, true);

    setDefaultProperty (K::width, 50);
    setDefaultProperty (K::height, 50);
    setDefaultProperty (K::saveInPreset, false);

    deactivateDefaultProperties();

    // A rebuilt interface shows the image its stored tree names.
    if (const auto stored = getScriptObjectProperty (K::fileName).toString(); stored.isNotEmpty())
        setImageFile (stored);

    setMethod ("setImageFile", [] (const Args& a) -> juce::var {
        if (auto* image = dynamic_cast<ScriptImage*> (a.thisObject.getObject()))
            image->setImageFile (arg (a, 0).toString());

        return {};
    });
    setMethod ("setAlpha", [] (const Args& a) -> juce::var {
        // The trip through float rounds the value to float precision, so 0.1 is stored as about
        // 0.100000001.
        if (auto* image = dynamic_cast<ScriptImage*> (a.thisObject.getObject()))
            image->setScriptObjectPropertyWithChangeMessage (ContentKeys::alpha, (double) (float) (double) arg (a, 0));

        return {};
    });

    initConnectionsFromTree();
}

void Content::ScriptImage::deactivateDefaultProperties()
{
    namespace K = ContentKeys;
    // Taken off the list so that an image can still be a plugin parameter, even if the base class
    // had deactivated that property.
    deactivatedProperties.removeAllInstancesOf (K::isPluginParameter);

    for (const auto* id : { &K::bgColour, &K::itemColour, &K::itemColour2, &K::max, &K::min, &K::defaultValue,
                            &K::textColour, &K::macroControl, &K::automationID, &K::linkedTo })
        deactivatedProperties.addIfNotAlreadyThere (*id);
}

juce::StringArray Content::ScriptImage::getOptionsFor (const juce::Identifier& id) const
{
    if (id == ContentKeys::fileName)
    {
        juce::StringArray options { "Load new File" };

        if (auto* c = getContent())
            options.addArray (ContentImagePool::getReferenceNames (*c));

        return options;
    }

    if (id == ContentKeys::allowCallbacks)
        return ScriptPanel::getMouseCallbackLevels();

    if (id == ContentKeys::blendMode)
        return ImageBlendModes::getNames();

    return ScriptComponent::getOptionsFor (id);
}

void Content::ScriptImage::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    if (id == ContentKeys::fileName)
    {
        setImageFile (newValue.toString());
    }
    else if (id == ContentKeys::blendMode)
    {
        // Stored first, because updateBlendedImage reads the index to choose the mode.
        blendModeIndex.store (ImageBlendModes::indexOf (newValue.toString()));
        updateBlendedImage();
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);
}

void Content::ScriptImage::setImageFile (const juce::String& referenceText)
{
    // The old picture stays reachable, without keeping it alive, until the new one is there.
    replaceReference (ImagePool::ManagedEntryPtr (imageReference.getPool(), imageReference.get(), false));

    if (auto* c = getContent(); c != nullptr && referenceText.isNotEmpty())
    {
        replaceReference (ContentImagePool::load (*c, ContentImagePool::makeReference (*c, referenceText)));
        updateBlendedImage();
    }

    // Set once the picture is in place, so a view that reacts to the notification can fetch the
    // new one. Calling setScriptObjectPropertyWithChangeMessage here instead would lead straight
    // back into this method.
    setScriptObjectProperty (ContentKeys::fileName, referenceText, juce::sendNotification);
}

void Content::ScriptImage::replaceReference (ImagePool::ManagedEntryPtr newReference)
{
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // image is not freed while another thread spins.
    ImagePool::ManagedEntryPtr old;
    const juce::SpinLock::ScopedLockType sl (imageLock);
    old = std::move (imageReference);
    imageReference = std::move (newReference);
}

void Content::ScriptImage::updateBlendedImage()
{
    const auto* data = imageReference.getData();
    const int mode = blendModeIndex.load();

    // A mode of 0 or below needs no blended copy, since getImage then returns the pool image
    // itself.
    if (mode <= 0 || data == nullptr || ! data->isValid())
        return;

    // The copy starts fully transparent and has the size of the source, which is blended onto it
    // at full strength.
    juce::Image blended (juce::Image::ARGB, data->getWidth(), data->getHeight(), true);
    ImageBlendModes::blend (blended, *data, (ImageBlendModes::Mode) mode, 1.0f);

    const juce::SpinLock::ScopedLockType sl (imageLock);
    std::swap (blendedImage, blended);
}

juce::Image Content::ScriptImage::getImage() const
{
    {
        const juce::SpinLock::ScopedLockType sl (imageLock);

        // With a blend mode set, the unblended picture is never returned: until a blended copy
        // exists, the placeholder is shown.
        if (blendModeIndex.load() > 0)
        {
            if (blendedImage.isValid())
                return blendedImage;
        }
        else if (auto* data = imageReference.getData(); data != nullptr && data->isValid())
        {
            // Copying a juce::Image shares its pixels, so this is short enough for a spin lock.
            return *data;
        }
    }

    // The lower limit of 1 gives a width or height of 0 a placeholder with at least one pixel.
    const juce::Rectangle<int> size (limitedIntFromVar (getScriptObjectProperty (ContentKeys::width), 1, maxPlaceholderSide),
                                     limitedIntFromVar (getScriptObjectProperty (ContentKeys::height), 1, maxPlaceholderSide));

    {
        const juce::SpinLock::ScopedLockType sl (imageLock);

        // The last placeholder is reused while the size stays the same. Before the first one is
        // made its bounds are empty and match no size.
        if (placeholder.getBounds() == size)
            return placeholder;
    }

    auto fresh = createMissingImagePlaceholder (size.getWidth(), size.getHeight());
    const juce::SpinLock::ScopedLockType sl (imageLock);
    // The old placeholder moves into fresh, which was declared before the lock and is released
    // after it.
    std::swap (placeholder, fresh);
    return placeholder;
}
} // namespace norvo::ScriptingApi
