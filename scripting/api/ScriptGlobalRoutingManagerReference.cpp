/*
 * Gives scripts global cables, an OSC link and per-event data, all reached through a manager
 * obtained from the owner's main controller. A successful connection, or a function added while a
 * link exists, makes the object a message listener. Incoming messages are matched on the receive
 * thread against each function's full address, the link's domain plus its sub-address, and the
 * calls are queued for the script. Both threads use the function list under callbackLock, and
 * queued calls check shared flags because they can outlive a registration or the object.
 */
#include "scripting/api/ScriptGlobalRoutingManagerReference.h"

#include "base/SaturatingCast.h"
#include "norvoscript/SharedValuesObject.h"
#include "patchgraph/core/routing/OSCConnection.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptGlobalCableReference.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/api/ModuleHandler.h"

#include <cmath>

namespace norvo::ScriptingObjects
{
using Manager = patchgraph::routing::GlobalRoutingManager;

namespace
{
GlobalRoutingManagerReference& self (ApiClass& c) { return static_cast<GlobalRoutingManagerReference&> (c); }

// Turns JUCE's format exception into a juce::String, the type connectToOSC catches for each
// function and otherwise throws on to its caller.
juce::OSCAddressPattern toPattern (const juce::String& text)
{
    try
    {
        return juce::OSCAddressPattern (text);
    }
    catch (const juce::OSCFormatError& e)
    {
        throw juce::String (e.description);
    }
}

// Strings, 32-bit integers and floats have a script value; an argument of another type becomes
// undefined, which still holds its place when the message is passed as an array.
juce::var toScriptValue (const juce::OSCArgument& a)
{
    if (a.isString())
        return a.getString();

    if (a.isInt32())
        return a.getInt32();

    if (a.isFloat32())
        return (double) a.getFloat32();

    return {};
}

bool isCallable (const juce::var& f) { return dynamic_cast<WeakCallbackHolder::CallableObject*> (f.getObject()) != nullptr; }
} // namespace

GlobalRoutingManagerReference::OSCCallback::OSCCallback (Processor* owner, NorvoJavascriptEngine* e, const juce::String& sub, const juce::var& function)
    : callback (owner, e, function, 2), subAddress (sub)
{
    callback.markHighPriority();
    callback.keepCountedReference();
}

GlobalRoutingManagerReference::GlobalRoutingManagerReference (Processor* owner)
    : ConstScriptingObject (owner, 0),
      engine (getScriptEngineOf (owner)),
      scriptThread (engine.get()),
      errorCallback (owner, nullptr, {}, 1)
{
    using A = const juce::var*;

    // The manager stays null without an owner or main controller, which is why the methods that
    // use it test it first.
    if (auto* mc = owner != nullptr ? owner->getMainController() : nullptr)
        manager = Manager::obtain (mc);

    addFunction ("getCable", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getCable (a[0].toString()); });
    addFunction ("connectToOSC", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).connectToOSC (a[0], a[1]); });
    addFunction ("sendOSCMessage", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).sendOSCMessage (a[0].toString(), a[1]); });
    addFunction ("addOSCCallback", 2, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<GlobalRoutingManagerReference> (c, "addOSCCallback").addOSCCallback (a[0].toString(), a[1]); return {}; });
    addFunction ("removeOSCCallback", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).removeOSCCallback (a[0].toString()); });
    addFunction ("setEventData", 3, [] (ApiClass& c, A a) -> juce::var {
        self (c).setEventData (saturatingInt (a[0], -1), saturatingInt (a[1], -1), (double) a[2]);
        return {};
    });
    addFunction ("getEventData", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).getEventData (saturatingInt (a[0], -1), saturatingInt (a[1], -1)); });
}

GlobalRoutingManagerReference::~GlobalRoutingManagerReference()
{
    // Calls already queued hold their own reference to this flag, so clearing it first turns them
    // into no-ops even after the object has gone.
    alive->store (false);

    if (manager != nullptr && listening)
        manager->removeOSCMessageListener (this);
}

juce::var GlobalRoutingManagerReference::getCable (const juce::String& cableId)
{
    if (manager == nullptr)
        return {};

    // Each call makes a new handle, so two handles of the same cable have separate ranges and
    // callbacks.
    return new GlobalCableReference (getOwningProcessor(), manager->getCable (cableId).get());
}

bool GlobalRoutingManagerReference::connectToOSC (const juce::var& connectionData, const juce::var& errorFunction)
{
    if (manager == nullptr)
        return false;

    Manager::OSCErrorFunction onError;

    if (isCallable (errorFunction))
    {
        errorCallback = WeakCallbackHolder (getOwningProcessor(), engine.get(), errorFunction, 1);
        errorCallback.keepCountedReference();

        // Captures copies and not the object itself, since an error can be reported after this
        // handle has ended; the script function then runs through the queue, not directly in the
        // reporting call.
        onError = [holder = errorCallback, queue = scriptThread, flag = alive] (const juce::String& text) {
            if (flag->load())
                queue.queue ([holder, text]() mutable { const juce::var a (text); return holder.callSync (&a, 1); }, false);
        };
    }
    else
    {
        errorCallback = WeakCallbackHolder (getOwningProcessor(), nullptr, {}, 1);
    }

    patchgraph::OSCConnectionData::Ptr settings (new patchgraph::OSCConnectionData (connectionData));
    const auto r = manager->connectOSC (settings.get(), std::move (onError));

    if (r.failed())
    {
        reportScriptError (getOwningProcessor(), r.getErrorMessage());
        return false;
    }

    // A repeated connect must not add the listener twice, as the destructor removes it once.
    if (! listening)
    {
        manager->addOSCMessageListener (this);
        listening = true;
    }

    const auto domain = manager->getOSCSettings()->domain;
    juce::String firstError;

    {
        // Every function gets the address it can have before the first refused one is told.
        const juce::ScopedLock sl (callbackLock);

        // The domain may differ from the previous link's, so each address is rebuilt: domain
        // "/synth" with sub-address "/gain" gives "/synth/gain".
        for (auto* c : callbacks)
        {
            try
            {
                c->fullAddress = toPattern (domain + c->subAddress);
            }
            catch (const juce::String& e)
            {
                // Without an address the function hears nothing, rather than still matching under
                // the former domain.
                c->fullAddress.reset();

                if (firstError.isEmpty())
                    firstError = e;
            }
        }
    }

    // Thrown only after the lock is released; the link stays connected and the functions with
    // valid addresses go on working.
    if (firstError.isNotEmpty())
        throw firstError;

    return true;
}

bool GlobalRoutingManagerReference::sendOSCMessage (const juce::String& subAddress, const juce::var& data)
{
    patchgraph::routing::NorvoOSCSender::Ptr sender (manager != nullptr ? manager->getOSCSender() : nullptr);

    if (sender == nullptr)
        return false;

    juce::OSCMessage message (toPattern (sender->getDomain() + subAddress));

    // An array is sent as one argument per element, so [1, 2] gives a message with two arguments;
    // any other value becomes a single argument.
    if (auto* list = data.getArray())
    {
        juce::Array<juce::var> ordered;

        for (const auto& v : SharedArrays::forWalk (*list, ordered))
            Manager::addOSCValue (message, v);
    }
    else
    {
        Manager::addOSCValue (message, data);
    }

    return sender->sendMessage (message);
}

void GlobalRoutingManagerReference::addOSCCallback (const juce::String& subAddress, const juce::var& function)
{
    if (manager == nullptr)
        return;

    OSCCallback::Ptr c (new OSCCallback (getOwningProcessor(), engine.get(), subAddress, function));

    // With no link yet the function is stored without an address, and connectToOSC fills it in
    // later. With one, a malformed address throws here, before the function joins the list.
    if (auto settings = manager->getOSCSettings())
    {
        c->fullAddress = toPattern (settings->domain + subAddress);

        // A link another handle made reaches this one's functions too.
        if (! listening)
        {
            manager->addOSCMessageListener (this);
            listening = true;
        }
    }

    const juce::ScopedLock sl (callbackLock);
    callbacks.add (c);
}

bool GlobalRoutingManagerReference::removeOSCCallback (const juce::String& subAddress)
{
    const juce::ScopedLock sl (callbackLock);

    for (int i = 0; i < callbacks.size(); ++i)
    {
        if (auto* c = callbacks.getObjectPointerUnchecked (i); c->subAddress == subAddress)
        {
            // Calls queued before the removal still hold the callback, and this flag makes them do
            // nothing. Only the first entry with the sub-address goes; a duplicate needs another
            // call.
            c->active.store (false);
            callbacks.remove (i);
            return true;
        }
    }

    return false;
}

// Receive thread: copies the values and queues the calls.
void GlobalRoutingManagerReference::oscMessageReceived (const juce::OSCMessage& message)
{
    // A message without arguments calls no function, and an address with wildcards is dropped
    // because it can't be read as the plain address that matching needs.
    if (message.isEmpty() || message.getAddressPattern().containsWildcards())
        return;

    const auto text = message.getAddressPattern().toString();

    const auto matches = [&text] (const juce::OSCAddressPattern& pattern) {
        try
        {
            return pattern.matches (juce::OSCAddress (text));
        }
        catch (const juce::OSCFormatError&)
        {
            return false;
        }
    };

    juce::var value;

    if (message.size() == 1)
    {
        value = toScriptValue (message[0]);
    }
    else
    {
        juce::Array<juce::var> values;

        for (const auto& a : message)
            values.add (toScriptValue (a));

        value = values;
    }

    const juce::ScopedLock sl (callbackLock);

    for (auto* c : callbacks)
    {
        if (! c->fullAddress.has_value() || ! matches (*c->fullAddress))
            continue;

        // The counted reference keeps the callback alive in the queue after removeOSCCallback has
        // taken it off the list.
        OSCCallback::Ptr keep (c);

        scriptThread.queue (
            [keep, value, flag = alive] {
                // Tested when the call runs, not when it is queued, as the handle or the
                // registration may have ended in between.
                if (! flag->load() || ! keep->active.load())
                    return juce::Result::ok();

                // The function gets the sub-address as it was registered, without the domain.
                juce::var args[2] { keep->subAddress, value };
                return keep->callback.callSync (args, 2);
            },
            true);
    }
}

void GlobalRoutingManagerReference::setEventData (int eventId, int dataSlot, double value)
{
    if (manager == nullptr)
        return;

    // The table keeps no such value: say so rather than drop the call unseen.
    if (! std::isfinite (value))
    {
        reportScriptError (getOwningProcessor(), "Event data must be a finite number, not ", value);
        return;
    }

    // Ids wrap at 65536, so 65537 is stored as 1; getEventData casts the same way and finds the
    // same entry.
    const auto id = (juce::uint16) eventId;
    // With 16 slots, 18 becomes 2 and -1 becomes 15. The mask equals a modulo only while numSlots
    // is a power of two.
    const auto slot = dataSlot & (norvo::EventDataTable::numSlots - 1);

    manager->getEventDataTable().setValue (id, slot, value);
    // Sent after the table is written, with the wrapped id and slot, so a listener that reads the
    // table finds the new value under the numbers it was given.
    manager->getEventDataBroadcaster().sendMessage (juce::sendNotificationSync, id, (juce::uint8) slot, value);
}

juce::var GlobalRoutingManagerReference::getEventData (int eventId, int dataSlot) const
{
    if (manager == nullptr)
        return {};

    // The table takes the slot modulo 16.
    if (const auto v = manager->getEventDataTable().getValue ((juce::uint16) eventId, dataSlot))
        return *v;

    // Undefined tells a script that nothing is stored, which a returned 0 could not.
    return {};
}
} // namespace norvo::ScriptingObjects
