#pragma once

#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo::test
{
/** A wrapper around a plain component that records every property update it is handed, for
    tests of the wrapper base without a content view. */
class RecordingWrapper : public ScriptCreatedComponentWrapper
{
public:
    struct Update
    {
        int index;
        juce::var value;
    };

    RecordingWrapper (ScriptContentComponent* view, ScriptComponent* sc) : ScriptCreatedComponentWrapper (view, sc)
    {
        component = std::make_unique<juce::Component> (sc->getName().toString());
        initAllProperties();
        updates.clear();
    }

    void updateComponent() override {}

    void updateComponent (int propertyIndex, const juce::var& newValue) override
    {
        updates.add ({ propertyIndex, newValue });
        ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);
    }

    juce::String getTextForValuePopup() override { return popupText; }

    juce::Point<int> getValuePopupPosition (juce::Rectangle<int> area) const override { return area.getBottomLeft(); }

    juce::Array<Update> updates;
    juce::String popupText;
};
} // namespace norvo::test
