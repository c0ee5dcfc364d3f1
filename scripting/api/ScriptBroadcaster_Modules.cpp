/*
 * Connects a script broadcaster to events of the engine: module attributes, bypass and intensity,
 * routing matrices, processing specs, the non-realtime state, complex data, EQ events and sample
 * maps. The attachTo methods check their arguments first, so a refused call returns before a
 * source is built; a valid one builds the source, hands it over with appendSource() and then
 * registers it. From then on the source, or an item it owns for each module or data object,
 * listens to the engine and turns an event into a list of values for sendFromSource(). Current
 * states are read separately, through getInitialState() and sendStatesTo(), often on another
 * thread than the events, so modules are held while they are read and shared values are locked.
 * Items keep only a weak reference to the broadcaster and fall silent once it is gone.
 */
#include "scripting/api/ScriptBroadcaster_Modules.h"

#include "base/SaturatingCast.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/util/CheckedClone.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/filters/FilterEffectKeys.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/sampler/ModulatorSampler.h"
#include "patchgraph/core/ExternalData.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptDataRead.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/ScriptRoutingMatrix.h"
#include "scripting/api/ScriptingApiKeys.h"
#include "scripting/api/sampler/ScriptingApiSampler.h"
#include "scripting/api/sampler/ScriptingSamplerSound.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace norvo::ScriptingObjects
{
namespace
{
namespace Keys = ScriptingApiKeys::BroadcasterSources;

const juce::Identifier& bypassedId = Keys::Bypassed;
const juce::Identifier& enabledId = Keys::Enabled;
const juce::Identifier& intensityId = Keys::Intensity;

// An integer id is an attribute index; a floating-point number is read as a name.
bool isIntegerId (const juce::var& v)
{
    // The variant type decides, not the value: 2 is an index, while 2.0 goes on as the text "2.0".
    // A bool is no index either.
    return v.isInt() || v.isInt64();
}

// The modules one call looks up, each held until the call ends, so that none a builder deletes
// elsewhere meanwhile goes while the call still reads it.
struct HeldLookUps
{
    // The job is stored before its module is returned, so the raw pointer stays good exactly as
    // long as this object. Callers must not keep it past the call; what lives longer stores a link
    // instead.
    Processor* find (Processor* root, const juce::String& id) { return jobs.add (new ModuleJobGate::ScopedJob (holdModuleWithId (root, id)))->getModule(); }

    juce::OwnedArray<ModuleJobGate::ScopedJob> jobs;
};

// Followed modules are held for each read off the audio thread: a builder may delete one on its
// own thread meanwhile, and a weak reference read there would still name it while it goes.
HeldModule holdFollowed (const LinkedModule& module, MainController* mc)
{
    return HeldModule (module, isAudioOrExportThread (mc));
}

// A followed module held for a read inside its own delivery (its dispatcher's, its matrix's
// broadcaster's) on the message thread. The delivery must not see the module go under it: one
// that a builder retired meanwhile goes on a later message, where the hold ends.
class HeldInDelivery
{
public:
    HeldInDelivery (const LinkedModule& module, MainController* mc)
        : held (std::make_shared<HeldModule> (module, isAudioOrExportThread (mc)))
    {
    }

    ~HeldInDelivery()
    {
        // The lambda does nothing when it runs: it only carries the hold to a later message, and
        // destroying it there releases the module after the delivery has unwound. A module that is
        // not marked for deletion is released right here.
        if (auto* p = held->get(); p != nullptr && p->isMarkedForDeletion())
            juce::MessageManager::callAsync ([h = std::move (held)] {});
    }

    Processor* get() const noexcept { return held->get(); }
    Processor* operator->() const noexcept { return held->get(); }

private:
    // Shared because callAsync() takes a std::function, which needs captures that can be copied.
    std::shared_ptr<HeldModule> held;

    JUCE_DECLARE_NON_COPYABLE (HeldInDelivery)
};

// Lets scripts pass one value or an array. A value that is no array becomes a list of one, and so
// does undefined: an omitted argument gives one undefined entry, not an empty list, and has to be
// refused by the checks on the entries.
juce::Array<juce::var> listOf (const juce::var& v)
{
    juce::Array<juce::var> ordered;

    if (auto* a = v.getArray())
        return SharedArrays::forWalk (*a, ordered);

    return { v };
}

juce::var objectWith (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    // The returned var takes the reference that keeps the object alive, so there is nothing to
    // delete here.
    auto* o = new juce::DynamicObject();

    for (auto& [name, value] : properties)
        o->setProperty (name, value);

    return juce::var (o);
}

juce::Result callWith (SB::TargetBase& target, const juce::Array<juce::var>& values)
{
    // The target gets a bare pointer into the caller's array, which has to outlive this
    // synchronous call.
    return target.callSync (values.getRawDataPointer(), values.size());
}
} // namespace

void ScriptBroadcaster::sendFromSource (const juce::var& args, bool isSync)
{
    // Sources send from engine callbacks, where no script call is waiting to catch the error
    // string that sendMessageInternal() throws. It is turned into a report here so that it does
    // not unwind through the engine's own listener loops.
    try
    {
        sendMessageInternal (args, isSync);
    }
    catch (const juce::String& error)
    {
        reportError (error);
    }
}

//==============================================================================
struct SB::ModuleParameterListener::ProcessorListener : public Processor::AttributeListener,
                                                        public Processor::BypassListener
{
    ProcessorListener (ScriptBroadcaster& b, Processor& p, const Selection& s)
        : AttributeListener (p.getMainController()->getRootDispatcher()),
          BypassListener (p.getMainController()->getRootDispatcher()),
          broadcaster (&b),
          mc (p.getMainController()),
          moduleId (p.getId()),
          parameterIndexes (s.indexes),
          specialParameter (s.special),
          useIndexes (s.useIndexes)
    {
        // The link has to be set before listening starts below, because a delivery reads the
        // module through it.
        processor.set (&p);

        for (auto index : parameterIndexes)
        {
            // Taken before listening starts, so the first delivery compares with the value at
            // attach time. previousValues, parameterIds and parameterIndexes run in parallel: one
            // position means one attribute in all three.
            previousValues.add (p.getAttribute (index));
            // The flag covers the whole selection. With [0, "Balance"] the integer sets
            // useIndexes, and both attributes are then reported by number; with names alone they
            // are reported by name.
            parameterIds.add (useIndexes ? juce::var ((int) index) : juce::var (p.getIdentifierForParameterIndex (index).toString()));
        }

        listenTo (&p, parameterIndexes.getRawDataPointer(), parameterIndexes.size(), dispatch::DispatchType::sendNotificationAsyncHighPriority);

        // Both names follow the same bypass event; bypassValue() gives them their opposite
        // meanings.
        if (specialParameter == bypassedId || specialParameter == enabledId)
        {
            BypassListener::listenTo (&p, dispatch::DispatchType::sendNotificationAsyncHighPriority);
            specialParameterId = specialParameter.toString();
        }
        else if (auto* m = dynamic_cast<Modulation*> (&p); m != nullptr && specialParameter == intensityId)
        {
            // no call at once: the source's initial states hand the intensity to the targets
            m->getIntensityBroadcaster().addListener (
                *this, [] (ProcessorListener& l, float intensity) { l.send (intensityId.toString(), intensity); }, false);
        }
    }

    ~ProcessorListener() override
    {
        // The deliveries read this item's members: one running on the message thread while the
        // item goes on the script's thread ends before any of them goes.
        AttributeListener::leave();
        BypassListener::leave();

        // The intensity broadcaster is reached through the module, so the item takes itself off
        // only if the module can still be held.
        if (const auto held = hold())
            if (auto* m = dynamic_cast<Modulation*> (held.get()))
                m->getIntensityBroadcaster().removeListener (*this);

        // Turns weak references to this item null before its members are destroyed.
        masterReference.clear();
    }

    HeldModule hold() const { return holdFollowed (processor, mc); }

    using AttributeListener::listenTo;

    float bypassValue (bool bypassed) const
    {
        // With Bypassed chosen, a bypassed module gives true == true, so 1. With Enabled chosen,
        // the same module gives true == false, so 0, and an active one gives false == false, so 1.
        return (bypassed == (specialParameter == bypassedId)) ? 1.0f : 0.0f;
    }

    // Each send builds its own tuple: the intensity arrives on another thread than the attributes.
    void send (const juce::var& parameterId, float value)
    {
        // Nothing is sent once the broadcaster is gone. The value is widened to double, the
        // floating-point type a var stores.
        if (auto* b = broadcaster.get())
            b->sendFromSource (juce::Array<juce::var> { moduleId, parameterId, (double) value });
    }

    void onAttributeChange (Processor*, juce::uint16 index) override
    {
        // Reads go through this hold and not through the pointer the callback receives, so that
        // the module stays alive until the method is left.
        const HeldInDelivery held (processor, mc);

        if (held.get() == nullptr)
            return;

        const auto pos = parameterIndexes.indexOf (index);
        // The event carries only the index, so the value is read now and may be newer than the
        // change that caused the event. If an attribute went from 0.2 to 0.5 and back before the
        // delivery, 0.2 is read, equals the stored value, and nothing is sent.
        const auto v = held->getAttribute (index);
        const auto old = juce::isPositiveAndBelow (pos, previousValues.size()) ? previousValues[pos] : 0.0f;

        if (v == old)
            return;

        // Stored before sending, so a change that the message itself causes is compared with the
        // new value.
        if (pos >= 0)
            previousValues.set (pos, v);

        send (parameterIds[pos], v);
    }

    void onBypassChange (Processor*, bool bypassed) override
    {
        // Uses the flag that came with the event, so no hold is needed. Unlike attributes,
        // repeated bypass events are not filtered by value.
        send (specialParameterId, bypassValue (bypassed));
    }

    // The special state first, then one per index.
    int getNumStates() const
    {
        // Does not ask whether the module still exists. The count therefore stays stable while a
        // caller walks the states, and getState() answers with an empty list for a module that is
        // gone.
        return parameterIndexes.size() + (specialParameter.isValid() ? 1 : 0);
    }

    // Builds one (module ID, parameter ID, value) tuple from the module's present state. With
    // namesForIndexes set, attributes are named even if the script chose them by number; otherwise
    // they carry the same IDs as the change messages.
    juce::Array<juce::var> getState (int index, bool namesForIndexes) const
    {
        const auto held = hold();
        auto* p = held.get();

        if (p == nullptr)
            return {};

        // A special parameter takes slot 0 and moves the attributes up by one. With Bypassed and
        // the attributes 4 and 7, state 0 is the bypass value, state 1 becomes position 0
        // (attribute 4) and state 2 becomes position 1 (attribute 7).
        if (specialParameter.isValid())
        {
            if (index == 0)
            {
                if (auto* m = dynamic_cast<Modulation*> (p); m != nullptr && specialParameter == intensityId)
                    return { p->getId(), intensityId.toString(), (double) m->getIntensity() };

                return { p->getId(), specialParameterId, (double) bypassValue (p->isBypassed()) };
            }

            --index;
        }

        const int attribute = parameterIndexes[index];
        const auto id = namesForIndexes ? juce::var (p->getIdentifierForParameterIndex (attribute).toString()) : parameterIds[index];
        return { p->getId(), id, (double) p->getAttribute (attribute) };
    }

    juce::WeakReference<ScriptBroadcaster> broadcaster;
    LinkedModule processor;
    // Kept beside the link because the thread check for a hold needs it even when the module has
    // gone.
    MainController* const mc;
    // the id at attach time: change messages keep it, states read the current one
    const juce::var moduleId;
    // The values last sent, at first those at attach time. Written on delivery only.
    juce::Array<float> previousValues;
    juce::Array<juce::var> parameterIds;
    const juce::Array<juce::uint16> parameterIndexes;
    const juce::Identifier specialParameter;
    // Filled only for Bypassed and Enabled; the intensity paths pass intensityId themselves.
    juce::var specialParameterId;
    const bool useIndexes;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorListener)
};

SB::ModuleParameterListener::ModuleParameterListener (const juce::var& m) : ListenerBase (m) {}

SB::ModuleParameterListener::~ModuleParameterListener()
{
    // Takes the items out last to first. OwnedArray::remove() unlinks an item before deleting it,
    // so the list never contains one that is being destroyed. The item type is complete only in
    // this .cpp, which is why the destructor has to be here.
    for (int i = processorListeners.size(); --i >= 0;)
        processorListeners.remove (i);
}

void SB::ModuleParameterListener::addModule (ScriptBroadcaster& b, Processor& module, const Selection& selection)
{
    // The selection's indexes were resolved on the first module only and are applied to this one
    // unchanged, so callers must pass modules of one type.
    processorListeners.add (new ProcessorListener (b, module, selection));
}

juce::Array<juce::var> SB::ModuleParameterListener::createChildArray() const
{
    juce::Array<juce::var> children;

    // Modules that have gone are left out, so this list can be shorter than processorListeners.
    // The ID is the current one, not the one stored at attach time.
    for (auto* l : processorListeners)
        if (const auto held = l->hold())
            children.add (objectWith ({ { Keys::processorId, held->getId() }, { Keys::parameterIds, juce::var (l->parameterIds) } }));

    return children;
}

int SB::ModuleParameterListener::getNumInitialStates() const
{
    int n = 0;

    for (auto* l : processorListeners)
        n += l->getNumStates();

    return n;
}

juce::Array<juce::var> SB::ModuleParameterListener::getInitialState (int index) const
{
    // Maps one running index onto the modules in turn. With two modules of three states each,
    // index 4 is not below 3, becomes 1, and picks the second module's state 1. An index past the
    // end falls through to the empty list.
    for (auto* l : processorListeners)
    {
        if (index < l->getNumStates())
            return l->getState (index, false);

        index -= l->getNumStates();
    }

    return {};
}

juce::Result SB::ModuleParameterListener::sendStatesTo (TargetBase& target)
{
    // Asks for names in place of indexes, which getInitialState() does not. Empty states of
    // modules that have gone are skipped, and the first target call that fails ends the walk.
    for (auto* l : processorListeners)
        for (int i = 0; i < l->getNumStates(); ++i)
            if (auto state = l->getState (i, true); ! state.isEmpty())
                if (auto r = callWith (target, state); r.failed())
                    return r;

    return juce::Result::ok();
}

//==============================================================================
void ScriptBroadcaster::attachToModuleParameter (const juce::var& moduleIds, const juce::var& parameterIds, const juce::var& m)
{
    // The three values match the tuples that the items send. This comes before the look-ups
    // because it needs no module.
    if (getNumValues() != 3)
    {
        reportError ("If you want to attach a broadcaster to module parameters, it needs three parameters (processorId, parameterId, value)");
        return;
    }

    auto* owner = getOwningProcessor();
    auto* root = owner != nullptr ? owner->getMainController()->getMainSynthChain() : nullptr;
    juce::Array<Processor*> modules;

    // Keeps the raw pointers collected in modules valid until the method returns. By then the
    // items have their own links.
    HeldLookUps held;

    for (auto& id : listOf (moduleIds))
    {
        // Converting an object to text would not yield a module ID, so references are refused with
        // a message of their own before the look-up.
        if (dynamic_cast<ScriptingObject*> (id.getObject()) != nullptr)
        {
            reportError ("The module list parameter must be a list of ID strings, not object references...");
            return;
        }

        auto* p = held.find (root, id.toString());

        if (p == nullptr)
        {
            reportError ("Can't find module with ID " + id.toString());
            return;
        }

        // Parameter names and the index range are resolved on the first module alone. A different
        // type could give the same index another meaning.
        if (! modules.isEmpty() && p->getType() != modules.getFirst()->getType())
        {
            reportError ("the modules must have the same type");
            return;
        }

        modules.add (p);
    }

    // Null for an empty module list, which the tests below allow for: an ordinary parameter name
    // then resolves to -1 and is refused.
    auto* first = modules.getFirst();
    ModuleParameterListener::Selection selection;

    for (auto& id : listOf (parameterIds))
    {
        if (isIntegerId (id))
        {
            // an index the modules do not have would wrap or follow nothing
            const auto index = saturatingInt64 (id, -1);

            // The range is tested on the 64-bit value, before the cast to 16 bits: with 10
            // attributes, 9 passes while -1 and 10 are refused. Cast first, 65536 would turn into
            // 0 and follow the wrong attribute.
            if (first != nullptr && ! juce::isPositiveAndBelow (index, (juce::int64) first->getNumAttributes()))
            {
                reportError ("unknown parameter ID: " + id.toString());
                return;
            }

            selection.indexes.add ((juce::uint16) index);
            selection.useIndexes = true;
            continue;
        }

        const auto text = id.toString();

        // Caught here because a juce::Identifier must not be built from an empty string.
        if (text.isEmpty())
        {
            reportError ("unknown parameter ID: ");
            return;
        }

        const juce::Identifier name (text);

        // These names are not looked up as attributes. Intensity is special for a Modulator only;
        // on another module type it is resolved like an ordinary attribute name. The selection has
        // room for one special name, so if several are given the last one stays.
        if (name == bypassedId || name == enabledId || (name == intensityId && dynamic_cast<Modulator*> (first) != nullptr))
        {
            selection.special = name;
            continue;
        }

        const int index = first != nullptr ? first->getParameterIndexForIdentifier (name) : -1;

        if (index == -1)
        {
            reportError ("unknown parameter ID: " + id.toString());
            return;
        }

        selection.indexes.add ((juce::uint16) index);
    }

    auto source = std::make_unique<ModuleParameterListener> (m);

    for (auto* p : modules)
        source->addModule (*this, *p, selection);

    // The pointer is taken before the move: appendSource() receives the unique_ptr, and
    // registerItem() still needs the object afterwards.
    auto* ref = source.get();
    appendSource (std::move (source));
    registerItem (*ref);
    setQueueEnabled (true);
}

//==============================================================================
struct SB::RoutingMatrixListener::MatrixListener : public SafeChangeListener
{
    MatrixListener (ScriptBroadcaster& b, Processor& p)
        : broadcaster (&b),
          processorId (p.getId()),
          matrix (new ScriptRoutingMatrix (dynamic_cast<ProcessorWithScriptingContent*> (b.getOwningProcessor()), &p)),
          mc (p.getMainController())
    {
        // Set before the listener is added, since the callback reads the module through this link.
        processor.set (&p);

        if (auto* r = dynamic_cast<RoutableProcessor*> (&p))
            r->getMatrix().getChangeBroadcaster().addChangeListener (this);
    }

    ~MatrixListener() override
    {
        // Through the matrix's own listing, not the module: a builder may be deleting the module
        // on its thread, and the matrix's end must not meet this item half gone. A delivery
        // inside the item on another thread is waited for before its parts go.
        leaveAllBroadcasters();
    }

    // The script's thread reads it for a late target while a delivery writes it.
    juce::Array<juce::var> state() const
    {
        // Returns copies, so the caller works on its own list after the lock is released.
        const std::lock_guard<std::mutex> sl (idLock);
        return { processorId, matrix };
    }

    void changeListenerCallback (SafeChangeBroadcaster*) override
    {
        auto* b = broadcaster.get();
        // The hold is taken before anything of the module is read and lasts until the send below
        // has returned.
        const HeldInDelivery held (processor, mc);

        if (b == nullptr || held.get() == nullptr)
            return;

        // The ID is fetched before the lock is taken, and the old value, swapped into this
        // variable, is destroyed after the lock is released. The lock covers nothing but the swap.
        juce::var id (held->getId());

        {
            const std::lock_guard<std::mutex> sl (idLock);
            std::swap (processorId, id);
        }

        // Has to stay outside the locked block: state() takes idLock again, and a std::mutex
        // locked twice by one thread would deadlock.
        b->sendFromSource (juce::var (state()));
    }

    juce::WeakReference<ScriptBroadcaster> broadcaster;
    // the id of the last routing message (at first the one at attach time), under idLock
    juce::var processorId;
    // Mutable because state() is const and still has to lock.
    mutable std::mutex idLock;
    const juce::var matrix;
    LinkedModule processor;
    MainController* const mc;
};

SB::RoutingMatrixListener::RoutingMatrixListener (const juce::var& m) : ListenerBase (m) {}

SB::RoutingMatrixListener::~RoutingMatrixListener()
{
    for (int i = matrixListeners.size(); --i >= 0;)
        matrixListeners.remove (i);
}

void SB::RoutingMatrixListener::addModule (ScriptBroadcaster& b, Processor& module)
{
    matrixListeners.add (new MatrixListener (b, module));
}

juce::Array<juce::var> SB::RoutingMatrixListener::createChildArray() const
{
    juce::Array<juce::var> children;

    // The children are the matrix objects themselves, not descriptions with an ID as for module
    // parameters.
    for (auto* l : matrixListeners)
        children.add (l->matrix);

    return children;
}

juce::Array<juce::var> SB::RoutingMatrixListener::getInitialState (int index) const
{
    // OwnedArray returns null for an index out of range, which leads to the empty list below.
    // There is one state per module, so the index is the module's position.
    if (auto* l = matrixListeners[index])
        return l->state();

    return {};
}

juce::Result SB::RoutingMatrixListener::sendStatesTo (TargetBase& target)
{
    for (auto* l : matrixListeners)
        if (auto r = callWith (target, l->state()); r.failed())
            return r;

    return juce::Result::ok();
}

void ScriptBroadcaster::attachToRoutingMatrix (const juce::var& moduleIds, const juce::var& m)
{
    if (getNumValues() != 2)
    {
        reportError ("If you want to attach a broadcaster to a routing matrix, it needs two parameters (processorId, matrix)");
        return;
    }

    auto* owner = getOwningProcessor();
    auto* root = owner != nullptr ? owner->getMainController()->getMainSynthChain() : nullptr;
    juce::Array<Processor*> modules;

    HeldLookUps held;

    for (auto& id : listOf (moduleIds))
    {
        auto* p = held.find (root, id.toString());

        // The cast gives null for an unknown ID as well as for a module without a matrix, so one
        // message covers both. Types may differ here, because nothing is resolved on one module
        // and reused for another.
        if (dynamic_cast<RoutableProcessor*> (p) == nullptr)
        {
            reportError ("the modules must have a routing matrix");
            return;
        }

        modules.add (p);
    }

    auto source = std::make_unique<RoutingMatrixListener> (m);

    for (auto* p : modules)
        source->addModule (*this, *p);

    auto* ref = source.get();
    appendSource (std::move (source));
    registerItem (*ref);
    setQueueEnabled (true);
}

//==============================================================================
SB::EngineStateSource::EngineStateSource (ScriptBroadcaster& b, const juce::var& m)
    : ListenerBase (m), mc (b.getOwningProcessor() != nullptr ? b.getOwningProcessor()->getMainController() : nullptr), broadcaster (&b)
{
}

void SB::EngineStateSource::send (const juce::var& state, bool isSync)
{
    // Shared by the sources below that follow an engine-wide state; isSync lets a subclass choose
    // between sending within the callback and sending later.
    if (auto* b = broadcaster.get())
        b->sendFromSource (state, isSync);
}

juce::Result SB::EngineStateSource::sendStatesTo (TargetBase& target)
{
    // There is one state however many values it has, so a single call brings a target up to date.
    return callWith (target, getCurrentState());
}

//==============================================================================
SB::ProcessingSpecSource::ProcessingSpecSource (ScriptBroadcaster& b, const juce::var& m) : EngineStateSource (b, m) {}

SB::ProcessingSpecSource::~ProcessingSpecSource()
{
    // Done here and not in the base destructor: the callback writes lastSpec under specLock, and
    // both belong to this class and would be gone by then.
    if (mc != nullptr)
        mc->getSpecBroadcaster().removeListener (*this);
}

void SB::ProcessingSpecSource::attach()
{
    // Registration is separate from construction, so the callback meets a complete object. Without
    // a main controller the source stays silent.
    if (mc != nullptr)
        mc->getSpecBroadcaster().addListener (*this, [] (ProcessingSpecSource& s, double rate, int block) {
            // The list is built before the lock is taken, and the send below uses this local copy
            // after it is released. The spin lock is thus held for one assignment and not while
            // targets are reached.
            juce::Array<juce::var> spec { rate, block };

            {
                const juce::SpinLock::ScopedLockType sl (s.specLock);
                s.lastSpec = spec;
            }

            s.send (juce::var (spec), false);
        });
}

juce::Array<juce::var> SB::ProcessingSpecSource::getCurrentState() const
{
    // Returns a copy made under the lock, since the callback may store a new spec on another
    // thread at the same time.
    const juce::SpinLock::ScopedLockType sl (specLock);
    return lastSpec;
}

void ScriptBroadcaster::attachToProcessingSpecs (const juce::var& m)
{
    if (getNumValues() != 2)
    {
        reportError ("If you want to attach a broadcaster to processing specs, it needs two parameters (sampleRate, blockSize)");
        return;
    }

    auto source = std::make_unique<ProcessingSpecSource> (*this, m);
    auto* ref = source.get();
    ref->attach();
    appendSource (std::move (source));
    registerItem (*ref);
    setQueueEnabled (false);
}

//==============================================================================
SB::NonRealtimeSource::NonRealtimeSource (ScriptBroadcaster& b, const juce::var& m) : EngineStateSource (b, m) {}

SB::NonRealtimeSource::~NonRealtimeSource()
{
    // As with the processing specs, the registration refers to the derived type and has to end
    // before that part is destroyed.
    if (mc != nullptr)
        mc->getNonRealtimeBroadcaster().removeListener (*this);
}

void SB::NonRealtimeSource::attach()
{
    // the state is one value; the send is synchronous on the applying thread
    if (mc != nullptr)
        mc->getNonRealtimeBroadcaster().addListener (*this, [] (NonRealtimeSource& s, bool isNonRealtime) { s.send (isNonRealtime, true); });
}

juce::Array<juce::var> SB::NonRealtimeSource::getCurrentState() const
{
    // Reads the broadcaster's own last value, so unlike the processing specs no copy and no lock
    // are kept here. Without a main controller the state is false.
    return { mc != nullptr && std::get<0> (mc->getNonRealtimeBroadcaster().getLastValue()) };
}

void ScriptBroadcaster::attachToNonRealtimeChange (const juce::var& m)
{
    if (getNumValues() != 1)
    {
        reportError ("If you want to attach a broadcaster to non realtime change events, it needs a single parameter (bool isNonRealtime)");
        return;
    }

    // its targets run on the audio thread from now on
    for (auto& t : getTargets())
        if (auto* target = dynamic_cast<TargetBase*> (t.get()); target != nullptr && ! target->isRealtimeSafe())
        {
            // One target that is not realtime safe refuses the whole attachment. The test comes
            // before the source is built, so no event can reach such a target from here.
            reportError ("You need to use inline functions in order to ensure realtime safe execution");
            return;
        }

    auto source = std::make_unique<NonRealtimeSource> (*this, m);
    auto* ref = source.get();
    ref->attach();
    // Switched on only after the existing targets have passed the check above.
    setRealtimeMode (true);
    appendSource (std::move (source));
    registerItem (*ref);
}

//==============================================================================
struct SB::ComplexDataListener::Item : public ComplexDataUIUpdaterBase::EventListener
{
    Item (ScriptBroadcaster& b, ComplexDataUIBase& d, const juce::String& id, int slot, bool display)
        : isDisplay (display), broadcaster (&b), data (&d), processorId (id), index (slot)
    {
        // Listening starts last, when the members that onComplexDataEvent() reads are set.
        data->addEventListener (this);
    }

    ~Item() override { data->removeEventListener (this); }

    juce::var currentValue() const
    {
        // A display item reports a number, a content item the whole content as text.
        return isDisplay ? juce::var ((double) data->getLastDisplayValue()) : juce::var (data->exportContentAsString());
    }

    juce::Array<juce::var> state() const { return { processorId, index, currentValue() }; }

    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var value) override
    {
        // Splits the events between the two kinds of item. A display item lets only
        // DisplayPosition through; a content item lets through the other types, since for it a
        // DisplayPosition event gives false != true and returns. What follows sends a display
        // event's own value, but ignores the value of a content event and exports the content
        // anew.
        if (isDisplay != (t == ComplexDataUIUpdaterBase::EventType::DisplayPosition))
            return;

        // synchronous events come on the changing thread, posted ones on the message thread
        if (auto* b = broadcaster.get())
            b->sendFromSource (juce::Array<juce::var> { processorId, index, isDisplay ? value : juce::var (data->exportContentAsString()) });
    }

    const bool isDisplay;
    juce::WeakReference<ScriptBroadcaster> broadcaster;
    // A counted reference: the data outlives its module if need be, so the item can take itself
    // off in its destructor without holding a module.
    const ComplexDataUIBase::Ptr data;
    // Fixed at attach time. The item has no link to the module, so a later change of the ID does
    // not show here.
    const juce::String processorId;
    const int index;
};

SB::ComplexDataListener::ComplexDataListener (const juce::var& m, const juce::String& dataTypeAndEvent)
    : ListenerBase (m), itemType (dataTypeAndEvent)
{
}

SB::ComplexDataListener::~ComplexDataListener()
{
    for (int i = items.size(); --i >= 0;)
        items.remove (i);
}

void SB::ComplexDataListener::addItem (ScriptBroadcaster& b, ComplexDataUIBase& data, const juce::String& moduleId, int index, bool isDisplay)
{
    items.add (new Item (b, data, moduleId, index, isDisplay));
}

juce::Array<juce::var> SB::ComplexDataListener::createChildArray() const
{
    juce::Array<juce::var> children;

    // The type entry is the full text given to the attach call, event name included.
    for (auto* i : items)
        children.add (objectWith ({ { Keys::processorId, i->processorId }, { Keys::type, itemType.toString() }, { Keys::index, i->index } }));

    return children;
}

int SB::ComplexDataListener::getNumInitialStates() const
{
    return items.size();
}

juce::Array<juce::var> SB::ComplexDataListener::getInitialState (int index) const
{
    // One state per item; an index out of range gives null and so the empty list.
    if (auto* i = items[index])
        return i->state();

    return {};
}

juce::Result SB::ComplexDataListener::sendStatesTo (TargetBase& target)
{
    for (auto* i : items)
        if (auto r = callWith (target, i->state()); r.failed())
            return r;

    return juce::Result::ok();
}

void ScriptBroadcaster::attachToComplexData (const juce::String& dataTypeAndEvent, const juce::var& moduleIds, const juce::var& dataIndexes, const juce::var& m)
{
    // Splits at the first dot: "AudioFile.Content" gives "AudioFile" and "Content". Without a dot
    // the whole text becomes the type name and the event name is empty, which the test below
    // refuses.
    const auto typeName = dataTypeAndEvent.upToFirstOccurrenceOf (".", false, false);
    const auto eventName = dataTypeAndEvent.fromFirstOccurrenceOf (".", false, false);

    if (typeName.isEmpty() || eventName.isEmpty())
    {
        reportError ("dataTypeAndEvent must be formatted like `AudioFile.Content`");
        return;
    }

    juce::StringArray typeNames;

    // The names are added in enum order, so the position found below can be cast back to
    // ComplexDataType. This relies on both enums listing the types in the same order.
    for (int t = 0; t < (int) ComplexDataType::numDataTypes; ++t)
        typeNames.add (plexo::ExternalData::typeName ((plexo::ExternalData::DataType) t, false));

    // a name outside the five would watch nothing
    const auto type = typeNames.indexOf (typeName);

    if (type < 0)
    {
        reportError (typeName + " is not a complex data type. Supported Types: " + typeNames.joinIntoString (", "));
        return;
    }

    if (getNumValues() != 3)
    {
        reportError ("If you want to attach a broadcaster to complex data events, it needs three parameters (processorId, index, value)");
        return;
    }

    auto* owner = getOwningProcessor();
    auto* root = owner != nullptr ? owner->getMainController()->getMainSynthChain() : nullptr;
    // Both pointers refer to the same module: one gives the ID, the other access to its data
    // objects.
    juce::Array<std::pair<Processor*, ProcessorWithExternalData*>> modules;

    HeldLookUps held;

    for (auto& id : listOf (moduleIds))
    {
        auto* p = held.find (root, id.toString());
        auto* holder = dynamic_cast<ProcessorWithExternalData*> (p);

        if (holder == nullptr)
        {
            reportError (id.toString() + " is not a complex data module");
            return;
        }

        modules.add ({ p, holder });
    }

    juce::Array<int> indexes;

    // an index past the int range is refused as the nearest int, a NaN as no index
    for (auto& i : listOf (dataIndexes))
        indexes.add (saturatingInt (i, -1));

    // Carries an object from the read to the attach step. The Ptr keeps the data alive after the
    // read has ended.
    struct Found
    {
        Processor* module;
        int index;
        ComplexDataUIBase::Ptr data;
    };

    // Counted in a read that a link on another thread waits for, and followed after it.
    std::vector<Found> found;
    // Remembered and reported later, so that no error is raised while a read is open.
    std::optional<int> badIndex;

    for (auto& [p, holder] : modules)
    {
        // Opened per module and closed at the end of each pass, so another thread waits for one
        // module's look-up and not for the whole list.
        const ScriptDataRead read (holder, p);

        for (auto index : indexes)
        {
            // The range is checked in the same read that fetches the object, so the count cannot
            // change in between. value_or() keeps the first bad index: with two objects and the
            // indexes 0, 9 and 12, the error names 9.
            if (! juce::isPositiveAndBelow (index, read.getNumObjects ((ComplexDataType) type)))
                badIndex = badIndex.value_or (index);
            else
                found.push_back ({ p, index, read.holdObject ((ComplexDataType) type, index) });
        }
    }

    // One bad index in one module refuses the whole call, even if other objects were found.
    if (badIndex.has_value())
    {
        reportError ("illegal index: " + juce::String (*badIndex));
        return;
    }

    auto source = std::make_unique<ComplexDataListener> (m, dataTypeAndEvent);

    // Entries for which the read returned no object are skipped. An event name other than Display
    // makes a content item.
    for (const auto& f : found)
        if (f.data != nullptr)
            source->addItem (*this, *f.data, f.module->getId(), f.index, eventName == Keys::Display);

    auto* ref = source.get();
    appendSource (std::move (source));
    registerItem (*ref);
    // Off only for at most one module with at most one index. One module with the indexes 0 and 1
    // already turns it on, because two objects then share the broadcaster.
    setQueueEnabled (modules.size() > 1 || indexes.size() > 1);
}

//==============================================================================
struct SB::EqListener::InternalListener
{
    InternalListener (ScriptBroadcaster& b, CurveEq& e, const juce::StringArray& types)
        : mc (e.getMainController()), broadcaster (&b), eventTypes (types)
    {
        // Set before the listener is added, so the destructor can find the EQ again.
        eq.set (&e);
        e.eqBroadcaster.addListener (*this, onEqEvent, false);
    }

    ~InternalListener()
    {
        // The EQ's broadcaster is part of the module, so the listener is removed from it only
        // while the module can be held.
        const auto held = holdFollowed (eq, mc);

        if (auto* e = dynamic_cast<CurveEq*> (held.get()))
            e->eqBroadcaster.removeListener (*this);

        masterReference.clear();
    }

    static void onEqEvent (InternalListener& l, juce::String type, juce::var value)
    {
        // An exact comparison with the chosen types; other events of the EQ are dropped before a
        // message is built. What is sent holds the type and the value, not the EQ it came from.
        if (! l.eventTypes.contains (type))
            return;

        if (auto* b = l.broadcaster.get())
            b->sendFromSource (juce::Array<juce::var> { type, value });
    }

    LinkedModule eq;
    MainController* const mc;
    juce::WeakReference<ScriptBroadcaster> broadcaster;
    const juce::StringArray eventTypes;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalListener)
};

SB::EqListener::EqListener (const juce::var& m) : ListenerBase (m) {}

SB::EqListener::~EqListener()
{
    for (int i = items.size(); --i >= 0;)
        items.remove (i);
}

const juce::StringArray& SB::EqListener::getSupportedTypes()
{
    // Built on the first call, so it does not depend on the order in which static objects are set
    // up. The last key is an Identifier and has to be converted.
    static const juce::StringArray types { FilterEffectKeys::BandAdded, FilterEffectKeys::BandRemoved, FilterEffectKeys::BandSelected, FilterEffectKeys::FFTEnabled.toString() };
    return types;
}

void SB::EqListener::addEq (ScriptBroadcaster& b, CurveEq& eq, const juce::StringArray& eventTypes)
{
    items.add (new InternalListener (b, eq, eventTypes));
}

void ScriptBroadcaster::attachToEqEvents (const juce::var& moduleIds, const juce::var& eventTypes, const juce::var& m)
{
    if (getNumValues() != 2)
    {
        reportError ("If you want to attach a broadcaster to an EQ, it needs two parameters (eventType, value)");
        return;
    }

    auto* owner = getOwningProcessor();
    auto* root = owner != nullptr ? owner->getMainController()->getMainSynthChain() : nullptr;
    juce::Array<CurveEq*> eqs;

    HeldLookUps held;

    for (auto& id : listOf (moduleIds))
    {
        // Null for an unknown ID as well as for another module type, so both end in the same
        // message.
        auto* eq = dynamic_cast<CurveEq*> (held.find (root, id.toString()));

        if (eq == nullptr)
        {
            reportError (id.toString() + " is not an EQ");
            return;
        }

        eqs.add (eq);
    }

    juce::StringArray types;

    // A value that is neither a string nor an array, such as undefined, leaves the list empty and
    // so selects the supported types below.
    if (eventTypes.isString())
        types.add (eventTypes.toString());
    else if (eventTypes.isArray())
        for (auto& t : listOf (eventTypes))
            types.add (t.toString());

    // The false keeps entries that consist of blanks; those are refused as unknown types below
    // instead of silently widening the choice.
    types.removeEmptyStrings (false);

    const auto& supported = EqListener::getSupportedTypes();

    if (types.isEmpty())
        types = supported;

    // One unknown type refuses the call before any EQ is followed.
    for (auto& t : types)
        if (! supported.contains (t))
        {
            reportError (t + " is not a valid EQ event type. Supported Types: " + supported.joinIntoString (", "));
            return;
        }

    auto source = std::make_unique<EqListener> (m);

    for (auto* eq : eqs)
        source->addEq (*this, *eq, types);

    auto* ref = source.get();
    appendSource (std::move (source));
    registerItem (*ref);
}

//==============================================================================
struct SB::SamplemapListener::Item : public SampleMap::Listener,
                                     public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<Item>;

    Item (ScriptBroadcaster& b, ModulatorSampler& s, const Events& e)
        : samplerId (s.getId()), sampler (makeSharedLink (&s)), mc (s.getMainController()), broadcaster (&b), events (e)
    {
        // Keeps propertyIds parallel to events.propertyIndexes, so a position found in one can be
        // used in the other.
        for (auto i : events.propertyIndexes)
            propertyIds.add (ScriptingApi::Sampler::getPropertyId (i));

        // Comes last, because the map may call back as soon as the item is listed and the
        // callbacks read the members set above.
        s.getSampleMap().addListener (this);
    }

    ~Item() override
    {
        // If the sampler can no longer be held, its map is not touched.
        if (const auto s = hold(); s != nullptr)
            s->getSampleMap().removeListener (this);
    }

    // The map is the sampler's part: it is read only through the held sampler.
    HeldModuleOf<ModulatorSampler> hold() const { return HeldModuleOf<ModulatorSampler> (*sampler, isAudioOrExportThread (mc)); }

    juce::Array<juce::var> mapState() const
    {
        const auto s = hold();
        // The reference is read from the map at the time of the call; a sampler that has gone
        // gives an empty string.
        return { Keys::SampleMapChanged, samplerId, s != nullptr ? s->getSampleMap().getReference().reference : juce::String() };
    }

    juce::Array<juce::var> countState() const
    {
        const auto s = hold();
        // The present total, not the number added or removed. A sampler that has gone counts as 0.
        return { Keys::SamplesAddedOrRemoved, samplerId, s != nullptr ? s->getNumSounds() : 0 };
    }

    void send (const juce::Array<juce::var>& state)
    {
        if (auto* b = broadcaster.get())
            b->sendFromSource (juce::var (state));
    }

    void sampleMapWasChanged (PoolHelpers::Reference) override
    {
        // The reference passed in is not used: mapState() reads the current one, so a change and a
        // clearing send messages of the same form.
        if (events.mapChanged)
            send (mapState());
    }

    void sampleMapCleared() override
    {
        if (events.mapChanged)
            send (mapState());
    }

    void sampleAmountChanged() override
    {
        if (events.samplesAddedOrRemoved)
            send (countState());
    }

    void samplePropertyWasChanged (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue) override
    {
        // Without chosen properties no change is passed on. With some, a valid ID has to be among
        // them, while an invalid ID gets through and is sent as undefined below.
        if (events.propertyIndexes.isEmpty() || (id.isValid() && ! propertyIds.contains (id)))
            return;

        auto* b = broadcaster.get();
        // Held until the send has returned, so the sampler cannot go while the sound object is
        // being built and handed out.
        const auto s = hold();

        if (b == nullptr || s == nullptr)
            return;

        // Translates the ID back into the integer the script subscribed with. If the script chose
        // the properties 3 and 7, a change of the second has position 1 and is sent as 7.
        const auto pos = propertyIds.indexOf (id);
        const juce::var idValue = pos >= 0 ? juce::var (events.propertyIndexes[pos]) : juce::var::undefined();
        // Given the shared link rather than a sampler pointer, so a script may keep the sound
        // object longer than this item lives.
        const juce::var soundObject (new ScriptingSamplerSound (b->getOwningProcessor(), sampler, sound));
        send ({ Keys::SampleChanged, samplerId, objectWith ({ { Keys::sound, soundObject }, { Keys::id, idValue }, { Keys::value, newValue } }) });
    }

    juce::var eventsValue() const
    {
        juce::Array<juce::var> texts;

        if (events.mapChanged)
            texts.add (Keys::SampleMapChanged);

        if (events.samplesAddedOrRemoved)
            texts.add (Keys::SamplesAddedOrRemoved);

        if (! events.propertyIndexes.isEmpty())
            texts.add (Keys::SampleChanged);

        // A single event type is returned as a plain value, several as an array. The chosen
        // properties count as one entry, however many there are.
        return texts.size() == 1 ? texts.getFirst() : juce::var (texts);
    }

    const juce::var samplerId;
    // Shared with the sounds the item hands out.
    const SharedLinkedModule sampler;
    MainController* const mc;
    juce::WeakReference<ScriptBroadcaster> broadcaster;
    const Events events;
    juce::Array<juce::Identifier> propertyIds;
};

SB::SamplemapListener::SamplemapListener (const juce::var& m) : ListenerBase (m) {}

// Defaulted here because Item is a complete type only in this .cpp, and releasing the items needs
// it.
SB::SamplemapListener::~SamplemapListener() = default;

void SB::SamplemapListener::addSampler (ScriptBroadcaster& b, ModulatorSampler& sampler, const Events& events)
{
    items.add (new Item (b, sampler, events));
}

juce::Array<juce::var> SB::SamplemapListener::createChildArray() const
{
    juce::Array<juce::var> children;

    for (auto* i : items)
        children.add (objectWith ({ { Keys::processorId, i->samplerId }, { Keys::events, i->eventsValue() } }));

    return children;
}

int SB::SamplemapListener::getNumInitialStates() const
{
    int n = 0;

    // A property change has no state to repeat, so it adds nothing. The sum has to match the
    // number of states getInitialState() can return.
    for (auto* i : items)
        n += (i->events.mapChanged ? 1 : 0) + (i->events.samplesAddedOrRemoved ? 1 : 0);

    return n;
}

juce::Array<juce::var> SB::SamplemapListener::getInitialState (int index) const
{
    for (auto* i : items)
    {
        // Counts off the states sampler by sampler. If the first sampler follows both events it
        // has two states, so index 2 becomes 0 and picks the second sampler's first one. The
        // sample count comes before the map here, while sendStatesTo() hands over the map first.
        juce::Array<juce::Array<juce::var>> states;

        if (i->events.samplesAddedOrRemoved)
            states.add (i->countState());

        if (i->events.mapChanged)
            states.add (i->mapState());

        if (index < states.size())
            return states[index];

        index -= states.size();
    }

    return {};
}

juce::Result SB::SamplemapListener::sendStatesTo (TargetBase& target)
{
    for (auto* i : items)
    {
        // Reads each state only when it is about to be sent, and stops at the first call that
        // fails.
        if (i->events.mapChanged)
            if (auto r = callWith (target, i->mapState()); r.failed())
                return r;

        if (i->events.samplesAddedOrRemoved)
            if (auto r = callWith (target, i->countState()); r.failed())
                return r;
    }

    return juce::Result::ok();
}

void ScriptBroadcaster::attachToSampleMap (const juce::var& moduleIds, const juce::var& givenTypes, const juce::var& m)
{
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto eventTypes = forWholeWalk (givenTypes);

    if (getNumValues() != 3)
    {
        reportError ("If you want to attach a broadcaster to a samplemap, it needs three parameters (samplerId, eventType, data)");
        return;
    }

    auto* owner = getOwningProcessor();
    auto* root = owner != nullptr ? owner->getMainController()->getMainSynthChain() : nullptr;
    juce::Array<ModulatorSampler*> samplers;

    HeldLookUps held;

    for (auto& id : listOf (moduleIds))
    {
        // Null for an unknown ID as well as for a module that is no sampler.
        auto* s = dynamic_cast<ModulatorSampler*> (held.find (root, id.toString()));

        if (s == nullptr)
        {
            reportError ("the modules must be samplers");
            return;
        }

        samplers.add (s);
    }

    SamplemapListener::Events events;
    // Counts the entries as given, duplicates included; used to refuse an empty list and to decide
    // on the queue.
    int numEntries = 0;
    bool valid = true;

    for (auto& e : listOf (eventTypes))
    {
        ++numEntries;

        // An entry is one of two texts or an integer that getPropertyId() knows. Anything else
        // only clears valid, and the error after the loop shows the whole list.
        if (e.isString() && e.toString() == Keys::SampleMapChanged)
            events.mapChanged = true;
        else if (e.isString() && e.toString() == Keys::SamplesAddedOrRemoved)
            events.samplesAddedOrRemoved = true;
        else if (isIntegerId (e) && ScriptingApi::Sampler::getPropertyId (saturatingInt (e)).isValid())
            events.propertyIndexes.add (saturatingInt (e));
        else
            valid = false;
    }

    if (! valid || numEntries == 0)
    {
        // Comes before JSON::toString(), which descends into nested values and would not end on
        // one that contains itself.
        throwIfNotCloneable (eventTypes, "the event types");
        reportError ("unknown eventTypes: " + juce::JSON::toString (eventTypes, true));
        return;
    }

    auto source = std::make_unique<SamplemapListener> (m);

    for (auto* s : samplers)
        source->addSampler (*this, *s, events);

    auto* ref = source.get();
    appendSource (std::move (source));
    registerItem (*ref);
    // Stays off only for at most one sampler with a single entry that is one of the two texts. A
    // single property already turns it on, since its messages concern individual sounds.
    setQueueEnabled (samplers.size() > 1 || numEntries > 1 || ! events.propertyIndexes.isEmpty());
}
} // namespace norvo::ScriptingObjects
