/*
 * Carries what happens to a control outwards, to its views, focus handlers, mouse listeners and
 * script listener. Each group has its own guard: property views go through `propertyViews`,
 * z-level listeners are listed under `zLevelListenerLock`, and the value listener shares
 * `broadcasterListenerLock` with the mouse listeners. A property change enters through
 * `PropertyRelay`, which brings the stored copy up to date and then tells the views. A value
 * change enters through `notifyValueListeners`, which either calls the script function at once or
 * hands the request to `valueListenerNotifier`.
 */
#include "scripting/content/ScriptComponent.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/updates/AsyncValueTreePropertyListener.h"
#include "engine/core/updates/CallListedListeners.h"
#include "scripting/api/ScriptObjectEngine.h"

#include <optional>
#include <utility>

namespace norvo::ScriptingApi
{
juce::var Content::ScriptComponent::getComponentProperty (const juce::Identifier& id) const
{
    return getScriptObjectProperty (id);
}

// `Repaint` is posted as an asynchronous message; the other modes call their method directly on
// the caller's thread, and `numModes` does nothing.
void Content::ScriptComponent::refreshComponent (RefreshMode mode)
{
    switch (mode)
    {
        case RefreshMode::Repaint:
            repaintBroadcaster.sendMessage (juce::sendNotificationAsync, true);
            break;
        case RefreshMode::Changed:
            changed();
            break;
        case RefreshMode::UpdateValueFromProcessorConnection:
            updateValueFromProcessorConnection();
            break;
        case RefreshMode::LoseFocus:
            callZLevelListeners ([] (ZLevelListener& z) { z.wantsToLoseFocus(); });
            break;
        case RefreshMode::ResetValueToDefault:
            resetValueToDefault();
            break;
        case RefreshMode::numModes:
            break;
    }
}

void Content::ScriptComponent::addPropertyView (AsyncValueTreePropertyListener* view)
{
    propertyViews.change ([view] (PropertyViewList& l) { l.addIfNotAlreadyThere (view); });
}

void Content::ScriptComponent::removePropertyView (AsyncValueTreePropertyListener* view)
{
    propertyViews.change ([view] (PropertyViewList& l) { l.removeAllInstancesOf (view); });
}

// The caller shares ownership of the lock, so it outlives the Content if need be. Without a
// Content the result is null, which callers must expect.
std::shared_ptr<TreeWriteLock> Content::ScriptComponent::getTreeWriteLock() const
{
    if (auto* owner = content.get())
        return owner->treeWriteLock;

    return nullptr;
}

void Content::ScriptComponent::leavePropertyTree()
{
    auto* owner = content.get();
    const TreeWriteLock::Scope ordered (owner != nullptr ? owner->treeWriteLock.get() : nullptr);

    // Reads and clears the flag in one step, so the listener is removed only if the relay had
    // joined and a second call changes nothing.
    if (std::exchange (relayJoined, false))
        propertyTree.removeListener (&propertyRelay);
}

// The stored copy comes first, so that a view which reads the property back on this call finds the
// new value. For a child's tree the copy stays untouched, yet the views are still called; a view
// must compare `tree` if it cares whose property changed.
void Content::ScriptComponent::PropertyRelay::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    // A child component's tree tells its parents' listeners too.
    if (tree == owner.propertyTree)
        owner.takeIntoStoredCopy (id);

    owner.propertyViews.read ([&tree, &id] (const PropertyViewList& l) {
        for (auto* v : l)
            v->propertyChanged (tree, id);
    });
}

void Content::ScriptComponent::PropertyRelay::valueTreeParentChanged (juce::ValueTree& tree)
{
    if (tree == owner.propertyTree)
        owner.takeParentIntoStoredCopy();

    owner.propertyViews.read ([] (const PropertyViewList& l) {
        for (auto* v : l)
            v->parentChanged();
    });
}

void Content::ScriptComponent::addZLevelListener (ZLevelListener* l)
{
    const juce::ScopedLock sl (zLevelListenerLock);
    zLevelListeners.addIfNotAlreadyThere (l);
}

void Content::ScriptComponent::removeZLevelListener (ZLevelListener* l)
{
    {
        const juce::ScopedLock sl (zLevelListenerLock);
        zLevelListeners.removeAllInstancesOf (l);
    }

    // The entry is already gone, so later calls don't find the listener; the wait is for a call
    // under way. It stands outside the block above because that call is given the same lock.
    zLevelCalls.waitUntilLeft (l, "z-level and focus requests");
}

void Content::ScriptComponent::callZLevelListeners (const std::function<void (ZLevelListener&)>& f, bool firstOnly)
{
    callListedListeners (zLevelListenerLock, zLevelListeners, zLevelCalls, f, firstOnly);
}

// Swaps under one lock, so two callers can't both be handed the same previous listener. The result
// is null if there was none or it no longer exists.
WeakCallbackHolder::CallableObject* Content::ScriptComponent::setValueListener (WeakCallbackHolder::CallableObject* listener)
{
    const juce::SpinLock::ScopedLockType sl (broadcasterListenerLock);
    auto* previous = valueListener.get();
    valueListener = listener;
    return previous;
}

WeakCallbackHolder::CallableObject* Content::ScriptComponent::getValueListener() const
{
    const juce::SpinLock::ScopedLockType sl (broadcasterListenerLock);
    return valueListener.get();
}

void Content::ScriptComponent::addMouseListener (const MouseListenerEntry& entry)
{
    const juce::SpinLock::ScopedLockType sl (broadcasterListenerLock);
    // Entries whose listener has gone are swept out on each add, which keeps the list from growing
    // with dead ones. Duplicates are not checked: a listener added twice is listed twice, and
    // `removeMouseListener` takes out both.
    mouseListeners.removeIf ([] (const MouseListenerEntry& e) { return e.listener.get() == nullptr; });
    mouseListeners.add (entry);
}

void Content::ScriptComponent::removeMouseListener (WeakCallbackHolder::CallableObject* listener)
{
    removeMouseListeners ([listener] (const MouseListenerEntry& e) { return e.listener.get() == listener; });
}

// `shouldGo` runs while the spin lock is held. It must be short and must not call back into a
// method that takes this lock, as a spin lock can't be entered twice.
void Content::ScriptComponent::removeMouseListeners (const std::function<bool (const MouseListenerEntry&)>& shouldGo)
{
    const juce::SpinLock::ScopedLockType sl (broadcasterListenerLock);
    mouseListeners.removeIf (shouldGo);
}

int Content::ScriptComponent::getNumMouseListeners() const
{
    const juce::SpinLock::ScopedLockType sl (broadcasterListenerLock);
    return mouseListeners.size();
}

BroadcasterComponent::MouseListenerEntry Content::ScriptComponent::getMouseListener (int index) const
{
    const juce::SpinLock::ScopedLockType sl (broadcasterListenerLock);
    // An index outside the list gives a default entry, which matters when the list shrinks after
    // `getNumMouseListeners` was asked.
    return mouseListeners[index];
}

void Content::ScriptComponent::notifyValueListeners()
{
    const HeldContent owner (*this);

    if (! owner || getValueListener() == nullptr)
        return;

    // An audio thread takes no reference: it must never release the last one.
    if (auto* mc = owner->getMainController();
        linkedValueDepth > 0 || isAudioOrExportThread (mc))
    {
        valueListenerNotifier.requestDispatch();
        return;
    }

    WeakCallbackHolder::CallableObject* listener = nullptr;

    // Held through the call: the listener's own functions may let go of the last reference to it.
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> keepListener;
    {
        // Looked up again, as the listener may have been replaced or deleted since the first
        // check. Pointer and reference are taken under the same lock, so they belong to the same
        // object.
        const juce::SpinLock::ScopedLockType sl (broadcasterListenerLock);
        listener = valueListener.get();

        if (listener != nullptr)
            keepListener = listener->getCountedObject();
    }

    auto* engine = ScriptingObjects::getScriptEngineOf (owner->getProcessor());

    if (listener == nullptr || engine == nullptr)
        return;

    const juce::var args[2] = { juce::var (this), getValue() };
    // Called with no lock held: a listener that sets or removes listeners would otherwise wait for
    // itself. It gets the component and its value at this moment.
    listener->callWithArguments (*engine, juce::var::NativeFunctionArgs ({}, args, 2), nullptr);
}

//==============================================================================
juce::Array<juce::var> Content::getBroadcasterComponents() const
{
    juce::Array<juce::var> list;

    for (auto* c : getComponentList())
        list.add (juce::var (c));

    return list;
}

juce::var Content::findBroadcasterComponent (const juce::String& id) const
{
    if (auto* c = getComponentWithName (id))
        return juce::var (c);

    return {};
}
} // namespace norvo::ScriptingApi
