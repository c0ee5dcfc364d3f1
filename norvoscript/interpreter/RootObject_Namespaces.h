#pragma once

// Namespaces with their registers, constants and inline functions; callbacks; and the special
// data, which is the root namespace together with the engine-wide tables.

namespace norvo
{
/** The parts of an inline function: the function object, and the nodes that call it and read its
    parameters. */
struct NorvoJavascriptEngine::RootObject::InlineFunction
{
    struct Object;
    struct FunctionCall;
    struct ParameterReference;
};

/** Something that can show its current variables as one object, for evaluating expressions
    against them (the debugger's view of a stopped function or callback). */
struct NorvoJavascriptEngine::RootObject::LocalScopeCreator
{
    virtual ~LocalScopeCreator() = default;
    virtual juce::DynamicObject::Ptr createScope (RootObject* root) = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LocalScopeCreator)
};

/** Which of three sets of copies holds the newest values: the writing thread fills the set it owns
    and swaps it for the middle one, marked new; a reader swaps its own for the middle one when that
    is new. The writer neither waits nor allocates, and a reader sees one publication whole. */
class PublishedSets
{
public:
    /** The set the writer fills. */
    int written() const noexcept { return writes; }

    /** Makes the set filled the newest; the writing thread. */
    void publish() noexcept { writes = middle.exchange (writes | fresh, std::memory_order_acq_rel) & ~fresh; }

    /** The set holding the newest values; one reader at a time. */
    int newest() const noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & fresh) != 0)
            reads = middle.exchange (reads, std::memory_order_acq_rel) & ~fresh;

        return reads;
    }

private:
    static constexpr int fresh = 4;

    int writes = 0;
    mutable int reads = 2;
    mutable std::atomic<int> middle { 1 };
};

/** The 32 register (reg) variables of a namespace. A slot keeps its place once it is given a name,
    so the nodes that name a register address its value directly. */
struct NorvoJavascriptEngine::RootObject::RegisterStorage
{
    static constexpr int numRegisters = 32;

    /** Stores into the slot of that name, else into the first free slot; when all slots hold
        other names nothing is stored. */
    void addRegister (const juce::Identifier& name, const juce::var& value);

    /** Index of the slot holding the name, or -1. */
    int getRegisterIndex (const juce::Identifier& name) const noexcept;

    /** The index of the first free slot (32 when all are used). */
    int getNumUsedRegisters() const noexcept;

    /** Empties every slot, names and values. */
    void clear();

    juce::var* getVarPointer (int index) noexcept { return juce::isPositiveAndBelow (index, numRegisters) ? values + index : nullptr; }
    const juce::Identifier& getName (int index) const noexcept { return names[index]; }

    /** Marks the slot as written by this thread, so that its next run's end publishes it. */
    void markWritten (int index) noexcept { slots[index].mark.store (threadMark() | written, std::memory_order_relaxed); }

    /** Copies the slots this thread wrote since it last published them, for the debugger. The
        thread that ran the script, the audio thread too: neither waits nor allocates. A slot the
        thread did not write last is left to the thread that did, so a copy never meets a write the
        script did not make from two threads itself. A thread that may wait (off the audio thread)
        puts the value in every copy, so none keeps what the slot held before: a value the script
        stored over there goes there, not on the audio thread when a later run there overwrites
        its last copy. */
    void publish (bool mayWait) noexcept;

    /** The slot's value as last published. Any thread: the debugger reads it while a callback
        writes the slot on the audio thread, which takes no lock. */
    juce::var readPublished (int index) const;

    /** Moves the published values out, as the engine lets go of what the script held. */
    void takePublished (std::vector<juce::var>& into);

private:
    // A slot's published copies, and which thread wrote it last (its mark, odd until published).
    struct Published
    {
        juce::var copies[3];
        PublishedSets sets;
        juce::SpinLock publishing;
        std::atomic<std::uintptr_t> mark { 0 };
    };

    static constexpr std::uintptr_t written = 1;

    // Distinct for every running thread, and even.
    static std::uintptr_t threadMark() noexcept
    {
        static thread_local char here = 0;
        return reinterpret_cast<std::uintptr_t> (&here) << 1;
    }

    juce::var values[numRegisters];
    juce::Identifier names[numRegisters];

    Published slots[numRegisters];
    mutable juce::SpinLock readLock;
};

/** A namespace of the scripts: its constants, registers and inline functions, with the places they
    were declared for the debugger. */
struct NorvoJavascriptEngine::RootObject::JavascriptNamespace : public juce::ReferenceCountedObject,
                                                                public NorvoJavascriptEngine::CyclicReferenceCheckBase,
                                                                public DebugableObjectBase
{
    using Ptr = juce::ReferenceCountedObjectPtr<JavascriptNamespace>;

    struct Location
    {
        juce::String fileName;
        int charNumber = 0;
    };

    explicit JavascriptNamespace (const juce::Identifier& namespaceId);
    ~JavascriptNamespace() override;

    InlineFunction::Object* getInlineFunction (const juce::Identifier& name) const;

    /** Runs the pass over the bodies of the namespace's inline functions. */
    void applyOptimisationPass (OptimizationPass& pass, int& numReplaced);

    juce::Identifier getObjectName() const override { return "Namespace"; }
    juce::Identifier getInstanceName() const override { return id; }
    juce::String getDataTypeText() const override { return "Namespace"; }
    juce::String getDebugValue() const override { return id.toString(); }

    /** The registers in use, then the inline functions, then the constants. */
    int getNumChildElements() const override;
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    /** Entries that read the constant or register at the index when asked. As members of the
        namespace (a register then named after it) they read undefined once it is gone; as
        entries of the engine's list they read void. */
    juce::ReferenceCountedObjectPtr<DebugInformationBase> createConstantInformation (int index, bool asMember);
    juce::ReferenceCountedObjectPtr<DebugInformationBase> createRegisterInformation (int index, bool asMember);
    int getTypeNumber() const override { return 8; }
    DebugableObjectBase::Location getLocation() const override { return { namespaceLocation.fileName, namespaceLocation.charNumber }; }

    void prepareCycleCheck() override;

    /** Walks the constants, the registers in use and the inline functions, reported under the
        namespace's own name ("A.x"). */
    bool checkOwnReferences (CheckState& state, const juce::Identifier& walkedAs) override;

    juce::Identifier id;
    juce::ReferenceCountedArray<InlineFunction::Object> inlineFunctions;
    juce::NamedValueSet constObjects;
    RegisterStorage varRegister;
    juce::NamedValueSet comments;
    juce::Array<Location> registerLocations, constLocations;
    Location namespaceLocation;

    /** Keeps the debugger's reads of what runs write (the root's variables, the globals, the
        values inside what constants and registers hold) apart from the runs: the root's, which
        its namespaces share, as does every engine that shares the globals. */
    std::shared_ptr<DebugReadGate> debugReadGate = std::make_shared<DebugReadGate>();

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptNamespace)
    JUCE_DECLARE_NON_COPYABLE (JavascriptNamespace)
};

/** A callback that the engine runs by name: its parameter slots, its locals and its body, and the
    share of the buffer duration its last run took. */
struct NorvoJavascriptEngine::RootObject::Callback : public juce::DynamicObject,
                                                     public LocalScopeCreator,
                                                     public DebugableObjectBase
{
    using Ptr = juce::ReferenceCountedObjectPtr<Callback>;
    static constexpr int maxParameters = 4;

    Callback (const juce::Identifier& name, int numParameters, double bufferDurationMs);
    ~Callback() override;

    /** The callback's name followed by "()", the label its errors carry. */
    juce::String getLabel() const { return callbackName.toString() + "()"; }

    /** The value slot of the parameter with that name, or null. */
    juce::var* getParameterSlot (const juce::Identifier& name) noexcept;

    void setParameterValue (int index, const juce::var& value);

    /** Runs the body in the root scope (Audio thread when the host calls it for MIDI). */
    juce::var perform (RootObject* root);

    /** The parameters, then the locals, with their current values. */
    juce::DynamicObject::Ptr createScope (RootObject* root) override;

    /** The last run's duration as a share of the buffer duration, e.g. "12.50%". */
    juce::String getDebugValue() const override;

    juce::Identifier getObjectName() const override { return callbackName; }
    juce::String getDebugName() const override { return getLabel(); }
    juce::String getDataTypeText() const override { return "Callback"; }
    int getTypeNumber() const override { return 5; }

    /** The parameters, then the locals the parser found, as "%PARENT%.name" members. */
    int getNumChildElements() const override { return numParameters + localNames.size(); }

    /** A member reads the value the last run left when asked, and undefined once the callback or
        the local is gone. */
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    /** Keeps room for the members' published values. The parsing thread, once the body is read. */
    void prepareMemberCopies();

    /** The value of a member as the last run left it. Any thread: the debugger reads it on the
        message thread while the callback runs on the audio thread, which takes no lock. */
    juce::var readMemberCopy (int index) const;

    /** Moves the published values out, as the engine lets go of what the script held. */
    void takeMemberCopies (std::vector<juce::var>& into);

    juce::Identifier callbackName;
    int numParameters;
    double bufferDuration;
    juce::Identifier parameters[maxParameters];
    juce::var parameterValues[maxParameters];
    juce::NamedValueSet localProperties;
    std::unique_ptr<BlockStatement> statements;
    double lastExecutionTime = 0.0;
    bool isCallbackDefined = false;

    /** The root's gate, through which the members' entries read what a member's object or array
        holds. */
    std::shared_ptr<DebugReadGate> debugReadGate = std::make_shared<DebugReadGate>();

private:
    // Three sets of copies: after each run the running thread fills the one it owns and swaps it
    // for the middle one, marked new; a read swaps its own for the middle one when that is new.
    // A run never waits nor allocates, and a read sees the last run's values whole.
    void publishMemberCopies() noexcept;

    juce::Array<juce::Identifier> localNames;
    std::array<std::vector<juce::var>, 3> memberCopies;
    PublishedSets memberSets;
    mutable juce::SpinLock readLock;

    JUCE_DECLARE_NON_COPYABLE (Callback)
};

/** The root namespace together with the engine-wide tables: API classes, declared namespaces,
    globals, callbacks, included files, the optimisation passes and the debugger's list. */
struct NorvoJavascriptEngine::RootObject::NorvoSpecialData : public JavascriptNamespace
{
    enum class StorageType
    {
        Register,
        InlineFunction
    };

    struct IncludeEntry
    {
        juce::File file;
        juce::String scriptName;
        juce::String errorMessage;
        int kind = 1;
    };

    explicit NorvoSpecialData (RootObject* owner);
    ~NorvoSpecialData() override;

    // the root namespace keeps "root" as its id for the cycle check, and shows itself to the debugger by this name
    juce::Identifier getObjectName() const override { return "RootNamespace"; }
    juce::Identifier getInstanceName() const override { return getObjectName(); }

    /** "root" gives the special data itself. */
    JavascriptNamespace* getNamespace (const juce::Identifier& namespaceId);

    /** The namespace holding the name for the storage kind: the given one first, then the root. */
    JavascriptNamespace* getNamespaceForStorageType (StorageType type, JavascriptNamespace* ns, const juce::Identifier& name);

    Callback* getCallback (const juce::Identifier& callbackId) const;

    void prepareCycleCheck() override;

    /** Walks the root namespace, then every declared namespace. */
    bool checkOwnReferences (CheckState& state, const juce::Identifier& walkedAs) override;

    int getApiClassIndex (const juce::Identifier& name) const { return apiIds.indexOf (name); }

    /** Releases everything the scripts stored, breaking the reference cycles between the tables
        and the script values that point back into them. */
    void releaseScriptState();

    /** Root names the debugger's lists leave out. */
    static const juce::Array<juce::Identifier>& getHiddenProperties();

    juce::ReferenceCountedArray<ApiClass> apiClasses;
    juce::Array<juce::Identifier> apiIds;
    juce::ReferenceCountedArray<JavascriptNamespace> namespaces;
    RootObject* root;
    juce::DynamicObject::Ptr globals;
    juce::ReferenceCountedArray<Callback> callbacks;
    juce::Array<IncludeEntry> includedFiles;

    /** The files from disk the preprocessing pass has registered, each once. */
    juce::Array<juce::File> preprocessedFiles;

    /** The passes a compilation runs over the code (none are registered by default). */
    juce::OwnedArray<OptimizationPass> optimisationPasses;

    /** Runs the pass over all code: the root namespace, the functions the API objects keep, the
        root's functions, the declared namespaces, then the callbacks. Answers the number of replaced statements. */
    int applyOptimisationPass (OptimizationPass& pass);

    /** Every registered pass in turn; the sum of their replacements. */
    int applyOptimisationPasses();

    /** Rebuilds the debug list: constants, registers, API objects, globals, root variables,
        namespaces, inline functions, defined callbacks, then the graphics and event proxies. */
    void createDebugInformation (juce::DynamicObject* rootObject);

    /** Publishes the registers of the root and of every namespace after a run, for the debugger;
        mayWait off the audio thread (RegisterStorage::publish). */
    void publishRegisters (bool mayWait) noexcept;

    juce::ReferenceCountedArray<DebugInformationBase> debugInformation;
    juce::CriticalSection debugLock;

    /** The includes being read, outermost first: an include of a name on it is a cycle. */
    juce::StringArray includeStack;
    std::function<juce::String (const juce::String&)> externalScriptLoader;

    /** Expressions that begin with the name Console stay in the tree instead of being dropped. */
    bool consoleCallsKept = false;

    /** Containers the script stored over while others still held them, for the engine's end. */
    script::ReleasedContainers releasedContainers;

    JUCE_DECLARE_NON_COPYABLE (NorvoSpecialData)
};
} // namespace norvo
