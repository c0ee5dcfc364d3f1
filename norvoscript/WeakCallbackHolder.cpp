#include "norvoscript/WeakCallbackHolder.h"

#include "engine/core/processors/ModuleJobGate.h"

namespace norvo
{
using CallableObject = WeakCallbackHolder::CallableObject;

CallableObject::~CallableObject() = default;

namespace
{
// Without captured values the function's own are bound.
juce::Result callFunction (CallableObject& c, NorvoJavascriptEngine& e, const juce::var::NativeFunctionArgs& args, juce::var* returnValue,
                           const juce::NamedValueSet* captured)
{
    auto result = juce::Result::ok();
    auto v = e.callFunctionWithErrorHandling (juce::var (c.getCountedObject()), args, &result, captured);

    if (returnValue != nullptr)
        *returnValue = v;

    return result;
}
} // namespace

juce::Result CallableObject::callWithArguments (NorvoJavascriptEngine& e, const juce::var::NativeFunctionArgs& args, juce::var* returnValue)
{
    return callFunction (*this, e, args, returnValue, nullptr);
}

juce::Result CallableObject::callWithCapturedValues (NorvoJavascriptEngine& e, const juce::var::NativeFunctionArgs& args, juce::var* returnValue,
                                                     const juce::NamedValueSet& captured)
{
    return callFunction (*this, e, args, returnValue, &captured);
}

namespace
{
CallableObject* asCallable (const juce::var& v)
{
    return dynamic_cast<CallableObject*> (v.getObject());
}

// A caller off the module's thread reads the weak reference inside the gate, where the module's
// deletion clears it: a module being deleted counts as gone.
bool isGoneOrGoing (const ScriptingObject& o)
{
    bool gone = true;

    ModuleJobGate::whileNoJobLooksUp ([&] {
        auto* p = o.getOwningProcessor();
        gone = p == nullptr || p->isMarkedForDeletion();
    });

    return gone;
}
} // namespace

WeakCallbackHolder::WeakCallbackHolder (Processor* owner, NorvoJavascriptEngine* e, const juce::var& callback, int numExpected)
    : ScriptingObject (owner), madeWithProcessor (owner != nullptr), numExpectedArguments (numExpected), engine (e)
{
    if (auto* c = asCallable (callback))
    {
        callable = c;
        c->storeCapturedValues (capturedValues);

        // a function written directly in the call has no other owner
        if (callback.getObject()->getReferenceCount() == 1)
            keptFunction = callback;
    }

    if (e != nullptr)
        listWith (e->getValueKeepers());
}

// The module is copied as the weak reference: a copy made off the module's thread never reaches
// into a module deleted meanwhile.
WeakCallbackHolder::WeakCallbackHolder (const WeakCallbackHolder& other)
    : ScriptingObject (other),
      highPriority (other.highPriority),
      madeWithProcessor (other.madeWithProcessor),
      numExpectedArguments (other.numExpectedArguments),
      arguments (other.arguments),
      keptFunction (other.keptFunction),
      capturedValues (other.capturedValues),
      callable (other.callable),
      weakThis (other.weakThis),
      weakThisLookup (other.weakThisLookup),
      thisObject (other.thisObject),
      engine (other.engine)
{
    listWith (other.keepers);
}

WeakCallbackHolder::WeakCallbackHolder (WeakCallbackHolder&& other) noexcept
    : WeakCallbackHolder (static_cast<const WeakCallbackHolder&> (other))
{
    other.arguments.clear();
}

WeakCallbackHolder& WeakCallbackHolder::operator= (const WeakCallbackHolder& other)
{
    if (this == &other)
        return *this;

    // A holder assigned after it was made calls for the module of the holder it copies.
    ScriptingObject::operator= (other);
    callable = other.callable;
    numExpectedArguments = other.numExpectedArguments;
    highPriority = other.highPriority;
    madeWithProcessor = other.madeWithProcessor;
    keptFunction = other.keptFunction;
    engine = other.engine;
    listWith (other.keepers);
    thisObject = other.thisObject;
    weakThis = other.weakThis;
    weakThisLookup = other.weakThisLookup;
    capturedValues = other.capturedValues;
    arguments = other.arguments;
    return *this;
}

WeakCallbackHolder::~WeakCallbackHolder()
{
    clear();
}

juce::var WeakCallbackHolder::getCallableValue() const
{
    auto* c = callable.get();
    return c != nullptr && c->allowsCountedReference() ? juce::var (c->getCountedObject()) : juce::var();
}

void WeakCallbackHolder::keepCountedReference()
{
    if (auto* c = callable.get(); c != nullptr && c->allowsCountedReference())
        keptFunction = juce::var (c->getCountedObject());
}

void WeakCallbackHolder::setWeakThisObject (juce::ReferenceCountedObject* object)
{
    weakThis = dynamic_cast<DebugableObjectBase*> (object);
}

void WeakCallbackHolder::registerAsSource (DebugableObjectBase* source, const juce::Identifier& callbackId)
{
    if (auto* c = callable.get(); c != nullptr && source != nullptr)
    {
        debugName = source->getDebugName() + "." + callbackId.toString();
        c->addCallSource (source, callbackId);
    }
}

// A caller off the script's thread meets the engine's deletion there: the copy of the holder
// and of the engine's task handler is made under the value list's lock, which the deletion
// takes before the engine's parts go and before it moves the holder's values out. The handler
// is called outside the lock, as a copy, so a task it runs at once may let the engine go.
std::shared_ptr<WeakCallbackHolder> WeakCallbackHolder::copyForHandOver (const juce::var* values, int numValues, TaskHandler& handler) const
{
    std::shared_ptr<WeakCallbackHolder> task;

    auto copy = [&] {
        if (callable == nullptr)
            return;

        task = std::make_shared<WeakCallbackHolder> (*this);
        task->arguments.addArray (values, numValues);

        if (auto* e = engine.get())
            handler = e->callbackTaskHandler;
    };

    if (keepers != nullptr)
        keepers->whileEngineLives (copy);
    else
        copy();

    return task;
}

juce::Result WeakCallbackHolder::call (const juce::var* values, int numValues)
{
    if (madeWithProcessor && isGoneOrGoing (*this))
        return juce::Result::ok();

    TaskHandler handler;
    auto task = copyForHandOver (values, numValues, handler);

    if (task == nullptr)
        return juce::Result::ok();

    auto run = [task] { return task->callSync (task->arguments.getRawDataPointer(), task->arguments.size()); };

    if (handler != nullptr)
    {
        handler (std::move (run), highPriority);
        return juce::Result::ok();
    }

    return run();
}

juce::Result WeakCallbackHolder::callOnScriptThreadAndWait (const juce::var* values, int numValues, const std::function<bool()>& stopWaiting)
{
    if (madeWithProcessor && isGoneOrGoing (*this))
        return juce::Result::ok();

    TaskHandler handler;
    auto task = copyForHandOver (values, numValues, handler);

    if (task == nullptr)
        return juce::Result::ok();

    if (handler == nullptr)
        return callSync (values, numValues);

    // The guard signals when the last copy of the queued call goes, whether it ran or the
    // queue dropped it.
    struct Guard
    {
        explicit Guard (std::shared_ptr<juce::WaitableEvent> e) : event (std::move (e)) {}
        ~Guard() { event->signal(); }
        std::shared_ptr<juce::WaitableEvent> event;
    };

    auto done = std::make_shared<juce::WaitableEvent> (true);

    {
        auto guard = std::make_shared<Guard> (done);
        handler ([task, guard = std::move (guard)] { return task->callSync (task->arguments.getRawDataPointer(), task->arguments.size()); }, highPriority);
    }

    while (! done->wait (5))
        if (stopWaiting != nullptr && stopWaiting())
            break;

    return juce::Result::ok();
}

juce::Result WeakCallbackHolder::callSync (const juce::var* values, int numValues, juce::var* returnValue)
{
    juce::var thisValue;

    if (thisObject.isObject())
        thisValue = thisObject;
    else if (auto* o = dynamic_cast<juce::ReferenceCountedObject*> (weakThis.get()))
        thisValue = juce::var (o);
    else if (weakThisLookup)
        thisValue = weakThisLookup();

    return callWithArguments (juce::var::NativeFunctionArgs (thisValue, values, numValues), returnValue);
}

juce::Result WeakCallbackHolder::callWithArguments (const juce::var::NativeFunctionArgs& args, juce::var* returnValue)
{
    auto* e = engine.get();

    if (e == nullptr || e->getRootObject() == nullptr)
    {
        clear();
        return juce::Result::ok();
    }

    auto* c = callable.get();

    if (c == nullptr)
        return juce::Result::ok();

    // only script functions capture, and they do not override callWithArguments
    if (! capturedValues.isEmpty())
        return c->callWithCapturedValues (*e, args, returnValue, capturedValues);

    return c->callWithArguments (*e, args, returnValue);
}

DebugInformationBase::Ptr WeakCallbackHolder::createDebugInformation (const juce::Identifier& memberName) const
{
    if (auto* d = dynamic_cast<DebugableObjectBase*> (callable.get()))
        return new ObjectDebugInformationWithCustomName (d, 5, "%PARENT%." + memberName.toString());

    auto* empty = new SettableDebugInfo();
    empty->typeNumber = 2;
    return empty;
}

void WeakCallbackHolder::listWith (const std::shared_ptr<ScriptValueKeepers>& list)
{
    if (list == keepers)
        return;

    if (keepers != nullptr)
        keepers->remove (*this);

    keepers = list;

    if (keepers != nullptr)
        keepers->add (*this);
}

void WeakCallbackHolder::giveBackScriptValues (std::vector<juce::var>& into)
{
    into.push_back (std::move (keptFunction));
    into.push_back (std::move (thisObject));
    keptFunction = juce::var();
    thisObject = juce::var();

    for (auto& v : capturedValues)
        into.push_back (std::move (v.value));

    capturedValues.clear();

    for (auto& a : arguments)
        into.push_back (std::move (a));

    arguments.clear();
}

void WeakCallbackHolder::clear()
{
    listWith (nullptr);
    engine = nullptr;
    callable = nullptr;
    weakThis = nullptr;
    weakThisLookup = nullptr;
    arguments.clear();
    keptFunction = juce::var();
}
} // namespace norvo
