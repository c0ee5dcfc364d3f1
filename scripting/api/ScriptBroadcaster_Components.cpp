/*
 * Connects a broadcaster to script components, modules and the interface size, both as targets
 * that receive its values and as sources that feed it. The add methods resolve component ids,
 * check the arguments, build a target item, initialise it and hand it over; a later delivery runs
 * that item's callSync, which writes straight to the components or asks a script function for the
 * value first. The attach methods build a source that hooks itself into its components, the
 * property trees or the content, and passes changes on to the broadcaster. A source's destructor
 * undoes those hooks, and most links back to components and broadcasters are weak, since either
 * may go first. Property tree hooks are made and dropped under the tree's write lock, and the
 * messages they cause wait until the write is over.
 */
#include "scripting/api/ScriptBroadcaster_Items.h"

#include "base/SaturatingCast.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/api/TreeWriteLock.h"

#include <bit>
#include <optional>

namespace norvo::ScriptingObjects
{
namespace
{
const juce::Identifier visibleId ("visible");
const juce::Identifier componentTreeType ("Component");
const juce::Identifier idProperty ("id");
const juce::Identifier radioGroupId ("radioGroup");

// Zero, denormals, infinities and NaN are written as 0.
float sanitised (double value)
{
    // The test is made on the float, not the double: 1e-40 is a normal double but a denormal
    // float, so its exponent bits are 0 and it becomes 0. All exponent bits set means infinity or
    // NaN. Checking the bits also works where the compiler is allowed to assume that NaN never
    // occurs.
    const auto f = (float) value;
    const auto bits = std::bit_cast<juce::uint32> (f);
    const auto exponent = bits & 0x7f800000u;
    return exponent == 0 || exponent == 0x7f800000u ? 0.0f : f;
}

// A missing component becomes a void var, so lists built from weak references keep one entry per
// component.
juce::var componentVar (BroadcasterComponent* c) { return c != nullptr ? juce::var (c->getComponentObject()) : juce::var(); }

// Components that have been deleted stay in the result as void entries, so positions still match
// those of the source's own list.
juce::Array<juce::var> toVars (const juce::Array<juce::WeakReference<BroadcasterComponent>>& list)
{
    juce::Array<juce::var> result;

    for (auto& c : list)
        result.add (componentVar (c.get()));

    return result;
}

// Returns null when the script passed no callable object. The items take that null as the sign to
// write the broadcast value directly instead of asking a function for one.
std::unique_ptr<WeakCallbackHolder> makeOptionalCallback (ScriptBroadcaster& b, const juce::var& function, int numArguments)
{
    if (dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject()) == nullptr)
        return {};

    auto holder = std::make_unique<WeakCallbackHolder> (b.getOwningProcessor(), getScriptEngineOf (b.getOwningProcessor()), function, numArguments);
    holder->markHighPriority();
    holder->keepCountedReference();
    return holder;
}

// The entries of a target object: the one component, or each element of the array. The array is
// a target function's `this`, which it may empty or grow: the walk holds each entry by count (no
// allocation) and goes no further than the entries it started with.
template <typename F>
juce::Result forEachEntry (const juce::var& obj, F&& f)
{
    if (auto* a = obj.getArray())
    {
        const int numAtStart = a->size();

        // Both limits are needed: with 4 entries at the start, a function that shrinks the array
        // to 2 ends the walk after index 1, and one that grows it to 6 still ends it after index
        // 3.
        for (int i = 0; i < juce::jmin (numAtStart, a->size()); ++i)
        {
            const juce::var entry (a->getReference (i));

            // The first failure ends the walk. Entries already handled keep what was written to
            // them.
            if (auto r = f (entry, i); r.failed())
                return r;
        }

        return juce::Result::ok();
    }

    // A lone object is passed with index -1, which is also what a script function sees as its
    // first argument. Code that uses the index for a lookup has to allow for it.
    return f (obj, -1);
}

// The property ids a script names, one or an array of them.
juce::Array<juce::Identifier> identifiersOf (const juce::var& propertyIds)
{
    // Empty names are left out, because a juce::Identifier must not be built from an empty string.
    // The result can therefore be empty, which callers have to accept.
    juce::Array<juce::Identifier> ids;
    juce::Array<juce::var> ordered;

    if (auto* a = propertyIds.getArray())
    {
        for (auto& id : SharedArrays::forWalk (*a, ordered))
            if (id.toString().isNotEmpty())
                ids.add (juce::Identifier (id.toString()));
    }
    else if (propertyIds.toString().isNotEmpty())
        ids.add (juce::Identifier (propertyIds.toString()));

    return ids;
}

// A single component is unwrapped, so a target function's `this` is the component itself and its
// index is -1. Two or more stay an array with indices from 0. An empty list also stays an array,
// which makes the target walk no entries at all.
juce::var targetObjectFor (const juce::Array<juce::var>& components)
{
    return components.size() == 1 ? components.getFirst() : juce::var (components);
}
} // namespace

//==============================================================================
BroadcasterContent* ScriptBroadcaster::getContent() const
{
    // Null when the owning processor has no scripting content or when that content isn't of the
    // type needed here. Callers test for it.
    auto* owner = dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor());
    return owner != nullptr ? dynamic_cast<BroadcasterContent*> (owner->getScriptingContent()) : nullptr;
}

// Accepts one component or id, or an array mixing both. Whatever can't be resolved is dropped
// without an error, so the result may be shorter than the input or empty. Each entry that is
// returned has passed the fromVar test, and the callers rely on this when they use fromVar's
// result without a null check.
juce::Array<juce::var> ScriptBroadcaster::resolveComponents (const juce::var& components) const
{
    juce::Array<juce::var> result;

    auto resolve = [this, &result] (const juce::var& v) {
        // An object that already is a component is taken as it stands; only strings are looked up
        // in the content. The lookup's result is tested again before it is added, to keep the
        // promise that the list holds components only.
        if (BroadcasterComponent::fromVar (v) != nullptr)
            result.add (v);
        else if (v.isString())
            if (auto* content = getContent())
                if (auto c = content->findBroadcasterComponent (v.toString()); BroadcasterComponent::fromVar (c) != nullptr)
                    result.add (c);
    };

    juce::Array<juce::var> ordered;

    if (auto* a = components.getArray())
        for (auto& v : SharedArrays::forWalk (*a, ordered))
            resolve (v);
    else
        resolve (components);

    return result;
}

// A component has a single value listener, so setting this one displaces whichever was there. The
// displaced one is reported only if it is another broadcaster: a second source of this same
// broadcaster on the same component is no conflict.
void ScriptBroadcaster::becomeValueListenerOf (BroadcasterComponent& c)
{
    auto* previous = c.setValueListener (this);

    if (auto* other = dynamic_cast<ScriptBroadcaster*> (previous); other != nullptr && other != this)
        reportError ("takes the value of " + c.getComponentId() + " over from the broadcaster " + other->getMetadata().id.toString()
                     + ", which hears it no more");
}

// Called by a source that is going away. The component's listener slot belongs to the broadcaster
// as a whole, so it is cleared only when no other source still needs that component.
void ScriptBroadcaster::removeValueListenerFrom (BroadcasterComponent& c, const ListenerBase* leaving)
{
    {
        // The read lock covers just the search of the source list and is released before the
        // component is touched. The leaving source is skipped because it may still be in the list
        // and would otherwise count as a reason to stay.
        const SpinReadWriteLock::ReadScope rs (itemLock);

        for (auto* s : sources)
            if (s != leaving && ! s->removed.load() && s->hearsValueOf (c))
                return;
    }

    // Another broadcaster may have taken the slot over in the meantime, and its registration must
    // be left alone.
    if (c.getValueListener() == this)
        c.setValueListener (nullptr);
}

namespace
{
// Compares addresses. A weak reference to a deleted component gives null, which can't equal the
// address of a living one.
bool lists (const juce::Array<juce::WeakReference<BroadcasterComponent>>& components, const BroadcasterComponent& c)
{
    for (const auto& entry : components)
        if (entry.get() == &c)
            return true;

    return false;
}
} // namespace

//==============================================================================
SB::ComponentPropertyItem::ComponentPropertyItem (ScriptBroadcaster& b, const juce::var& object, const juce::Array<juce::Identifier>& ids, const juce::var& function,
                                                  const juce::var& m)
    : TargetBase (object, function, m), propertyIds (ids), optionalCallback (makeOptionalCallback (b, function, b.getNumValues() + 1))
{
}

juce::Array<juce::var> SB::ComponentPropertyItem::createChildArray() const
{
    juce::Array<juce::var> children;
    juce::Array<juce::var> ids;

    for (auto& id : propertyIds)
        ids.add (id.toString());

    // The walk treats a single component and an array alike, so the result has one object per
    // target component in either case.
    forEachEntry (obj, [&] (const juce::var& entry, int) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("component", entry);
        o->setProperty ("properties", ids);
        children.add (juce::var (o));
        return juce::Result::ok();
    });

    return children;
}

// An entry that isn't a component counts as success, so one missing component doesn't stop the
// rest of the walk.
juce::Result SB::ComponentPropertyItem::writeProperties (const juce::var& entry, const juce::var& value) const
{
    auto* c = BroadcasterComponent::fromVar (entry);

    if (c == nullptr)
        return juce::Result::ok();

    for (auto& id : propertyIds)
    {
        // Checked again at each write, property by property. With the ids x, foo and y, where foo
        // is unknown, x has been written by the time foo fails, and y is never reached.
        if (! c->hasComponentProperty (id))
            return juce::Result::fail ("illegal property " + id.toString());

        c->setComponentPropertyWithChangeMessage (id, value);
    }

    return juce::Result::ok();
}

juce::Result SB::ComponentPropertyItem::callSync (const juce::var* values, int numValues)
{
    if (! enabled.load())
        return juce::Result::ok();

    // Without a function the values are read as (component, property, value). The third one is
    // written to all of this item's properties, whichever property the second one names.
    if (optionalCallback == nullptr)
    {
        const auto source = numValues > 0 ? values[0] : juce::var();
        const auto value = numValues > 2 ? values[2] : juce::var();

        return forEachEntry (obj, [&] (const juce::var& entry, int) {
            // The component that sent the change is skipped. This lets a component be both source
            // and target of one broadcaster without its own change being written back to it.
            if (entry == source)
                return juce::Result::ok();

            return writeProperties (entry, value);
        });
    }

    // The argument list is built once with a placeholder in front, and only that first slot
    // changes from entry to entry. For the values (c, "x", 5) and the second component of an
    // array, the function receives (1, c, "x", 5).
    juce::Array<juce::var> args;
    args.add (-1);
    args.addArray (values, numValues);

    return forEachEntry (obj, [&] (const juce::var& entry, int index) {
        args.getReference (0) = index;
        juce::var returned;
        // The function's `this` is the whole target object, so for an array the script uses the
        // index to tell which component it is being asked about.
        auto r = optionalCallback->callWithArguments (juce::var::NativeFunctionArgs (obj, args.getRawDataPointer(), args.size()), &returned);

        if (r.failed())
            return r;

        // A function without a return statement would otherwise write an undefined value into the
        // component. Failing here also ends the walk, so later components aren't asked.
        if (returned.isUndefined() || returned.isVoid())
            return juce::Result::fail ("You need to return a value");

        return writeProperties (entry, returned);
    });
}

//==============================================================================
SB::ComponentValueItem::ComponentValueItem (ScriptBroadcaster& b, const juce::var& object, const juce::var& function, const juce::var& m)
    : TargetBase (object, function, m), optionalCallback (makeOptionalCallback (b, function, b.getNumValues() + 1))
{
}

// Without a function each component receives the last broadcast value. That suits a broadcaster
// with a single value as well as one with (component, value), where the last one is the value
// proper.
juce::Result SB::ComponentValueItem::callSync (const juce::var* values, int numValues)
{
    if (optionalCallback == nullptr)
    {
        const auto value = numValues > 0 ? values[numValues - 1] : juce::var();

        return forEachEntry (obj, [&] (const juce::var& entry, int) {
            if (auto* c = BroadcasterComponent::fromVar (entry))
                c->setComponentValue (value);

            return juce::Result::ok();
        });
    }

    // the index and at most five values, without allocating
    juce::var args[maxFunctionValues + 1];
    // Two values give 3 arguments, the index and both values. The cap keeps the copy inside the
    // fixed array should more values arrive than a function can take; addComponentValueListener
    // refuses such a broadcaster beforehand.
    const int numArgs = 1 + juce::jmin (numValues, maxFunctionValues);

    for (int i = 1; i < numArgs; ++i)
        args[i] = values[i - 1];

    return forEachEntry (obj, [&] (const juce::var& entry, int index) {
        args[0] = index;
        juce::var returned;
        auto r = optionalCallback->callWithArguments (juce::var::NativeFunctionArgs (obj, args, numArgs), &returned);

        if (r.failed())
            return r;

        if (returned.isUndefined() || returned.isVoid())
            return juce::Result::fail ("You need to return a value");

        // The function is called for entries that aren't components too, so the indices it sees
        // stay complete; the value it returns for them is dropped.
        if (auto* c = BroadcasterComponent::fromVar (entry))
            c->setComponentValue (returned);

        return juce::Result::ok();
    });
}

//==============================================================================
SB::ComponentRefreshItem::ComponentRefreshItem (const juce::var& components, BroadcasterComponent::RefreshMode mode, const juce::String& modeName, const juce::var& m)
    : TargetBase (components, {}, m), refreshModeName (modeName), refreshMode (mode)
{
    // One time object for each component, in the same order, so the index given by forEachEntry
    // finds the matching one. A target object that isn't an array gets none.
    if (auto* a = components.getArray())
        for (int i = 0; i < a->size(); ++i)
            refreshTimes.add (new RefCountedTime());
}

// The position in this list is cast straight to BroadcasterComponent::RefreshMode, so the names
// must stay in the order of that enum. The comparison is case sensitive, and an unknown name gives
// -1.
int SB::ComponentRefreshItem::getModeIndex (const juce::String& name)
{
    static const juce::StringArray names { "repaint", "changed", "updateValueFromProcessorConnection", "loseFocus", "resetValueToDefault" };
    return names.indexOf (name, false);
}

// Each child is a triple of component, time object and mode name. The time object itself is handed
// out and not its present number, so whoever holds the child can read later refresh times from it.
juce::Array<juce::var> SB::ComponentRefreshItem::createChildArray() const
{
    juce::Array<juce::var> children;

    if (auto* a = obj.getArray())
        for (int i = 0; i < a->size(); ++i)
            children.add (juce::Array<juce::var> { a->getReference (i), juce::var (refreshTimes[i].get()), refreshModeName });

    return children;
}

juce::Result SB::ComponentRefreshItem::callSync (const juce::var*, int)
{
    return forEachEntry (obj, [this] (const juce::var& entry, int index) {
        // The index is -1 for a lone component and is raised to 0 here. If there is no time object
        // at that place the lookup gives null and the stamp is skipped. The time is stored before
        // the refresh is started.
        if (auto* t = refreshTimes[juce::jmax (0, index)].get())
            t->lastRefreshTime.store (juce::Time::getMillisecondCounter());

        if (auto* c = BroadcasterComponent::fromVar (entry))
            c->refreshComponent (refreshMode);

        return juce::Result::ok();
    });
}

//==============================================================================
SB::ModuleParameterSyncer::ModuleParameterSyncer (Processor& p, int index, const juce::var& m)
    : TargetBase ({}, {}, m), module (&p), mc (p.getMainController()), parameterIndex (index)
{
    // The syncer doesn't own the module. This link is what callSync asks for it, so a module
    // deleted since then is noticed there.
    linked.set (&p);
}

// Uses the last broadcast value, or 0 when there is none. It passes through sanitised first, so
// the module's parameter is never set to NaN or infinity from here.
juce::Result SB::ModuleParameterSyncer::callSync (const juce::var* values, int numValues)
{
    const auto value = sanitised (numValues > 0 ? (double) values[numValues - 1] : 0.0);

    // Held, as a builder may delete the module elsewhere meanwhile.
    const HeldModule held (linked, isAudioOrExportThread (mc));

    // A module that is gone is no error: the call succeeds and does nothing, so the broadcaster's
    // other targets aren't disturbed.
    if (auto* p = held.get())
    {
        // The value is set before the message goes out, so a listener that reads the parameter
        // when notified finds the new value.
        p->setInternalAttribute (parameterIndex, value);
        p->getDispatcher().sendAttributeChangeMessage ((std::uint16_t) parameterIndex, dispatch::DispatchType::sendNotificationAsync);
    }

    return juce::Result::ok();
}

//==============================================================================
bool ScriptBroadcaster::addComponentPropertyListener (const juce::var& components, const juce::var& propertyIds, const juce::var& m, const juce::var& function)
{
    const auto list = resolveComponents (components);
    const auto ids = identifiersOf (propertyIds);

    // Every pairing of component and property is checked before a target is built, so a refused
    // call leaves the broadcaster without a half-made item.
    for (auto& c : list)
        for (auto& id : ids)
            if (! BroadcasterComponent::fromVar (c)->hasComponentProperty (id))
            {
                reportError ("illegal property: " + id.toString());
                return false;
            }

    const bool hasFunction = dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject()) != nullptr;

    // Without a function, callSync reads the third value as the one to write, so fewer or more
    // than three can't be used. With a function any count will do, as the function works out the
    // value.
    if (! hasFunction && getNumValues() != 3)
    {
        reportError ("A Component property target must be added to a broadcaster with three arguments (component, property, value)");
        return false;
    }

    auto target = std::make_unique<ComponentPropertyItem> (*this, targetObjectFor (list), ids, function, m);
    // The target is set up through its pointer first, because the move in the next step gives up
    // ownership.
    initialiseTarget (*target);
    insertTarget (std::move (target), true);
    return true;
}

bool ScriptBroadcaster::addComponentValueListener (const juce::var& components, const juce::var& m, const juce::var& function)
{
    // the function gets the index and every value, so it is held to the five it can take
    if (dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject()) != nullptr && getNumValues() > ComponentValueItem::maxFunctionValues)
    {
        reportError ("A component value target with a function takes at most " + juce::String (ComponentValueItem::maxFunctionValues) + " values");
        return false;
    }

    // An unknown component id isn't reported here. If nothing can be resolved, the target holds an
    // empty array and its deliveries write to nothing.
    auto target = std::make_unique<ComponentValueItem> (*this, targetObjectFor (resolveComponents (components)), function, m);
    initialiseTarget (*target);
    insertTarget (std::move (target), true);
    return true;
}

bool ScriptBroadcaster::addComponentRefreshListener (const juce::var& components, const juce::var& refreshMode, const juce::var& m)
{
    const auto list = resolveComponents (components);

    // Unlike the property and value targets, a refresh target with no component is refused.
    if (list.isEmpty())
    {
        reportError ("Can't find components for the given componentId object");
        return false;
    }

    const auto name = refreshMode.toString();
    const int mode = ComponentRefreshItem::getModeIndex (name);

    if (mode < 0)
    {
        reportError ("Unknown refresh mode: " + name);
        return false;
    }

    // The list is passed as an array even for one component, and not through targetObjectFor.
    // ComponentRefreshItem makes its time objects and its children from array entries only, so a
    // single unwrapped component would have neither.
    auto target = std::make_unique<ComponentRefreshItem> (juce::var (list), (BroadcasterComponent::RefreshMode) mode, name, m);
    initialiseTarget (*target);
    insertTarget (std::move (target), true);
    return true;
}

bool ScriptBroadcaster::addModuleParameterSyncer (const juce::var& moduleId, const juce::var& parameter, const juce::var& m)
{
    auto* owner = getOwningProcessor();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
    // The holder must stay in scope until the target is built, since the pointer taken from it is
    // used for the parameter lookup and by the syncer's constructor.
    const auto held = holdModuleWithId (mc != nullptr ? mc->getMainSynthChain() : nullptr, moduleId.toString());
    auto* module = held.getModule();

    if (module == nullptr)
    {
        reportError ("Can't find module with ID " + moduleId.toString());
        return false;
    }

    // A parameter can be given by name or by number. A number that can't be used falls back to -1,
    // which the range check below turns into an error just like an unknown name.
    const int index = parameter.isString() ? module->getParameterIndexForIdentifier (parameter.toString()) : saturatingInt (parameter, -1);

    if (! juce::isPositiveAndBelow (index, module->getNumAttributes()))
    {
        reportError ("Can't find parameter " + parameter.toString());
        return false;
    }

    auto target = std::make_unique<ModuleParameterSyncer> (*module, index, m);
    initialiseTarget (*target);
    insertTarget (std::move (target), true);
    // This switches the broadcaster itself and therefore affects its other targets too. It comes
    // after all the checks, so a refused call doesn't change how the broadcaster sends.
    setForceSynchronous (true);
    return true;
}

//==============================================================================
struct SB::ComponentPropertyListener::InternalListener
{
    InternalListener (ScriptBroadcaster& b, const juce::var& c, const juce::Array<juce::Identifier>& ids)
        : component (BroadcasterComponent::fromVar (c)), weakBroadcaster (&b), treeLock (component != nullptr ? component->getTreeWriteLock() : nullptr)
    {
        // The three slots are component, property id and value. The first stays fixed for the life
        // of the listener; propertyChanged overwrites the other two by position.
        args.add (c);
        args.add (juce::String());
        args.add (0);

        // The id strings are made once here, so a property change only has to look its text up.
        for (auto& id : ids)
            propertyTexts.set (id, id.toString());
    }

    ~InternalListener()
    {
        // A writer on another thread walks the tree's listeners under the lock.
        const TreeWriteLock::Scope ordered (treeLock.get());
        // Dropped here and not left to the member's own destruction, which would happen after the
        // lock has been released at the end of this body. The optional exists for this purpose.
        listener.reset();
    }

    // Runs inside the tree's write, possibly on whichever thread does the writing, so it only
    // prepares the message and leaves the sending until after the write.
    void propertyChanged (const juce::Identifier& id, const juce::var& newValue)
    {
        auto value = newValue;

        // A void or undefined value says only that the tree holds nothing for this property. The
        // component is asked instead, so the targets receive the value that is in effect.
        if (value.isUndefined() || value.isVoid())
            if (auto* c = component.get())
                value = c->getComponentProperty (id);

        // The message below is built from a copy of these arguments, so a further change before it
        // is sent doesn't alter it.
        args.getReference (1) = propertyTexts[id];
        args.getReference (2) = value;

        // A forced synchronous delivery runs the targets' scripts, which may wait for an engine lock
        // the writer of another tree holds while it waits for this one: they run after the write.
        TreeWriteLock::callAfterWrite ([b = weakBroadcaster, message = juce::var (args)] {
            // The broadcaster may have been deleted between the write and this call, in which case
            // the message is dropped.
            if (auto* sb = b.get())
                sb->sendMessageInternal (message, false);
        });
    }

    juce::NamedValueSet propertyTexts;
    juce::Array<juce::var> args;
    juce::WeakReference<BroadcasterComponent> component;
    const juce::WeakReference<ScriptBroadcaster> weakBroadcaster;
    // A share of its own, so that the destructor can still take the lock after the component has
    // gone.
    const std::shared_ptr<TreeWriteLock> treeLock;
    std::optional<valuetree::PropertyListener> listener { std::in_place };
};

SB::ComponentPropertyListener::ComponentPropertyListener (const juce::var& m, const juce::Array<juce::Identifier>& ids) : ListenerBase (m), propertyIds (ids)
{
}

SB::ComponentPropertyListener::~ComponentPropertyListener()
{
    // Taken down one at a time from the last added, each listener taking and releasing its own
    // tree's lock.
    while (! items.isEmpty())
        items.removeLast();
}

void SB::ComponentPropertyListener::addComponent (ScriptBroadcaster& b, const juce::var& component)
{
    // The item is allocated separately and owned by the list, so the address captured by the
    // callback below stays valid when the list grows.
    auto* item = items.add (new InternalListener (b, component, propertyIds));

    // An entry whose component is missing gets no callback but keeps its place, as the index
    // arithmetic in getInitialState counts every item.
    if (auto* c = item->component.get())
    {
        // Joins the tree's listeners in turn with a writer walking them; the present values it
        // delivers at once reach the targets after the lock is let go.
        const TreeWriteLock::Scope ordered (item->treeLock.get());
        item->listener->setCallback (c->getComponentPropertyTree(), propertyIds, valuetree::AsyncMode::Synchronously,
                                     [item] (juce::Identifier id, juce::var v) { item->propertyChanged (id, v); });
    }
}

juce::Array<juce::var> SB::ComponentPropertyListener::createChildArray() const
{
    juce::Array<juce::var> ids, children;

    for (auto& id : propertyIds)
        ids.add (id.toString());

    for (auto* i : items)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("component", componentVar (i->component.get()));
        o->setProperty ("properties", ids);
        children.add (juce::var (o));
    }

    return children;
}

int SB::ComponentPropertyListener::getNumInitialStates() const
{
    return items.size() * propertyIds.size();
}

// States are numbered component by component. With 2 components and 3 properties there are 6
// states, and index 4 is component 4 / 3 = 1 with property 4 % 3 = 1, the second of each. The test
// for no properties has to come before the division.
juce::Array<juce::var> SB::ComponentPropertyListener::getInitialState (int index) const
{
    const int n = propertyIds.size();

    if (n == 0 || ! juce::isPositiveAndBelow (index, getNumInitialStates()))
        return {};

    auto* c = items[index / n]->component.get();

    // a component gone meanwhile has no state to give
    if (c == nullptr)
        return {};

    const auto& id = propertyIds.getReference (index % n);
    return { componentVar (c), id.toString(), c->getComponentProperty (id) };
}

juce::Result SB::ComponentPropertyListener::sendStatesTo (TargetBase& target)
{
    for (int i = 0; i < getNumInitialStates(); ++i)
    {
        auto state = getInitialState (i);

        // An empty state belongs to a component that has been deleted. It is passed over so the
        // target isn't called without values.
        if (state.isEmpty())
            continue;

        if (auto r = target.callSync (state.getRawDataPointer(), state.size()); r.failed())
            return r;
    }

    return juce::Result::ok();
}

void ScriptBroadcaster::attachToComponentProperties (const juce::var& components, const juce::var& propertyIds, const juce::var& m)
{
    // Checked before anything is attached, because every message of this source consists of
    // exactly these three values.
    if (getNumValues() != 3)
    {
        reportError ("If you want to attach a broadcaster to property events, it needs three parameters (component, propertyId, value)");
        return;
    }

    const auto ids = identifiersOf (propertyIds);

    auto source = std::make_unique<ComponentPropertyListener> (m, ids);
    const auto list = resolveComponents (components);

    for (auto& c : list)
    {
        auto* bc = BroadcasterComponent::fromVar (c);

        // Only the first illegal id is kept, as one is enough for the error message. Finding one
        // doesn't stop the attachment: the source is added all the same and the error is posted
        // against it further down.
        for (auto& id : ids)
            if (source->illegalPropertyId.isEmpty() && ! bc->hasComponentProperty (id))
                source->illegalPropertyId = id.toString();
    }

    for (auto& c : list)
        source->addComponent (*this, c);

    // The plain pointer is taken before the move and stays usable afterwards because the
    // broadcaster now owns the source.
    auto* ref = source.get();
    appendSource (std::move (source));

    if (ref->illegalPropertyId.isNotEmpty())
        postItemError (ref, "Illegal property id: " + ref->illegalPropertyId);
}

//==============================================================================
SB::ComponentValueListener::ComponentValueListener (ScriptBroadcaster& b, const juce::var& m, const juce::Array<juce::var>& list)
    : ListenerBase (m), broadcaster (&b)
{
    for (auto& c : list)
        components.add (BroadcasterComponent::fromVar (c));
}

SB::ComponentValueListener::~ComponentValueListener()
{
    // With the broadcaster gone there is no registration left to hand back through it. Passing
    // `this` keeps the search for other interested sources from finding this one.
    if (auto* b = broadcaster.get())
        for (auto& c : components)
            if (auto* component = c.get())
                b->removeValueListenerFrom (*component, this);
}

// Lets removeValueListenerFrom find out whether this source still depends on a component that
// another source is letting go.
bool SB::ComponentValueListener::hearsValueOf (const BroadcasterComponent& c) const
{
    return lists (components, c);
}

juce::Array<juce::var> SB::ComponentValueListener::createChildArray() const
{
    return toVars (components);
}

juce::Array<juce::var> SB::ComponentValueListener::getInitialState (int index) const
{
    // An index outside the list gives a null reference, just as a deleted component does, and both
    // lead to an empty state.
    if (auto* c = components[index].get())
        return { componentVar (c), c->getComponentValue() };

    return {};
}

juce::Result SB::ComponentValueListener::sendStatesTo (TargetBase& target)
{
    for (int i = 0; i < components.size(); ++i)
    {
        auto state = getInitialState (i);

        if (state.isEmpty())
            continue;

        if (auto r = target.callSync (state.getRawDataPointer(), state.size()); r.failed())
            return r;
    }

    return juce::Result::ok();
}

void ScriptBroadcaster::attachToComponentValue (const juce::var& components, const juce::var& m)
{
    const auto list = resolveComponents (components);
    auto source = std::make_unique<ComponentValueListener> (*this, m, list);
    auto* ref = source.get();

    for (auto& c : list)
    {
        auto* bc = BroadcasterComponent::fromVar (c);
        // Listening starts before the present value is read, so a change made between the two
        // steps isn't missed.
        becomeValueListenerOf (*bc);

        const juce::var args[2] = { c, bc->getComponentValue() };
        // The present value of each component is sent right away, one call per component in list
        // order, and before the source joins the broadcaster's list.
        handleCall (args, 2);
    }

    appendSource (std::move (source));

    // A wrong number of values is posted as an error on the source, which stays attached. It has
    // to be in the list by then, hence the order.
    if (getNumValues() != 2)
        postItemError (ref, "If you want to attach a broadcaster to value events, it needs two parameters (component, value)");

    registerItem (*ref);
}

//==============================================================================
struct SB::ComponentVisibilityListener::InternalListener
{
    InternalListener (ScriptBroadcaster& b, const juce::var& c)
        : component (BroadcasterComponent::fromVar (c)), weakBroadcaster (&b), treeLock (component->getTreeWriteLock()),
          componentTree (component->getComponentPropertyTree())
    {
        // A component is hidden when one of its parents is, so the listener sits on the topmost
        // tree and hears `visible` changes of all parents. visibilityChanged then picks out the
        // ones that matter.
        auto root = componentTree;

        while (root.getParent().isValid())
            root = root.getParent();

        const TreeWriteLock::Scope ordered (treeLock.get());
        listener->setCallback (root, { visibleId }, valuetree::AsyncMode::Synchronously, [this] (juce::ValueTree t, juce::Identifier) { visibilityChanged (t); });
    }

    ~InternalListener()
    {
        // As with the property listener, the hook is removed while the lock is held, so a writer
        // walking the listeners on another thread doesn't meet one that is being destroyed.
        const TreeWriteLock::Scope ordered (treeLock.get());
        listener.reset();
    }

    void visibilityChanged (const juce::ValueTree& changed)
    {
        // Only the component itself and its parents at any depth can affect the result. Hiding a
        // panel concerns a button inside it; hiding that button's neighbour doesn't. The
        // visibility is worked out now, within the write, so the message tells the state at this
        // change even though it is sent later.
        if (changed != componentTree && ! componentTree.isAChildOf (changed))
            return;

        // As a property listener's: the targets run after the write let go of the tree.
        TreeWriteLock::callAfterWrite ([b = weakBroadcaster, message = juce::var (computeVisibility (componentTree))] {
            if (auto* sb = b.get())
                sb->sendMessageInternal (message, false);
        });
    }

    juce::WeakReference<BroadcasterComponent> component;
    const juce::WeakReference<ScriptBroadcaster> weakBroadcaster;
    const std::shared_ptr<TreeWriteLock> treeLock;
    // A juce::ValueTree shares its data by reference count, so the visibility can be computed even
    // after the component object has gone.
    juce::ValueTree componentTree;
    std::optional<valuetree::RecursivePropertyListener> listener { std::in_place };
};

SB::ComponentVisibilityListener::ComponentVisibilityListener (ScriptBroadcaster& b, const juce::var& m, const juce::Array<juce::var>& list) : ListenerBase (m)
{
    for (auto& c : list)
        items.add (new InternalListener (b, c));
}

SB::ComponentVisibilityListener::~ComponentVisibilityListener()
{
    while (! items.isEmpty())
        items.removeLast();
}

// Walks from the component upwards and stops at the first tree that isn't a component. A missing
// `visible` property counts as visible. A visible button in a panel with `visible` set to false
// therefore gives its own id and false. The first value is the id and not the component object,
// unlike the states of the other component sources.
juce::Array<juce::var> SB::ComponentVisibilityListener::computeVisibility (const juce::ValueTree& componentTree)
{
    bool visible = true;

    for (auto t = componentTree; t.isValid() && t.hasType (componentTreeType); t = t.getParent())
        if (t.hasProperty (visibleId) && ! (bool) t[visibleId])
        {
            visible = false;
            break;
        }

    return { componentTree[idProperty], visible };
}

juce::Array<juce::var> SB::ComponentVisibilityListener::createChildArray() const
{
    juce::Array<juce::var> children;

    for (auto* i : items)
        children.add (componentVar (i->component.get()));

    return children;
}

juce::Array<juce::var> SB::ComponentVisibilityListener::getInitialState (int index) const
{
    // Null for an index outside the list, which then gives an empty state.
    if (auto* i = items[index])
        return computeVisibility (i->componentTree);

    return {};
}

juce::Result SB::ComponentVisibilityListener::sendStatesTo (TargetBase& target)
{
    for (auto* i : items)
    {
        auto state = computeVisibility (i->componentTree);

        if (auto r = target.callSync (state.getRawDataPointer(), state.size()); r.failed())
            return r;
    }

    return juce::Result::ok();
}

void ScriptBroadcaster::attachToComponentVisibility (const juce::var& components, const juce::var& m)
{
    auto source = std::make_unique<ComponentVisibilityListener> (*this, m, resolveComponents (components));
    auto* ref = source.get();
    appendSource (std::move (source));

    // The source stays attached when the number of values is wrong; the error is tied to it so
    // that the script author can see which item it concerns.
    if (getNumValues() != 2)
        postItemError (ref, "If you want to attach a broadcaster to visibility events, it needs two parameters (id, isVisible)");

    registerItem (*ref);
}

//==============================================================================
SB::MouseEventListener::MouseEventListener (ScriptBroadcaster& b, const juce::var& m, const juce::Array<juce::var>& list, int level)
    : ListenerBase (m), broadcaster (&b)
{
    for (auto& c : list)
    {
        auto* bc = BroadcasterComponent::fromVar (c);
        components.add (bc);

        // The entry names the broadcaster that receives the events and also this source. A
        // broadcaster can have several sources on one component, and the second mark lets each
        // remove its own entries without touching the others.
        BroadcasterComponent::MouseListenerEntry entry;
        entry.listener = &b;
        entry.callbackLevel = level;
        entry.source = this;
        bc->addMouseListener (entry);
    }
}

namespace
{
// The entries a source made, for the broadcaster it made them for (none when it is gone).
std::function<bool (const BroadcasterComponent::MouseListenerEntry&)> entriesOf (const void* source, const WeakCallbackHolder::CallableObject* b)
{
    // Both must match. When the broadcaster is gone `b` is null, which matches entries whose own
    // listener is gone as well, and the source address still tells them apart from other sources'
    // entries.
    return [source, b] (const BroadcasterComponent::MouseListenerEntry& e) { return e.source == source && e.listener.get() == b; };
}
} // namespace

SB::MouseEventListener::~MouseEventListener()
{
    const auto own = entriesOf (this, broadcaster.get());

    for (auto& c : components)
        if (auto* component = c.get())
            component->removeMouseListeners (own);
}

// The position of a name is the level number passed to the components, so the order matters:
// "Clicks Only" is 2. The context menu source uses level 1 directly, which is "Context Menu" here.
const juce::StringArray& SB::MouseEventListener::getCallbackLevels()
{
    static const juce::StringArray levels { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };
    return levels;
}

juce::Array<juce::var> SB::MouseEventListener::createChildArray() const
{
    return toVars (components);
}

void ScriptBroadcaster::attachToComponentMouseEvents (const juce::var& components, const juce::var& callbackLevel, const juce::var& m)
{
    if (getNumValues() != 2)
    {
        reportError ("If you want to attach a broadcaster to mouse events, it needs two parameters (component, event)");
        return;
    }

    const auto name = callbackLevel.toString();
    // The name must match exactly, including case and punctuation; anything else gives -1 and is
    // refused.
    const int level = MouseEventListener::getCallbackLevels().indexOf (name);

    if (level < 0)
    {
        reportError ("illegal callback level: " + name);
        return;
    }

    // Set after all the checks, so a refused call leaves the sending mode as it was.
    forceSend.store (true);

    auto source = std::make_unique<MouseEventListener> (*this, m, resolveComponents (components), level);
    auto* ref = source.get();
    appendSource (std::move (source));
    registerItem (*ref);
}

//==============================================================================
SB::ContextMenuListener::ContextMenuListener (ScriptBroadcaster& b, const juce::var& m, const juce::Array<juce::var>& list, const juce::var& function,
                                              const juce::StringArray& menuItems)
    : ListenerBase (m),
      state (std::make_shared<MenuState> (menuItems)),
      stateFunction (b.getOwningProcessor(), getScriptEngineOf (b.getOwningProcessor()), function, 2),
      broadcaster (&b)
{
    stateFunction.keepCountedReference();

    for (auto& c : list)
        components.add (BroadcasterComponent::fromVar (c));
}

// Kept apart from the constructor so that refreshState can fill in the item states before a
// component is given the menu.
void SB::ContextMenuListener::addToComponents (bool useLeftClick)
{
    auto* b = broadcaster.get();

    if (b == nullptr)
        return;

    // Each menu answers from its own source, also when the broadcaster has several.
    BroadcasterComponent::MouseListenerEntry entry;
    entry.listener = b;
    entry.callbackLevel = 1;
    entry.modifiers = useLeftClick ? 16 : 32;
    entry.delay = 60;
    // These functions capture the shared menu state and not the source. A component may still hold
    // or call them after the source has been deleted, and the state then lives on until the last
    // of them is gone.
    entry.itemsFunction = [s = state] { return s->getItems(); };
    entry.tickedFunction = [s = state] (int i) { return s->isTicked (i); };
    entry.enabledFunction = [s = state] (int i) { return s->isEnabled (i); };
    entry.textFunction = [s = state] (int i) { return s->getText (i); };
    entry.source = this;

    // An earlier menu of the broadcaster goes; its mouse sources keep their entries.
    const auto earlierMenus = [b] (const BroadcasterComponent::MouseListenerEntry& e) { return e.listener.get() == b && e.itemsFunction != nullptr; };

    for (auto& c : components)
        if (auto* component = c.get())
        {
            // The removal must come first: the new entry has the same broadcaster and an items
            // function too, so it would match the filter and be taken out again.
            component->removeMouseListeners (earlierMenus);
            component->addMouseListener (entry);
        }
}

SB::ContextMenuListener::~ContextMenuListener()
{
    // Set before the entries are removed, so a menu that is built from a copy of these functions
    // from now on gets no items.
    state->gone.store (true);
    const auto own = entriesOf (this, broadcaster.get());

    for (auto& c : components)
        if (auto* component = c.get())
            component->removeMouseListeners (own);
}

// Asks the script function three times for each item, so a menu with 4 items makes 12 calls. The
// answers are gathered in local lists first, because a script must not run while the spin lock is
// held and a component may be waiting to read the old states.
void SB::ContextMenuListener::refreshState()
{
    juce::Array<bool> active, enabled;
    juce::StringArray texts;

    for (int i = 0; i < state->items.size(); ++i)
    {
        juce::var results[3];
        const char* names[] = { "active", "enabled", "text" };

        for (int k = 0; k < 3; ++k)
        {
            // The function receives the name of the state and the item's index, for example
            // ("enabled", 2).
            juce::var args[2] = { juce::String (names[k]), i };
            stateFunction.callSync (args, 2, &results[k]);
        }

        // A result left void counts as not active and not enabled.
        active.add ((bool) results[0]);
        enabled.add ((bool) results[1]);
        texts.add (results[2].isVoid() || results[2].isUndefined() ? juce::String() : results[2].toString());
    }

    // Only the swaps happen under the lock. The old contents end up in the local lists, which were
    // declared earlier and so are freed after the lock is released.
    const juce::SpinLock::ScopedLockType sl (state->lock);
    state->activeStates.swapWith (active);
    state->enabledStates.swapWith (enabled);
    state->itemTexts.swapWith (texts);
}

juce::StringArray SB::ContextMenuListener::MenuState::getItems() const
{
    // Once the source is gone the menu is empty. The item texts are set when the state is made, so
    // this reads them without the lock that guards the three state lists.
    return gone.load() ? juce::StringArray() : items;
}

juce::var SB::ContextMenuListener::MenuState::isTicked (int index) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // An index outside the list, as before the first refresh, gives false.
    return activeStates[index];
}

juce::var SB::ContextMenuListener::MenuState::isEnabled (int index) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return enabledStates[index];
}

juce::var SB::ContextMenuListener::MenuState::getText (int index) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // An index outside the list gives an empty string.
    return itemTexts[index];
}

void ScriptBroadcaster::attachToContextMenu (const juce::var& components, const juce::var& stateFunction, const juce::var& itemList, const juce::var& m, bool useLeftClick)
{
    if (getNumValues() != 2)
    {
        reportError ("If you want to attach a broadcaster to context menu events, it needs to parameters (component, menuItemIndex)");
        return;
    }

    juce::StringArray menuItems;
    juce::Array<juce::var> ordered;

    // An array gives one menu item per element and a single string a menu with one item. Other
    // input leaves the menu empty, which isn't reported.
    if (auto* a = itemList.getArray())
        for (auto& item : SharedArrays::forWalk (*a, ordered))
            menuItems.add (item.toString());
    else if (itemList.isString())
        menuItems.add (itemList.toString());

    setQueueEnabled (true);

    auto source = std::make_unique<ContextMenuListener> (*this, m, resolveComponents (components), stateFunction, menuItems);

    // The widgets may build the menu at once on the message thread: it goes to them with its states.
    source->refreshState();
    source->addToComponents (useLeftClick);
    auto* ref = source.get();
    appendSource (std::move (source));
    registerItem (*ref);
}

//==============================================================================
SB::RadioGroupListener::RadioGroupListener (ScriptBroadcaster& b, const juce::var& m, int group) : ListenerBase (m), radioGroup (group), broadcaster (&b)
{
}

SB::RadioGroupListener::~RadioGroupListener()
{
    // Each button's value listener is handed back only if no other source of the broadcaster hears
    // that button.
    if (auto* b = broadcaster.get())
        for (auto& c : buttons)
            if (auto* button = c.get())
                b->removeValueListenerFrom (*button, this);
}

bool SB::RadioGroupListener::hearsValueOf (const BroadcasterComponent& c) const
{
    return lists (buttons, c);
}

void SB::RadioGroupListener::addButton (const juce::var& button)
{
    auto* bc = BroadcasterComponent::fromVar (button);

    // Must run before the button is appended, as the list's size is then the index the button is
    // about to get. If several buttons are on, the last one added decides.
    if ((bool) bc->getComponentValue())
        currentIndex = buttons.size();

    buttons.add (bc);

    if (auto* b = broadcaster.get())
        b->becomeValueListenerOf (*bc);
}

int SB::RadioGroupListener::indexOfButton (const juce::var& button) const
{
    auto* bc = BroadcasterComponent::fromVar (button);

    // The null test matters because a deleted button also gives null: without it, something that
    // isn't a component would be found at the first deleted button's place.
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.getReference (i).get() == bc && bc != nullptr)
            return i;

    return -1;
}

juce::Array<juce::var> SB::RadioGroupListener::createChildArray() const
{
    return toVars (buttons);
}

juce::Result SB::RadioGroupListener::sendStatesTo (TargetBase& target)
{
    // The index is worked out afresh from the buttons, as their values may have changed since it
    // was stored. The first button that is on counts.
    currentIndex = -1;

    for (int i = 0; i < buttons.size(); ++i)
        if (auto* c = buttons.getReference (i).get(); c != nullptr && (bool) c->getComponentValue())
        {
            currentIndex = i;
            break;
        }

    // With no button on there is no index to report, so the target isn't called at all.
    if (currentIndex < 0)
        return juce::Result::ok();

    const juce::var state (currentIndex);
    return target.callSync (&state, 1);
}

// Brings the buttons in line with the index that was just delivered. For three buttons and the
// index 2, the first two are switched off and the third on. An index without a button, such as -1
// or 7, switches all of them off.
void SB::RadioGroupListener::afterDelivery (const juce::Array<juce::var>& values)
{
    const int index = values.isEmpty() ? 0 : saturatingInt (values.getFirst(), -1);

    // When a button caused the delivery and the index is already known, there is nothing to write
    // back.
    if (index == currentIndex)
        return;

    // Stored before the buttons are written, so a delivery with the same index that those writes
    // bring about ends at the check above and doesn't go round again.
    currentIndex = index;

    for (int i = 0; i < buttons.size(); ++i)
        if (auto* c = buttons.getReference (i).get())
            c->setComponentValue (i == index);
}

void ScriptBroadcaster::attachToRadioGroup (int radioGroup, const juce::var& m)
{
    if (radioGroup == 0)
    {
        reportError ("illegal radio group index " + juce::String (radioGroup));
        return;
    }

    auto source = std::make_unique<RadioGroupListener> (*this, m, radioGroup);

    if (auto* content = getContent())
        for (auto& c : content->getBroadcasterComponents())
            if (saturatingInt (BroadcasterComponent::fromVar (c)->getComponentProperty (radioGroupId)) == radioGroup)
                source->addButton (c);

    // Also covers the case of no content. The source hasn't been handed over yet, so it is simply
    // destroyed on return.
    if (source->getNumButtons() == 0)
    {
        reportError ("No buttons with radio group " + juce::String (radioGroup) + " found");
        return;
    }

    // The broadcaster's first default value is used only when no button is on. An unset default
    // leaves the index at -1. This only stores the index and doesn't change any button.
    if (source->currentIndex == -1 && getNumValues() > 0)
        if (const auto& d = defaultValues.getReference (0); ! (d.isUndefined() || d.isVoid()))
            source->currentIndex = saturatingInt (d, -1);

    auto* ref = source.get();
    appendSource (std::move (source));
    registerItem (*ref);
}

//==============================================================================
SB::InterfaceSizeListener::InterfaceSizeListener (ScriptBroadcaster& b, const juce::var& m) : ListenerBase (m), broadcaster (b)
{
}

SB::InterfaceSizeListener::~InterfaceSizeListener()
{
    // The broadcaster is held by plain reference here, so it must outlive this source.
    if (auto* content = broadcaster.getContent())
        content->getSizeBroadcaster().removeListener (*this);
}

void SB::InterfaceSizeListener::attach()
{
    if (auto* content = broadcaster.getContent())
        content->getSizeBroadcaster().addListener (
            *this, [] (InterfaceSizeListener& l, int w, int h) { l.sizeChanged (w, h); }, false);

    // The present size is sent at once, so the broadcaster doesn't have to wait for the first
    // resize.
    if (auto* content = broadcaster.getContent())
        sizeChanged (content->getContentWidth(), content->getContentHeight());
}

// Stores the size for later readers and then sends it. The message goes out after the lock is
// released: a target that led back to createChildArray would otherwise wait forever on a spin lock
// held by its own thread.
void SB::InterfaceSizeListener::sizeChanged (int width, int height)
{
    juce::Array<juce::var> size { width, height };

    {
        const juce::SpinLock::ScopedLockType sl (argsLock);
        args = size;
    }

    broadcaster.sendMessageInternal (juce::var (size), false);
}

juce::Array<juce::var> SB::InterfaceSizeListener::createChildArray() const
{
    const juce::SpinLock::ScopedLockType sl (argsLock);
    return args;
}

// Reads the size from the content at the time of the call, whatever the index, while
// createChildArray gives the size stored by the last change.
juce::Array<juce::var> SB::InterfaceSizeListener::getInitialState (int) const
{
    if (auto* content = broadcaster.getContent())
        return { content->getContentWidth(), content->getContentHeight() };

    return {};
}

juce::Result SB::InterfaceSizeListener::sendStatesTo (TargetBase& target)
{
    // Takes a copy under the lock and calls the target without it, for the same reason as in
    // sizeChanged.
    const auto size = createChildArray();
    return target.callSync (size.getRawDataPointer(), size.size());
}

void ScriptBroadcaster::attachToInterfaceSize (const juce::var& m)
{
    auto source = std::make_unique<InterfaceSizeListener> (*this, m);
    auto* ref = source.get();
    // Attached before it joins the broadcaster's list, so the first size message is sent while
    // this source isn't yet among the sources.
    ref->attach();
    appendSource (std::move (source));

    if (getNumValues() != 2)
        postItemError (ref, "If you want to attach a broadcaster to the interface size, it needs two parameters (width, height)");

    registerItem (*ref);
}
} // namespace norvo::ScriptingObjects
