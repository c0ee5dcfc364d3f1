/*
 * Binds one script component to the widget that shows it, so that changes made by a script reach
 * the screen on the message thread. Property changes arrive in handleCoalescedPropertyChange(),
 * are read under the script lock or put off to a retry timer, and end in updateComponent(), which
 * picks the step for the property. Z-order, focus and data requests take a second path: script
 * threads leave them in atomics, and a paced call applies them later. Fades and repaints come
 * through the component's broadcasters. A type's wrapper stores its widget first and then calls
 * initAllProperties(), which sends the properties through the same updateComponent().
 */
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/views/AdditionalMouseCallback.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "scripting/content/views/ValuePopup.h"
#include "base/ValueTreeReader.h"
#include "ui/css/StyleSheetLookAndFeel.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/widgets/MacroControlledComponent.h"

#include <cmath>
#include <optional>

namespace norvo
{
namespace
{
// Changes that pile up during this wait are all tried in the same pass.
constexpr int retryDelayMs = 5;

using ZLevel = ScriptingApi::Content::ScriptComponent::ZLevelListener::ZLevel;

// Gives null for a missing view or a view without content. The index constructor passes that on,
// and the wrapper then has no component and registers nothing.
ScriptingApi::Content::ScriptComponent* componentAt (ScriptContentComponent* view, int index)
{
    auto* content = view != nullptr ? view->getShownContent() : nullptr;
    return content != nullptr ? content->getComponent (index) : nullptr;
}

// A free function because it runs in the constructor's initialiser list, before the wrapper has
// any members. A null component or content that cannot be held gives a null dispatcher.
UpdateDispatcher* dispatcherOf (ScriptingApi::Content::ScriptComponent* sc)
{
    if (sc == nullptr)
        return nullptr;

    // The listener keeps the dispatcher's anchor, not the dispatcher, once this returns.
    const ScriptingApi::Content::ScriptComponent::HeldContent content (*sc);
    return content ? &content->getUpdateDispatcher() : nullptr;
}

// Inside a viewport a widget is the viewed component, a child of the viewport's holder.
bool isInsideViewport (const juce::Component& widget)
{
    auto* parent = widget.getParentComponent();

    if (parent == nullptr)
        return false;

    if (dynamic_cast<juce::Viewport*> (parent) != nullptr)
        return true;

    // The grandparent may be null, and the cast passes that on as null. The comparison with the
    // viewed component keeps out widgets that merely happen to sit two levels below a viewport.
    auto* viewport = dynamic_cast<juce::Viewport*> (parent->getParentComponent());
    return viewport != nullptr && viewport->getViewedComponent() == &widget;
}

// getLookAndFeel() climbs the parents until it finds one, so a widget that merely inherits a style
// sheet look counts too.
bool isStyleSheetLook (juce::Component& widget)
{
    return dynamic_cast<simple_css::StyleSheetLookAndFeel*> (&widget.getLookAndFeel()) != nullptr;
}
} // namespace

//==============================================================================
ScriptCreatedComponentWrapper::ScriptCreatedComponentWrapper (ScriptContentComponent* view, int componentIndex)
    : ScriptCreatedComponentWrapper (view, componentAt (view, componentIndex))
{
    // A delegating constructor cannot initialise members as well, so the index replaces its
    // default of -1 here, after the listeners have been registered.
    index = componentIndex;
}

ScriptCreatedComponentWrapper::ScriptCreatedComponentWrapper (ScriptContentComponent* view, ScriptComponent* sc)
    // Joins the component's list of views, not its tree: the tree's listeners are the writer's.
    : AsyncValueTreePropertyListener (juce::ValueTree(), dispatcherOf (sc)), contentComponent (view), scriptComponent (sc)
{
    // This happens before the type's constructor has made its widget, so component is still null.
    // The handlers for fades, repaints and property changes test for that.
    registerComponentListeners();
}

// The order matters. Whatever can call in or refers to the widget is stopped or removed first,
// then the look-and-feel is released while getWidgetForLookAndFeel() still returns the widget, and
// the widget itself is deleted last.
ScriptCreatedComponentWrapper::~ScriptCreatedComponentWrapper()
{
    // Its hand-over reads the widget, which goes below.
    inlet.stop();
    // These were made with a reference to the widget, so they must not outlive it.
    mouseCallbacks.clear();
    // Only components with a key callback had this listener added; for the others the removal does
    // nothing.
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (component != nullptr)
    {
        // The widget must not keep a pointer to a look-and-feel that may be deleted before it.
        component->setLookAndFeel (nullptr);
        component->removeKeyListener (this);
    }

    // The script may keep the component long after its views; held here, it is whole.
    if (scriptComponent != nullptr)
    {
        scriptComponent->removePropertyView (this);
        scriptComponent->removeZLevelListener (&inlet);
        scriptComponent->fadeBroadcaster.removeListener (*this);
        scriptComponent->repaintBroadcaster.removeListener (*this);
    }

    currentPopup.reset();
    // Weak references to the wrapper turn null from here on, so their holders do not reach an
    // object that is half taken down.
    masterReference.clear();
    scriptComponent = nullptr;
    valuePopupHandler.stopTimer();
    releaseWidgetLookAndFeel();
    component.reset();
}

// The destructor undoes these four registrations one by one. A registration added here needs its
// removal there, or the component would keep a pointer to a deleted wrapper.
void ScriptCreatedComponentWrapper::registerComponentListeners()
{
    if (scriptComponent == nullptr)
        return;

    scriptComponent->fadeBroadcaster.addListener (
        *this, [] (ScriptCreatedComponentWrapper& w, bool visible, int ms) { w.fade (visible, ms); }, false);
    scriptComponent->repaintBroadcaster.addListener (
        *this, [] (ScriptCreatedComponentWrapper& w, bool) { w.repaintForComponent(); }, false);
    scriptComponent->addZLevelListener (&inlet);
    scriptComponent->addPropertyView (this);
}

// The content is held just while the pointer is read. Null is a normal answer that callers have to
// handle.
MainController* ScriptCreatedComponentWrapper::getMainController() const
{
    if (scriptComponent == nullptr)
        return nullptr;

    const ScriptingApi::Content::ScriptComponent::HeldContent content (*scriptComponent);
    return content ? content->getMainController() : nullptr;
}

// The cast serves as a test only: the look-and-feel pointer itself is returned, or null when there
// is none or it is no LafBase.
juce::LookAndFeel* ScriptCreatedComponentWrapper::getScriptedGlobalLookAndFeel() const
{
    auto* mc = getMainController();
    auto* global = mc != nullptr ? mc->getGlobalLookAndFeel() : nullptr;
    return dynamic_cast<ScriptingObjects::LafBase*> (global) != nullptr ? global : nullptr;
}

juce::Colour ScriptCreatedComponentWrapper::getColourProperty (const juce::Identifier& id) const
{
    return scriptComponent != nullptr ? juce::Colour (getColourValueFromVar (scriptComponent->getScriptObjectProperty (id))) : juce::Colour();
}

// The view is the style root, so wrappers of the same view share one.
simple_css::CSSRootComponent* ScriptCreatedComponentWrapper::getStyleRootForLookAndFeel() const
{
    return contentComponent;
}

//==============================================================================
void ScriptCreatedComponentWrapper::handleCoalescedPropertyChange (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Comparing ValueTrees compares the node they refer to, not the contents, so a change in a
    // child tree or in another component's equal-looking tree is ignored.
    if (scriptComponent == nullptr || tree != scriptComponent->getPropertyTree())
        return;

    // Scripts set properties on the scripting thread under the script lock, so they are read
    // under it here. A script that holds it now may itself be waiting for the message thread, so
    // this never waits: the change is tried again a moment later.
    juce::CriticalSection* scriptLock = nullptr;

    // A thread that already holds the script lock skips this block. scriptLock then stays null,
    // and nothing is taken or released here.
    if (auto* mc = getMainController(); mc != nullptr && ! mc->getKillStateHandler().currentThreadHoldsLock (LockHelpers::Type::ScriptLock))
    {
        try
        {
            scriptLock = &LockHelpers::getLockChecked (*mc, LockHelpers::Type::ScriptLock);
        }
        catch (const LockHelpers::BadLockException&)
        {
        }

        if (scriptLock != nullptr && ! scriptLock->tryEnter())
        {
            // Only the tree and the property's name are kept, no value. The retry runs this whole
            // method again and reads the value that is current by then.
            retryTimer.add (tree, property);
            return;
        }
    }

    // Gives the lock back however the update below ends, an exception included, and does nothing
    // when scriptLock is null.
    const struct Release
    {
        ~Release()
        {
            if (lock != nullptr)
                lock->exit();
        }

        juce::CriticalSection* lock;
    } release { scriptLock };

    // The value now, not the one that was set: a burst of sets gives one update with the last.
    updateComponent (scriptComponent->getIndexFor (property), scriptComponent->getScriptObjectProperty (property));
}

void ScriptCreatedComponentWrapper::RetryTimer::add (const juce::ValueTree& tree, const juce::Identifier& property)
{
    // Dropping a repeat loses nothing, since the value is read at the retry. The first entry keeps
    // its place, so the order in which properties first changed is preserved.
    for (auto& p : pending)
        if (p.second == property && p.first == tree)
            return;

    pending.emplace_back (tree, property);

    // startTimer() would begin the wait anew on a running timer, so a steady stream of changes
    // could push the retry back without end.
    if (! isTimerRunning())
        startTimer (retryDelayMs);
}

void ScriptCreatedComponentWrapper::RetryTimer::timerCallback()
{
    // Stopped before the changes are handled, so that add(), called from within the loop, finds
    // the timer idle and starts it again. With x and y pending and the lock busy again only for y,
    // x is applied now and y waits another 5 ms.
    stopTimer();

    // A change that finds the lock busy again comes back into a fresh list.
    auto changes = std::move (pending);
    // A moved-from vector is only promised to be valid, not empty, so it is cleared before add()
    // can append to it.
    pending.clear();

    for (auto& [tree, property] : changes)
        parent.handleCoalescedPropertyChange (tree, property);
}

void ScriptCreatedComponentWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    if (component == nullptr || scriptComponent == nullptr)
        return;

    // An index not listed, such as a type's own property or -1 for an unknown id, changes nothing
    // here and is left to the type's override.
    switch (propertyIndex)
    {
        // Both properties share one step because updateVisibility() reads them from the component
        // and does not need newValue.
        case ScriptComponent::visibleIndex:
        case ScriptComponent::enabledIndex:
            updateVisibility();
            break;
        case ScriptComponent::xIndex:
        case ScriptComponent::yIndex:
        case ScriptComponent::widthIndex:
        case ScriptComponent::heightIndex:
            // The new value is judged for the error report alone. updatePosition() asks the
            // component for its whole position, whichever of the four properties changed.
            reportUnusableBounds (propertyIndex, newValue);
            updatePosition (*component, *scriptComponent);
            break;
        case ScriptComponent::automationIDIndex:
            updateAutomationId (newValue);
            break;
        case ScriptComponent::parentComponentIndex:
            updateParentFromProperty();
            break;
        default:
            break;
    }
}

void ScriptCreatedComponentWrapper::updateVisibility()
{
    if (component == nullptr || scriptComponent == nullptr)
        return;

    const bool visible = scriptComponent->isShowing (false);
    component->setVisible (visible);

    // When both forms of isShowing() say no, enablement and mouse handling stay as they were; a
    // later call that finds the component showing brings them up to date.
    if (! visible && ! scriptComponent->isShowing (true))
        return;

    const bool enabled = (bool) scriptComponent->getScriptObjectProperty (ContentKeys::enabled);

    // The old state has to be compared before setEnabled() replaces it.
    if (component->isEnabled() != enabled)
        component->repaint();

    component->setEnabled (enabled);
    // The second argument lets child widgets go on receiving clicks when this widget itself is not
    // clickable.
    component->setInterceptsMouseClicks (scriptComponent->isClickable(), true);
}

// A viewport scrolls by moving its content. A widget scrolled to y = -40 whose component says y =
// 0 at the same size is therefore left alone, since writing the position back would undo the
// scrolling.
void ScriptCreatedComponentWrapper::updatePosition (juce::Component& widget, const ScriptComponent& sc)
{
    const auto current = widget.getBoundsInParent();
    // A bound that is no usable pixel count keeps the widget's own.
    const auto target = sc.getPosition (current);

    // When a script changes several bounds at once, the first update may already apply them all,
    // and the following ones end here.
    if (current == target)
        return;

    // Inside a viewport the viewport places its content: only a new size applies.
    if (isInsideViewport (widget) && current.getWidth() == target.getWidth() && current.getHeight() == target.getHeight())
        return;

    widget.setBounds (target);
}

void ScriptCreatedComponentWrapper::reportUnusableBounds (int propertyIndex, const juce::var& newValue)
{
    // Needs the indexes of x, y, width and height to be consecutive and in that order, which gives
    // the bits 1, 2, 4 and 8.
    const int bit = 1 << (propertyIndex - ScriptComponent::xIndex);
    const bool isSize = propertyIndex >= ScriptComponent::widthIndex;

    if (ScriptComponent::isUsablePixelValue (newValue, isSize))
    {
        // For the width, a bad value takes the mask from 0 to 4 and is reported, a second bad one
        // is passed over, and a usable one brings the mask back to 0, so that the next bad one is
        // reported again.
        reportedBounds &= ~bit;
        return;
    }

    // Once until the property has a usable value again: a script may set it on every tick.
    if ((reportedBounds & bit) != 0)
        return;

    reportedBounds |= bit;

    if (const ScriptComponent::HeldContent content (*scriptComponent); content)
        content->reportScriptError (scriptComponent->getName().toString() + ": " + newValue.toString() + " is no usable "
                                    + (isSize ? "size" : "position") + " in pixels; the widget keeps its bounds");
}

void ScriptCreatedComponentWrapper::updateAutomationId (const juce::var& newValue)
{
    // Widgets that are not macro controlled have no automation id to keep, and the change ends
    // here.
    auto* mco = dynamic_cast<MacroControlledObject*> (component.get());

    if (mco == nullptr)
        return;

    mco->customAutomationId = newValue.isVoid() ? juce::String() : newValue.toString();
    mco->updateValue (juce::sendNotificationSync);

    auto* macros = mco->getMacroBroadcaster();

    if (macros == nullptr)
        return;

    // A custom id decides the slot when there is one; otherwise the widget's processor and
    // parameter index do. A negative result means no macro controls it, and the widget is then
    // detached from any macro it had before.
    const int slot = mco->customAutomationId.isNotEmpty()
                         ? macros->getMacroIndexForCustomAutomation (mco->customAutomationId)
                         : macros->getMacroIndexForParameter (mco->getProcessor(), mco->getParameterIndex());

    if (slot >= 0)
        mco->addToMacroController (slot);
    else
        mco->removeFromMacroController();
}

void ScriptCreatedComponentWrapper::updateParentFromProperty()
{
    if (component == nullptr || scriptComponent == nullptr || contentComponent == nullptr)
        return;

    auto* currentParent = component->getParentComponent();

    if (currentParent == nullptr)
        return;

    // Worked out while the widget still has its old parent, with its present bounds as the
    // fallback for unusable values.
    const auto target = scriptComponent->getPosition (component->getBounds());
    const auto parentName = scriptComponent->getScriptObjectProperty (ContentKeys::parentComponent).toString();

    // Widgets carry their component's name as their id: a slider's widget name is its text.
    if (parentName == currentParent->getComponentID())
        return;

    juce::Component* newParent = nullptr;

    if (parentName.isEmpty())
        newParent = contentComponent;
    else
    {
        // Takes the first wrapper whose component has the wanted name. Wrappers without a widget
        // or a component are passed over.
        for (int i = 0; i < contentComponent->getNumWrappers(); ++i)
        {
            auto* w = contentComponent->getWrapper (i);
            auto* widget = w != nullptr ? w->getComponent() : nullptr;

            if (widget != nullptr && w->getScriptComponent() != nullptr && w->getScriptComponent()->getName().toString() == parentName)
            {
                newParent = widget;
                break;
            }
        }
    }

    // A component that names itself as its parent is turned away here, since a widget cannot be
    // its own child.
    if (newParent != nullptr && newParent != component.get())
    {
        currentParent->removeChildComponent (component.get());
        newParent->addAndMakeVisible (component.get());
        // Bounds are relative to the parent, so they are set once the widget is under the new one.
        component->setBounds (target);
    }

    updatePosition (*component, *scriptComponent);
}

// The listener's parent callback and a change of the parentComponent property share this path.
// Whichever comes second finds the widget under the named parent and returns early.
void ScriptCreatedComponentWrapper::handleParentChange()
{
    updateParentFromProperty();
}

//==============================================================================
void ScriptCreatedComponentWrapper::addMouseCallbacks()
{
    // Needs both the component and the widget, which initAllProperties() has tested. Each call
    // adds a full set without removing earlier ones, so it belongs to a widget's setup.
    for (int i = 0; i < scriptComponent->getNumMouseListeners(); ++i)
        mouseCallbacks.add (new AdditionalMouseCallback (scriptComponent.get(), *component, scriptComponent->getMouseListener (i)));
}

// Runs inside the type's constructor, so the virtual updateComponent() resolves to the class being
// constructed and not to one derived further.
void ScriptCreatedComponentWrapper::initAllProperties()
{
    if (component == nullptr || scriptComponent == nullptr)
        return;

    // Child widgets find out whether they already sit under the right parent by comparing this id
    // with their parentComponent name.
    component->setComponentID (scriptComponent->getName().toString());
    addMouseCallbacks();

    if (auto* macroControlled = dynamic_cast<MacroControlledObject*> (component.get()))
        macroControlled->setModulationPopupData (scriptComponent->getModulationPopupData());

    if (scriptComponent->hasKeyPressCallback())
    {
        // Keys go to the widget with the keyboard focus, so it must also accept focus. The
        // destructor removes this listener and the focus listener below.
        component->addKeyListener (this);
        component->setWantsKeyboardFocus (true);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    // The view places the widget under its parent; every other property applies here.
    for (int i = 0; i < scriptComponent->getNumIds(); ++i)
        if (i != ScriptComponent::parentComponentIndex)
            updateComponent (i, scriptComponent->getScriptObjectProperty (scriptComponent->getIdFor (i)));

    updateWidgetLookAndFeel();

    // A new widget has no such property yet, so a state of zero needs no entry. Later states are
    // written by repaintForComponent(), zero included.
    if (getOwnedLookAndFeel() != nullptr && scriptComponent->getPseudoState() != 0)
        component->getProperties().set (ContentKeys::manualPseudoState, scriptComponent->getPseudoState());
}

//==============================================================================
void ScriptCreatedComponentWrapper::Inlet::zLevelChanged (int newLevel)
{
    // The request is stored before the call is asked for. The other way round, the hand-over could
    // run in between and find nothing.
    askedZLevel.store (newLevel);
    paced.ask();
}

// The script asks on its own thread; focus moves on the message thread.
void ScriptCreatedComponentWrapper::Inlet::wantsToGrabFocus()
{
    askedFocus.store (1);
    paced.ask();
}

void ScriptCreatedComponentWrapper::Inlet::wantsToLoseFocus()
{
    // Overwrites a grab that has not been handed over yet: a grab followed at once by a release
    // leaves 2, and only the release is carried out.
    askedFocus.store (2);
    paced.ask();
}

void ScriptCreatedComponentWrapper::Inlet::sourceHasChanged (ComplexDataUIBase*, ComplexDataUIBase*)
{
    // The two objects are not needed, because the hand-over looks up the current one. Several
    // swaps in a row therefore cost one update.
    askedSourceUpdate.store (true);
    paced.ask();
}

void ScriptCreatedComponentWrapper::Inlet::handOver()
{
    auto& w = wrapper;
    // exchange() reads and clears in one step. With a separate read and reset, a request stored
    // between the two would be lost; here it stays for the next hand-over. No real level may equal
    // nothingAsked.
    const int level = askedZLevel.exchange (nothingAsked);
    const int focus = askedFocus.exchange (0);
    const bool source = askedSourceUpdate.exchange (false);

    if (auto* c = w.component.get(); c != nullptr && level != nothingAsked)
    {
        // Every other level clears the flag first, because JUCE keeps always-on-top components
        // above their siblings whatever toBack() or toFront() ask for.
        c->setAlwaysOnTop (level == (int) ZLevel::AlwaysOnTop);

        if (level == (int) ZLevel::Back && ! c->isOnDesktop())
            c->toBack();
        else if (level == (int) ZLevel::Front)
            c->toFront (false);
    }

    // unfocusAllComponents() takes the focus from whichever component has it, so it is called only
    // while this widget is known to be the one.
    if (focus == 1)
        w.grabFocus();
    else if (focus == 2 && w.hasFocus && w.component != nullptr)
        juce::Component::unfocusAllComponents();

    if (source)
        w.updateComplexDataConnection();
}

void ScriptCreatedComponentWrapper::grabFocus()
{
    if (component != nullptr)
        component->grabKeyboardFocus();
}

// Called for focus changes anywhere in the application, so the script hears of it only when this
// widget's own state flips. Focus on a child of the widget does not count.
void ScriptCreatedComponentWrapper::globalFocusChanged (juce::Component* focusedComponent)
{
    const bool has = component != nullptr && focusedComponent == component.get();

    if (has == hasFocus)
        return;

    // Recorded before the script is called and even if that call is skipped, because handOver()
    // relies on it.
    hasFocus = has;

    // A busy script misses this change rather than stall the message thread.
    if (auto* sc = scriptComponent.get())
        callWithScriptLockIfFree (getMainController(), [sc, has] { sc->handleFocusChange (has); });
}

// Returning true marks the key as used; false lets JUCE offer it to other listeners and to the
// parents.
bool ScriptCreatedComponentWrapper::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return scriptComponent != nullptr && scriptComponent->handleKeyPress (key);
}

bool ScriptCreatedComponentWrapper::callWithScriptLockIfFree (MainController* mc, const std::function<void()>& f)
{
    if (mc == nullptr || ! f)
        return false;

    // Without a pool no compilation can run elsewhere: the script lock alone decides.
    auto* pool = dynamic_cast<JavascriptThreadPool*> (mc->getScriptingThread());
    // Optional, because there may be no pool to lock, and declared out here so that the read
    // access lasts until f() has returned and not just to the end of the block below.
    std::optional<SpinReadWriteLock::TryReadScope> poolScope;

    if (pool != nullptr)
    {
        poolScope.emplace (pool->getLookAndFeelRenderLock());

        if (! poolScope->hasReadAccess())
            return false;
    }

    // Taken after the pool's lock and released before it. The function therefore runs with both
    // held and should be short.
    const juce::ScopedTryLock scriptScope (mc->getScriptLock());

    if (! scriptScope.isLocked())
        return false;

    f();
    return true;
}

//==============================================================================
void ScriptCreatedComponentWrapper::fade (bool shouldBeVisible, int milliseconds)
{
    if (component == nullptr)
        return;

    component->repaint();
    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (shouldBeVisible)
    {
        // Both conditions count: a widget halfway through a fade is visible at, say, alpha 0.5,
        // and starts again from zero.
        if (component->isVisible() && component->getAlpha() == 1.0f)
            return;

        // Made transparent before it is shown, so that it does not flash at full strength before
        // the animation starts.
        component->setAlpha (0.0f);
        component->setVisible (true);
        // The target bounds are the present ones, so only the alpha moves, and the widget itself
        // is animated, not a proxy.
        animator.animateComponent (component.get(), component->getBounds(), 1.0f, milliseconds, false, 1.0, 1.0);
        return;
    }

    // The proxy carries the fading picture; the widget itself hides at once.
    if (milliseconds > 0 && component->isShowing())
        animator.animateComponent (component.get(), component->getBounds(), 0.0f, milliseconds, true, 1.0, 1.0);

    component->setVisible (false);
}

void ScriptCreatedComponentWrapper::repaintForComponent()
{
    if (component == nullptr)
        return;

    // A style sheet look takes the state from the widget's properties, so it is written before the
    // repaint that draws it.
    if (isStyleSheetLook (*component) && scriptComponent != nullptr)
        component->getProperties().set (ContentKeys::manualPseudoState, scriptComponent->getPseudoState());

    component->repaint();
}

//==============================================================================
void ScriptCreatedComponentWrapper::updateComplexDataConnection()
{
    // Casting a null pointer gives null, so a missing component or widget is covered by the one
    // test below. Types without complex data end there too.
    auto* data = dynamic_cast<ScriptingApi::Content::ComplexDataScriptComponent*> (scriptComponent.get());
    auto* editor = dynamic_cast<ComplexDataUIBase::EditorBase*> (component.get());

    if (data != nullptr && editor != nullptr)
        editor->setEditedObject (data->holdShownData().get());
}

//==============================================================================
juce::Font ScriptCreatedComponentWrapper::getFontFor (const MainController* mc, const juce::String& name, const juce::String& style, float size)
{
    // Names are tried in this order, so the built-in ones win over a project typeface of the same
    // name. "Oxygen" with "Bold" at 14 gives Lato bold at 14, while a project typeface is found by
    // its name alone and ignores the style.
    if (name == "Default" || name == "Oxygen")
        return style == "Bold" ? ToolkitFonts::latoBold (size) : ToolkitFonts::latoRegular (size);

    if (name == "Source Code Pro")
        return juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (size);

    if (auto* t = mc != nullptr ? mc->findTypefaceByName (name) : nullptr)
        return juce::Font (juce::Typeface::Ptr (t)).withHeight (size);

    return juce::Font (name, style, size);
}

bool ScriptCreatedComponentWrapper::getMouseCursorFor (const ScriptComponent* sc, juce::MouseCursor& cursor)
{
    return getMouseCursorFor (sc, cursor, nullptr);
}

// Climbs from the component towards the root until something decides the cursor. Where it returns
// false, cursor has not been written to.
bool ScriptCreatedComponentWrapper::getMouseCursorFor (const ScriptComponent* sc, juce::MouseCursor& cursor,
                                                       const ScriptingApi::Content::ScriptPanel::MouseCursorInfo* sent)
{
    const auto* first = sc;
    int depth = 0;

    // The depth limit ends the climb even if the chain of parents were to loop.
    for (; sc != nullptr && ++depth <= ValueTreeReader::maxDepth; sc = sc->getParentScriptComponent())
    {
        // A button with a cursor setting of its own ends the search. One set to "ParentCursor" is
        // no panel and passes the question on to its parent.
        if (dynamic_cast<const ScriptingApi::Content::ScriptButton*> (sc) != nullptr
            && sc->getScriptObjectProperty (ContentKeys::mouseCursor).toString() != "ParentCursor")
            return false;

        auto* panel = dynamic_cast<const ScriptingApi::Content::ScriptPanel*> (sc);

        if (panel == nullptr)
            continue;

        // The sent record belongs to the component the search began with; panels further up are
        // asked for their own.
        const auto info = (sc == first && sent != nullptr) ? *sent : panel->getMouseCursor();

        if (info.path.isEmpty())
        {
            // This value stands for no choice, so the next parent is asked.
            if (info.defaultCursorType == juce::MouseCursor::NumStandardCursorTypes)
                continue;

            cursor = juce::MouseCursor ((juce::MouseCursor::StandardCursorType) info.defaultCursorType);
            return true;
        }

        constexpr int size = 30;
        // Starts fully transparent, so only the path shows in the cursor.
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        auto path = info.path;
        path.scaleToFit (0.0f, 0.0f, (float) size, (float) size, true);
        g.setColour (juce::Colour (info.colour));
        g.fillPath (path);
        // The hit point is a fraction of the 30-pixel square, not of the path, which keeps its
        // proportions and may fill only part of it: (0.5, 0.5) becomes pixel (15, 15).
        cursor = juce::MouseCursor (image, juce::roundToInt (info.hitPoint.x * size), juce::roundToInt (info.hitPoint.y * size));
        return true;
    }

    return false;
}
} // namespace norvo
