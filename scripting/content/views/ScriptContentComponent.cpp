/*
 * Shows a script's interface as a tree of widgets. setNewContent() makes one wrapper per script
 * component, puts each widget into its parent's widget and refreshes them all. Rebuild notices go
 * through ContentRebuildNotifier, which brings them to the message thread and spaces them out; a
 * component's change notice is matched to its wrapper by index. The wrapper list is shared with
 * drag requests from the script's thread, so it is changed under dragLock. Once the module is
 * deleted, processorDeleted() empties the view, and getModule() returns null from then on.
 */
#include "scripting/content/views/ScriptContentComponent.h"

#include "engine/core/util/FileReplacing.h"
#include "engine/core/dispatch/RootObject.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "engine/modules/control/MacroControlledObject.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/content/ScriptComponent.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/graphics/ScriptShaderBase.h"
#include "scripting/content/views/ComponentDragInfo.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <cmath>
#include <optional>

namespace norvo
{
namespace
{
using Content = ScriptingApi::Content;

Content* contentOf (ProcessorWithScriptingContent* module)
{
    return module != nullptr ? dynamic_cast<Content*> (module->getScriptingContent()) : nullptr;
}

UpdateDispatcher* dispatcherOf (ProcessorWithScriptingContent* module)
{
    auto* c = contentOf (module);
    return c != nullptr ? &c->getUpdateDispatcher() : nullptr;
}

Processor* processorOf (ProcessorWithScriptingContent* module)
{
    return module != nullptr ? module->getContentProcessor() : nullptr;
}

} // namespace

//==============================================================================
/** The dimmed layer behind a popup panel; a click on it closes the panel. */
class ScriptContentComponent::ModalOverlay : public juce::Component
{
public:
    // The layer takes clicks itself, so the widgets beneath it do not get them while a popup
    // shows.
    explicit ModalOverlay (ScriptContentComponent& v) : view (v) { setInterceptsMouseClicks (true, true); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0x99000000)); }
    void mouseDown (const juce::MouseEvent&) override { view.closePopupPanel(); }

    // Counted: a script lets go of its panels on its own thread, where a weak reference read here
    // would be cleared. Let go of when the popup closes or the view rebuilds.
    Content::ScriptComponent::Ptr currentPopupPanel;
    // The widget belongs to its wrapper and may be deleted while the popup is open; the pointer
    // then reads null.
    juce::Component::SafePointer<juce::Component> currentPopupWidget;

private:
    ScriptContentComponent& view;
};

/** Runs setNewContent on the message thread. A caller there gets the rebuild at once. A rebuild
    asked for from another thread, or for a change of the interface's structure, runs at once as
    well when the view has had a gap since its last one, else when that gap ends; the gap is as
    long as the rebuild took, a frame at least. A script that changes the structure without pause
    posts a new notice while each rebuild runs: answered at once, they kept one pass of the message
    loop going for ever. */
class ScriptContentComponent::ContentRebuildNotifier : private juce::AsyncUpdater,
                                                       private juce::Timer
{
public:
    explicit ContentRebuildNotifier (ScriptContentComponent& v) : view (v) {}

    ~ContentRebuildNotifier() override
    {
        cancelPendingUpdate();
        stopTimer();
    }

    void scheduleRebuild()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            rebuildNow();
        else
            triggerAsyncUpdate();
    }

    // Message thread.
    void rebuildWhenDue()
    {
        // The components are being made anew elsewhere; the end of that rebuild asks again.
        if (view.isRebuilding())
            return;

        // A rebuild that took 40 ms and ended at 1000 sets the next one due at 1040. A notice at
        // 1010.5 then starts the timer with 29.5 rounded up to 30 ms, so it does not fire early.
        if (const auto now = juce::Time::getMillisecondCounterHiRes(); now < nextRebuildDue)
        {
            // A running timer is left alone: restarting it for each notice would push the rebuild
            // back for as long as notices keep coming. The one rebuild answers them all.
            if (! isTimerRunning())
                startTimer (juce::jmax (1, (int) std::ceil (nextRebuildDue - now)));

            return;
        }

        rebuildNow();
    }

    void cancel()
    {
        cancelPendingUpdate();
        stopTimer();
    }

    static constexpr double minGapMs = 16.0;

private:
    void rebuildNow()
    {
        // This rebuild also answers a notice that was waiting for the timer.
        stopTimer();
        const auto start = juce::Time::getMillisecondCounterHiRes();

        // Read afresh, since the module may have been deleted or given another content after the
        // notice was posted.
        if (auto* c = view.getModuleContent())
            view.setNewContent (c);

        const auto end = juce::Time::getMillisecondCounterHiRes();
        // The gap counts from the end of the rebuild: 5 ms of work gives a gap of 16 ms, 40 ms of
        // work gives 40.
        nextRebuildDue = end + juce::jmax (minGapMs, end - start);
    }

    void handleAsyncUpdate() override { rebuildWhenDue(); }

    void timerCallback() override
    {
        // A juce::Timer repeats until it is stopped, and one shot is wanted here.
        stopTimer();
        rebuildWhenDue();
    }

    ScriptContentComponent& view;
    double nextRebuildDue = 0.0;
};

//==============================================================================
ScriptContentComponent::Updater::Updater (ScriptContentComponent& view, Processor* moduleToWatch)
    : Processor::OtherListener (moduleToWatch, 0), parent (view)
{
}

void ScriptContentComponent::Updater::otherChange (Processor*)
{
    parent.refreshAllWidgets();
}

juce::Component* ScriptContentComponent::SimpleTraverser::getDefaultComponent (juce::Component* parentComponent)
{
    // Offers the container itself or nothing; a child widget is never picked to receive the focus.
    if (parentComponent != nullptr && parentComponent->getWantsKeyboardFocus() && parentComponent->isEnabled())
        return parentComponent;

    return nullptr;
}

//==============================================================================
ScriptContentComponent::ScriptContentComponent (ProcessorWithScriptingContent* module)
    // Bound to no tree: its callbacks would do nothing, and every property change of the whole
    // interface would queue there. The wrappers take the changes.
    : AsyncValueTreePropertyListener (juce::ValueTree(), dispatcherOf (module)),
      scriptModule (module),
      moduleRef (processorOf (module))
{
    css.componentSheetsOnly = true;

    // The script's thread makes weak references to the view for screenshots: the shared holder
    // they read must stand before that thread can reach the view.
    juce::WeakReference<ScriptContentComponent> { this };

    if (auto* p = moduleRef.get())
        updater = std::make_unique<Updater> (*this, p);

    // Both must exist before the content is reached: setNewContent() hides the overlay through
    // removeAllWrappers(), and a notice from the content goes straight to the notifier.
    overlay = std::make_unique<ModalOverlay> (*this);
    rebuildNotifier = std::make_unique<ContentRebuildNotifier> (*this);

    if (auto* c = contentOf (module))
    {
        c->addRebuildListener (this);
        c->addScreenshotListener (this);
        setNewContent (c);
    }

    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    if (auto* p = moduleRef.get())
    {
        p->addDeleteListener (this);

        if (auto* mc = p->getMainController())
            mc->addGlobalScriptCompileListener (this, true);
    }

    addChildComponent (*overlay);
}

ScriptContentComponent::~ScriptContentComponent()
{
    // Comes first, so that the content sends no new requests while the drag is ended and the
    // wrappers are deleted.
    leaveContent();

    // The script hears of a drag that ends with its view.
    endActiveDrag (true);

    // Declared outside the block below, so that the suspension lasts until deleteAllWrappers() is
    // done.
    std::optional<dispatch::ScopedGlobalSuspender> suspender;

    if (auto* p = getModule())
    {
        if (auto* mc = p->getMainController())
        {
            suspender.emplace (mc->getRootDispatcher(), "delete scripting UI");
            mc->removeGlobalScriptCompileListener (this);
        }

        p->removeDeleteListener (this);
    }

    deleteAllWrappers();
}

// Called by processorDeleted() and by the destructor. Clearing shownContent at the end makes a
// second call do nothing.
void ScriptContentComponent::leaveContent()
{
    if (auto* c = shownContent.get())
    {
        for (auto* sc : c->getComponentList())
            sc->getChangeBroadcaster().removeChangeListener (this);

        c->textInputBroadcaster.removeListener (*this);
        // Waits for a script's drag request that is in this view; none comes after.
        c->removeRebuildListener (this);
        c->removeScreenshotListener (this);
    }

    shownContent = nullptr;
}

//==============================================================================
void ScriptContentComponent::setNewContent (Content* content)
{
    std::optional<dispatch::ScopedGlobalSuspender> suspender;

    if (auto* p = getModule(); p != nullptr && p->getMainController() != nullptr)
        suspender.emplace (p->getMainController()->getRootDispatcher(), "rebuild scripting UI");

    // Returns before anything is touched, so a null content leaves the present widgets in place.
    if (content == nullptr)
        return;

    activeTextInput = nullptr;
    shownContent = content;
    removeAllWrappers();

    // One listener per view, however often it rebuilds.
    content->textInputBroadcaster.removeListener (*this);
    content->textInputBroadcaster.addListener (*this, [] (ScriptContentComponent& v, Content::TextInputDataBase::Ptr r) { v.showTextInput (r); });

    popupProperties = new ScriptCreatedComponentWrapper::ValuePopup::Properties (content->getMainController());
    popupProperties->fromDynamicObject (content->getValuePopupData());

    const auto components = content->getComponentList();

    // shownContent is tested in each round because it goes null if the content is left or deleted
    // while the wrappers are being made.
    for (int i = 0; i < components.size() && shownContent.get() != nullptr; ++i)
    {
        auto* sc = components.getUnchecked (i).get();
        sc->getChangeBroadcaster().addChangeListener (this);
        wrapperIndexOfBroadcaster[&sc->getChangeBroadcaster()] = i;
        auto* w = sc->createComponentWrapper (this, i);
        // The wrapper is made before the lock is taken, so a drag request from the script's thread
        // waits only for the add.
        const juce::ScopedLock sl (dragLock);
        // Added even when null, so that index i means the same component in the content's list, in
        // wrappers and in wrapperIndexOfBroadcaster.
        wrappers.add (w);
    }

    // Placed once every wrapper exists, so a parent listed after its child still takes it.
    std::unordered_map<const Content::ScriptComponent*, juce::Component*> widgets;

    for (auto* w : wrappers)
        if (w != nullptr && w->getScriptComponent() != nullptr)
            widgets[w->getScriptComponent()] = w->getComponent();

    for (int i = 0; i < wrappers.size(); ++i)
        placeWidget (i, widgets);

    checkMacroConnections();
    refreshAllWidgets();

    // The parent hears the mouse events of the widgets and of everything nested in them. A view
    // that has no parent yet skips this.
    if (auto* parent = getParentComponent())
        for (auto* w : wrappers)
            if (auto* widget = w != nullptr ? w->getComponent() : nullptr)
                widget->addMouseListener (parent, true);

    repaint();
}

void ScriptContentComponent::placeWidget (int componentIndex, const std::unordered_map<const Content::ScriptComponent*, juce::Component*>& widgets)
{
    auto* w = wrappers[componentIndex];
    auto* widget = w != nullptr ? w->getComponent() : nullptr;

    if (widget == nullptr)
        return;

    auto* sc = w->getScriptComponent();
    bool inViewport = false;

    if (auto* parentSc = sc->getParentScriptComponent())
    {
        const auto found = widgets.find (parentSc);
        auto* parentWidget = found != widgets.end() ? found->second : nullptr;

        // A parent without a widget leaves the child out of the tree; it is not moved up to the
        // view instead.
        if (parentWidget == nullptr)
            return;

        if (auto* viewport = dynamic_cast<juce::Viewport*> (parentWidget))
        {
            // With false the viewport does not take ownership. The wrapper owns the widget, which
            // would otherwise be deleted twice.
            viewport->setViewedComponent (widget, false);
            inViewport = true;
        }
        else
        {
            parentWidget->addAndMakeVisible (widget);
        }
    }
    else
    {
        addAndMakeVisible (widget);
    }

    // addAndMakeVisible() has shown the widget whatever the script says, so the component's own
    // state is applied afterwards. The content of a viewport is left visible.
    if (! inViewport)
        widget->setVisible (sc->isShowing (false));
}

void ScriptContentComponent::checkMacroConnections()
{
    auto* p = getModule();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    auto* macros = mc != nullptr ? dynamic_cast<MacroControlBroadcaster*> (mc->getMainSynthChain()) : nullptr;

    if (macros == nullptr || wrappers.isEmpty())
        return;

    for (int i = 0; i < wrappers.size(); ++i)
    {
        // Macros find a parameter by its index, and after a script change that index may belong to
        // another component. If index 3 was "Volume" when it was connected and is "Pan" now, the
        // stored name no longer matches and the connection is removed.
        auto* w = wrappers[i];
        auto* sc = w != nullptr ? w->getScriptComponent() : nullptr;
        const int slot = macros->getMacroIndexForParameter (p, i);
        auto* data = macros->getMacroControlData (slot);

        if (sc == nullptr || data == nullptr)
            continue;

        // A copy, because the name is still needed for the report after the parameter has been
        // removed.
        const auto entry = data->getParameter (data->findParameterIndex (p, i));

        if (entry.parameterName == sc->getName().toString())
            continue;

        data->removeParameter (entry.parameterName);
        macros->sendMacroChangeMessage();

        // Slots count from 0 and the message counts from 1, so slot 0 is reported as "Macro 1".
        if (auto* c = shownContent.get())
            c->reportScriptError ("Macro " + juce::String (slot + 1) + " was connected to " + entry.parameterName + ", which is now " + sc->getName().toString()
                                  + ": the connection is removed");
    }
}

void ScriptContentComponent::showTextInput (Content::TextInputDataBase::Ptr request)
{
    // A null request ends the current one; letting go of it is all the view does.
    if (request == nullptr)
    {
        activeTextInput = nullptr;
        return;
    }

    // The same request may be sent again; showing it twice would open a second input.
    if (request == activeTextInput)
        return;

    activeTextInput = request;

    if (request->done)
        return;

    // The input opens over the component that the request names. The whole view is used when no
    // name is given or no widget goes by it.
    juce::Component* target = this;

    if (request->parentComponent.isNotEmpty())
        if (auto* widget = getWidgetFor (request->parentComponent))
            target = widget;

    request->show (target);
}

void ScriptContentComponent::removeAllWrappers()
{
    // The popup's widget goes with its wrapper; a rebuilt wrapper of a panel still shown as popup
    // shows it again.
    overlay->setVisible (false);
    overlay->currentPopupPanel = nullptr;
    overlay->currentPopupWidget = nullptr;

    // Goes through the components the wrappers show and not through the content's list, which may
    // hold different ones by now. It has to come before the wrappers are deleted, since they lead
    // to those components.
    for (auto* w : wrappers)
        if (auto* sc = w != nullptr ? w->getScriptComponent() : nullptr)
            sc->getChangeBroadcaster().removeChangeListener (this);

    deleteAllWrappers();
    // The keys are plain addresses. One left behind could match a new component's broadcaster at
    // the same address and lead to the wrong wrapper.
    wrapperIndexOfBroadcaster.clear();
    css.clearCache();
}

void ScriptContentComponent::deleteAllWrappers()
{
    // Taken out under the drag lock, deleted outside it: a script's drag request walks the list
    // and waits only for the swap.
    juce::OwnedArray<ScriptCreatedComponentWrapper> gone;

    {
        const juce::ScopedLock sl (dragLock);
        gone.swapWith (wrappers);
    }

    for (int i = gone.size(); --i >= 0;)
        gone.remove (i);
}

void ScriptContentComponent::refreshAllWidgets()
{
    auto* c = shownContent.get();

    if (c == nullptr || c->getNumComponents() == 0)
        return;

    // The two counts can differ after the script has changed its components and before the view
    // has been rebuilt; only indices present in both are used.
    const int num = juce::jmin (c->getNumComponents(), wrappers.size());

    for (int i = 0; i < num; ++i)
    {
        auto* w = wrappers[i];
        auto* widget = w != nullptr ? w->getComponent() : nullptr;

        if (widget == nullptr)
            continue;

        w->updateVisibility();
        // The parent is settled before the position, because a widget's bounds are relative to its
        // parent.
        updateComponentParent (w);
        ScriptCreatedComponentWrapper::updatePosition (*widget, *w->getScriptComponent());

        // Sent without a notification, so that a refresh is not taken for an edit by the user.
        if (auto* mco = dynamic_cast<MacroControlledObject*> (widget))
            mco->updateValue (juce::dontSendNotification);

        if (auto* slider = dynamic_cast<juce::Slider*> (widget); slider != nullptr && slider->getSliderStyle() == juce::Slider::TwoValueHorizontal)
        {
            auto* ss = dynamic_cast<Content::ScriptSlider*> (w->getScriptComponent());
            // A slider with two thumbs has no single value to refresh, so both ends are set; 0 and
            // 1 stand in when the component is not a ScriptSlider.
            slider->setMinAndMaxValues (ss != nullptr ? ss->getRangeMinimum() : 0.0, ss != nullptr ? ss->getRangeMaximum() : 1.0, juce::dontSendNotification);
        }
    }
}

void ScriptContentComponent::updateComponentParent (ScriptCreatedComponentWrapper* wrapper)
{
    if (wrapper != nullptr)
        wrapper->updateParentFromProperty();
}

Content* ScriptContentComponent::getModuleContent() const
{
    // scriptModule is followed only while getModule() still finds the module, so the pointer is
    // not used after the module's deletion.
    return getModule() != nullptr ? contentOf (scriptModule) : nullptr;
}

juce::Component* ScriptContentComponent::getWidgetFor (const juce::Identifier& id) const
{
    for (auto* w : wrappers)
        if (auto* sc = w != nullptr ? w->getScriptComponent() : nullptr; sc != nullptr && sc->getName() == id)
            return w->getComponent();

    return nullptr;
}

//==============================================================================
void ScriptContentComponent::changeListenerCallback (SafeChangeBroadcaster* b)
{
    // A notice can still arrive after the module has gone; the view is then disabled and no longer
    // answers input.
    if (getModule() == nullptr)
    {
        setEnabled (false);
        return;
    }

    if (shownContent.get() == nullptr)
        return;

    const auto found = wrapperIndexOfBroadcaster.find (b);

    // The broadcaster's wrapper may have been removed since the notice was sent, in which case
    // there is nothing to update.
    if (found == wrapperIndexOfBroadcaster.end())
        return;

    // The value is read now and not carried by the notice, so a late notice still shows the latest
    // value.
    if (auto* w = wrappers[found->second])
        if (auto* sc = w->getScriptComponent())
            w->updateValue (sc->getValue());
}

void ScriptContentComponent::onScriptCompiled (Processor* compiledProcessor)
{
    // The listener is registered with the main controller and may hear of other scripts too; only
    // this view's module leads to a rebuild.
    if (compiledProcessor != nullptr && compiledProcessor == getModule())
        rebuildNotifier->scheduleRebuild();
}

void ScriptContentComponent::contentWasRebuilt()
{
    auto* c = getModuleContent();
    rebuildNotifier->scheduleRebuild();
    // Set anew each time, because the new script may have gained or lost its key callbacks.
    setWantsKeyboardFocus (c != nullptr && c->hasKeyPressCallbacks());
}

void ScriptContentComponent::contentStructureChanged()
{
    auto* c = getModuleContent();
    // Spaced out even when called on the message thread, unlike contentWasRebuilt(), where such a
    // call rebuilds at once.
    rebuildNotifier->rebuildWhenDue();
    setWantsKeyboardFocus (c != nullptr && c->hasKeyPressCallbacks());
}

void ScriptContentComponent::contentRebuildStateChanged (bool isRebuilding)
{
    // The widgets go before their script components are replaced. The end of the rebuild makes no
    // wrappers here; new ones come with the next setNewContent().
    if (isRebuilding)
        removeAllWrappers();

    rebuildInProgress = isRebuilding;

    juce::WeakReference<ScriptContentComponent> weakThis (this);
    // The delayed repaint reads rebuildInProgress as it is by then, so it draws no "Rebuilding..."
    // notice for a rebuild that is already over. The view may be closed in the meantime, hence the
    // weak reference.
    new DelayedFunctionCaller ([weakThis] {
        if (auto* v = weakThis.get())
            v->repaint();
    },
                               100);
}

void ScriptContentComponent::processorDeleted (Processor*)
{
    if (auto* c = shownContent.get())
        c->rebuildComponentsFromValueTree();

    removeAllWrappers();
    leaveContent();
    // A rebuild still waiting for its gap must not run for a module that is going away.
    rebuildNotifier->cancel();

    // Its listener is made with the instance's dispatcher, which may go before this view does.
    updater.reset();
    // From here on getModule() returns null without looking at moduleRef, so the destructor skips
    // the module's listeners.
    moduleGone = true;
}

//==============================================================================
void ScriptContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff252525));
}

void ScriptContentComponent::paintOverChildren (juce::Graphics& g)
{
    if (! rebuildInProgress.load())
        return;

    // The cast picks the withAlpha() overload that takes 0 to 255: 0xCC is 204, or 80 per cent
    // black.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xCC));
    g.setColour (juce::Colours::white);
    g.setFont (ToolkitFonts::latoBold (14.0f));
    g.drawText ("Rebuilding...", getLocalBounds(), juce::Justification::centred);
}

void ScriptContentComponent::resized()
{
    overlay->setBounds (getLocalBounds());

    auto* c = shownContent.get();

    // Between a change of the module's content and the rebuild, the wrappers still belong to the
    // old one, so nothing is laid out until they match again.
    if (c == nullptr || c != getModuleContent() || wrappers.isEmpty())
        return;

    const int num = juce::jmin (wrappers.size(), c->getNumComponents());

    for (int i = 0; i < num; ++i)
    {
        auto* w = wrappers[i];
        auto* widget = w != nullptr ? w->getComponent() : nullptr;

        if (widget == nullptr || w->getScriptComponent() == nullptr)
            continue;

        const auto position = w->getScriptComponent()->getPosition (widget->getBounds());

        if (position.getPosition().isOrigin() && widget->getWidth() == position.getWidth() && widget->getHeight() == position.getHeight())
            continue;

        widget->setBounds (position);
    }
}

bool ScriptContentComponent::keyPressed (const juce::KeyPress& key)
{
    auto* c = shownContent.get();

    // Returning false lets JUCE offer the key to the parent components.
    if (c == nullptr || ! c->hasKeyPressCallbacks())
        return false;

    return c->handleKeyPress (key);
}

std::unique_ptr<juce::ComponentTraverser> ScriptContentComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<SimpleTraverser>();
}

Processor* ScriptContentComponent::getModule() const
{
    // A script's builder may delete the module on its thread, which clears the reference inside
    // the gate; panels compare what this reads while that happens.
    return moduleGone ? nullptr : ModuleJobGate::peek (moduleRef);
}

//==============================================================================
void ScriptContentComponent::showPopupPanel (Content::ScriptPanel* panel, juce::Component* panelWidget)
{
    if (panel == nullptr)
        return;

    // One popup shows at a time, so another panel's popup is closed before this one takes its
    // place.
    if (auto* shown = getCurrentPopupPanel(); shown != nullptr && shown != panel)
        closePopupPanel();

    // Recorded before the panel and the content are told, so that an update they cause finds this
    // panel current already.
    overlay->currentPopupPanel = panel;

    if (auto* c = shownContent.get())
        c->addPanelPopup (panel, true);
    else if (! panel->isShownAsPopup())
        panel->setShownAsPopup (true);

    overlay->currentPopupWidget = panelWidget;
    overlay->setVisible (true);
    // The layer comes to the front first and the panel's widget after it; the other way round, the
    // layer would cover a panel that sits directly in the view.
    overlay->toFront (false);

    if (panelWidget != nullptr)
    {
        panelWidget->setVisible (true);
        panelWidget->toFront (false);
    }
}

void ScriptContentComponent::closePopupPanel()
{
    auto* panel = getCurrentPopupPanel();

    if (panel == nullptr)
        return;

    // The overlay's counted reference keeps the panel alive through this call; it is let go of at
    // the end.
    panel->setShownAsPopup (false);
    overlay->setVisible (false);

    if (auto* widget = overlay->currentPopupWidget.getComponent())
        widget->setVisible (false);

    overlay->currentPopupPanel = nullptr;
    overlay->currentPopupWidget = nullptr;
}

Content::ScriptPanel* ScriptContentComponent::getCurrentPopupPanel() const
{
    return dynamic_cast<Content::ScriptPanel*> (overlay->currentPopupPanel.get());
}

juce::Component& ScriptContentComponent::getPopupOverlay() const noexcept
{
    return *overlay;
}

//==============================================================================
void ScriptContentComponent::guidesChanged()
{
    guidesRepaint.ask();
}

void ScriptContentComponent::prepareScreenshot()
{
    // Posted, never waited for here: the message thread may be waiting for the script.
    const int ticket = ++screenshotRepaintsAsked;
    juce::WeakReference<ScriptContentComponent> weakThis (this);

    juce::MessageManager::callAsync ([weakThis, ticket] {
        if (auto* v = weakThis.get())
        {
            v->repaint();
            // Repaints count up to the ticket they were asked with: after three requests, asked is
            // 3 and done reaches 3 with the third callback. The maximum keeps the count from going
            // back.
            v->screenshotRepaintsDone = juce::jmax (v->screenshotRepaintsDone.load(), ticket);
        }
    });
}

int ScriptContentComponent::waitUntilScreenshotReady()
{
    // The repaints run on this thread, so waiting here would hold up the very callbacks being
    // waited for.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return 0;

    const auto start = juce::Time::getMillisecondCounter();
    // Fixed at the start, so requests made during the wait do not lengthen it.
    const int wanted = screenshotRepaintsAsked.load();

    // The time limit ends the wait when the message thread is itself held up, perhaps by the
    // script. The unsigned difference stays right when the millisecond counter wraps.
    while (screenshotRepaintsDone.load() < wanted && (int) (juce::Time::getMillisecondCounter() - start) < screenshotWaitLimitMs)
        juce::Thread::sleep (2);

    return (int) (juce::Time::getMillisecondCounter() - start);
}

void ScriptContentComponent::makeScreenshot (const juce::File& target, juce::Rectangle<float> area)
{
    juce::WeakReference<ScriptContentComponent> weakThis (this);

    // File and area are captured by value, because the caller may have returned before the message
    // thread gets here.
    juce::MessageManager::callAsync ([weakThis, target, area] {
        if (auto* v = weakThis.get())
            v->writeScreenshot (target, area);
    });
}

void ScriptContentComponent::writeScreenshot (const juce::File& target, juce::Rectangle<float> area)
{
    // Shader actions draw their read-back pictures while this is set.
    struct ScopedScreenshotFlag
    {
        // Set and cleared by an object, so that each early return below clears the flag as well.
        ScopedScreenshotFlag() { ScriptShaderBase::screenshotInProgress() = true; }
        ~ScopedScreenshotFlag() { ScriptShaderBase::screenshotInProgress() = false; }
    } flag;

    float scale = 1.0f;

    // Multiplies the scale of the view and of everything above it, taking the mean of the two
    // axes. A view at 1.5 inside a window at 2.0 gives 3.0, so an area 100 wide becomes a picture
    // 300 pixels wide.
    for (juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
        {
            const auto t = c->getTransform();
            scale *= (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;
        }

    repaint();

    const auto report = [this, &target] (const juce::String& reason) {
        if (auto* c = shownContent.get())
            c->reportScriptError ("The screenshot " + target.getFullPathName() + " was not written: " + (reason.isNotEmpty() ? reason : juce::String ("the file cannot be created")));
    };

    // Moving the picture over an empty folder would delete the folder.
    if (target.isDirectory())
    {
        report ("it is a folder");
        return;
    }

    // Only the part inside the view is drawn: for a view of 800 by 600, an area 200 wide that
    // starts at x = 700 gives a picture of the last 100.
    const auto clipped = area.toNearestInt().getIntersection (getLocalBounds());

    if (clipped.isEmpty())
    {
        report ("its area lies outside the interface");
        return;
    }

    const auto image = createComponentSnapshot (clipped, true, scale);
    // Encoded in memory first, so that the full size is known and can be compared with what
    // reached the disk.
    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (image, png))
    {
        report ("the picture could not be encoded");
        return;
    }

    // The old picture stays until the new one is on the disk in full.
    juce::TemporaryFile temp (target, FileReplacing::temporaryBeside (target));

    {
        // The block closes the stream before the file's size is read and the file is moved over
        // the target.
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk())
        {
            report (out.getStatus().getErrorMessage());
            return;
        }

        out.write (png.getData(), png.getDataSize());
        out.flush();
    }

    // A short write (a full disk, a size limit) leaves the stream's status alone.
    if (temp.getFile().getSize() != (juce::int64) png.getDataSize())
    {
        report ("only " + juce::String (temp.getFile().getSize()) + " of " + juce::String ((juce::int64) png.getDataSize()) + " bytes could be written");
        return;
    }

    // Until this call succeeds the target is untouched; on the early returns above, the
    // TemporaryFile deletes its file when it goes out of scope.
    if (! temp.overwriteTargetFileWithTemporary())
        report ("the old file could not be replaced");
}
} // namespace norvo
