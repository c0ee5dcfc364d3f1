#pragma once

#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Listens to a widget and its children for one mouse-listener registration of the component:
    the events its level lets through become event objects (at the context-menu level, the
    choice in the registration's menu) that go to the registration's target under the script
    lock. While the scripting pool or the script lock is busy the messages wait in order and go
    as soon as both are free: a move or a drag replaces the one waiting before it, every other
    message is kept. Message thread. */
class ScriptCreatedComponentWrapper::AdditionalMouseCallback : public juce::MouseListener,
                                                               private juce::Timer
{
public:
    using Registration = BroadcasterComponent::MouseListenerEntry;
    using Action = MouseCallbackComponent::Action;
    using EnterState = MouseCallbackComponent::EnterState;

    /** The drag distance, in pixels rounded to the nearest, a drag must pass to be sent. */
    static constexpr int dragThreshold = 3;

    AdditionalMouseCallback (ScriptComponent* sc, juce::Component& widget, const Registration& registration);
    ~AdditionalMouseCallback() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    /** At once, or after the registration's delay while this callback lives. */
    void sendMessageOrAsync (const juce::MouseEvent& e, Action action, EnterState state);

    /** The target gets (component, event object), or (component, menu index) at the
        context-menu level. */
    void sendMessage (const juce::MouseEvent& e, Action action, EnterState state, int menuIndex);

    /** Builds the registration's menu at the component that got the mouse-down; a choice is
        sent as its index. */
    void showPopupMenu (const juce::MouseEvent& e);

    /** The menu's answer: an item id above 0 sends the item's index, 0 (dismissed) nothing;
        nothing either once the registration's menu has no items (its source went). */
    void menuItemChosen (int chosenId);

    /** Messages waiting for the locks. */
    int getNumWaitingMessages() const noexcept { return waiting.size(); }

    const Registration& getRegistration() const noexcept { return registration; }

private:
    struct Message
    {
        juce::var argument;
        Action action;
    };

    void timerCallback() override;
    // The level's event object, with what the event's component adds to it.
    juce::var createEventObject (const juce::Component& w, const juce::MouseEvent& e, Action action, EnterState state) const;
    void enqueue (Message m);
    // Hands the waiting messages to the target in order when the locks are free at once;
    // otherwise tries again shortly.
    void deliverWaiting();
    void runPopupMenu (juce::Component* target);

    juce::WeakReference<juce::Component> widget;
    juce::WeakReference<ScriptComponent> component;
    Registration registration;
    juce::Array<Message> waiting;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AdditionalMouseCallback)
    JUCE_DECLARE_NON_COPYABLE (AdditionalMouseCallback)
};
} // namespace norvo
