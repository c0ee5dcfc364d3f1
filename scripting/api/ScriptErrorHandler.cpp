/*
 * Keeps the overlay states it is sent as bits of one number and reports the lowest set bit, with
 * its text, to a script function. overlayStateChanged sets a bit and posts a report, while
 * clearErrorLevel drops one and reports on the calling thread. The bits and texts share stateLock;
 * a report copies both under it and lets go before the function is called.
 */
#include "scripting/api/ScriptErrorHandler.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ModuleHandler.h"

namespace norvo::ScriptingObjects
{
namespace
{
ScriptErrorHandler& self (ApiClass& c) { return static_cast<ScriptErrorHandler&> (c); }
using A = const juce::var*;
using State = OverlayMessageBroadcaster::State;

// The state numbers serve as bit positions and as indexes into customMessages, so this bounds
// both.
constexpr int numStates = State::CustomInformation + 1;
} // namespace

ScriptErrorHandler::ScriptErrorHandler (Processor* owner) : ConstScriptingObject (owner, 7)
{
    addConstant ("AppDataDirectoryNotFound", State::AppDataDirectoryNotFound);
    addConstant ("CriticalCustomErrorMessage", State::CriticalCustomErrorMessage);
    addConstant ("SamplesNotInstalled", State::SamplesNotInstalled);
    addConstant ("SamplesNotFound", State::SamplesNotFound);
    addConstant ("IllegalBufferSize", State::IllegalBufferSize);
    addConstant ("CustomErrorMessage", State::CustomErrorMessage);
    addConstant ("CustomInformation", State::CustomInformation);

    addFunction ("setErrorCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptErrorHandler> (c, "setErrorCallback").setErrorCallback (a[0]); return {}; });
    addFunction ("setCustomMessageToShow", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setCustomMessageToShow (saturatingInt (a[0]), a[1].toString()); return {}; });
    addFunction ("clearErrorLevel", 1, [] (ApiClass& c, A a) -> juce::var { self (c).clearErrorLevel (saturatingInt (a[0])); return {}; });
    addFunction ("clearAllErrors", 0, [] (ApiClass& c, A) -> juce::var { self (c).clearAllErrors(); return {}; });
    addFunction ("getErrorMessage", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getErrorMessage(); });
    addFunction ("getNumActiveErrors", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getNumActiveErrors(); });
    addFunction ("getCurrentErrorLevel", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentErrorLevel(); });
    addFunction ("simulateErrorEvent", 1, [] (ApiClass& c, A a) -> juce::var { self (c).simulateErrorEvent (saturatingInt (a[0])); return {}; });

    // One empty text per state, so that a later set replaces the entry at its own index.
    // StringArray::set appends when the index is past the end, which would put a text under the
    // wrong state.
    for (int i = 0; i < numStates; ++i)
        customMessages.add ({});

    // Listed last: the message thread may deliver a state as soon as the handler is listed.
    if (auto* b = getBroadcaster())
    {
        b->addOverlayListener (this);
        b->setUseDefaultOverlay (false);
    }
}

ScriptErrorHandler::~ScriptErrorHandler()
{
    // Taken off the list while the members still exist, as a delivery uses the lock, the texts and
    // the callback.
    if (auto* b = getBroadcaster())
        b->removeOverlayListener (this);
}

OverlayMessageBroadcaster* ScriptErrorHandler::getBroadcaster() const
{
    auto* p = getOwningProcessor();
    return p != nullptr ? p->getMainController() : nullptr;
}

void ScriptErrorHandler::overlayStateChanged (int state, const juce::String& message)
{
    if (! juce::isPositiveAndBelow (state, numStates))
        return;

    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        activeStates.setBit (state);

        // These three states bring their own text. For the others the delivered message is
        // ignored, and a text from setCustomMessageToShow stays in place.
        if (state == State::CriticalCustomErrorMessage || state == State::CustomErrorMessage || state == State::CustomInformation)
            customMessages.set (state, message);
    }

    // Called after the lock's scope has ended: the report takes stateLock again, and a SpinLock is
    // not re-entrant.
    sendCurrentState (true);
}

void ScriptErrorHandler::setErrorCallback (const juce::var& function)
{
    auto* jp = dynamic_cast<JavascriptProcessor*> (getOwningProcessor());
    WeakCallbackHolder callback (getOwningProcessor(), jp != nullptr ? jp->getScriptEngine() : nullptr, function, 2);

    // An empty holder leaves the earlier callback in place.
    if (callback.isEmpty())
        return;

    callback.markHighPriority();
    callback.keepCountedReference();
    callback.setWeakThisObject (this);
    callback.registerAsSource (this, "onErrorCallback");
    // Published last and fully set up, as the message thread may fetch it from the slot right
    // away.
    errorCallback.set (std::make_shared<WeakCallbackHolder> (std::move (callback)));
}

void ScriptErrorHandler::setCustomMessageToShow (int state, const juce::String& message)
{
    // Only the overlay states can become current and show their text.
    if (! juce::isPositiveAndBelow (state, numStates))
        return;

    const juce::SpinLock::ScopedLockType sl (stateLock);
    customMessages.set (state, message);
}

void ScriptErrorHandler::clearErrorLevel (int state)
{
    if (state < 0)
        return;

    bool anyLeft = false;

    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        // No upper bound is needed: clearing a bit above the highest set one changes nothing. With
        // 2 and 5 active, clearing 2 reports 5, and clearing 5 reports 2 again.
        activeStates.clearBit (state);
        anyLeft = ! activeStates.isZero();
    }

    // the script cleared the last state itself; there is nothing left to tell it
    if (anyLeft)
        sendCurrentState();
}

// Unlike clearErrorLevel, this makes no report, whatever was active.
void ScriptErrorHandler::clearAllErrors()
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    activeStates.clear();
}

int ScriptErrorHandler::getNumActiveErrors() const
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    return activeStates.countNumberOfSetBits();
}

int ScriptErrorHandler::getCurrentErrorLevel() const
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    // Gives -1 when no bit is set.
    return activeStates.findNextSetBit (0);
}

std::pair<int, juce::String> ScriptErrorHandler::getCurrentStateAndText() const
{
    juce::String custom;
    int state = -1;

    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        state = activeStates.findNextSetBit (0);

        if (state < 0)
            return { -1, {} };

        custom = customMessages[state];
    }

    // A custom text wins over the standard one, which is looked up once the lock is released.
    return { state, custom.isNotEmpty() ? custom : OverlayMessageBroadcaster::getOverlayTextMessage (state) };
}

juce::String ScriptErrorHandler::getErrorMessage() const
{
    return getCurrentStateAndText().second;
}

void ScriptErrorHandler::simulateErrorEvent (int state)
{
    auto* b = getBroadcaster();

    // Goes through the broadcaster, so a simulated state comes back by overlayStateChanged as a
    // real one does. It is dropped while a critical custom message is the current overlay state.
    if (b != nullptr && b->getCurrentOverlayState() != State::CriticalCustomErrorMessage)
        b->sendOverlayMessage (state);
}

void ScriptErrorHandler::sendCurrentState (bool posted)
{
    // A shared pointer, so the holder outlives a setErrorCallback that replaces it before a posted
    // call has run.
    auto callback = errorCallback.get();

    if (callback == nullptr)
        return;

    // Read now and not when the post runs: each posted call carries the state that was current
    // when it was queued.
    auto [state, text] = getCurrentStateAndText();
    auto send = [callback = std::move (callback), state = state, text = std::move (text)] {
        const juce::var arguments[2] { state, text };
        callback->call (arguments, 2);
    };

    // The holder alone goes with the post: it finds the module, the engine and the handler gone
    // by itself.
    if (posted)
        juce::MessageManager::callAsync (std::move (send));
    else
        send();
}
} // namespace norvo::ScriptingObjects
