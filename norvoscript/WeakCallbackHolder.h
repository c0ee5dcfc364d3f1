#pragma once

#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/ScriptingObject.h"

#include <functional>
#include <type_traits>

namespace norvo
{
/** A script function kept by a script object or an engine component to be called later (a
    timer's tick, a panel's mouse function). It holds the function weakly: a recompiled or
    discarded script does not stay alive through its callbacks, and their calls then do nothing. */
class WeakCallbackHolder : public ScriptingObject,
                           private ScriptValueKeepers::Keeper
{
public:
    /** What a holder can call: script functions, inline functions, broadcasters. */
    class CallableObject
    {
    public:
        virtual ~CallableObject();

        /** Runs the callable; a script error comes back as a failed result. */
        virtual juce::Result callWithArguments (NorvoJavascriptEngine& engine, const juce::var::NativeFunctionArgs& args, juce::var* returnValue);

        virtual bool allowsCountedReference() const { return true; }

        /** The number of parameters the callable declares, or -1 where it takes any number. */
        virtual int getNumDeclaredParameters() const { return -1; }

        /** Whether a call may run on an audio thread: it neither allocates nor locks. */
        virtual bool isRealtimeSafe() const { return false; }

        /** Copies the captured values into the set; a holder hands them to its calls through
            callWithCapturedValues. */
        virtual void storeCapturedValues (juce::NamedValueSet&) {}

        /** Runs the callable with these captured values bound in its frame instead of its own,
            so that a call from another thread writes nothing into the shared function. */
        juce::Result callWithCapturedValues (NorvoJavascriptEngine& engine, const juce::var::NativeFunctionArgs& args, juce::var* returnValue,
                                             const juce::NamedValueSet& captured);

        /** Records who calls the callable under which name (for the debugger). */
        virtual void addCallSource (DebugableObjectBase*, const juce::Identifier&) {}

        /** The callable as the counted object script values hold. */
        virtual juce::ReferenceCountedObject* getCountedObject() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (CallableObject)
    };

    /** A holder of the engine's function value; empty (its calls do nothing) when the value is
        not callable. */
    WeakCallbackHolder (Processor* owner, NorvoJavascriptEngine* engine, const juce::var& callback, int numExpectedArguments);

    WeakCallbackHolder (const WeakCallbackHolder& other);
    WeakCallbackHolder (WeakCallbackHolder&& other) noexcept;
    WeakCallbackHolder& operator= (const WeakCallbackHolder& other);
    ~WeakCallbackHolder() override;

    bool isEmpty() const { return callable == nullptr; }

    /** Whether the engine it was made for is still there. */
    bool hasEngine() const { return engine.get() != nullptr; }

    /** The callable as a script value while it is alive (and takes counted references), else
        void. */
    juce::var getCallableValue() const;

    void markHighPriority() noexcept { highPriority = true; }

    /** Keeps the callable alive as long as the holder (unless it refuses counted references). */
    void keepCountedReference();

    /** The value the function sees as "this"; owners should not pass themselves (a cycle). */
    void setThisValue (const juce::var& thisValue) { thisObject = thisValue; }

    /** A weak "this", used when no this value is set. */
    void setWeakThisObject (juce::ReferenceCountedObject* object);

    /** The same for an object of a known type: a debugger entry, or one that keeps a
        weak-reference master of its own (a script component). */
    template <class ObjectType>
    void setWeakThisObject (ObjectType* object)
    {
        if constexpr (std::is_base_of_v<DebugableObjectBase, ObjectType>)
            weakThis = object;
        else
            weakThisLookup = [weak = juce::WeakReference<ObjectType> (object)] { return juce::var (weak.get()); };
    }

    /** A "this" looked up at each call, on the calling thread, where no this value is set: for an
        owner whose last count may go on another thread while a call runs, which a weak reference
        read there could take up again in its end. */
    void setThisLookup (std::function<juce::var()> lookup)
    {
        weakThis = nullptr;
        weakThisLookup = std::move (lookup);
    }

    /** Names the holder after its caller and tells the callable who calls it. */
    void registerAsSource (DebugableObjectBase* source, const juce::Identifier& callbackId);

    const juce::String& getDebugName() const noexcept { return debugName; }

    /** Asynchronous: hands a copy with the arguments to the engine's task handler (at once on
        this thread when it has none). The arguments go as they are: fewer than expected, or
        undefined ones, reach the function too. */
    juce::Result call (const juce::var* arguments, int numArguments);
    juce::Result callWithSingleArgument (const juce::var& value) { return call (&value, 1); }
    juce::Result callWithBool (bool value) { return callWithSingleArgument (value); }

    /** For a thread of its own that must not run script code beside the script's other
        callbacks: hands the call to the engine's task handler as `call` does and waits until it
        has run or was dropped, or until `stopWaiting` returns true (polled every few ms). Without
        a task handler it runs at once on this thread. */
    juce::Result callOnScriptThreadAndWait (const juce::var* arguments, int numArguments, const std::function<bool()>& stopWaiting);

    /** Synchronous on the calling thread. */
    juce::Result callSync (const juce::var* arguments, int numArguments, juce::var* returnValue = nullptr);
    juce::Result callWithArguments (const juce::var::NativeFunctionArgs& args, juce::var* returnValue);

    /** Drops the engine, the callable, the weak "this" and the pending arguments. */
    void clear();

    /** The debugger's child entry for the callback ("%PARENT%." + member name, type 5); an
        empty constant entry when the function is gone. */
    DebugInformationBase::Ptr createDebugInformation (const juce::Identifier& memberName) const;

private:
    using TaskHandler = decltype (NorvoJavascriptEngine::callbackTaskHandler);

    std::shared_ptr<WeakCallbackHolder> copyForHandOver (const juce::var* values, int numValues, TaskHandler& handler) const;
    void giveBackScriptValues (std::vector<juce::var>& into) override;
    void listWith (const std::shared_ptr<ScriptValueKeepers>& list);

    juce::String debugName;
    bool highPriority = false;
    bool madeWithProcessor = false;
    int numExpectedArguments = 0;
    juce::Array<juce::var> arguments;
    juce::var keptFunction;
    juce::NamedValueSet capturedValues;
    juce::WeakReference<CallableObject> callable;
    juce::WeakReference<DebugableObjectBase> weakThis;
    std::function<juce::var()> weakThisLookup;
    juce::var thisObject;
    juce::WeakReference<NorvoJavascriptEngine> engine;
    std::shared_ptr<ScriptValueKeepers> keepers;
};
} // namespace norvo
