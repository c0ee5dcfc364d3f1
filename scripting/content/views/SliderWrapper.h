#pragma once

#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "ui/toolkit/widgets/NvSlider.h"

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script slider as an NvSlider bound to the script module's attribute at the
    component's index: a user's change goes through that attribute, which sets the component and
    runs its control callback. It applies the slider's range, mode, style, colours and filmstrip,
    places and fills the value popup while the slider is dragged, and in the "Range" style keeps
    the two thumbs and the slider's lower and upper value in step. Message thread. */
class SliderWrapper : public ScriptCreatedComponentWrapper,
                      public juce::Slider::Listener
{
public:
    SliderWrapper (ScriptContentComponent* view, int componentIndex);
    ~SliderWrapper() override;

    void updateComponent() override;
    void updateComponent (int propertyIndex, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;

    juce::Point<int> getValuePopupPosition (juce::Rectangle<int> widgetAreaInView) const override;

    /** The script's value-popup function's answer when the script lock is free and the call
        succeeds, else the slider's own text for its value; it never waits for the lock. */
    juce::String getTextForValuePopup() override;

    void sliderValueChanged (juce::Slider* s) override;
    void sliderDragStarted (juce::Slider* s) override;
    void sliderDragEnded (juce::Slider* s) override;

private:
    using ScriptSlider = ScriptingApi::Content::ScriptSlider;

    NvSlider* getSlider() const { return dynamic_cast<NvSlider*> (getComponent()); }
    ScriptSlider* getScriptSlider() const { return dynamic_cast<ScriptSlider*> (getScriptComponent()); }
    juce::var getProperty (const juce::Identifier& id) const;

    void updateSensitivity();
    void updateRange();
    void updateStyle();
    void updateColours();
    void updateFilmstrip();
    void updateTooltip();
    void updateRangeThumbs();
    void takeOverModifiers();
    bool hasFilmstrip() const;
    bool isRangeThumbSlider() const;
    void sendRangeThumbs();

    juce::String lastFilmstripImage;
    int lastNumStrips = 0;
    double lastScaleFactor = 1.0;
    bool dragging = false;
    bool thumbsMovedInDrag = false;

    JUCE_DECLARE_NON_COPYABLE (SliderWrapper)
};
} // namespace norvo::ScriptCreatedComponentWrappers
