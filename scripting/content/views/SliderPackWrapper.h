#pragma once

#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "ui/toolkit/dataeditors/SliderPack.h"

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script slider pack in a SliderPack that edits the data the component resolves: its
    colours, range, tooltip, slider widths and the flash, overlay, mouse-up and step-sequencer
    switches. The user's edits reach the script through the data, not through here. Message
    thread. */
class SliderPackWrapper : public ScriptCreatedComponentWrapper
{
public:
    SliderPackWrapper (ScriptContentComponent* view, int componentIndex);
    ~SliderPackWrapper() override;

    void updateComponent() override { updateColours(); }
    void updateComponent (int propertyIndex, const juce::var& newValue) override;

    /** The component's width array lays the sliders out again. */
    void updateValue (const juce::var& newValue) override;

    SliderPack* getSliderPack() const { return dynamic_cast<SliderPack*> (getComponent()); }

private:
    ScriptingApi::Content::ScriptSliderPack* getPack() const;
    void updateColours();
    void updateRange();
};
} // namespace norvo::ScriptCreatedComponentWrappers
