#pragma once

#include "engine/resources/SharedPoolBase.h"
#include "scripting/content/ScriptComponent.h"

namespace norvo::ScriptingApi
{
/** A picture from the image pool, or one strip of a film strip chosen by `offset`, drawn at a
    scale and opacity, optionally passed through one of the blend modes. */
class Content::ScriptImage : public Content::ScriptComponent
{
public:
    ScriptImage (Content& owner, const juce::Identifier& name, int x, int y);

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptImage; }

    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    void deactivateDefaultProperties() override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;

    /** Loads the pooled image of the reference. An empty name keeps the old picture shown while
        the pool still holds it. */
    void setImageFile (const juce::String& referenceText);

    /** The picture the views show: the pooled image, or what the blend mode made of it (a name
        that is no mode leaves it as it is); the missing-image placeholder at the component's size
        while there is none. The script may change it while a view reads it. */
    juce::Image getImage() const;

    int getBlendModeIndex() const noexcept { return blendModeIndex.load(); }

private:
    void updateBlendedImage();
    void replaceReference (ImagePool::ManagedEntryPtr newReference);

    // Views read the picture while the script replaces it: under the lock only handles move;
    // what they let go of is released outside it.
    mutable juce::SpinLock imageLock;
    juce::Image blendedImage;
    ImagePool::ManagedEntryPtr imageReference;
    // One placeholder per size, so that views see the same picture until the size changes.
    mutable juce::Image placeholder;
    std::atomic<int> blendModeIndex { 0 };
};
} // namespace norvo::ScriptingApi
