#pragma once

#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

namespace norvo
{
class ImageComponentWithMouseCallback;
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script image as an ImageComponentWithMouseCallback: the picture the component gives
    (the missing-image placeholder at the widget's size while it has no pixels), its strip offset,
    scale (at least 0.1) and opacity, and its popup menu and callback level. A value equal to the
    shown one repaints nothing. The widget's mouse events reach no script through this wrapper.
    Message thread. */
class ImageWrapper : public ScriptCreatedComponentWrapper,
                     public MouseCallbackComponent::Listener
{
public:
    ImageWrapper (ScriptContentComponent* view, int componentIndex);
    ~ImageWrapper() override;

    void updateComponent() override;
    void updateComponent (int propertyIndex, const juce::var& newValue) override;

    void mouseCallback (const juce::var&) override {}
    void fileDropCallback (const juce::var&) override {}

    static constexpr double minimumScale = 0.1;

    /** The popup's items: one per line, blank lines left out, the others as they are. */
    static juce::StringArray getPopupMenuItems (const juce::String& text);

private:
    ImageComponentWithMouseCallback* getImageComponent() const;
    void updateImage();
    void updatePopupMenu();

    bool showsPlaceholder = false;
};
} // namespace norvo::ScriptCreatedComponentWrappers
