/*
 * Connects a script panel with the BorderPanel that draws it. init() builds the widget, copies the
 * panel's state into it and registers this wrapper for changes; the destructor takes the wrapper
 * off the panel's lists again. Later property changes come in through updateComponent(), popup
 * changes through updateValue(), and child panels, animations and paint routines through listener
 * callbacks. In the other direction, the widget's mouse and file-drop events reach the script's
 * callbacks, and drags are written to the panel's x and y.
 */
#include "scripting/content/views/PanelWrapper.h"

#include "ui/toolkit/ScreenLimits.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/LockWithin.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "norvoscript/ApiClass.h"
#include "ui/css/widgets/BorderPanel.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

#include <optional>

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptPanel::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::PanelWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
namespace
{
namespace K = ContentKeys;

} // namespace

PanelWrapper::PanelWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    init();
}

PanelWrapper::PanelWrapper (ScriptContentComponent* view, ScriptPanel* childPanel) : ScriptCreatedComponentWrapper (view, childPanel)
{
    init();
}

// Shared by both constructors. The widget is filled through the local pointer first and then moved
// into component, because updateFileDrop(), updateCachedImage() and animationChanged() look it up
// there through getBorderPanel().
void PanelWrapper::init()
{
    auto* panel = getPanel();
    auto widget = std::make_unique<BorderPanel> (panel != nullptr ? &panel->getGraphics().getRecordingHandler() : nullptr);

    // Without a panel the wrapper still gets a widget, but no listener is registered and no
    // property is read.
    if (panel == nullptr)
    {
        component = std::move (widget);
        return;
    }

    panel->addSubComponentListener (this);
    widget->setName (panel->getName().toString());
    widget->addMouseCallbackListener (this);

    widget->allowDragging = (bool) panel->getScriptObjectProperty (K::allowDragging);
    widget->getConstrainer().draggingArea = panel->getDragBounds().isVoid() ? juce::Rectangle<int>() : intRectangleFromVar (panel->getDragBounds());
    widget->getConstrainer().addListener (this);

    widget->setOpaque ((bool) panel->getScriptObjectProperty (K::opaque));
    widget->isPopupPanel = (bool) panel->getScriptObjectProperty (K::isPopupPanel);
    widget->popupData = panel->getPopupData();
    widget->popupPosition = panel->getPopupArea().getPosition();
    widget->popupSize = panel->getPopupArea();

    // The content may be gone already; the widget is then set up without a processor.
    const ScriptingApi::Content::ScriptComponent::HeldContent content (*panel);
    widget->setup (content ? content->getProcessor() : nullptr, getIndex(), panel->getName().toString());
    widget->isUsingCustomPaintRoutine = panel->hasPaintRoutine() || panel->isUsingFixedImage();

    // The close button reports here rather than to a view it would have to find above itself.
    juce::WeakReference<ScriptComponent> weakPanel (panel);
    // The panel may be deleted while its widget still shows. The weak reference then reads null
    // and the click does nothing.
    widget->onClose = [weakPanel] {
        if (auto* p = dynamic_cast<ScriptPanel*> (weakPanel.get()))
            p->setShownAsPopup (false);
    };

    // The local pointer is null after this move; the rest of the method reaches the widget through
    // component.
    component = std::move (widget);
    updateFileDrop();
    updateCachedImage();

    panel->addAnimationListener (this);
    // Called by hand to take over an animation that the panel had before this wrapper registered.
    animationChanged();

    initAllProperties();

    // These are the children that exist already; ones added later come through
    // subComponentAdded().
    for (auto* child : panel->getChildPanels())
        addChildWrapper (child);

    // The drawing the widget replays is recorded by the paint routine, which runs for it now.
    panel->repaint();

    // The callback gets the wrapper as its base class, and the destructor removes the listener
    // with the same cast. When getMouseCursorFor() returns false, the widget keeps the cursor it
    // has.
    panel->cursorBroadcaster.addListener (static_cast<ScriptCreatedComponentWrapper&> (*this), [] (ScriptCreatedComponentWrapper& w, ScriptPanel::MouseCursorInfo info) {
        juce::MouseCursor cursor;

        if (auto* target = w.getComponent(); target != nullptr && getMouseCursorFor (w.getScriptComponent(), cursor, &info))
            target->setMouseCursor (cursor);
    });
}

PanelWrapper::~PanelWrapper()
{
    // The script component can be gone before its wrapper; getPanel() then returns null and there
    // is nothing left to unregister from.
    if (auto* panel = getPanel())
    {
        panel->removeSubComponentListener (this);
        panel->removeAnimationListener (this);
        panel->cursorBroadcaster.removeListener (static_cast<ScriptCreatedComponentWrapper&> (*this));
    }

    if (auto* widget = getBorderPanel())
    {
        widget->removeMouseCallbackListener (this);
        widget->onClose = nullptr;
    }

    // Child wrappers are deleted here, while this wrapper's own widget, the parent of their
    // widgets, still exists: component belongs to the base class, which is destroyed after this
    // body.
    for (int i = childWrappers.size(); --i >= 0;)
        childWrappers.remove (i);
}

ScriptingApi::Content::ScriptPanel* PanelWrapper::getPanel() const
{
    return dynamic_cast<ScriptPanel*> (getScriptComponent());
}

BorderPanel* PanelWrapper::getBorderPanel() const
{
    return dynamic_cast<BorderPanel*> (getComponent());
}

juce::StringArray PanelWrapper::parsePopupMenuItems (const juce::String& text)
{
    auto items = juce::StringArray::fromLines (text);

    // Runs backwards so that a removal does not shift lines still to be checked. For "One", an
    // empty line and "  Two", index 1 is removed, which leaves "One" and "  Two" with its leading
    // spaces.
    for (int i = items.size(); --i >= 0;)
        if (items[i].trim().isEmpty())
            items.remove (i);

    return items;
}

//==============================================================================
void PanelWrapper::updateComponent()
{
    // Applies many properties in one go. allowDragging, isPopupPanel and bufferToImage are not
    // among them: init() sets those, and the overload for a single property follows their changes.
    auto* widget = getBorderPanel();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    updateColours();
    widget->popupMenuItems = parsePopupMenuItems (sc->getScriptObjectProperty (K::popupMenuItems).toString());
    widget->setOpaque ((bool) sc->getScriptObjectProperty (K::opaque));
    widget->selectedPopupIndex = saturatingInt (sc->getScriptObjectProperty (K::selectedPopupIndex));
    widget->popupOnRightClick = (bool) sc->getScriptObjectProperty (K::popupOnRightClick);
    widget->popupMenuAlign = (bool) sc->getScriptObjectProperty (K::popupMenuAlign);
    widget->setTooltip (sc->getScriptObjectProperty (K::tooltip).toString());
    widget->setTouchEnabled ((bool) sc->getScriptObjectProperty (K::holdIsRightClick));

    if (auto* panel = getPanel())
    {
        widget->popupData = panel->getPopupData();
        widget->popupPosition = panel->getPopupArea().getPosition();
        widget->popupSize = panel->getPopupArea();
    }

    updateRange();
    // The second argument stays true: a disabled panel lets clicks pass through itself, while the
    // widgets of its children still get theirs.
    widget->setInterceptsMouseClicks ((bool) sc->getScriptObjectProperty (K::enabled), true);
    widget->repaint();
    // The last argument is false for the names of mouse levels and true for those of file-drop
    // levels, as in updateFileDrop().
    widget->callbackLevel = MouseCallbackComponent::getCallbackLevelFromName (sc->getScriptObjectProperty (K::allowCallbacks).toString(), false);

    if (auto* view = getContentComponent())
        view->repaint();
}

// The base class handles the change first; this override adds what only a BorderPanel has. A
// property that matches no branch below is left to the base class.
void PanelWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* widget = getBorderPanel();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    const auto id = sc->getIdFor (propertyIndex);

    // Range and colours are read again as a group instead of using newValue, since a range needs
    // min, max and step together. This relies on the script component holding the new value
    // already.
    if (id == K::min || id == K::max || id == K::stepSize)
        updateRange();
    else if (id == K::tooltip)
        widget->setTooltip (newValue.toString());
    else if (id == K::bgColour || id == K::itemColour || id == K::itemColour2 || id == K::textColour || id == K::borderSize
             || id == K::borderRadius)
        updateColours();
    else if (id == K::opaque)
        widget->setOpaque ((bool) newValue);
    else if (id == K::allowCallbacks)
        widget->callbackLevel = MouseCallbackComponent::getCallbackLevelFromName (newValue.toString(), false);
    else if (id == K::popupMenuItems)
        widget->popupMenuItems = parsePopupMenuItems (newValue.toString());
    else if (id == K::popupOnRightClick)
        widget->popupOnRightClick = (bool) newValue;
    else if (id == K::popupMenuAlign)
        widget->popupMenuAlign = (bool) newValue;
    else if (id == K::enableMidiLearn)
        widget->enableMidiLearn = (bool) newValue;
    else if (id == K::holdIsRightClick)
        widget->setTouchEnabled ((bool) newValue);
    else if (id == K::selectedPopupIndex)
        widget->selectedPopupIndex = saturatingInt (newValue);
    else if (id == K::allowDragging)
        widget->allowDragging = (bool) newValue;
    else if (id == K::isPopupPanel)
    {
        widget->isPopupPanel = (bool) newValue;
        // The flag changes while the bounds stay the same, so JUCE would not call resized() by
        // itself.
        widget->resized();
    }
    else if (id == K::bufferToImage)
        updateCachedImage();
}

void PanelWrapper::updateColours()
{
    auto* widget = getBorderPanel();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    // The names differ between the two sides: itemColour and itemColour2 become colour1 and
    // colour2, and textColour becomes the colour of the border.
    widget->colour1 = getColourProperty (K::itemColour);
    widget->colour2 = getColourProperty (K::itemColour2);
    widget->borderColour = getColourProperty (K::textColour);
    widget->borderRadius = screenLength ((double) sc->getScriptObjectProperty (K::borderRadius));
    widget->borderSize = screenLength ((double) sc->getScriptObjectProperty (K::borderSize));
    widget->repaint();
}

void PanelWrapper::updateRange()
{
    auto* widget = getBorderPanel();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    const auto min = (double) sc->getScriptObjectProperty (K::min);
    const auto max = (double) sc->getScriptObjectProperty (K::max);

    // An empty or reversed range is ignored and the widget keeps its last one. This happens
    // between two script calls: going from 0..1 to 10..20, setting min first gives 10..1, which is
    // skipped, and setting max then gives 10..20.
    if (max > min)
        widget->range = RangeMapping::makeRange (min, max, (double) sc->getScriptObjectProperty (K::stepSize));
}

void PanelWrapper::updateFileDrop()
{
    auto* widget = getBorderPanel();
    auto* panel = getPanel();

    if (widget == nullptr || panel == nullptr)
        return;

    // Reset before the checks, so that a panel without a level or without extensions ends with
    // level 0 and no patterns.
    widget->fileCallbackLevel = 0;
    widget->fileDropPatterns.clear();

    if (panel->getFileDropLevel().isEmpty() || panel->getFileDropExtensions().isEmpty())
        return;

    widget->fileCallbackLevel = MouseCallbackComponent::getCallbackLevelFromName (panel->getFileDropLevel(), true);
    // Splits at semicolons and commas outside quotes. "*.wav; *.aif;;*.mid" gives four tokens, one
    // of them empty; after trimming and dropping that one, three patterns remain.
    widget->fileDropPatterns.addTokens (panel->getFileDropExtensions(), ";,", "\"'");
    widget->fileDropPatterns.trim();
    widget->fileDropPatterns.removeEmptyStrings();
}

void PanelWrapper::updateCachedImage()
{
    auto* widget = getBorderPanel();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    widget->setBufferedToImage ((bool) sc->getScriptObjectProperty (K::bufferToImage));
}

//==============================================================================
void PanelWrapper::updateValue (const juce::var&)
{
    // The value passed in is not read: the call is taken as a sign that the panel's popup or
    // visibility state may have changed, and that state is read from the panel.
    auto* widget = getBorderPanel();
    auto* panel = getPanel();
    auto* view = getContentComponent();

    if (widget == nullptr || panel == nullptr)
        return;

    // A panel that is not modal needs no dimmed layer, so its own visibility is all there is to
    // change.
    if (! panel->isModal())
    {
        widget->setVisible (panel->isShowing (false));
        widget->repaint();
        return;
    }

    if (view == nullptr)
        return;

    // The view's popup is closed only when it is this panel, so hiding one modal panel leaves
    // another one that is open alone.
    if (! panel->isShowing (true))
    {
        if (view->getCurrentPopupPanel() == panel)
            view->closePopupPanel();

        widget->setVisible (false);
        return;
    }

    // showPopupPanel() records the panel before it tells the content, so an update that arrives
    // during that call finds the panel current and does not open it twice.
    if (view->getCurrentPopupPanel() != panel)
        view->showPopupPanel (panel, widget);
}

//==============================================================================
void PanelWrapper::addChildWrapper (ScriptPanel* child)
{
    auto* widget = getComponent();

    if (child == nullptr || widget == nullptr)
        return;

    // A child may be reported twice, once by the loop in init() and once by subComponentAdded();
    // it keeps its one wrapper.
    for (auto* w : childWrappers)
        if (w->getScriptComponent() == child)
            return;

    // The constructor runs init() for the child, which adds the child's own children in turn, so
    // one call builds the whole branch.
    auto* w = childWrappers.add (new PanelWrapper (getContentComponent(), child));

    if (auto* childWidget = w->getComponent())
    {
        // The parent widget only refers to the child's widget; the child's wrapper owns it.
        widget->addAndMakeVisible (childWidget);
        updatePosition (*childWidget, *child);
    }
}

void PanelWrapper::subComponentAdded (ScriptComponent* newComponent)
{
    auto* panel = getPanel();
    auto* child = dynamic_cast<ScriptPanel*> (newComponent);

    // Components that are not in this panel's own child list are ignored.
    if (panel != nullptr && child != nullptr && panel->getChildPanels().contains (child))
        addChildWrapper (child);
}

void PanelWrapper::subComponentRemoved (ScriptComponent* componentAboutToBeRemoved)
{
    for (int i = childWrappers.size(); --i >= 0;)
    {
        // The argument is only compared by address here, never read through.
        auto* w = childWrappers[i];

        if (w->getScriptComponent() != componentAboutToBeRemoved)
            continue;

        if (auto* childWidget = w->getComponent(); childWidget != nullptr && getComponent() != nullptr)
            getComponent()->removeChildComponent (childWidget);

        childWrappers.remove (i);
    }

    childWrappers.minimiseStorageOverheads();
}

//==============================================================================
void PanelWrapper::animationChanged()
{
    auto* widget = getBorderPanel();
    auto* panel = getPanel();

    if (widget == nullptr || panel == nullptr)
        return;

    // A null animation is passed on as well, so the widget stops showing one that the panel has
    // dropped.
    auto animation = panel->getAnimation();
    widget->animation = animation.get();

    // The widget may have no size yet, as when init() calls this before the properties are
    // applied; the animation's size is then left as it is.
    if (animation != nullptr && ! widget->getLocalBounds().isEmpty())
        animation->setSize (widget->getWidth(), widget->getHeight());
}

void PanelWrapper::paintRoutineChanged()
{
    auto* widget = getBorderPanel();
    auto* panel = getPanel();

    if (widget == nullptr || panel == nullptr)
        return;

    // A fixed image counts as custom drawing too, so the flag is set for either of them.
    widget->isUsingCustomPaintRoutine = panel->hasPaintRoutine() || panel->isUsingFixedImage();
    widgetRepaint.ask();
}

void PanelWrapper::repaintWidget()
{
    if (auto* widget = getBorderPanel())
        widget->repaint();
}

//==============================================================================
bool PanelWrapper::mayCallScript() const
{
    // The gate for mouse and file-drop callbacks: it is closed when the panel or its content is
    // gone, or while the content has its control callbacks switched off.
    auto* panel = getPanel();

    if (panel == nullptr)
        return false;

    const ScriptingApi::Content::ScriptComponent::HeldContent c (*panel);

    if (! c || ! c->controlCallbacksEnabled.load())
        return false;

    // Child panels are accepted as they are; another panel must still be in the content's list, so
    // one that the content has dropped no longer calls the script.
    return panel->isChildPanel() || c->getComponentList().contains (panel);
}

void PanelWrapper::mouseCallback (const juce::var& event)
{
    if (! mayCallScript())
        return;

    // getPanel() is used without a null check because mayCallScript() has just returned false for
    // a missing panel.
    if (auto routine = getPanel()->getMouseCallback(); routine != nullptr && ! routine->isEmpty())
        routine->callWithSingleArgument (event);
}

void PanelWrapper::fileDropCallback (const juce::var& event)
{
    if (! mayCallScript())
        return;

    if (auto routine = getPanel()->getFileDropCallback(); routine != nullptr && ! routine->isEmpty())
        routine->callWithSingleArgument (event);
}

void PanelWrapper::boundsChanged (const juce::Rectangle<int>& newBounds)
{
    // A drag writes the script's tree under the script lock, which the message thread waits for
    // only briefly: a script's thread that holds it may wait for the message thread. The write is
    // kept then and lands, in order, once the lock is free.
    keptBoundsWrites->run (
        [weakThis = juce::WeakReference<ScriptCreatedComponentWrapper> (this), newBounds] (int waitMs) {
            // A kept write may run after the wrapper or its component is gone. Returning true then
            // marks it as finished, so that it is not tried again.
            auto* w = weakThis.get();
            auto* sc = w != nullptr ? w->getScriptComponent() : nullptr;

            if (sc == nullptr)
                return true;

            // Declared outside the if below, so that the lock covers both property writes and is
            // released when the lambda returns. Without a main controller there is no lock to take
            // and the writes go ahead.
            std::optional<LockWithin> scriptLock;

            auto* mc = [sc]() -> MainController* {
                const ScriptComponent::HeldContent c (*sc);
                return c ? c->getMainController() : nullptr;
            }();

            if (mc != nullptr)
            {
                scriptLock.emplace (*mc, LockHelpers::Type::ScriptLock, waitMs);

                // The lock was not free within waitMs; false keeps this write for another try.
                if (! scriptLock->mayGoOn())
                    return false;
            }

            // A drag moves a panel without resizing it here: the width and height in newBounds are
            // not written.
            sc->setScriptObjectPropertyWithChangeMessage (K::x, newBounds.getX());
            sc->setScriptObjectPropertyWithChangeMessage (K::y, newBounds.getY());
            return true;
        },
        KeptCalls::gestureWaitMs);
}
} // namespace norvo::ScriptCreatedComponentWrappers
