#pragma once

#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "norvoscript/ScriptThreadQueue.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <atomic>
#include <memory>
#include <optional>

namespace norvo
{
class NorvoJavascriptEngine;
}

namespace norvo::ScriptingObjects
{
/** "GlobalRoutingManager": a script's handle of the instance's routing manager. It hands out
    cable handles, sets up the manager's OSC link, sends OSC messages, calls script functions for
    the messages that arrive and reads and writes the event-data table.

    Messages arrive on the OSC receive thread, where the handle only copies their values and
    queues the calls for the scripting thread; no script function runs there. Once the handle is
    torn down, none of its functions is called again, queued calls included. Event data may be
    read and written from any thread, the audio thread too. */
class GlobalRoutingManagerReference : public ConstScriptingObject,
                                      private patchgraph::routing::GlobalRoutingManager::OSCMessageListener
{
public:
    explicit GlobalRoutingManagerReference (Processor* owner);
    ~GlobalRoutingManagerReference() override;

    juce::Identifier getObjectName() const override { return "GlobalRoutingManager"; }

    juce::var getCable (const juce::String& cableId);

    /** True once the receiver (and a configured sender) are connected; a failure is reported. */
    bool connectToOSC (const juce::var& connectionData, const juce::var& errorFunction);

    /** Throws for an address OSC refuses and for values OSC cannot carry. */
    bool sendOSCMessage (const juce::String& subAddress, const juce::var& data);

    void addOSCCallback (const juce::String& subAddress, const juce::var& function);
    bool removeOSCCallback (const juce::String& subAddress);

    // Any thread, the audio thread too: allocates nothing.
    void setEventData (int eventId, int dataSlot, double value);
    juce::var getEventData (int eventId, int dataSlot) const;

    patchgraph::routing::GlobalRoutingManager* getManager() const noexcept { return manager.get(); }

private:
    struct OSCCallback : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<OSCCallback>;

        OSCCallback (Processor* owner, NorvoJavascriptEngine* engine, const juce::String& sub, const juce::var& function);

        WeakCallbackHolder callback;
        const juce::String subAddress;
        // None until a connection's domain and the sub-address make one: it hears nothing then.
        std::optional<juce::OSCAddressPattern> fullAddress;
        std::atomic<bool> active { true };
    };

    void oscMessageReceived (const juce::OSCMessage& message) override;

    patchgraph::routing::GlobalRoutingManager::Ptr manager;
    juce::WeakReference<NorvoJavascriptEngine> engine;

    // What the OSC threads hand their calls to.
    ScriptThreadQueue scriptThread;

    WeakCallbackHolder errorCallback;

    juce::CriticalSection callbackLock;
    juce::ReferenceCountedArray<OSCCallback> callbacks;
    bool listening = false;

    // Cleared at teardown; queued calls check it before they run.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
} // namespace norvo::ScriptingObjects
