#pragma once

#include "norvoscript/ApiClass.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/BypassableBroadcaster.h"
#include "norvoscript/EngineLockHandler.h"
#include "norvoscript/ScriptValueKeepers.h"
#include "engine/core/updates/LambdaBroadcaster.h"

#include <atomic>
#include <functional>
#include <memory>

namespace norvo
{
namespace dispatch
{
class RootObject;
}

namespace script
{
class ReleasedContainers;
}

class DebugReadGate;

/** The preprocessor all engines of one plug-in instance share; it keeps no state of its own. */
class NorvoJavascriptPreprocessor : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<NorvoJavascriptPreprocessor>;
};

/** The NorvoScript interpreter of one script module.

    A text is parsed once into a tree of nodes that evaluate themselves; the tree, the root scope
    and every table the parser fills (namespaces, constants, registers, inline functions,
    callbacks) live in the root object.
*/
class NorvoJavascriptEngine
{
public:
    class RootObject;
    class CyclicReferenceCheckBase;

    NorvoJavascriptEngine();

    /** An engine of an instance whose shared preprocessor lives in the slot: the first engine
        fills it; a slot holding another kind of object leaves the engine without one. */
    explicit NorvoJavascriptEngine (juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>& preprocessorSlot);
    ~NorvoJavascriptEngine();

    /** Parses and runs a text in the root scope. A failure gives the console text of the error
        (as reported for onInit). */
    juce::Result execute (const juce::String& code, bool allowPreprocessing = true);

    /** Reads one expression from the text and evaluates it in the root scope. */
    juce::var evaluate (const juce::String& code, juce::Result* result = nullptr);

    /** Makes an API object reachable under its name; its members are resolved while parsing. */
    void registerApiClass (ApiClass* apiClass);

    /** Sets a root-level variable (native functions, objects of the host). */
    void registerNativeObject (const juce::Identifier& name, const juce::var& value);

    /** Adds a callback that a later `function name(...)` definition fills. Returns its index. */
    int registerCallbackName (const juce::Identifier& name, int numParameters, double bufferDurationMs);

    void setCallbackParameter (int callbackIndex, int parameterIndex, const juce::var& value);
    bool isCallbackDefined (int callbackIndex) const;

    /** Runs a callback's body in the root scope; an undefined callback does nothing. */
    juce::Result executeCallback (int callbackIndex, juce::var* returnValue = nullptr);

    /** The instance-wide object behind `global` declarations (and the root name "Globals"). */
    void setGlobalObject (juce::DynamicObject* globals);

    /** Supplies the text of an embedded script for `include` of a name that is not a path. */
    void setExternalScriptLoader (std::function<juce::String (const juce::String& fileName)> loader);

    /** When set, error texts list the script functions that were running. */
    void setCallStackEnabled (bool shouldBeEnabled);

    /** When set, texts compiled afterwards keep their expressions that begin with the name
        Console (which the language otherwise drops while parsing), so a registered "Console"
        object receives their calls. For tools that run scripts outside a module. */
    void setConsoleCallsKept (bool shouldBeKept);

    /** A time limit one thread sets (a paint job on the scripting thread) while another starts a
        run with it (a background task's own thread). */
    class TimeLimit
    {
    public:
        TimeLimit (juce::RelativeTime t) noexcept : seconds (t.inSeconds()) {}
        TimeLimit (const TimeLimit& other) noexcept : seconds (other.inSeconds()) {}

        TimeLimit& operator= (const TimeLimit& other) noexcept
        {
            seconds.store (other.inSeconds());
            return *this;
        }

        operator juce::RelativeTime() const noexcept { return juce::RelativeTime::seconds (inSeconds()); }
        double inSeconds() const noexcept { return seconds.load(); }

    private:
        std::atomic<double> seconds;
    };

    /** How long one run (a text, a callback) may take before its loops stop it. */
    TimeLimit maximumExecutionTime { juce::RelativeTime::seconds (15.0) };

    /** While it stands, the runs this thread starts get the given time instead of the engine's
        limit. Runs on other threads keep theirs. */
    struct ScopedRunLimit
    {
        explicit ScopedRunLimit (juce::RelativeTime limit) noexcept;
        ~ScopedRunLimit();

    private:
        double previousSeconds;
        JUCE_DECLARE_NON_COPYABLE (ScopedRunLimit)
    };

    /** Stands while C++ code changes a script value of this engine (a property, an element)
        outside a run of it: the engine's ring pass, which reads what the script keeps, does not
        read meanwhile, and the change waits while a pass reads or, for a bounded time, is due.
        Any thread; on one the realtime check names it allocates nothing and counts as a realtime run
        of the engine's gate, waiting at most for one short piece of a read. Inside a run of this engine on this thread it
        does nothing. Only while the engine lives, and taken before any lock that a native
        object's script values are read under. */
    class ScopedChangeOutsideRun
    {
    public:
        explicit ScopedChangeOutsideRun (const NorvoJavascriptEngine& engine);
        ~ScopedChangeOutsideRun();

    private:
        script::ReleasedContainers* released = nullptr;
        DebugReadGate* gate = nullptr;
        int generation = 0;
        JUCE_DECLARE_NON_COPYABLE (ScopedChangeOutsideRun)
    };

    RootObject* getRootObject() const noexcept;

    NorvoJavascriptPreprocessor* getPreprocessor() const noexcept { return preprocessor.get(); }

    //==============================================================================
    /** Thrown when a run reaches a breakpoint. */
    struct Breakpoint
    {
        /** Told (on the thread that caught it) which breakpoint was reached. */
        struct Listener
        {
            virtual ~Listener() = default;
            virtual void breakpointReached (int index) = 0;

            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        juce::String snippetId;
        int lineNumber = 0, columnNumber = 0, characterIndex = 0, index = -1;
        juce::String locationLabel;
        juce::int64 reserved = 0;
        juce::DynamicObject::Ptr localScope;
    };

    /** Calls a script function or inline function value from native code; errors and
        breakpoints reach the caller. Any other value gives void. */
    juce::var invokeFunctionObject (const juce::var& function, const juce::var::NativeFunctionArgs& args, const juce::NamedValueSet* capturedValues = nullptr);

    /** The same, with every script failure reported through the result (console text with
        the callback name "function") and a void return value. */
    juce::var callFunctionWithErrorHandling (const juce::var& function, const juce::var::NativeFunctionArgs& args, juce::Result* result = nullptr,
                                             const juce::NamedValueSet* capturedValues = nullptr);

    void addBreakpointListener (Breakpoint::Listener* listener) { breakpointListeners.addIfNotAlreadyThere (listener); }
    void sendBreakpointMessage (int breakpointIndex);

    //==============================================================================
    /** Rebuilds the debug list from what the scripts defined (after a compilation). */
    void rebuildDebugInformation();

    int getNumDebugEntries() const;
    DebugInformationBase::Ptr getDebugEntry (int index) const;

    /** The inline functions that take that many parameters (all of them for -1): the root
        namespace's by name, then each declared namespace's as "Namespace.name", in declaration
        order. The caller keeps a compilation from running meanwhile. */
    juce::StringArray getInlineFunctionNames (int numParameters) const;

    /** What typeof answers: "void", "string", "number", "function", "object" or "undefined".
        Any thread, the audio thread too. */
    static const char* getTypeName (const juce::var& value) noexcept;

    /** The editor's colour (0xAARRGGBB) and letter for an entry's type number. */
    static void getTypeColourAndLetter (int typeNumber, juce::uint32& colour, char& letter);

    /** "token: value" when the token is a path of names, members and indexes whose value reads as
        a text other than itself; nothing for any other token, which is never run (a hover calls
        no function and assigns nothing). */
    juce::String getHoverText (const juce::String& token);

    /** A listed object of that name, else the object such a path names. */
    DebugableObjectBase* findDebugObject (const juce::String& token);

    /** Where asynchronous callback calls go (the scripting thread pool sets it); without one they
        run at once on the calling thread. */
    std::function<void (std::function<juce::Result()> task, bool highPriority)> callbackTaskHandler;

    /** The module's engine locks for lock annotations; without one they take nothing. */
    void setLockHandler (EngineLockHandler* handler);

    /** The module's notification tree for defer annotations; without one they change nothing. */
    void setDispatchRoot (dispatch::RootObject* dispatchRoot);

    /** Sends true, synchronously, when the engine starts to go and before it releases anything. */
    LambdaBroadcaster<bool>& getEndBroadcaster() noexcept { return endBroadcaster; }

    /** Where objects that keep this engine's values outside its tables list themselves. */
    const std::shared_ptr<ScriptValueKeepers>& getValueKeepers() const noexcept { return valueKeepers; }

    /** Held by a thread of its own while it may run this engine's code. The count it keeps
        outlives the engine, so a token let go late never writes into freed memory. */
    class WorkerToken
    {
    public:
        explicit WorkerToken (NorvoJavascriptEngine& e) : count (e.workers) { count->fetch_add (1); }
        ~WorkerToken() { count->fetch_sub (1); }

    private:
        std::shared_ptr<std::atomic<int>> count;
        JUCE_DECLARE_NON_COPYABLE (WorkerToken)
    };

    /** Sends the end once (the destructor sends it when nobody did) and answers whether a worker
        still holds a token, in which case the owner must keep the engine until none does. The
        thread that owns the engine. */
    bool endAndCheckWorkers();

    /** Any thread: the code that runs in this engine, on any thread, ends with an error at its
        next loop pass or call, and nothing runs in it any more. For an engine whose module goes:
        a worker that ignores its stop must not keep running code that reaches the module. */
    void stopRunningCode() noexcept;

    /** Tells the engine which threads must not allocate, so that what it keeps between runs
        grows and is freed only on the others; without one every thread may. */
    void setRealtimeThreadCheck (std::function<bool()> check);

    /** Whether the check given says the calling thread is one that must not allocate. */
    bool runsOnRealtimeThread() const;

    /** Any thread. */
    bool isUsedByWorkers() const noexcept { return workers->load() > 0; }
    bool hasEnded() const noexcept { return ended.load(); }

private:
    /** Runs the work and turns what it throws into a failed result. A template, so that a
        callback run on the audio thread does not allocate for the work's captures. */
    template <typename Work>
    juce::Result runGuarded (const juce::Identifier& callbackId, Work&& work);

    // Declared so that the broadcaster and then the preprocessor go after the root.
    NorvoJavascriptPreprocessor::Ptr preprocessor;
    LambdaBroadcaster<bool> endBroadcaster;
    juce::ReferenceCountedObjectPtr<RootObject> root;
    juce::Array<juce::WeakReference<Breakpoint::Listener>> breakpointListeners;
    std::shared_ptr<std::atomic<int>> workers = std::make_shared<std::atomic<int>> (0);
    std::shared_ptr<ScriptValueKeepers> valueKeepers = std::make_shared<ScriptValueKeepers>();
    std::atomic<bool> ended { false };
    std::function<bool()> realtimeThreadCheck;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NorvoJavascriptEngine)
    JUCE_DECLARE_NON_COPYABLE (NorvoJavascriptEngine)
};
} // namespace norvo
