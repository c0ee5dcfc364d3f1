#pragma once

#include "scripting/content/ScriptPanel.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

namespace norvo
{
class BorderPanel;
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script panel as a BorderPanel: the drawing its paint routine records, or its plain
    colours and border, with its tooltip and opacity. Child panels, popups, dragging and the
    panel's mouse and file-drop callbacks are not shown through it yet. Message thread. */
class PanelWrapper : public ScriptCreatedComponentWrapper,
                     public ScriptingApi::Content::ScriptPanel::AnimationListener
{
public:
    PanelWrapper (ScriptContentComponent* view, int componentIndex);
    ~PanelWrapper() override;

    void updateComponent() override;
    void updateComponent (int propertyIndex, const juce::var& newValue) override;

    void animationChanged() override;
    void paintRoutineChanged() override;

private:
    ScriptingApi::Content::ScriptPanel* getPanel() const;
    BorderPanel* getBorderPanel() const;
    void updateColours();
};
} // namespace norvo::ScriptCreatedComponentWrappers
