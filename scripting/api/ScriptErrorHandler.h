#pragma once

#include "engine/core/controller/OverlayMessageBroadcaster.h"
#include "norvoscript/SharedCallbackSlot.h"

namespace norvo::ScriptingObjects
{
/** "ErrorHandler": takes over the reporting of the instance's overlay states. It records every
    state sent after it was made, keeps custom texts per state, and hands the most serious
    active state (the lowest number, -1 when none is left) with its text to a script function.

    Message thread: the broadcaster delivers its states there and the script methods run there
    or on the scripting thread. A delivered state is only taken over: the call to the function is
    posted and handed to the scripting thread after the broadcaster's call, so the handler's end
    under the script lock, which waits for that call, never waits for the lock. The states and
    texts are read and written under a short lock of their own, never held while the function is
    called or queued.
*/
class ScriptErrorHandler : public ConstScriptingObject,
                           public OverlayMessageBroadcaster::Listener
{
public:
    explicit ScriptErrorHandler (Processor* owner);
    ~ScriptErrorHandler() override;

    juce::Identifier getObjectName() const override { return "ErrorHandler"; }

    void overlayStateChanged (int state, const juce::String& message) override;
    bool takesStatesOverOnly() const noexcept override { return true; }

    void setErrorCallback (const juce::var& function);
    void setCustomMessageToShow (int state, const juce::String& message);

    /** Clears the state and tells the function the state now current while one is left;
        clearing the last one tells it nothing. */
    void clearErrorLevel (int state);
    void clearAllErrors();

    juce::String getErrorMessage() const;
    int getNumActiveErrors() const;
    int getCurrentErrorLevel() const;
    void simulateErrorEvent (int state);

private:
    OverlayMessageBroadcaster* getBroadcaster() const;
    // On the calling thread, or posted to the message thread to run after the current call.
    void sendCurrentState (bool posted = false);

    // The most serious active state and its text, read together.
    std::pair<int, juce::String> getCurrentStateAndText() const;

    // Held only while the states or texts are read or written.
    mutable juce::SpinLock stateLock;
    juce::StringArray customMessages;
    juce::BigInteger activeStates;
    // Set on the script's thread, called from the overlay's messages on the message thread.
    SharedCallbackSlot errorCallback;
};
} // namespace norvo::ScriptingObjects
