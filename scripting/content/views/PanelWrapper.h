#pragma once

#include "engine/core/threading/KeptCalls.h"
#include "engine/core/updates/PacedCall.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

namespace norvo
{
class BorderPanel;
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script panel as a BorderPanel: the drawing its paint routine records, its animation,
    or its plain colours and border. Its child panels' widgets sit inside it, each with a wrapper
    of its own; a modal popup panel shows over the view's dimmed layer. Mouse and file-drop
    events go to the panel's callbacks, a drag writes "x" then "y", and the widget shows the
    cursor the panel asks for. Message thread. */
class PanelWrapper : public ScriptCreatedComponentWrapper,
                     public MouseCallbackComponent::Listener,
                     public MouseCallbackComponent::RectangleConstrainer::Listener,
                     public ScriptingApi::Content::ScriptComponent::SubComponentListener,
                     public ScriptingApi::Content::ScriptPanel::AnimationListener
{
public:
    using ScriptPanel = ScriptingApi::Content::ScriptPanel;

    /** For the panel at this index of the view's content. */
    PanelWrapper (ScriptContentComponent* view, int componentIndex);

    /** For a child panel, shown inside its parent's widget. */
    PanelWrapper (ScriptContentComponent* view, ScriptPanel* childPanel);

    ~PanelWrapper() override;

    void updateComponent() override;
    void updateComponent (int propertyIndex, const juce::var& newValue) override;

    /** Shows or hides the widget as the panel's popup state asks. */
    void updateValue (const juce::var& newValue) override;

    void subComponentAdded (ScriptComponent* newComponent) override;
    void subComponentRemoved (ScriptComponent* componentAboutToBeRemoved) override;
    void animationChanged() override;
    void paintRoutineChanged() override;
    void mouseCallback (const juce::var& event) override;
    void fileDropCallback (const juce::var& event) override;
    void boundsChanged (const juce::Rectangle<int>& newBounds) override;

    int getNumChildWrappers() const noexcept { return childWrappers.size(); }
    PanelWrapper* getChildWrapper (int i) const noexcept { return childWrappers[i]; }

    /** The lines of a popup-menu text that hold more than white space, untrimmed. */
    static juce::StringArray parsePopupMenuItems (const juce::String& text);

private:
    void init();
    ScriptPanel* getPanel() const;
    BorderPanel* getBorderPanel() const;
    void updateColours();
    void updateRange();
    void updateFileDrop();
    void updateCachedImage();
    void addChildWrapper (ScriptPanel* child);
    bool mayCallScript() const;
    void repaintWidget();

    juce::OwnedArray<PanelWrapper> childWrappers;
    // The drags' writes kept while a script's thread holds the script lock.
    const std::shared_ptr<KeptCalls> keptBoundsWrites = KeptCalls::create();
    // A script may swap the paint routine without pause; the widget repaints at most once a frame.
    PacedCall widgetRepaint { [this] { repaintWidget(); } };
};
} // namespace norvo::ScriptCreatedComponentWrappers
