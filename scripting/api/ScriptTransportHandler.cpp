#include "scripting/api/ScriptTransportHandler.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/LockWithin.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/PluginBypassHandler.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/core/controller/TransportClock.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptNotificationMode.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "norvoscript/interpreter/RootObject.h"

#include <bit>
#include <optional>

namespace norvo::ScriptingApi
{
using Event = TransportHandler::Event;

namespace
{
TransportHandler& self (ApiClass& c) { return static_cast<TransportHandler&> (c); }

// A function registered makes its holder and lets go of the one before it: refused on an audio
// thread.
TransportHandler& registering (ApiClass& c, const char* call)
{
    return ApiHelpers::registering<TransportHandler> (c, call);
}

using A = const juce::var*;
using InlineFunction = NorvoJavascriptEngine::RootObject::InlineFunction::Object;

constexpr int maxArguments = 3;

// Synchronous functions running on this thread: the clock that calls them is going through its
// listener lists, which a handler that ends in one of them must not change.
thread_local int syncCallsRunning = 0;

int getNumArguments (Event e)
{
    switch (e)
    {
        case Event::Signature:
        case Event::Beat: return 2;
        case Event::Grid: return 3;
        default: return 1;
    }
}

const char* getCallbackName (Event e)
{
    switch (e)
    {
        case Event::Tempo: return "onTempoChange";
        case Event::Transport: return "onTransportChange";
        case Event::Signature: return "onTimeSignatureChange";
        case Event::Beat: return "onBeatChange";
        case Event::Grid: return "onGridChange";
        default: return "onBypassChange";
    }
}

// The values of one event in one word, so that they cross threads together.
juce::uint64 packPair (juce::uint32 low, juce::uint32 high) noexcept
{
    return (juce::uint64) low | ((juce::uint64) high << 32);
}

juce::uint64 packTempo (double bpm) noexcept { return std::bit_cast<juce::uint64> (bpm); }

juce::uint64 packGrid (int index, juce::uint16 timestamp, bool first) noexcept
{
    return packPair ((juce::uint32) index, (juce::uint32) timestamp | (first ? 0x10000u : 0u));
}

juce::int32 lowOf (juce::uint64 v) noexcept { return (juce::int32) (juce::uint32) (v & 0xffffffffu); }
juce::uint32 highOf (juce::uint64 v) noexcept { return (juce::uint32) (v >> 32); }

// Writes the script arguments of the word into the slots; numbers and bools only, so writing
// into slots that held such values allocates nothing.
int unpack (Event e, juce::uint64 v, juce::var* slots) noexcept
{
    switch (e)
    {
        case Event::Tempo: slots[0] = std::bit_cast<double> (v); break;
        case Event::Transport:
        case Event::Bypass: slots[0] = v != 0; break;
        case Event::Signature:
            slots[0] = lowOf (v);
            slots[1] = (int) highOf (v);
            break;
        case Event::Beat:
            slots[0] = lowOf (v);
            slots[1] = highOf (v) != 0;
            break;
        case Event::Grid:
            slots[0] = lowOf (v);
            slots[1] = (int) (highOf (v) & 0xffffu);
            slots[2] = (highOf (v) & 0x10000u) != 0;
            break;
    }

    return getNumArguments (e);
}
} // namespace

//==============================================================================
/** One slot of a script function for one event. The slots live as long as their handler, so the
    pooled updater never delivers to a deleted one; a registration swaps the function inside.
    The function changes under the audio lock (which the clock holds while it reports) and the
    slot's own spin lock (which the message thread takes to copy an asynchronous function). */
class TransportHandler::Callback : public PooledUIUpdater::Broadcaster
{
public:
    explicit Callback (Event e) : event (e) {}

    // The previous function comes back, to be deleted outside the locks.
    std::unique_ptr<WeakCallbackHolder> setFunction (MainController* mc, std::unique_ptr<WeakCallbackHolder> newFunction,
                                                     WeakCallbackHolder::CallableObject* newCallable)
    {
        std::optional<LockHelpers::SafeLock> audioLock;

        if (mc != nullptr)
            audioLock.emplace (*mc, LockHelpers::Type::AudioLock);

        const juce::SpinLock::ScopedLockType sl (functionLock);
        callable = newCallable;
        active.store (newFunction != nullptr);
        std::swap (function, newFunction);
        return newFunction;
    }

    bool refersTo (const WeakCallbackHolder::CallableObject* c) const { return active.load() && callable.get() == c; }

    std::optional<WeakCallbackHolder> copyFunction() const
    {
        const juce::SpinLock::ScopedLockType sl (functionLock);

        if (function == nullptr)
            return std::nullopt;

        return *function;
    }

    // Audio thread, under the audio lock. The function may drop the handler and with it this
    // slot: nothing of either is touched after the call.
    void callNow (juce::uint64 values)
    {
        const int n = unpack (event, values, arguments);
        ++syncCallsRunning;
        function->callSync (arguments, n);
        --syncCallsRunning;
    }

    const Event event;
    std::atomic<bool> active { false };
    std::atomic<juce::uint64> pendingValues { 0 };

private:
    std::unique_ptr<WeakCallbackHolder> function;
    juce::WeakReference<WeakCallbackHolder::CallableObject> callable;
    juce::var arguments[maxArguments];
    mutable juce::SpinLock functionLock;
};

//==============================================================================
TransportHandler::TransportHandler (Processor* owner)
    : ConstScriptingObject (owner, numSyncModes), ControlledObject (owner != nullptr ? owner->getMainController() : nullptr)
{
    addConstant ("Inactive", Inactive);
    addConstant ("ExternalOnly", ExternalOnly);
    addConstant ("InternalOnly", InternalOnly);
    addConstant ("PreferInternal", PreferInternal);
    addConstant ("PreferExternal", PreferExternal);
    addConstant ("SyncInternal", SyncInternal);

    addFunction ("setOnTempoChange", 2, [] (ApiClass& c, A a) -> juce::var { registering (c, "setOnTempoChange").setOnTempoChange (a[0], a[1]); return {}; });
    addFunction ("setOnBeatChange", 2, [] (ApiClass& c, A a) -> juce::var { registering (c, "setOnBeatChange").setOnBeatChange (a[0], a[1]); return {}; });
    addFunction ("setOnGridChange", 2, [] (ApiClass& c, A a) -> juce::var { registering (c, "setOnGridChange").setOnGridChange (a[0], a[1]); return {}; });
    addFunction ("setOnSignatureChange", 2, [] (ApiClass& c, A a) -> juce::var { registering (c, "setOnSignatureChange").setOnSignatureChange (a[0], a[1]); return {}; });
    addFunction ("setOnTransportChange", 2, [] (ApiClass& c, A a) -> juce::var { registering (c, "setOnTransportChange").setOnTransportChange (a[0], a[1]); return {}; });
    addFunction ("setOnBypass", 1, [] (ApiClass& c, A a) -> juce::var { registering (c, "setOnBypass").setOnBypass (a[0]); return {}; });
    addFunction ("setSyncMode", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setSyncMode (saturatingInt (a[0])); return {}; });
    addFunction ("startInternalClock", 1, [] (ApiClass& c, A a) -> juce::var { self (c).startInternalClock (saturatingInt (a[0])); return {}; });
    addFunction ("stopInternalClock", 1, [] (ApiClass& c, A a) -> juce::var { self (c).stopInternalClock (saturatingInt (a[0])); return {}; });
    addFunction ("setEnableGrid", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setEnableGrid ((bool) a[0], saturatingInt (a[1])); return {}; });
    addFunction ("sendGridSyncOnNextCallback", 0, [] (ApiClass& c, A) -> juce::var { self (c).sendGridSyncOnNextCallback(); return {}; });
    addFunction ("stopInternalClockOnExternalStop", 1, [] (ApiClass& c, A a) -> juce::var { self (c).stopInternalClockOnExternalStop ((bool) a[0]); return {}; });
    addFunction ("setLinkBpmToSyncMode", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setLinkBpmToSyncMode ((bool) a[0]); return {}; });
    addFunction ("isNonRealtime", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isNonRealtime(); });

    currentValues[(size_t) Event::Tempo].store (packTempo (120.0));
    currentValues[(size_t) Event::Transport].store (0);
    currentValues[(size_t) Event::Signature].store (packPair (4, 4));
    currentValues[(size_t) Event::Beat].store (packPair (0, 1));
    currentValues[(size_t) Event::Grid].store (packGrid (0, 0, false));

    auto* mc = getMainController();

    for (size_t i = 0; i < (size_t) numClockEvents; ++i)
    {
        syncCallbacks[i] = std::make_unique<Callback> ((Event) i);
        asyncCallbacks[i] = std::make_unique<Callback> ((Event) i);
        asyncCallbacks[i]->setPooledUpdater (mc != nullptr ? mc->getEngineUpdater() : nullptr);
        asyncCallbacks[i]->addPooledChangeListener (this);
    }

    bypassCallback = std::make_unique<Callback> (Event::Bypass);

    if (mc != nullptr)
        mc->addTempoListener (this);

    if (auto* e = ScriptingObjects::getScriptEngineOf (owner))
    {
        engine = e;
        e->getEndBroadcaster().addListener<ConstScriptingObject> (
            *this, [] (ConstScriptingObject& o, bool) { static_cast<TransportHandler&> (o).stopFollowingTheClock(); }, false);
    }
}

TransportHandler::~TransportHandler()
{
    if (auto* e = engine.get())
        e->getEndBroadcaster().removeListener<ConstScriptingObject> (*this);

    if (auto* mc = getMainController())
        mc->getPluginBypassHandler().bypassBroadcaster.removeListener (static_cast<TempoListener&> (*this));

    stopFollowingTheClock();

    // Waits for a delivery in progress, so none reaches a half-destroyed handler.
    for (auto& c : asyncCallbacks)
        c->removePooledChangeListener (this);
}

void TransportHandler::stopFollowingTheClock()
{
    // Ended by a synchronous function, while the clock goes through its lists on this thread:
    // they hold the handler weakly and pass over it from now on.
    if (auto* mc = getMainController(); mc != nullptr && syncCallsRunning == 0)
    {
        mc->removeTempoListener (this);
        mc->removePulseListener (this);
    }
}

//==============================================================================
void TransportHandler::registerCallback (Event e, const juce::var& syncMode, const juce::var& function)
{
    const bool synchronous = isSynchronousNotification (syncMode);
    const int numArguments = getNumArguments (e);
    auto* callable = dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject());

    if (synchronous)
    {
        // The clock calls it on the audio thread, where only an inline function runs without
        // allocating or locking.
        auto* inlineFunction = dynamic_cast<InlineFunction*> (function.getObject());

        if (inlineFunction == nullptr)
            throw juce::String ("Must use inline functions for synchronous callback");

        if (inlineFunction->getNumParameters() != numArguments)
            throw juce::String ("Parameter amount mismatch for callback. Expected ") + juce::String (numArguments);
    }
    else if (callable == nullptr)
    {
        return;
    }

    auto* owner = getOwningProcessor();
    auto holder = std::make_unique<WeakCallbackHolder> (owner, ScriptingObjects::getScriptEngineOf (owner), function, numArguments);
    holder->keepCountedReference();
    holder->registerAsSource (this, getCallbackName (e));

    if (! synchronous)
        holder->markHighPriority();

    // Called before the clock can reach it, so this call never meets one on the audio thread.
    if (e == Event::Tempo || e == Event::Signature || e == Event::Transport)
    {
        juce::var values[maxArguments];
        const int n = unpack (e, currentValues[(size_t) e].load(), values);
        holder->callSync (values, n);
    }

    const auto i = (size_t) e;
    auto* mc = getMainController();
    auto& slot = synchronous ? syncCallbacks[i] : asyncCallbacks[i];
    auto& other = synchronous ? asyncCallbacks[i] : syncCallbacks[i];

    // One function is registered in one mode only. The replaced functions go here, outside
    // the locks.
    std::unique_ptr<WeakCallbackHolder> previousOther;

    if (other->refersTo (callable))
        previousOther = other->setFunction (mc, nullptr, nullptr);

    const auto previous = slot->setFunction (mc, std::move (holder), callable);
}

void TransportHandler::setOnTempoChange (const juce::var& syncMode, const juce::var& function)
{
    registerCallback (Event::Tempo, syncMode, function);
}

void TransportHandler::setOnTransportChange (const juce::var& syncMode, const juce::var& function)
{
    registerCallback (Event::Transport, syncMode, function);
}

void TransportHandler::setOnSignatureChange (const juce::var& syncMode, const juce::var& function)
{
    registerCallback (Event::Signature, syncMode, function);
}

void TransportHandler::setOnBeatChange (const juce::var& syncMode, const juce::var& function)
{
    registerPulseCallback (Event::Beat, syncMode, function);
}

void TransportHandler::setOnGridChange (const juce::var& syncMode, const juce::var& function)
{
    registerPulseCallback (Event::Grid, syncMode, function);
}

void TransportHandler::registerPulseCallback (Event e, const juce::var& syncMode, const juce::var& function)
{
    if (function.isUndefined() || function.isVoid())
    {
        setPulseListening (false);
        return;
    }

    registerCallback (e, syncMode, function);
    setPulseListening (true);
}

void TransportHandler::setPulseListening (bool shouldListen)
{
    if (auto* mc = getMainController())
    {
        if (shouldListen)
            mc->addPulseListener (this);
        else
            mc->removePulseListener (this);
    }
}

void TransportHandler::setOnBypass (const juce::var& function)
{
    auto* owner = getOwningProcessor();
    auto holder = std::make_unique<WeakCallbackHolder> (owner, ScriptingObjects::getScriptEngineOf (owner), function, 1);
    holder->keepCountedReference();
    holder->registerAsSource (this, getCallbackName (Event::Bypass));

    auto* mc = getMainController();
    const auto previous = bypassCallback->setFunction (mc, std::move (holder), dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject()));

    if (mc == nullptr)
        return;

    auto& bypass = mc->getPluginBypassHandler();
    auto& listener = static_cast<TempoListener&> (*this);
    bypass.bypassBroadcaster.removeListener (listener);
    bypass.addListener (listener, [] (TempoListener& l, bool isBypassed) { static_cast<TransportHandler&> (l).callBypassFunction (isBypassed); });
}

// Message thread (and the registering thread once): script code runs there only under the
// script lock. The message thread waits for it only briefly, as a script's thread that holds it
// may wait for the message thread; the call is kept then and runs, in order, once it is free.
// A kept call holds a copy of the function, which holds its engine weakly, and the instance,
// which outlives its handlers' kept calls.
void TransportHandler::callBypassFunction (bool isBypassed)
{
    auto function = bypassCallback->copyFunction();
    auto* mc = getMainController();

    if (! function.has_value() || mc == nullptr)
        return;

    auto attempt = [f = std::move (*function), mc, isBypassed] (int waitMs) mutable {
        const LockWithin sl (*mc, LockHelpers::Type::ScriptLock, waitMs);

        if (! sl.mayGoOn())
            return false;

        const juce::var value (isBypassed);
        f.callSync (&value, 1);
        return true;
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        keptBypassCalls->run (std::move (attempt), KeptCalls::gestureWaitMs);
    else
        attempt (-1);
}

//==============================================================================
void TransportHandler::setSyncMode (int mode)
{
    if (! juce::isPositiveAndBelow (mode, (int) numSyncModes))
    {
        reportScriptError (getOwningProcessor(), "Illegal sync mode. Use 0-5");
        return;
    }

    if (auto* mc = getMainController())
        mc->getMasterClock().setSyncMode (mode);
}

void TransportHandler::startInternalClock (int timestamp)
{
    changeInternalClock (true, timestamp);
}

void TransportHandler::stopInternalClock (int timestamp)
{
    changeInternalClock (false, timestamp);
}

void TransportHandler::changeInternalClock (bool shouldRun, int timestamp)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    auto& clock = mc->getMasterClock();

    if (shouldRun)
        clock.startInternalClock (timestamp);
    else
        clock.stopInternalClock (timestamp);

    // Applied now, the change falls in the offline block that asked for it.
    if (mc->getKillStateHandler().isExportThread())
        mc->applyInternalClockChangeInThisBlock();
}

void TransportHandler::setEnableGrid (bool shouldBeEnabled, int tempoIndex)
{
    if (! juce::isPositiveAndBelow (tempoIndex, TempoSyncer::numTempos))
    {
        // index 0 is accepted too; the text is the one scripts have always been shown
        reportScriptError (getOwningProcessor(), "Illegal tempo value. Use 1-18");
        return;
    }

    if (auto* mc = getMainController())
        mc->getMasterClock().setGridEnabled (shouldBeEnabled, tempoIndex);
}

void TransportHandler::sendGridSyncOnNextCallback()
{
    if (auto* mc = getMainController())
        mc->getMasterClock().sendGridSyncOnNextCallback();
}

void TransportHandler::stopInternalClockOnExternalStop (bool shouldStop)
{
    if (auto* mc = getMainController())
        mc->getMasterClock().setStopInternalClockOnExternalStop (shouldStop);
}

void TransportHandler::setLinkBpmToSyncMode (bool shouldLink)
{
    if (auto* mc = getMainController())
        mc->getMasterClock().setLinkBpmToSyncMode (shouldLink);
}

bool TransportHandler::isNonRealtime() const
{
    const auto* mc = getMainController();
    return mc != nullptr && mc->isRenderingOffline();
}

//==============================================================================
void TransportHandler::report (Event e, juce::uint64 values)
{
    const auto i = (size_t) e;
    currentValues[i].store (values);

    if (auto& a = *asyncCallbacks[i]; a.active.load())
    {
        a.pendingValues.store (values);
        a.sendPooledChangeMessage();
    }

    // Last, as the function may end the handler.
    if (auto& s = *syncCallbacks[i]; s.active.load())
        s.callNow (values);
}

void TransportHandler::tempoChanged (double newTempo)
{
    report (Event::Tempo, packTempo (newTempo));
}

void TransportHandler::onTransportChange (bool isPlaying, double)
{
    report (Event::Transport, isPlaying ? 1 : 0);
}

void TransportHandler::onSignatureChange (int numerator, int denominator)
{
    report (Event::Signature, packPair ((juce::uint32) numerator, (juce::uint32) denominator));
}

void TransportHandler::onBeatChange (int beatIndex, bool isNewBar)
{
    report (Event::Beat, packPair ((juce::uint32) beatIndex, isNewBar ? 1 : 0));
}

void TransportHandler::onGridChange (int gridIndex, juce::uint16 timestamp, bool firstGridEventInPlayback)
{
    report (Event::Grid, packGrid (gridIndex, timestamp, firstGridEventInPlayback));
}

void TransportHandler::receivePooledUpdate (PooledUIUpdater::Broadcaster* b)
{
    for (auto& c : asyncCallbacks)
    {
        if (c.get() != b)
            continue;

        if (auto function = c->copyFunction())
        {
            juce::var values[maxArguments];
            const int n = unpack (c->event, c->pendingValues.load(), values);
            function->call (values, n);
        }

        return;
    }
}
} // namespace norvo::ScriptingApi
