#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/RunningEngines.h"

#include "base/TextValidation.h"
#include "engine/core/controller/WeakListenerList.h"

#include <array>

namespace norvo
{
namespace
{
const char* const malformedTextError = "The script text holds bytes that are no UTF-8 text";
} // namespace

using RO = NorvoJavascriptEngine::RootObject;

NorvoJavascriptEngine::NorvoJavascriptEngine() : root (new RootObject())
{
    auto& data = root->getSpecialData();
    data.constObjects.set ("SyncNotification", 911);
    data.constObjects.set ("AsyncNotification", 912);
    data.constObjects.set ("AsyncHiPriorityNotification", 913);

    // the script's constants find their locations by index
    data.constLocations.insertMultiple (0, {}, data.constObjects.size());

    RO::NorvoSpecialData::getHiddenProperties();
    script::installBuiltins (*root, *this);
    valueKeepers->setDropTarget (&data.releasedContainers);
}

NorvoJavascriptEngine::NorvoJavascriptEngine (juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>& preprocessorSlot)
    : NorvoJavascriptEngine()
{
    if (preprocessorSlot == nullptr)
        preprocessorSlot = new NorvoJavascriptPreprocessor();

    preprocessor = dynamic_cast<NorvoJavascriptPreprocessor*> (preprocessorSlot.get());
}

bool NorvoJavascriptEngine::endAndCheckWorkers()
{
    if (! ended.exchange (true))
        endBroadcaster.sendMessage (juce::sendNotificationSync, true);

    return isUsedByWorkers();
}

void NorvoJavascriptEngine::stopRunningCode() noexcept
{
    root->stopRuns();
}

NorvoJavascriptEngine::~NorvoJavascriptEngine()
{
    endAndCheckWorkers();

    // Script values held elsewhere (the shared globals) may keep the root alive; leave it with
    // empty registries, and drop its variables, which would otherwise keep it alive themselves.
    // Taken out of their tables first, the values go together, cycles among them included.
    auto& data = root->getSpecialData();
    std::vector<juce::var> owned;

    auto takeAll = [&owned] (juce::NamedValueSet& values) {
        for (auto& v : values)
            owned.push_back (std::move (v.value));

        values.clear();
    };

    auto takeNamespace = [&] (RO::JavascriptNamespace& ns) {
        takeAll (ns.constObjects);

        for (int i = 0; i < ns.varRegister.getNumUsedRegisters(); ++i)
            owned.push_back (std::move (*ns.varRegister.getVarPointer (i)));

        ns.varRegister.takePublished (owned);
    };

    takeNamespace (data);

    for (auto* ns : data.namespaces)
        takeNamespace (*ns);

    for (auto* c : data.callbacks)
    {
        takeAll (c->localProperties);
        c->takeMemberCopies (owned);
    }

    owned.push_back (juce::var (data.globals.get()));
    data.globals = nullptr;
    takeAll (root->getProperties());

    // What native objects kept for the script (callbacks, their captures) goes with the rest:
    // a ring through one of them, a timer whose callback captures the timer, is no longer held.
    for (auto& v : valueKeepers->takeAll())
        owned.push_back (std::move (v));

    // Rings the script stored over, held by nothing that lives on, go with the rest.
    data.releasedContainers.takeAll (owned);

    data.releaseScriptState();
    data.releasedContainers.withCapturingFunctions ([&owned] (const std::vector<juce::var>& functions) { script::releaseOwnedValues (owned, functions); });

    // A ring through a closure's last captures may be held by the code that makes the closure,
    // which the walk does not see; what is left of it goes now.
    data.releasedContainers.releaseCapturedValues();
    root->startTimeOut (juce::RelativeTime());
    root = nullptr;
}

NorvoJavascriptEngine::RootObject* NorvoJavascriptEngine::getRootObject() const noexcept
{
    return root.get();
}

namespace
{
// Gives a run its own time budget unless its engine already runs on this thread, so a function
// called long after the last text still gets the full time, while a run nested in a call of the
// same engine stays inside its caller's budget. Kept per thread: one engine may run on several
// threads at once, each with its own budget and its own place in the let-go list's runs.
class RunScope
{
public:
    RunScope (const NorvoJavascriptEngine* engine, NorvoJavascriptEngine::RootObject& root, juce::RelativeTime budget)
    {
        for (int i = 0; i < depth; ++i)
            if (running[(size_t) i] == engine)
                return;

        root.startTimeOut (budget);

        if (depth < (int) running.size())
        {
            // a thread in no other run holds no run the ring pass could wait for
            const auto outermost = depth == 0;
            running[(size_t) depth++] = engine, pushed = true;
            data = &root.getSpecialData();
            realtime = engine->runsOnRealtimeThread();
            released = &root.getSpecialData().releasedContainers;

            // the gate is set before the engine's first run and stays
            gate = root.getSpecialData().debugReadGate.get();
            runGeneration = released->runStarted (outermost && ! realtime, *gate);
            previousRealtime = script::ReleasedContainers::isRealtimeThread();
            previousReleased = script::ReleasedContainers::makeCurrent (released, realtime);
            gate->enterRun (realtime);
        }
    }

    ~RunScope()
    {
        if (pushed)
        {
            --depth;

            // the debugger reads what the run left in the registers from copies, whole
            data->publishRegisters (! realtime);
            script::ReleasedContainers::makeCurrent (previousReleased, previousRealtime);
            released->runEnded (runGeneration);

            // a container the run stored over whose other holders went meanwhile goes now
            released->dropUnheld();

            // rings wait for a thread that may allocate, which also reserves the audio thread's room
            if (! realtime)
                released->releaseUnheldRings (*gate);

            gate->exitRun (realtime);
        }
    }

    static bool isRunning (const void* engine) noexcept
    {
        for (int i = 0; i < depth; ++i)
            if (running[(size_t) i] == engine)
                return true;

        return false;
    }

private:
    static inline thread_local std::array<const void*, 32> running {};
    static inline thread_local int depth = 0;
    bool pushed = false;
    bool realtime = false;
    bool previousRealtime = false;
    int runGeneration = 0;
    script::ReleasedContainers* released = nullptr;
    script::ReleasedContainers* previousReleased = nullptr;
    NorvoJavascriptEngine::RootObject::NorvoSpecialData* data = nullptr;
    DebugReadGate* gate = nullptr;
};

// A run limit of this thread's own (ScopedRunLimit); below zero when none stands.
thread_local double ownRunLimitSeconds = -1.0;

juce::RelativeTime budgetOf (juce::RelativeTime engineLimit) noexcept
{
    return ownRunLimitSeconds >= 0.0 ? juce::RelativeTime::seconds (ownRunLimitSeconds) : engineLimit;
}
} // namespace

NorvoJavascriptEngine::ScopedRunLimit::ScopedRunLimit (juce::RelativeTime limit) noexcept : previousSeconds (ownRunLimitSeconds)
{
    ownRunLimitSeconds = juce::jmax (0.0, limit.inSeconds());
}

NorvoJavascriptEngine::ScopedRunLimit::~ScopedRunLimit()
{
    ownRunLimitSeconds = previousSeconds;
}

NorvoJavascriptEngine::ScopedChangeOutsideRun::ScopedChangeOutsideRun (const NorvoJavascriptEngine& engine)
{
    // a run of it on this thread is counted already
    if (auto* r = engine.getRootObject(); r != nullptr && ! RunScope::isRunning (&engine))
    {
        released = &r->getSpecialData().releasedContainers;
        auto& runGate = *r->getSpecialData().debugReadGate;
        const auto realtime = engine.runsOnRealtimeThread();
        generation = released->runStarted (! realtime, runGate, false);

        // A change on the audio thread waits for no pass, so it keeps the pass's pieces out as a
        // realtime run does.
        if (realtime)
            (gate = &runGate)->enterRun (true);
    }
}

NorvoJavascriptEngine::ScopedChangeOutsideRun::~ScopedChangeOutsideRun()
{
    if (released != nullptr)
        released->runEnded (generation);

    if (gate != nullptr)
        gate->exitRun (true);
}

void NorvoJavascriptEngine::setRealtimeThreadCheck (std::function<bool()> check)
{
    realtimeThreadCheck = std::move (check);
}

bool NorvoJavascriptEngine::runsOnRealtimeThread() const
{
    return realtimeThreadCheck != nullptr && realtimeThreadCheck();
}

bool isRunningOnThisThread (const NorvoJavascriptEngine& engine) noexcept
{
    return RunScope::isRunning (&engine);
}

template <typename Work>
juce::Result NorvoJavascriptEngine::runGuarded (const juce::Identifier& callbackId, Work&& work)
{
    try
    {
        work();
        return juce::Result::ok();
    }
    catch (RO::Error& e)
    {
        return juce::Result::fail (root->createErrorMessage (e, callbackId));
    }
    catch (const juce::String& text)
    {
        return juce::Result::fail (text);
    }
    catch (const juce::Result& r)
    {
        return r;
    }
}

juce::Result NorvoJavascriptEngine::execute (const juce::String& code, bool allowPreprocessing)
{
    static const juce::Identifier onInit ("onInit");

    // The reader walks lead bytes as they say: a cut sequence would take it past the text's end.
    if (! isValidUtf8 (code))
        return juce::Result::fail (malformedTextError);

    return runGuarded (onInit, [&] {
        const RunScope run (this, *root, budgetOf (maximumExecutionTime));

        auto& data = root->getSpecialData();
        RO::ScriptParser parser (code, {}, &data);

        if (allowPreprocessing && code.isNotEmpty())
            parser.preprocess (code, {});

        auto block = parser.readStatementList();

        // a stray closing brace would otherwise end the text silently
        parser.expect (TokenTypes::eof);

        const RO::Scope scope (nullptr, root.get(), root.get());
        block->perform (scope, nullptr);
        data.applyOptimisationPasses();
    });
}

juce::var NorvoJavascriptEngine::evaluate (const juce::String& code, juce::Result* result)
{
    static const juce::Identifier function ("function");
    juce::var value;

    if (! isValidUtf8 (code))
    {
        if (result != nullptr)
            *result = juce::Result::fail (malformedTextError);

        return {};
    }

    auto r = runGuarded (function, [&] {
        const RunScope run (this, *root, budgetOf (maximumExecutionTime));
        value = root->evaluateExpression (code);
    });

    if (result != nullptr)
        *result = r;

    return value;
}

void NorvoJavascriptEngine::registerApiClass (ApiClass* apiClass)
{
    auto& data = root->getSpecialData();
    data.apiClasses.add (apiClass);
    data.apiIds.add (apiClass->getObjectName());
}

void NorvoJavascriptEngine::registerNativeObject (const juce::Identifier& name, const juce::var& value)
{
    root->setProperty (name, value);
}

int NorvoJavascriptEngine::registerCallbackName (const juce::Identifier& name, int numParameters, double bufferDurationMs)
{
    auto& callbacks = root->getSpecialData().callbacks;
    auto* added = callbacks.add (new RO::Callback (name, numParameters, bufferDurationMs));
    added->debugReadGate = root->getSpecialData().debugReadGate;
    return callbacks.size() - 1;
}

void NorvoJavascriptEngine::setCallbackParameter (int callbackIndex, int parameterIndex, const juce::var& value)
{
    if (auto* c = root->getSpecialData().callbacks[callbackIndex].get())
        c->setParameterValue (parameterIndex, value);
}

bool NorvoJavascriptEngine::isCallbackDefined (int callbackIndex) const
{
    auto* c = root->getSpecialData().callbacks[callbackIndex].get();
    return c != nullptr && c->isCallbackDefined;
}

juce::Result NorvoJavascriptEngine::executeCallback (int callbackIndex, juce::var* returnValue)
{
    auto c = root->getSpecialData().callbacks[callbackIndex];

    if (c == nullptr)
        return juce::Result::fail ("No callback with index " + juce::String (callbackIndex));

    return runGuarded (c->callbackName, [&] {
        const RunScope run (this, *root, budgetOf (maximumExecutionTime));
        auto v = c->perform (root.get());

        if (returnValue != nullptr)
            *returnValue = v;
    });
}

void NorvoJavascriptEngine::setGlobalObject (juce::DynamicObject* globals)
{
    static const juce::Identifier globalsId ("Globals");
    auto& data = root->getSpecialData();
    data.globals = globals;
    data.debugReadGate = DebugReadGate::forGlobals (globals);

    for (auto* ns : data.namespaces)
        ns->debugReadGate = data.debugReadGate;

    for (auto* c : data.callbacks)
        c->debugReadGate = data.debugReadGate;

    root->setProperty (globalsId, juce::var (globals));
}

void NorvoJavascriptEngine::setExternalScriptLoader (std::function<juce::String (const juce::String&)> loader)
{
    root->getSpecialData().externalScriptLoader = std::move (loader);
}

void NorvoJavascriptEngine::setLockHandler (EngineLockHandler* handler)
{
    root->lockHandler = handler;
}

void NorvoJavascriptEngine::setDispatchRoot (dispatch::RootObject* dispatchRoot)
{
    root->dispatchRoot = dispatchRoot;
}

void NorvoJavascriptEngine::setCallStackEnabled (bool shouldBeEnabled)
{
    root->callStackEnabled = shouldBeEnabled;
}

void NorvoJavascriptEngine::setConsoleCallsKept (bool shouldBeKept)
{
    root->getSpecialData().consoleCallsKept = shouldBeKept;
}

namespace
{
// Sets the thread's "this" for an inline function called from native code and always puts the
// previous one back, also when it was empty (otherwise the thread would keep the caller's value).
struct ScopedThisSetter
{
    ScopedThisSetter (RO& r, const juce::var& newThis) : root (r), active (! newThis.isVoid() && ! newThis.isUndefined())
    {
        if (active)
        {
            previous = root.currentThisObject.get();
            root.currentThisObject.get() = newThis;
        }
    }

    ~ScopedThisSetter()
    {
        if (active)
            root.currentThisObject.get() = previous;
    }

    RO& root;
    bool active;
    juce::var previous;
};
} // namespace

juce::var NorvoJavascriptEngine::invokeFunctionObject (const juce::var& function, const juce::var::NativeFunctionArgs& args, const juce::NamedValueSet* capturedValues)
{
    const RO::Scope scope (nullptr, root.get(), root.get());

    if (auto* f = dynamic_cast<RO::FunctionObject*> (function.getObject()))
        return f->invoke (scope, args, false, nullptr, capturedValues);

    if (auto* f = dynamic_cast<RO::InlineFunction::Object*> (function.getObject()))
    {
        const ScopedThisSetter setter (*root, args.thisObject);
        return f->callDynamically (scope, args.arguments, args.numArguments);
    }

    return {};
}

juce::var NorvoJavascriptEngine::callFunctionWithErrorHandling (const juce::var& function, const juce::var::NativeFunctionArgs& args, juce::Result* result,
                                                                const juce::NamedValueSet* capturedValues)
{
    static const juce::Identifier functionId ("function");

    if (result != nullptr)
        *result = juce::Result::ok();

    auto fail = [result] (const juce::String& text) {
        if (result != nullptr)
            *result = juce::Result::fail (text);

        return juce::var();
    };

    try
    {
        const RunScope run (this, *root, budgetOf (maximumExecutionTime));
        auto functionCopy = function;
        return invokeFunctionObject (functionCopy, args, capturedValues);
    }
    catch (const juce::String& text)
    {
        return fail (text);
    }
    catch (RO::Error& e)
    {
        return fail (root->createErrorMessage (e, functionId));
    }
    catch (Breakpoint& bp)
    {
        root->applyBreakpointScope (bp);
        sendBreakpointMessage (bp.index);
        auto e = RO::Error::fromBreakpoint (bp);
        return fail (root->createErrorMessage (e, functionId));
    }
}

void NorvoJavascriptEngine::sendBreakpointMessage (int breakpointIndex)
{
    // a listener may add others from inside its call, which moves the list
    WeakListenerList::callEachListed (breakpointListeners, [breakpointIndex] (Breakpoint::Listener& l) { l.breakpointReached (breakpointIndex); });
}
} // namespace norvo
