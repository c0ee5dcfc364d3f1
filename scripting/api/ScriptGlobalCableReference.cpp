#include "scripting/api/ScriptGlobalCableReference.h"

#include "base/SaturatingCast.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/util/RangeSkew.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "scripting/api/ScriptCableTargets.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptNotificationMode.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/api/ModuleHandler.h"

#include <cmath>
#include <limits>

namespace norvo::ScriptingObjects
{
using Manager = patchgraph::routing::GlobalRoutingManager;

namespace
{
GlobalCableReference& self (ApiClass& c) { return static_cast<GlobalCableReference&> (c); }

juce::String moduleIdOf (Processor* p) { return p != nullptr ? p->getId() : juce::String(); }

// Synchronous script callbacks running on this thread: the cable that calls them holds its
// target list, which a change of targets from there would wait for forever.
thread_local int syncCallbacksRunning = 0;

struct SyncCallbackScope
{
    SyncCallbackScope() noexcept { ++syncCallbacksRunning; }
    ~SyncCallbackScope() { --syncCallbacksRunning; }
};

void refuseInsideSyncCallback()
{
    if (syncCallbacksRunning > 0)
        throw juce::String ("A cable's callbacks and connections can't change inside a synchronous cable callback");
}
} // namespace

/** Lets the cable count the script as one of its users and lists it in routing views. */
class GlobalCableReference::DummyTarget : public Manager::CableTargetBase
{
public:
    explicit DummyTarget (GlobalCableReference& o) : owner (o) {}

    void sendValue (double) override {}

    juce::String getDisplayId() const override
    {
        if (orphaned.load())
            return "Released script reference";

        return moduleIdOf (owner.getOwningProcessor()) + "." + owner.getObjectName().toString() + " (Script Reference)";
    }

    void orphan() noexcept { orphaned.store (true); }

private:
    GlobalCableReference& owner;
    std::atomic<bool> orphaned { false };
};

/** One script function hearing the cable in the handle's range: synchronously on the sending
    thread (real-time-safe functions only), or as the latest changed value once per tick of the
    pooled UI timer. */
class GlobalCableReference::Callback : public Manager::CableTargetBase,
                                       public PooledUIUpdater::SimpleTimer
{
public:
    Callback (GlobalCableReference& o, const juce::var& f, bool isSync, PooledUIUpdater* uiUpdater)
        : SimpleTimer (uiUpdater, false),
          owner (o),
          function (f),
          callback (o.getOwningProcessor(), getScriptEngineOf (o.getOwningProcessor()), f, 1),
          synchronous (isSync)
    {
        callback.markHighPriority();
        callback.keepCountedReference();

        const auto* d = dynamic_cast<DebugableObjectBase*> (f.getObject());
        displayId = moduleIdOf (o.getOwningProcessor()) + "." + (d != nullptr ? d->getDebugName() : juce::String());
    }

    ~Callback() override { leave(); }

    // The sending thread; the audio thread too for synchronous callbacks.
    void sendValue (double n) override
    {
        if (orphaned.load())
            return;

        const auto v = owner.fromNormalised (n);

        if (synchronous)
        {
            // The function may drop the handle, which then leaves this callback orphaned: the
            // handle is not touched after the call.
            auto* processor = owner.getOwningProcessor();
            const juce::var a (v);
            const SyncCallbackScope inCallback;

            if (const auto r = callback.callSync (&a, 1); r.failed())
                reportScriptError (processor, r.getErrorMessage());
            return;
        }

        // The first value is always new, so a cable at 0 gives its first call too.
        if (! (v == lastValue.load()))
        {
            lastValue.store (v);
            pending.store (true);
        }
    }

    void timerCallback() override
    {
        if (! orphaned.load() && pending.exchange (false))
        {
            const juce::var a (lastValue.load());
            callback.call (&a, 1);
        }
    }

    juce::String getDisplayId() const override { return displayId; }

    const juce::var& getFunction() const noexcept { return function; }
    bool isSynchronous() const noexcept { return synchronous; }

    // The handle has gone while the callback stays attached for a moment: it hears nothing more.
    void orphan() noexcept { orphaned.store (true); }

private:
    GlobalCableReference& owner;
    const juce::var function;
    WeakCallbackHolder callback;
    const bool synchronous;
    std::atomic<bool> pending { false };
    std::atomic<bool> orphaned { false };
    std::atomic<double> lastValue { std::numeric_limits<double>::quiet_NaN() };
    juce::String displayId;
};

/** What a handle that ends inside a synchronous cable callback leaves attached to the cable: the
    thread may be inside the cable's delivery, which detaching would wait for forever. It leaves
    the cable on the message thread. */
struct GlobalCableReference::Leftovers
{
    ~Leftovers()
    {
        for (auto& c : callbacks)
            cable->detachTarget (c.get());

        cable->detachTarget (scriptTarget.get());
    }

    Cable::Ptr cable;
    std::unique_ptr<DummyTarget> scriptTarget;
    std::vector<std::unique_ptr<Callback>> callbacks;
};

GlobalCableReference::GlobalCableReference (Processor* owner, Cable* c)
    : ConstScriptingObject (owner, 0), cable (c), scriptTarget (std::make_unique<DummyTarget> (*this))
{
    using A = const juce::var*;

    addFunction ("getValue", 0, [] (ApiClass& o, A) -> juce::var { return self (o).getValue(); });
    addFunction ("getValueNormalised", 0, [] (ApiClass& o, A) -> juce::var { return self (o).getValueNormalised(); });
    addFunction ("setValue", 1, [] (ApiClass& o, A a) -> juce::var { self (o).setValue ((double) a[0]); return {}; });
    addFunction ("setValueNormalised", 1, [] (ApiClass& o, A a) -> juce::var { self (o).setValueNormalised ((double) a[0]); return {}; });
    addFunction ("setRange", 2, [] (ApiClass& o, A a) -> juce::var { self (o).setRange ((double) a[0], (double) a[1]); return {}; });
    addFunction ("setRangeWithSkew", 3, [] (ApiClass& o, A a) -> juce::var {
        self (o).setRangeWithSkew ((double) a[0], (double) a[1], (double) a[2]);
        return {};
    });
    addFunction ("setRangeWithStep", 3, [] (ApiClass& o, A a) -> juce::var {
        self (o).setRangeWithStep ((double) a[0], (double) a[1], (double) a[2]);
        return {};
    });
    addFunction ("registerCallback", 2, [] (ApiClass& o, A a) -> juce::var { ApiHelpers::registering<GlobalCableReference> (o, "registerCallback").registerCallback (a[0], a[1]); return {}; });
    addFunction ("deregisterCallback", 1, [] (ApiClass& o, A a) -> juce::var { return self (o).deregisterCallback (a[0]); });
    addFunction ("connectToMacroControl", 3, [] (ApiClass& o, A a) -> juce::var {
        self (o).connectToMacroControl (saturatingInt (a[0]), (bool) a[1], (bool) a[2]);
        return {};
    });
    addFunction ("connectToGlobalModulator", 2, [] (ApiClass& o, A a) -> juce::var {
        self (o).connectToGlobalModulator (a[0].toString(), (bool) a[1]);
        return {};
    });
    addFunction ("connectToModuleParameter", 3, [] (ApiClass& o, A a) -> juce::var {
        self (o).connectToModuleParameter (a[0].toString(), a[1], a[2]);
        return {};
    });

    if (cable != nullptr)
        cable->attachTarget (scriptTarget.get());

    if (auto* e = getScriptEngineOf (owner))
    {
        engine = e;
        e->getEndBroadcaster().addListener<ConstScriptingObject> (
            *this, [] (ConstScriptingObject& o, bool) { static_cast<GlobalCableReference&> (o).stopCallingTheScript(); }, false);
    }
}

GlobalCableReference::~GlobalCableReference()
{
    if (auto* e = engine.get())
        e->getEndBroadcaster().removeListener<ConstScriptingObject> (*this);

    if (syncCallbacksRunning > 0 && cable != nullptr)
    {
        auto leftovers = std::make_shared<Leftovers>();

        for (auto& c : callbacks)
            c->orphan();

        scriptTarget->orphan();
        leftovers->cable = cable;
        leftovers->scriptTarget = std::move (scriptTarget);
        leftovers->callbacks = std::move (callbacks);
        juce::MessageManager::callAsync ([leftovers] {});
        return;
    }

    while (! callbacks.empty())
    {
        if (cable != nullptr)
            cable->detachTarget (callbacks.back().get());

        callbacks.pop_back();
    }

    if (cable != nullptr)
        cable->detachTarget (scriptTarget.get());
}

void GlobalCableReference::stopCallingTheScript()
{
    for (auto& c : callbacks)
        c->orphan();

    // Ended by a synchronous callback, inside the cable's delivery on this thread: the orphaned
    // callbacks hear nothing more, and they leave the cable with the handle.
    if (syncCallbacksRunning > 0 || cable == nullptr)
        return;

    // Waits for a delivery under way on another thread.
    for (auto& c : callbacks)
        cable->detachTarget (c.get());
}

double GlobalCableReference::toNormalised (double v) const noexcept
{
    return conversion.read ([v] (const Conversion& c) {
        if (c.unit)
            return v;

        // A skewed value below the start has no power; the cable gets 0 for it.
        const auto n = Manager::convertFromOSC (c.range, v);
        return std::isfinite (n) ? n : 0.0;
    });
}

double GlobalCableReference::fromNormalised (double n) const noexcept
{
    return conversion.read ([n] (const Conversion& c) { return Manager::convertToOSC (c.range, c.unit, n); });
}

double GlobalCableReference::getValue() const
{
    return fromNormalised (getValueNormalised());
}

double GlobalCableReference::getValueNormalised() const
{
    return cable != nullptr ? cable->getValue() : 0.0;
}

void GlobalCableReference::setValue (double v)
{
    setValueNormalised (toNormalised (v));
}

// Every target hears the value, the handle's own callbacks too.
void GlobalCableReference::setValueNormalised (double n)
{
    if (cable != nullptr)
        cable->sendValueFrom (nullptr, n);
}

void GlobalCableReference::setInputRange (double min, double max, double step, double skew)
{
    // The handle's values are mapped through the range both ways: ends that are no finite,
    // distinct numbers, or a skew that is none, would make every value read NaN.
    const auto sound = std::isfinite (max - min) && min != max && std::isfinite (step) && step >= 0.0 && std::isfinite (skew)
                       && skew > 0.0;

    if (! sound)
        throw juce::String ("the cable range needs two different finite ends, a step of 0 or more and a middle inside them, not "
                            + juce::String (min) + " to " + juce::String (max));

    conversion.change ([&] (Conversion& c) {
        c.range = patchgraph::ParameterRange (min, max, step, skew);
        c.unit = min == 0.0 && max == 1.0 && skew == 1.0;
    });
}

void GlobalCableReference::setRange (double min, double max)
{
    setInputRange (min, max, 0.0, 1.0);
}

void GlobalCableReference::setRangeWithSkew (double min, double max, double middle)
{
    setInputRange (min, max, 0.0, norvo::skewForCentre (min, max, middle));
}

void GlobalCableReference::setRangeWithStep (double min, double max, double step)
{
    setInputRange (min, max, step, 1.0);
}

void GlobalCableReference::registerCallback (const juce::var& function, const juce::var& mode)
{
    refuseInsideSyncCallback();
    auto* callable = dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject());

    if (callable == nullptr)
        return;

    const auto sync = isSynchronousNotification (mode);
    auto* mc = getOwningProcessor() != nullptr ? getOwningProcessor()->getMainController() : nullptr;
    callbacks.push_back (std::make_unique<Callback> (*this, function, sync, mc != nullptr ? mc->getEngineUpdater() : nullptr));
    auto* c = callbacks.back().get();

    // An ordinary function may allocate and lock, which a send on the audio thread must not:
    // it is kept, so that it can be deregistered, but never hears the cable.
    if (sync && ! callable->isRealtimeSafe())
        return;

    if (cable != nullptr)
        cable->attachTarget (c);

    if (! sync)
        c->start();
}

bool GlobalCableReference::deregisterCallback (const juce::var& function)
{
    refuseInsideSyncCallback();

    for (auto it = callbacks.begin(); it != callbacks.end(); ++it)
    {
        if ((*it)->getFunction() == function)
        {
            if (cable != nullptr)
                cable->detachTarget (it->get());

            callbacks.erase (it);
            return true;
        }
    }

    return false;
}

void GlobalCableReference::connectToMacroControl (int macroIndex, bool macroIsTarget, bool filterRepetitions)
{
    refuseInsideSyncCallback();

    if (! macroIsTarget || cable == nullptr)
        return;

    cable->removeOwnedTargets ([macroIndex] (Manager::CableTargetBase& t) {
        auto* m = dynamic_cast<MacroCableTarget*> (&t);
        return m != nullptr && (macroIndex == -1 || m->getMacroIndex() == macroIndex);
    });

    auto* mc = getOwningProcessor() != nullptr ? getOwningProcessor()->getMainController() : nullptr;

    if (macroIndex != -1 && mc != nullptr)
        cable->attachOwnedTarget (std::make_unique<MacroCableTarget> (mc->getMainSynthChain(), macroIndex, filterRepetitions));
}

void GlobalCableReference::connectToGlobalModulator (const juce::String& modulatorId, bool addToMod)
{
    refuseInsideSyncCallback();
    auto* mc = getOwningProcessor() != nullptr ? getOwningProcessor()->getMainController() : nullptr;

    if (mc == nullptr || cable == nullptr)
        return;

    const auto held = holdModuleWithId (mc->getMainSynthChain(), modulatorId);
    auto* modulator = dynamic_cast<Modulator*> (held.getModule());

    if (modulator == nullptr)
        return;

    if (auto* container = dynamic_cast<GlobalModulatorContainer*> (findParentProcessor (modulator, true)))
        container->connectToGlobalCable (modulator, juce::var (cable.get()), addToMod);
}

void GlobalCableReference::connectToModuleParameter (const juce::String& processorId, const juce::var& parameterIndexOrId, const juce::var& targetObject)
{
    refuseInsideSyncCallback();

    if (cable == nullptr)
        return;

    const auto isParameterTarget = [] (Manager::CableTargetBase& t) { return dynamic_cast<ProcessorParameterTarget*> (&t) != nullptr; };

    if (processorId.isEmpty() && ! parameterIndexOrId.isString() && saturatingInt (parameterIndexOrId) == -1)
    {
        cable->removeOwnedTargets (isParameterTarget);
        return;
    }

    auto* mc = getOwningProcessor() != nullptr ? getOwningProcessor()->getMainController() : nullptr;
    const auto held = holdModuleWithId (mc != nullptr ? mc->getMainSynthChain() : nullptr, processorId);
    auto* module = held.getModule();

    if (module == nullptr)
    {
        reportScriptError (getOwningProcessor(), "Can't find module with ID ", processorId);
        return;
    }

    int index = -1;

    if (parameterIndexOrId.isString())
    {
        const auto text = parameterIndexOrId.toString();
        index = text.isNotEmpty() ? module->getParameterIndexForIdentifier (juce::Identifier (text)) : -1;

        if (index == -1)
        {
            reportScriptError (getOwningProcessor(), "Can't find parameter ID ", parameterIndexOrId.toString());
            return;
        }
    }
    else
    {
        index = saturatingInt (parameterIndexOrId, -1);

        // An index past the module's attributes would be handed to the module on every send.
        if (index != -1 && ! juce::isPositiveAndBelow (index, module->getNumParameters()))
        {
            reportScriptError (getOwningProcessor(), "Can't find parameter ID ", index);
            return;
        }
    }

    cable->removeOwnedTargets ([module, index] (Manager::CableTargetBase& t) {
        auto* p = dynamic_cast<ProcessorParameterTarget*> (&t);
        return p != nullptr && p->drives (module, index);
    });

    if (index == -1)
        return;

    const auto range = patchgraph::readRangeFromVar (targetObject, patchgraph::RangeKeySet::NetworkKeys);
    const auto smoothing = targetObject.hasProperty ("SmoothingTime") ? (double) targetObject["SmoothingTime"] : 0.0;

    cable->attachOwnedTarget (std::make_unique<ProcessorParameterTarget> (module, index, range, juce::jmax (0.0, smoothing)));
}
} // namespace norvo::ScriptingObjects
