#include "scripting/content/views/AdditionalMouseCallback.h"

#include "engine/core/updates/DelayedFunctionCaller.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/lookandfeel/PopupMenuMarkup.h"

#include <optional>

namespace norvo
{
namespace
{
using Level = MouseCallbackComponent::CallbackLevel;

// A waiting message is retried this often until the locks are free.
constexpr int retryIntervalMs = 10;
} // namespace

using AMC = ScriptCreatedComponentWrapper::AdditionalMouseCallback;

AMC::AdditionalMouseCallback (ScriptComponent* sc, juce::Component& w, const Registration& r) : widget (&w), component (sc), registration (r)
{
    w.addMouseListener (this, true);
}

AMC::~AdditionalMouseCallback()
{
    stopTimer();

    if (auto* w = widget.get())
        w->removeMouseListener (this);

    masterReference.clear();
}

//==============================================================================
void AMC::mouseMove (const juce::MouseEvent& e)
{
    if (registration.callbackLevel > Level::Drag)
        sendMessageOrAsync (e, Action::Moved, EnterState::Nothing);
}

void AMC::mouseEnter (const juce::MouseEvent& e)
{
    if (registration.callbackLevel > Level::ClicksOnly)
        sendMessageOrAsync (e, Action::Moved, EnterState::Entered);
}

void AMC::mouseExit (const juce::MouseEvent& e)
{
    if (registration.callbackLevel > Level::ClicksOnly)
        sendMessageOrAsync (e, Action::Moved, EnterState::Exited);
}

void AMC::mouseDown (const juce::MouseEvent& e)
{
    if (registration.callbackLevel == Level::PopupMenuOnly)
    {
        if (e.mods.getRawFlags() == registration.modifiers)
            showPopupMenu (e);

        return;
    }

    if (registration.callbackLevel > Level::PopupMenuOnly)
        sendMessageOrAsync (e, Action::Clicked, EnterState::Nothing);
}

void AMC::mouseDrag (const juce::MouseEvent& e)
{
    if (registration.callbackLevel >= Level::Drag && e.getDistanceFromDragStart() > dragThreshold)
        sendMessageOrAsync (e, Action::Dragged, EnterState::Nothing);
}

void AMC::mouseUp (const juce::MouseEvent& e)
{
    if (registration.callbackLevel > Level::PopupMenuOnly)
        sendMessageOrAsync (e, Action::MouseUp, EnterState::Nothing);
}

void AMC::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (registration.callbackLevel > Level::PopupMenuOnly)
        sendMessageOrAsync (e, Action::DoubleClicked, EnterState::Nothing);
}

//==============================================================================
void AMC::sendMessageOrAsync (const juce::MouseEvent& e, Action action, EnterState state)
{
    if (registration.delay <= 0)
    {
        sendMessage (e, action, state, -1);
        return;
    }

    // The event refers to its source and component, which may not live that long: the object
    // it gives is made now and sent later.
    auto* w = widget.get();

    if (w == nullptr || registration.listener == nullptr)
        return;

    Message m { createEventObject (*w, e, action, state), action };
    juce::WeakReference<AdditionalMouseCallback> self (this);

    DelayedFunctionCaller::call (registration.delay, [self, m] {
        if (auto* c = self.get())
            c->enqueue (m);
    });
}

void AMC::sendMessage (const juce::MouseEvent& e, Action action, EnterState state, int menuIndex)
{
    auto* w = widget.get();

    if (w == nullptr || component == nullptr || registration.listener == nullptr)
        return;

    if (registration.callbackLevel == Level::PopupMenuOnly)
        enqueue ({ menuIndex, action });
    else
        enqueue ({ createEventObject (*w, e, action, state), action });
}

juce::var AMC::createEventObject (const juce::Component& w, const juce::MouseEvent& e, Action action, EnterState state) const
{
    auto object = MouseCallbackComponent::createMouseEvent (w, e, registration.callbackLevel, action, state);
    ComponentWithAdditionalMouseProperties::addToEventObject (e, object);
    return object;
}

void AMC::enqueue (Message m)
{
    const bool coalesces = m.action == Action::Moved || m.action == Action::Dragged;

    if (coalesces && ! waiting.isEmpty() && waiting.getReference (waiting.size() - 1).action == m.action)
        waiting.getReference (waiting.size() - 1) = std::move (m);
    else
        waiting.add (std::move (m));

    deliverWaiting();
}

void AMC::deliverWaiting()
{
    auto* sc = component.get();
    // Held through the delivery: a builder may delete the module, and its engine, meanwhile.
    std::optional<ScriptComponent::HeldContent> held;

    if (sc != nullptr)
        held.emplace (*sc);

    auto* content = held.has_value() ? held->get() : nullptr;

    if (content == nullptr || registration.listener == nullptr)
    {
        waiting.clear();
        stopTimer();
        return;
    }

    const bool delivered = callWithScriptLockIfFree (content->getMainController(), [this, sc, content] {
        // The engine is read under the pool's lock: a compilation replaces it under the write side.
        auto* engine = ScriptingObjects::getScriptEngineOf (content->getProcessor());

        while (! waiting.isEmpty())
        {
            const auto m = waiting.removeAndReturn (0);
            auto* target = registration.listener.get();

            if (engine == nullptr || target == nullptr)
                continue;

            // Held through the call: the target may let go of the last reference to itself.
            const juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> keepTarget (target->getCountedObject());
            juce::var arguments[2] = { juce::var (sc), m.argument };
            target->callWithArguments (*engine, juce::var::NativeFunctionArgs (juce::var(), arguments, 2), nullptr);
        }
    });

    if (delivered)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (retryIntervalMs);
}

void AMC::timerCallback()
{
    deliverWaiting();
}

//==============================================================================
void AMC::showPopupMenu (const juce::MouseEvent& e)
{
    if (registration.listener == nullptr)
        return;

    juce::Component::SafePointer<juce::Component> target (e.eventComponent);

    if (registration.delay <= 0)
    {
        runPopupMenu (target.getComponent());
        return;
    }

    juce::WeakReference<AdditionalMouseCallback> self (this);

    DelayedFunctionCaller::call (registration.delay, [self, target] {
        if (auto* c = self.get())
            c->runPopupMenu (target.getComponent());
    });
}

void AMC::runPopupMenu (juce::Component* target)
{
    auto* w = widget.get();

    if (w == nullptr || target == nullptr)
        return;

    juce::StringArray texts;
    juce::Array<int> ticked;

    for (const auto& item : registration.buildContextMenu())
    {
        // The menu's separators are "___"; a script's "__" is one too.
        const bool separator = item.index < 0 && item.text.startsWith ("__");
        texts.add (separator && ! item.text.contains ("___") ? "___" : item.text);

        if (item.ticked)
            ticked.add (item.index);
    }

    juce::PopupMenu menu;
    PopupMenuMarkup::buildPopupMenuFromMarkup (menu, texts, ticked, &w->getLookAndFeel());

    juce::WeakReference<AdditionalMouseCallback> self (this);

    showPopupMenuAtComponent (menu, target, true, [self] (int chosenId) {
        if (auto* c = self.get())
            c->menuItemChosen (chosenId);
    });
}

void AMC::menuItemChosen (int chosenId)
{
    // The menu stays open while the script may take its source off: a menu that has no items
    // now is gone, and its index would name an item of another.
    if (registration.itemsFunction != nullptr && registration.itemsFunction().isEmpty())
        return;

    if (chosenId > 0 && component != nullptr && registration.listener != nullptr)
        enqueue ({ chosenId - 1, Action::Clicked });
}
} // namespace norvo
