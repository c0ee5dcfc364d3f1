/*
 * Carries a script's drag of a component from the start request to the callback that hears where
 * it ended. handleComponentDrag creates the drag and runs the script's paint routine; the recorded
 * drawing arrives in drawActionsPublished, which starts the framework drag with that picture or
 * swaps the picture of the running one. While the mouse moves, isInterestedInDragSource finds the
 * component below it and asks the script's isValid function about a new target. A drop, the end of
 * the framework drag or a plain mouse release leads to endActiveDrag. Script threads and the
 * message thread share the active drag and its target id, so both are reached under dragLock until
 * the drag is taken out of the view.
 */
#include "scripting/api/JavascriptProcessor.h"

#include "base/SaturatingCast.h"
#include "ui/toolkit/ScreenLimits.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/views/ComponentDragInfo.h"

namespace norvo
{
namespace
{
namespace K = ContentKeys;

// A target is told to show whether it takes the drag: a panel paints again.
void askToRepaint (ScriptingApi::Content::ScriptComponent& c)
{
    if (auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (&c))
        panel->repaint();
    else
        c.repaintBroadcaster.sendMessage (juce::sendNotificationAsync, true);
}

juce::var areaArray (juce::Rectangle<float> r)
{
    return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}
} // namespace

//==============================================================================
std::unique_ptr<ScriptContentComponent::ComponentDragInfo> ScriptContentComponent::ComponentDragInfo::create (ScriptContentComponent& view, Content::ScriptComponent& source,
                                                                                                              const juce::var& dragData)
{
    // The constructor returns early when a part is missing, so an object can exist half built.
    // Only one with both callbacks and a graphics object leaves this method; the null result makes
    // action 0 answer false.
    std::unique_ptr<ComponentDragInfo> info (new ComponentDragInfo (view, source, dragData));

    if (info->paintRoutine == nullptr || info->paintRoutine->isEmpty() || info->dragCallback == nullptr || info->dragCallback->isEmpty()
        || info->graphics == nullptr)
        return nullptr;

    return info;
}

// The data is cloned, so what the script later writes into its own object does not reach the
// running drag. The source must be set before the body runs, because makeHolder reads it.
ScriptContentComponent::ComponentDragInfo::ComponentDragInfo (ScriptContentComponent& v, Content::ScriptComponent& s, const juce::var& data)
    : view (v), source (&s), dragData (data.clone())
{
    paintRoutine = makeHolder (dragData.getProperty ("paintRoutine", {}), 2);
    dragCallback = makeHolder (dragData.getProperty ("dragCallback", {}), 1);

    auto* parent = dynamic_cast<GraphicsParent*> (&s);
    const Content::ScriptComponent::HeldContent c (s);

    // Returning here leaves graphics null, which create takes as a failed start and the destructor
    // skips.
    if (parent == nullptr || ! c || paintRoutine == nullptr || dragCallback == nullptr)
        return;

    // The paint routine draws into this object. Its recording handler reports finished drawings to
    // drawActionsPublished, which is how a picture made by the script reaches the view.
    graphics = new ScriptingObjects::GraphicsObject (c->getProcessor(), parent);
    graphics->getRecordingHandler().addDrawActionListener (this);
}

ScriptContentComponent::ComponentDragInfo::~ComponentDragInfo()
{
    if (listensForRelease)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);

    // The script may keep the routine's Graphics object past the drag: it lets go of the source,
    // which this holds until its members go.
    if (graphics != nullptr)
    {
        graphics->getRecordingHandler().removeDrawActionListener (this);
        graphics->setParent (nullptr);
    }

    sourceProxy.reset();
}

// Wraps a script function for later calls with numArgs arguments. The result is null when the
// source's content is gone, its module runs no script engine, or f holds no callable function, so
// callers test the pointer before they call.
std::unique_ptr<WeakCallbackHolder> ScriptContentComponent::ComponentDragInfo::makeHolder (const juce::var& f, int numArgs) const
{
    // The message thread asks while a builder may delete the module elsewhere.
    const Content::ScriptComponent::HeldContent c (*source);
    auto* module = c ? dynamic_cast<JavascriptProcessor*> (c->getProcessor()) : nullptr;

    if (module == nullptr || ! f.isObject())
        return nullptr;

    auto holder = std::make_unique<WeakCallbackHolder> (dynamic_cast<Processor*> (module), module->getScriptEngine(), f, numArgs);

    if (holder->isEmpty())
        return nullptr;

    holder->keepCountedReference();
    // Inside the callback, the script's "this" is the dragged component.
    holder->setThisValue (juce::var (source.get()));
    return holder;
}

// Gives the picture's size with its origin at zero. An area at 10, 20 of 100 by 50 becomes 0, 0,
// 100, 50; an area without width or height falls back to the source component's own width and
// height.
juce::Rectangle<float> ScriptContentComponent::ComponentDragInfo::getPictureArea() const
{
    const auto area = rectangleFromVar (dragData.getProperty ("area", {}));

    if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        return area.withZeroOrigin();

    return { screenLength ((double) source->getScriptObjectProperty (K::width)), screenLength ((double) source->getScriptObjectProperty (K::height)) };
}

void ScriptContentComponent::ComponentDragInfo::callPaintRoutine()
{
    if (paintRoutine == nullptr || paintRoutine->isEmpty() || graphics == nullptr)
        return;

    // A new object for each call, so a script that keeps an earlier one does not see it change
    // when the target moves on.
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("area", areaArray (getPictureArea()));
    obj->setProperty ("source", source->getName().toString());
    obj->setProperty ("target", targetId);
    obj->setProperty ("valid", valid);

    const juce::var args[2] = { juce::var (graphics.get()), juce::var (obj) };
    paintRoutine->callSync (args, 2);
    // callSync has returned by now, so the flush comes after the last draw call of the routine and
    // the picture is not published half drawn.
    graphics->getRecordingHandler().flush();
}

// Serves the first picture and later ones alike: with a framework drag running it replaces the
// image at index 0, otherwise it tries to start the drag.
void ScriptContentComponent::ComponentDragInfo::drawActionsPublished (int)
{
    // Found here, not by the script's start request: widgets belong to the message thread.
    if (sourceWidget.getComponent() == nullptr)
        if (auto* w = view.findWrapperOf (source.get()))
            sourceWidget = w->getComponent();

    if (view.isDragAndDropActive())
    {
        // The running drag's picture keeps its place and takes the new size.
        const auto image = createDragImage();
        view.setDragImageForIndex (0, juce::ScaledImage (image, imageScale));
        return;
    }

    auto* widget = sourceWidget.getComponent();

    // A drawing may still be published after the drag ended; without the stopped test it would
    // start a second framework drag.
    if (widget == nullptr || stopped)
        return;

    juce::Point<int> offset;
    bool hasOffset = false;

    if (dragData.hasProperty ("offset"))
    {
        auto r = juce::Result::ok();
        const auto p = pointFromVar (dragData.getProperty ("offset", {}), &r);

        if (r.wasOk())
        {
            // Fractions are cut off, so 3.7 becomes 3. An offset that cannot be read leaves
            // hasOffset false, and the framework then places the picture itself.
            offset = { (int) p.x, (int) p.y };
            hasOffset = true;
        }
    }

    juce::Component* dragSource = widget;
    const auto area = intRectangleFromVar (dragData.getProperty ("area", {}));

    if (area.getWidth() > 0 && area.getHeight() > 0)
    {
        // An invisible child covers just the dragged part of the widget and stands in as the
        // drag's source component. It takes no clicks, and it is a member because the framework
        // drag refers to it after this method has returned.
        sourceProxy = std::make_unique<juce::Component>();
        sourceProxy->setInterceptsMouseClicks (false, false);
        widget->addChildComponent (*sourceProxy);
        sourceProxy->setBounds (area);
        dragSource = sourceProxy.get();
    }

    const auto image = createDragImage();

    // Only a mouse that is dragging carries a framework drag; otherwise the drag waits for the
    // mouse's release, which ends it.
    if (juce::Desktop::getInstance().getMainMouseSource().isDragging())
        view.startDragging (dragData, dragSource, juce::ScaledImage (image, imageScale), false, hasOffset ? &offset : nullptr);
    else if (! listensForRelease)
    {
        // The flag keeps a redraw before the release from registering again, and tells the
        // destructor whether there is a listener to remove.
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        listensForRelease = true;
    }
}

void ScriptContentComponent::ComponentDragInfo::mouseUp (const juce::MouseEvent&)
{
    // Posted: the view deletes this drag, which the desktop is calling now.
    juce::Component::SafePointer<ScriptContentComponent> safeView (&view);
    // The pointer is only compared in the posted call, not followed, as the drag may be gone by
    // then. If a framework drag has started meanwhile, that drag's own end callbacks finish the
    // job.
    auto* self = this;

    juce::MessageManager::callAsync ([safeView, self] {
        if (auto* v = safeView.getComponent(); v != nullptr && v->getActiveDrag() == self && ! v->isDragAndDropActive())
            v->endActiveDrag (false);
    });
}

// Renders the recorded drawing at the scale at which the widget appears. The scales of the widget
// and its parents multiply: 2.0 and 1.5 give 3.0, so a 100 by 50 picture gets 300 by 150 pixels,
// and imageScale 3.0 lets the framework show it at 100 by 50 again.
juce::Image ScriptContentComponent::ComponentDragInfo::createDragImage()
{
    const auto size = getPictureArea();
    double scale = 1.0;

    for (auto* c = sourceWidget.getComponent(); c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
        {
            const auto t = c->getTransform();
            scale *= (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5;
        }

    const int w = saturatingCast<int> (juce::roundToInt (size.getWidth()) * scale);
    const int h = saturatingCast<int> (juce::roundToInt (size.getHeight()) * scale);
    // An image needs at least one pixel each way, so an empty area gives a transparent 1 by 1
    // picture and the drawing below is skipped.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);

    if (w > 0 && h > 0 && graphics != nullptr)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        DrawActions::Handler::Iterator it (&graphics->getRecordingHandler());
        it.render (g, sourceWidget.getComponent() != nullptr ? *sourceWidget.getComponent() : static_cast<juce::Component&> (view));
    }

    dragImage = image;
    imageScale = scale;
    return image;
}

// Reads only the id that the last mouse move stored and touches no widget, so a script thread can
// call it under the drag lock. Without a target the result stays as it was.
bool ScriptContentComponent::ComponentDragInfo::getKnownTarget (juce::var& result) const
{
    if (targetId.isEmpty())
        return false;

    result = targetId;
    return true;
}

// Finds the component under the mouse and collects those whose look may change: moving from A to B
// adds both, moving within B adds none. The caller holds the drag lock, so a script does not see
// the id while it is briefly empty.
bool ScriptContentComponent::ComponentDragInfo::updateTarget (Repaints& toRepaint)
{
    if (! view.isDragAndDropActive())
        return false;

    targetId = {};
    const auto mouse = view.getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()).roundToInt();

    // Goes from the last wrapper to the first, so where widgets overlap the later component wins.
    for (int i = view.getNumWrappers(); --i >= 0;)
    {
        auto* w = view.getWrapper (i);
        auto* widget = w != nullptr ? w->getComponent() : nullptr;

        if (widget == nullptr || ! widget->isShowing() || ! view.getLocalArea (widget->getParentComponent(), widget->getBounds()).contains (mouse))
            continue;

        auto* newTarget = w->getScriptComponent();

        if (newTarget != target.get())
        {
            if (target != nullptr)
                toRepaint.add (target);

            if (newTarget != nullptr)
                toRepaint.add (newTarget);

            target = newTarget;
        }

        targetId = newTarget != nullptr ? newTarget->getName().toString() : juce::String();
        return true;
    }

    if (target != nullptr)
        toRepaint.add (target);

    target = nullptr;
    valid = false;
    return false;
}

// The script is asked only when the target changed; moves within the same target return the stored
// answer. Without an isValid function a new target is accepted.
bool ScriptContentComponent::ComponentDragInfo::isInterestedInTarget (Repaints& toRepaint)
{
    const auto before = target;
    updateTarget (toRepaint);

    if (target == before)
        return valid;

    bool answer = true;
    const auto isValid = dragData.getProperty ("isValid", {});
    const Content::ScriptComponent::HeldContent c (*source);

    if (isValid.isObject() && c)
    {
        // Asked only when the script lock is free: the message thread never waits for a script.
        const bool asked = ScriptCreatedComponentWrapper::callWithScriptLockIfFree (c->getMainController(), [&] {
            if (auto holder = makeHolder (isValid, 1))
            {
                const juce::var arg (targetId);
                juce::var returned;
                holder->callSync (&arg, 1, &returned);
                answer = (bool) returned;
            }
        });

        // Busy: asked again on the next move.
        if (! asked)
        {
            // Putting the old target back makes the next call see a change again; otherwise the
            // comparison above would return the old answer for the new target.
            target = before;
            return valid;
        }
    }

    if (target != nullptr)
        toRepaint.add (target);

    valid = answer;
    return answer;
}

// Takes effect once; a second call returns at the top, so the script hears of one end only. The
// callback gets its arguments before the target id is cleared.
void ScriptContentComponent::ComponentDragInfo::stop()
{
    if (stopped)
        return;

    sourceProxy.reset();

    if (dragCallback != nullptr && ! dragCallback->isEmpty())
    {
        const juce::var args[2] = { juce::var (valid), juce::var (targetId) };
        dragCallback->call (args, 2);
    }

    targetId = {};

    if (target != nullptr)
        juce::MessageManager::callAsync ([keep = target] { askToRepaint (*keep); });

    stopped = true;
}

// Clearing both values first makes the callback hear false and an empty target, whatever the mouse
// was over.
void ScriptContentComponent::ComponentDragInfo::cancel()
{
    valid = false;
    targetId = {};
    stop();
}

//==============================================================================
bool ScriptContentComponent::handleComponentDrag (int action, Content::ScriptComponent* dragged, juce::var& answer)
{
    // The lock stays held while the paint routine runs. It is recursive, so a routine that asks
    // for the target on the same thread gets its answer. The answer parameter brings the drag data
    // in for action 0 and takes the target id out for action 3.
    const juce::ScopedLock sl (dragLock);

    switch (action)
    {
        case 0:
        {
            if (activeDrag != nullptr || dragged == nullptr)
                return false;

            // A drag that could not start would otherwise hold the view and refuse every later one.
            auto drag = ComponentDragInfo::create (*this, *dragged, answer);

            if (drag == nullptr)
                return false;

            // Stored before the paint routine runs, so a routine that tries to start another drag
            // is refused.
            activeDrag = std::move (drag);

            if (findWrapperOf (dragged) != nullptr)
                activeDrag->callPaintRoutine();

            return true;
        }
        case 2:
            if (activeDrag == nullptr)
                return false;

            activeDrag->callPaintRoutine();
            return true;
        case 3:
            // The message thread follows the mouse; the script hears where it last found it.
            return activeDrag != nullptr && activeDrag->getKnownTarget (answer);
        default:
            return false;
    }
}

ScriptContentComponent::ComponentDragInfo* ScriptContentComponent::getActiveDrag() const
{
    const juce::ScopedLock sl (dragLock);
    return activeDrag.get();
}

ScriptCreatedComponentWrapper* ScriptContentComponent::findWrapperOf (const Content::ScriptComponent* sc) const
{
    for (auto* w : wrappers)
        if (w != nullptr && w->getScriptComponent() == sc)
            return w;

    return nullptr;
}

bool ScriptContentComponent::isInterestedInDragSource (const SourceDetails&)
{
    if (! isDragAndDropActive())
        return false;

    ComponentDragInfo::Repaints toRepaint;
    bool answer = false;

    {
        // Only the lookup and the script's answer need the lock; the components to repaint are
        // gathered in a local list that outlives it.
        const juce::ScopedLock sl (dragLock);
        answer = activeDrag != nullptr && activeDrag->isInterestedInTarget (toRepaint);
    }

    // Outside the lock: a panel's repaint may wait for the script lock, which a script that
    // waits for the drag lock holds.
    for (auto& c : toRepaint)
        askToRepaint (*c);

    return answer;
}

void ScriptContentComponent::itemDropped (const SourceDetails&)
{
    endActiveDrag (false);
}

void ScriptContentComponent::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    // One drop can bring both this call and itemDropped. The first takes the drag out, and the
    // second finds none and does nothing.
    endActiveDrag (false);
}

void ScriptContentComponent::endActiveDrag (bool cancelled)
{
    std::unique_ptr<ComponentDragInfo> ended;

    {
        const juce::ScopedLock sl (dragLock);
        // Moving the drag out lets exactly one caller end it and frees the view for a new drag.
        // The old one lives until this method returns, after its callback was called.
        ended = std::move (activeDrag);
    }

    // Outside the lock: the drag callback may run at once and wait for the script lock.
    if (ended == nullptr)
        return;

    if (cancelled)
        ended->cancel();
    else
        ended->stop();
}
} // namespace norvo
