#pragma once

#include "scripting/content/graphics/GraphicsObject.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <memory>

namespace norvo
{
/** One internal drag: the script's picture, the component under the mouse and whether the
    script takes it there. Made on the script's thread by the start request; the framework drag
    it carries starts, moves and ends on the message thread. What both threads reach (the paint
    routine, the target and its validity) is used under the view's drag lock; the widgets only
    on the message thread. */
class ScriptContentComponent::ComponentDragInfo : public DrawActions::Handler::Listener,
                                                  public juce::MouseListener
{
public:
    /** Null when the drag data lacks a callable "paintRoutine" or "dragCallback", or the source
        cannot be drawn for: such a drag could never start nor end. */
    static std::unique_ptr<ComponentDragInfo> create (ScriptContentComponent& view, Content::ScriptComponent& source, const juce::var& dragData);

    ~ComponentDragInfo() override;

    /** Runs the paint routine with the picture's area, the source, the target and its validity,
        then publishes what it drew. */
    void callPaintRoutine();

    /** Message thread: the first drawing starts the framework drag when the mouse still drags;
        later ones replace the picture. */
    void drawActionsPublished (int) override;

    /** A release of the mouse before the framework drag could start ends the drag, so that it
        does not hold the view and refuse every later one. */
    void mouseUp (const juce::MouseEvent& e) override;

    /** The picture at the scale of the source widget's transforms. */
    juce::Image createDragImage();

    /** The components to repaint after a change of target, once the drag lock is let go. */
    using Repaints = juce::Array<Content::ScriptComponent::Ptr>;

    /** Message thread: finds the component under the mouse (the one made last wins); false
        over none. */
    bool updateTarget (Repaints& toRepaint);

    /** The id of the target the last search found; false while there is none. */
    bool getKnownTarget (juce::var& result) const;

    /** The answer for the target under the mouse: the script's "isValid", asked only when the
        target changed, under the script lock. */
    bool isInterestedInTarget (Repaints& toRepaint);

    /** Tells the script where the drag ended, once. */
    void stop();

    /** The end for a view that goes: the script hears (false, ""). */
    void cancel();

    bool isStopped() const noexcept { return stopped; }
    juce::Component* getSourceProxy() const noexcept { return sourceProxy.get(); }
    const juce::Image& getDragImage() const noexcept { return dragImage; }
    double getImageScale() const noexcept { return imageScale; }
    const juce::String& getTargetId() const noexcept { return targetId; }
    bool isValid() const noexcept { return valid; }

private:
    ComponentDragInfo (ScriptContentComponent& view, Content::ScriptComponent& source, const juce::var& dragData);
    juce::Rectangle<float> getPictureArea() const;
    std::unique_ptr<WeakCallbackHolder> makeHolder (const juce::var& f, int numArgs) const;

    bool stopped = false;
    bool listensForRelease = false;
    std::unique_ptr<juce::Component> sourceProxy;
    ScriptingObjects::GraphicsObject::Ptr graphics;
    bool valid = false;
    juce::String targetId;
    // Counted: the script may let go of the component under the mouse on its own thread once
    // the view rebuilt, where a weak reference read here would be cleared.
    Content::ScriptComponent::Ptr target;
    juce::Component::SafePointer<juce::Component> sourceWidget;
    ScriptContentComponent& view;
    juce::Image dragImage;
    double imageScale = 1.0;
    Content::ScriptComponent::Ptr source;
    juce::var dragData;
    std::unique_ptr<WeakCallbackHolder> paintRoutine, dragCallback;
};
} // namespace norvo
