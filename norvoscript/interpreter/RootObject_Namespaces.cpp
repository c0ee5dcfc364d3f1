/*
 * Keeps the state of a script's namespaces and callbacks and hands its values over to readers
 * elsewhere. Running code changes the plain registers, parameters and locals; a publish step then
 * copies them into one of three sets, and readers copy out of the newest set under a lock. A
 * callback publishes its members at the end of each completed run. The root data is itself a
 * namespace that also holds the named namespaces, callbacks and API classes, and it walks them for
 * the cycle check and empties them on release.
 */
#include "norvoscript/interpreter/RootObject.h"

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

// Names fill the slots from the front without gaps, and the other loops rely on this by stopping
// at the first null name. A known name has its value replaced in place, so its index stays the
// same. When other names occupy all slots, nothing is stored.
void RO::RegisterStorage::addRegister (const juce::Identifier& name, const juce::var& value)
{
    for (int i = 0; i < numRegisters; ++i)
    {
        if (names[i] == name)
        {
            values[i] = value;
            markWritten (i);
            return;
        }

        if (names[i].isNull())
        {
            names[i] = name;
            values[i] = value;
            markWritten (i);
            return;
        }
    }
}

// Resets the live values, names and marks only. The published copies are separate and are moved
// out by takePublished().
void RO::RegisterStorage::clear()
{
    for (int i = 0; i < numRegisters; ++i)
    {
        values[i] = juce::var();
        names[i] = {};
        slots[i].mark.store (0, std::memory_order_relaxed);
    }
}

// Publishes the registers that the calling thread has written since it last did so. With mayWait
// the value goes into all three copies, which needs the read lock; without it only the writer's
// own set is filled and no reader is waited for.
void RO::RegisterStorage::publish (bool mayWait) noexcept
{
    const auto mine = threadMark();

    for (int i = 0; i < numRegisters && ! names[i].isNull(); ++i)
    {
        auto& slot = slots[i];
        // The mark combines the writing thread with a written flag, so slots that are already
        // published or were last written by another thread are passed over.
        auto unpublished = mine | written;

        if (slot.mark.load (std::memory_order_relaxed) != unpublished)
            continue;

        // what the copies held goes after the locks, made only for a slot that is published
        juce::var replaced[3];

        // held only while another thread publishes the slot it wrote too: it stays marked for later
        const juce::SpinLock::ScopedTryLockType sl (slot.publishing);

        if (! sl.isLocked())
            continue;

        if (mayWait)
        {
            // no read is inside: the set a reader holds and the middle one take the value too
            const juce::SpinLock::ScopedLockType rl (readLock);

            for (int c = 0; c < 3; ++c)
            {
                // The old value is moved out because overwriting it could destroy an object inside
                // the locks. The array is declared before both locks and is therefore destroyed
                // after they are released.
                replaced[c] = std::move (slot.copies[c]);
                slot.copies[c] = values[i];
            }
        }
        else
        {
            // This set is not the one a reader holds, so the read lock is not needed.
            slot.copies[slot.sets.written()] = values[i];
        }

        slot.sets.publish();
        // The flag is dropped only if the mark is still the one seen above. If another thread has
        // marked the slot meanwhile, the exchange fails and the slot stays marked for that
        // thread's publish().
        slot.mark.compare_exchange_strong (unpublished, mine, std::memory_order_relaxed);
    }
}

// The value is copied while the lock is held, so a waiting publish() cannot replace it halfway. An
// index out of range gives a void var.
juce::var RO::RegisterStorage::readPublished (int index) const
{
    const juce::SpinLock::ScopedLockType sl (readLock);

    if (! juce::isPositiveAndBelow (index, numRegisters))
        return {};

    const auto& slot = slots[index];
    return slot.copies[slot.sets.newest()];
}

// Hands the published values to the caller, who decides when they are destroyed. No lock is taken,
// so the caller must keep readers and publishers out.
void RO::RegisterStorage::takePublished (std::vector<juce::var>& into)
{
    for (auto& slot : slots)
        for (auto& v : slot.copies)
            into.push_back (std::move (v));
}

int RO::RegisterStorage::getRegisterIndex (const juce::Identifier& name) const noexcept
{
    // Used slots are contiguous, so the first null name ends the search with -1.
    for (int i = 0; i < numRegisters; ++i)
    {
        if (names[i] == name)
            return i;

        if (names[i].isNull())
            break;
    }

    return -1;
}

int RO::RegisterStorage::getNumUsedRegisters() const noexcept
{
    for (int i = 0; i < numRegisters; ++i)
        if (names[i].isNull())
            return i;

    return numRegisters;
}

//==============================================================================
RO::JavascriptNamespace::JavascriptNamespace (const juce::Identifier& namespaceId) : id (namespaceId) {}

RO::JavascriptNamespace::~JavascriptNamespace()
{
    // Weak references to this namespace must read as null before its members are torn down.
    masterReference.clear();
}

RO::InlineFunction::Object* RO::JavascriptNamespace::getInlineFunction (const juce::Identifier& name) const
{
    for (auto* f : inlineFunctions)
        if (f->name == name)
            return f;

    return nullptr;
}

// Passes the call on to the registers, constants and inline functions. Values that hold no object,
// or one that does not take part in the check, fail the cast and are skipped.
void RO::JavascriptNamespace::prepareCycleCheck()
{
    auto prepare = [] (const juce::var& v) {
        if (auto* participant = dynamic_cast<CyclicReferenceCheckBase*> (v.getObject()))
            participant->prepareCycleCheck();
    };

    for (int i = 0; i < varRegister.getNumUsedRegisters(); ++i)
        prepare (*varRegister.getVarPointer (i));

    for (auto& c : constObjects)
        prepare (c.value);

    for (auto* f : inlineFunctions)
        f->prepareCycleCheck();
}

// False means either that a check failed or that the thread was asked to exit, so callers have to
// stop in both cases. Values are reported under their full path, such as "Foo.x" for x in the
// namespace Foo.
bool RO::JavascriptNamespace::checkOwnReferences (CheckState& state, const juce::Identifier& walkedAs)
{
    auto prefix = id.toString() + ".";
    state.reporter.showStatusMessage ("Checking namespace " + walkedAs.toString());

    // The walk uses a copy, so a change to the list during the check does not disturb the loop.
    auto constants = constObjects;

    for (auto& c : constants)
        if (! checkValue (state, c.value, prefix + c.name.toString()) || state.reporter.threadShouldExit())
            return false;

    for (int i = 0; i < varRegister.getNumUsedRegisters(); ++i)
    {
        auto value = *varRegister.getVarPointer (i);

        if (! checkValue (state, value, prefix + varRegister.getName (i).toString()) || state.reporter.threadShouldExit())
            return false;
    }

    for (auto* f : inlineFunctions)
        if (! f->checkOwnReferences (state, f->name) || state.reporter.threadShouldExit())
            return false;

    return true;
}

//==============================================================================
RO::Callback::Callback (const juce::Identifier& name, int numParams, double bufferDurationMs)
    : callbackName (name), numParameters (juce::jlimit (0, maxParameters, numParams)), bufferDuration (bufferDurationMs)
{
    // All slots are filled, including those beyond numParameters, so a parameter reads as
    // undefined until it is set.
    for (auto& v : parameterValues)
        v = juce::var::undefined();
}

RO::Callback::~Callback() = default;

// The pointer leads into the callback's own array and is valid only as long as the callback lives.
// An unknown name gives null.
juce::var* RO::Callback::getParameterSlot (const juce::Identifier& name) noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (parameters[i] == name)
            return parameterValues + i;

    return nullptr;
}

void RO::Callback::setParameterValue (int index, const juce::var& value)
{
    if (juce::isPositiveAndBelow (index, numParameters))
        parameterValues[index] = value;
}

// Runs the body in a pooled scope object and returns its result. A callback without a body returns
// a void var and publishes nothing.
juce::var RO::Callback::perform (RootObject* root)
{
    if (! isCallbackDefined || statements == nullptr)
        return {};

    auto& pool = script::ScopeObjectPool::forThisThread();
    auto scopeObject = pool.take (nullptr, 0);
    auto returnValue = script::Value::undefined();

    {
        // The block ends before the reference count is read below, so nothing this Scope holds is
        // counted.
        const auto s = Scope::forCall (nullptr, root, scopeObject.get());
        statements->perform (s, &returnValue);
    }

    // A count of 1 means that only this function still holds the scope object, so it can be
    // reused. Otherwise something from the run kept it, and it must not go back to the pool.
    if (scopeObject->getReferenceCount() == 1)
        pool.giveBack (std::move (scopeObject), 0);
    else
        scopeObject->dropHidden();

    // Publishing after the run gives readers the values of a finished run, not a mixture from the
    // middle of one.
    publishMemberCopies();
    return std::move (returnValue).toVar();
}

// Sizes the copies, parameters first and locals behind them: with 2 parameters and 3 locals there
// are 5 entries, and the first local is at index 2. It has to run once the locals are declared and
// before the first publish, which does not resize the sets.
void RO::Callback::prepareMemberCopies()
{
    localNames.clearQuick();

    for (auto& local : localProperties)
        localNames.add (local.name);

    for (auto& copies : memberCopies)
        copies.assign ((size_t) (numParameters + localNames.size()), juce::var());
}

void RO::Callback::publishMemberCopies() noexcept
{
    auto& copies = memberCopies[(size_t) memberSets.written()];
    // Locals added after the copies were sized have no entry and are left out. With empty copies
    // the count is zero or negative and the loop below does not run.
    const auto numLocals = juce::jmin (localProperties.size(), (int) copies.size() - numParameters);

    for (int i = 0; i < numParameters && i < (int) copies.size(); ++i)
        copies[(size_t) i] = parameterValues[i];

    // the parser declared the locals in this order; a run only ever adds behind them
    for (int i = 0; i < numLocals; ++i)
        copies[(size_t) (numParameters + i)] = *localProperties.getVarPointerAt (i);

    // This must come last, because it makes the filled set available to readers.
    memberSets.publish();
}

juce::var RO::Callback::readMemberCopy (int index) const
{
    const juce::SpinLock::ScopedLockType sl (readLock);
    const auto& copies = memberCopies[(size_t) memberSets.newest()];
    return juce::isPositiveAndBelow (index, (int) copies.size()) ? copies[(size_t) index] : juce::var::undefined();
}

// Clearing leaves the sets at size zero, so later publishes store nothing and reads give undefined
// until prepareMemberCopies() runs again.
void RO::Callback::takeMemberCopies (std::vector<juce::var>& into)
{
    for (auto& copies : memberCopies)
    {
        for (auto& v : copies)
            into.push_back (std::move (v));

        copies.clear();
    }
}

juce::DynamicObject::Ptr RO::Callback::createScope (RootObject*)
{
    juce::DynamicObject::Ptr scope (new juce::DynamicObject());

    for (int i = 0; i < numParameters; ++i)
        scope->setProperty (parameters[i], parameterValues[i]);

    // Locals are set after the parameters, so a local with the same name as a parameter replaces
    // it in the scope.
    for (auto& local : localProperties)
        scope->setProperty (local.name, local.value);

    return scope;
}

// The index follows the layout of the member copies, parameters before locals.
DebugInformationBase::Ptr RO::Callback::getChildElement (int index)
{
    juce::WeakReference<DebugableObjectBase> self (this);
    juce::Identifier memberName;

    if (juce::isPositiveAndBelow (index, numParameters))
        memberName = parameters[index];
    else if (juce::isPositiveAndBelow (index - numParameters, localNames.size()))
        memberName = localNames.getReference (index - numParameters);

    // a member's copy holds the object or array the script changes in place
    auto shown = std::make_shared<ShownValue> (DebugReadGate::tryingReadsOf (debugReadGate), false);
    // The entry may outlive the callback, so it holds a weak reference and shows undefined once
    // the callback is gone.
    auto value = [self, index, shown] {
        auto* c = dynamic_cast<Callback*> (self.get());
        return c != nullptr ? shown->show (c->readMemberCopy (index)) : juce::var::undefined();
    };

    return new LambdaValueInformation (value, "%PARENT%." + memberName.toString(), {}, getTypeNumber(), getLocation(), {});
}

juce::String RO::Callback::getDebugValue() const
{
    // A run of 0.5 ms in a 10 ms buffer shows as "5.00%". Without a buffer duration the share is
    // 0, which avoids the division.
    auto share = bufferDuration > 0.0 ? 100.0 * lastExecutionTime / bufferDuration : 0.0;
    return juce::String (share, 2) + "%";
}

//==============================================================================
RO::NorvoSpecialData::NorvoSpecialData (RootObject* owner)
    : JavascriptNamespace ("root"), root (owner), globals (new juce::DynamicObject())
{
}

RO::NorvoSpecialData::~NorvoSpecialData()
{
    // Clearing by hand fixes the order regardless of how the members are declared: callbacks go
    // before the namespaces and API classes. The inherited lists are emptied here too, ahead of
    // the base destructor.
    callbacks.clear();
    globals = nullptr;
    namespaces.clear();
    apiClasses.clear();
    inlineFunctions.clear();
    constObjects.clear();
}

void RO::NorvoSpecialData::prepareCycleCheck()
{
    JavascriptNamespace::prepareCycleCheck();

    for (auto* ns : namespaces)
        ns->prepareCycleCheck();
}

bool RO::NorvoSpecialData::checkOwnReferences (CheckState& state, const juce::Identifier& walkedAs)
{
    state.reporter.showStatusMessage ("Checking root namespace");

    if (! JavascriptNamespace::checkOwnReferences (state, walkedAs) || state.reporter.threadShouldExit())
        return false;

    for (int i = 0; i < namespaces.size(); ++i)
    {
        // With four namespaces this reports 0, 0.25, 0.5 and 0.75.
        state.reporter.setProgress ((double) i / (double) namespaces.size());
        // The pointer keeps the namespace alive while it is checked.
        JavascriptNamespace::Ptr ns (namespaces[i]);

        if (! ns->checkOwnReferences (state, ns->id) || state.reporter.threadShouldExit())
            return false;
    }

    return true;
}

// Empties everything the script created, so that reference cycles between functions, values and
// namespaces are broken. The objects are emptied before their lists are cleared, because a
// reference held elsewhere could keep them alive.
void RO::NorvoSpecialData::releaseScriptState()
{
    {
        // root-variable entries hold the root
        const juce::ScopedLock sl (debugLock);
        debugInformation.clear();
        debugInformation.minimiseStorageOverheads();
    }

    apiClasses.clear();

    auto releaseNamespace = [] (JavascriptNamespace& ns) {
        // A function that is still referenced after the list is cleared no longer holds its body
        // or the values in it.
        for (auto* f : ns.inlineFunctions)
            f->body.reset();

        ns.inlineFunctions.clear();
        ns.constObjects.clear();
        ns.varRegister.clear();
    };

    releaseNamespace (*this);

    // Named namespaces go too: their inline functions may hold script values in a cycle.
    for (auto* ns : namespaces)
        releaseNamespace (*ns);

    namespaces.clear();

    for (auto* c : callbacks)
    {
        c->statements.reset();
        c->localProperties.clear();
    }

    callbacks.clear();
    globals = nullptr;
}

RO::JavascriptNamespace* RO::NorvoSpecialData::getNamespace (const juce::Identifier& namespaceId)
{
    // The root's own id is tested first, so a named namespace with the same id would not be found.
    if (namespaceId == id)
        return this;

    for (auto* ns : namespaces)
        if (ns->id == namespaceId)
            return ns;

    return nullptr;
}

// Finds which namespace holds a name: the given one first, then the root, so a local name hides
// the root's. A null ns searches only the root, and any storage type other than Register is looked
// up among the inline functions.
RO::JavascriptNamespace* RO::NorvoSpecialData::getNamespaceForStorageType (StorageType type, JavascriptNamespace* ns, const juce::Identifier& name)
{
    auto holds = [type, &name] (JavascriptNamespace* n) {
        if (n == nullptr)
            return false;

        return type == StorageType::Register ? n->varRegister.getRegisterIndex (name) >= 0
                                             : n->getInlineFunction (name) != nullptr;
    };

    if (holds (ns))
        return ns;

    return holds (this) ? this : nullptr;
}

RO::Callback* RO::NorvoSpecialData::getCallback (const juce::Identifier& callbackId) const
{
    for (auto* c : callbacks)
        if (c->callbackName == callbackId)
            return c;

    return nullptr;
}

const juce::Array<juce::Identifier>& RO::NorvoSpecialData::getHiddenProperties()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const juce::Array<juce::Identifier> hidden = [] {
        juce::Array<juce::Identifier> names;

        for (auto* n : { "exec", "eval", "trace", "charToInt", "parseInt", "parseFloat", "typeof", "Object", "Math", "JSON",
                         "Integer", "Content", "SynthParameters", "Engine", "Synth", "Sampler", "Globals", "include" })
            names.addIfNotAlreadyThere (juce::Identifier (n));

        return names;
    }();

    return hidden;
}
} // namespace norvo
