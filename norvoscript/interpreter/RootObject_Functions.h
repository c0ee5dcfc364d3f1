#pragma once

// Script function objects, inline functions and the call nodes.

namespace norvo
{
/** The scope object of a callback run, or the object a script function's frame turns into when
    something asks for it. When a callback run ends, the variables its body declared stay behind
    as hidden entries at the end of its properties, with empty values, so that the next run
    declaring them again does not grow the storage (removing them would release it). Hidden
    entries are invisible to name lookups, a declaration of a hidden name shows it again at the
    place a new name would take, and they are dropped before anything can look at the object as
    a value: a native function called with it as "this", or a read of "this" that yields it. */
struct NorvoJavascriptEngine::RootObject::CallScopeObject : public juce::DynamicObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<CallScopeObject>;

    void setProperty (const juce::Identifier& name, const juce::var& newValue) override;

    /** Empties every value and hides the properties from the position on. */
    void hideFrom (int position);

    /** Removes the hidden properties. */
    void dropHidden();

    /** Before a value that may be a call's scope object becomes visible to code that could look
        at its properties: drops the hidden properties of that object and of the scope objects
        reachable through its "this". */
    static void reveal (const juce::var& value);

    int getNumVisible() noexcept;

    int numHidden = 0;
};

namespace script
{
/** Scope objects of finished calls that nothing else held, kept per thread for the next call
    that needs an object with the same property names, so that a call allocates nothing once it
    has run. The visible properties of an object handed out are the names it was asked for, in
    that order, with empty values. */
class ScopeObjectPool
{
public:
    using CallScopeObject = NorvoJavascriptEngine::RootObject::CallScopeObject;

    /** An object out of the pool and one reference to it, which goes back to the pool with the
        object, so that a call changes no reference count (each change is an atomic operation). */
    class Lease
    {
    public:
        explicit Lease (CallScopeObject* o) noexcept : object (o) {}
        Lease (Lease&& other) noexcept : object (std::exchange (other.object, nullptr)) {}
        ~Lease();

        CallScopeObject* get() const noexcept { return object; }
        CallScopeObject* operator->() const noexcept { return object; }
        CallScopeObject& operator*() const noexcept { return *object; }

        /** Gives up the reference without changing the count. */
        CallScopeObject* release() noexcept { return std::exchange (object, nullptr); }

    private:
        CallScopeObject* object;

        JUCE_DECLARE_NON_COPYABLE (Lease)
    };

    static ScopeObjectPool& forThisThread();
    ~ScopeObjectPool();

    /** A kept object whose visible properties are exactly the given names in this order, or a
        new one given them. */
    Lease take (const juce::Identifier* const* names, int numNames);

    /** Keeps an object that only the caller holds: its first numNames properties stay visible,
        all with empty values, the others are hidden. */
    void giveBack (Lease o, int numNames);

private:
    ScopeObjectPool() = default;
    static bool holdsExactly (NorvoJavascriptEngine::RootObject::CallScopeObject& o, const juce::Identifier* const* names, int numNames);

    static constexpr int maxObjects = 32;
    NorvoJavascriptEngine::RootObject::CallScopeObject* objects[maxObjects];
    int numObjects = 0;
};
} // namespace script

/** A script function value: its parameters, captured values and body. A call runs in a scope object
    that holds "this", the parameters and the captured values. */
struct NorvoJavascriptEngine::RootObject::FunctionObject : public juce::DynamicObject,
                                                           public NorvoJavascriptEngine::CyclicReferenceCheckBase,
                                                           public LocalScopeCreator,
                                                           public WeakCallbackHolder::CallableObject,
                                                           public DebugableObjectBase
{
    using Ptr = juce::ReferenceCountedObjectPtr<FunctionObject>;

    FunctionObject() = default;
    ~FunctionObject() override;

    /** A new function parsed again from the source text; captured values are not copied. */
    juce::DynamicObject::Ptr clone() override;

    void writeAsJSON (juce::OutputStream& out, int, bool, int) override { out << "function " << functionCode; }

    /** Runs the body in a frame holding "this", the parameters and the captured values. A caller
        whose argument values and this-value are its own temporaries lets the call take them over,
        which leaves them empty. A plain call from a script function passes the caller's frame,
        which becomes "this" (as an object) only when the body asks for it. A caller that
        kept its own captured values (a holder) passes them; they stand for the function's. */
    juce::var invoke (const Scope& caller, const juce::var::NativeFunctionArgs& args, bool mayTakeArguments = false,
                      CallFrame* thisFrame = nullptr, const juce::NamedValueSet* heldCapturedValues = nullptr) const;

    /** The same for a call node: its first numArguments argument expressions are evaluated in
        the caller's scope straight into the slots of the parameters. The this-value is copied
        into the frame before they run, so it may be a variable where it is stored. */
    script::Value invokeEvaluating (const Scope& caller, const std::vector<script::ExpPtr>& arguments, int numArguments,
                                    const juce::var& thisObject) const;

    /** The same for a plain call from a script function, whose frame becomes "this" only when
        the body asks for it. */
    script::Value invokeEvaluating (const Scope& caller, const std::vector<script::ExpPtr>& arguments, int numArguments, CallFrame& thisFrame) const;

    /** The same for a plain call from a scope that is no frame (the root's, a callback's): its
        object, which outlives the call, becomes "this" as a value only when the body asks for it. */
    script::Value invokeEvaluating (const Scope& caller, const std::vector<script::ExpPtr>& arguments, int numArguments,
                                    juce::DynamicObject* thisScope) const;

    /** The same on a scope object the caller keeps across many calls. */
    juce::var invokeWithScopeObject (const Scope& caller, const juce::var::NativeFunctionArgs& args, juce::DynamicObject* scopeObject) const;

    /** A copy of the variables (but "this") of the innermost call of the function running on
        this thread, read by name through the slot table, or of the captured values when no call
        runs. */
    juce::DynamicObject::Ptr createScope (RootObject* root) override;

    void prepareCycleCheck() override { cycleCheckPrepared = true; }

    /** Walks the captured values, reached from the function as its "scope". */
    bool checkOwnReferences (CheckState& state, const juce::Identifier& id) override;

    bool cycleCheckPrepared = false;

    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    juce::Identifier getObjectName() const override { return "Function"; }
    juce::String getDataTypeText() const override { return "function"; }
    juce::Identifier getInstanceName() const override
    {
        // the function name is kept with its parameter list
        static const juce::Identifier anonymous ("function");
        auto name = functionName.upToFirstOccurrenceOf ("(", false, false).trim();
        return name.isNotEmpty() ? juce::Identifier (name) : anonymous;
    }
    DebugableObjectBase::Location getLocation() const override { return { locationName, charOffset }; }

    /** The captured values, as "%PARENT%.name" entries that read their value when asked ("this"
        reads undefined). None while another thread writes them: the debugger never waits. */
    int getNumChildElements() const override;
    DebugInformationBase::Ptr getChildElement (int index) override;

    /** A holder keeps the values captured when it was made. Its calls bind them in their frame,
        never writing them back here: the script's thread may make the function again meanwhile. */
    void storeCapturedValues (juce::NamedValueSet& values) override;

    /** Stores the values of one make together, and the debugger's view of them; the values
        written over go into `previous` (script::CapturedValues::numCopies * numValues). */
    void setCapturedValues (const juce::Identifier* names, const juce::var* values, juce::var* previous, size_t numValues);

    /** Drops the captured values and the debugger's view of them. */
    void clearCapturedValues();

    /** Gives "this", the parameters, the captured values and the variables the body declares
        their slots, and points the body's names of them at the slots. */
    void assignSlots();

    /** The slot of the name, or -1. */
    int getSlotIndex (const juce::Identifier& name) const noexcept
    {
        for (size_t i = 0; i < slotNames.size(); ++i)
            if (slotNames[i] == name)
                return (int) i;

        return -1;
    }

    juce::Array<juce::Identifier> parameters;

    /** Each name once, "this" first; the slot of each parameter. */
    std::vector<juce::Identifier> slotNames;
    std::vector<int> parameterSlots;

    /** The sizes of the two tables, and whether each parameter has the slot after the one
        before (the usual shape, which binds without the table). */
    int numSlots = 0, numParameters = 0;
    bool parametersInOrder = false;

    std::vector<script::ExpPtr> captureExpressions;

    /** Written by the thread that evaluates the function's expression, under the write side of
        capturedValuesLock, and read by the threads that call the function. */
    script::CapturedValues capturedValues;

    /** The captured values as the debugger sees them, written only under the lock. The calling
        threads read capturedValues; the debugger reads this on its own thread. */
    juce::DynamicObject::Ptr capturedValuesObject;
    mutable SpinReadWriteLock capturedValuesLock;
    std::unique_ptr<BlockStatement> body;
    juce::String functionCode, functionName, commentDoc, locationName;
    int charOffset = 0;

    /** Keeps the tables the body addresses alive when the value outlives its engine. */
    juce::ReferenceCountedObjectPtr<RootObject> owner;

private:
    /** Runs the body in the scope, a level below the caller's. */
    script::Value performBody (const Scope& caller, const Scope& s) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FunctionObject)
    JUCE_DECLARE_NON_COPYABLE (FunctionObject)
};

namespace script
{
/** Per thread, the storage of the frames of script function calls: blocks of slots that are
    made once and kept, so that a call allocates nothing once the thread has called as deeply
    before. A frame's slots are adjacent; frames come and go in stack order. Free slots are empty
    and undeclared. */
class SlotStack
{
public:
    static SlotStack& forThisThread()
    {
        if (auto* stack = instance)
            return *stack;

        return createForThisThread();
    }

    /** Takes numSlots slots and the declaration order of each (0: not declared). */
    Value* push (int numSlots, std::uint32_t*& order)
    {
        if (auto* b = top; b != nullptr && b->capacity - b->used >= numSlots)
        {
            order = b->order.get() + b->used;
            auto* values = b->values.get() + b->used;
            b->used += numSlots;
            return values;
        }

        return pushOnAnotherBlock (numSlots, order);
    }

    /** Gives back the slots of the last frame taken, which must have been emptied. */
    void pop (int numSlots) noexcept
    {
        auto& b = *top;
        b.used -= numSlots;

        if (b.used == 0 && current > 0)
            top = blocks.data() + --current;
    }

private:
    SlotStack() = default;

    static SlotStack& createForThisThread();
    Value* pushOnAnotherBlock (int numSlots, std::uint32_t*& order);

    struct Block
    {
        std::unique_ptr<Value[]> values;
        std::unique_ptr<std::uint32_t[]> order;
        int capacity = 0, used = 0;
    };

    static constexpr int slotsPerBlock = 8192;
    std::vector<Block> blocks;
    size_t current = 0;

    // blocks[current] once there is one, so that a call does not work out where it is
    Block* top = nullptr;

    // a plain pointer, so that reading it needs no per-thread initialisation check
    static inline thread_local SlotStack* instance = nullptr;
};
} // namespace script

/** The variables of one running call of a script function: its slots on the thread's slot stack,
    one per slot name of the function. A slot counts once it has been declared, and the order of
    declaration is kept, so that the object a script or native code may ask for (as the "this" of
    a plain call) holds the names in the order a scope object set one after the other would. Once
    made, that object holds every variable of the call and the slots stay unused. */
struct NorvoJavascriptEngine::RootObject::CallFrame
{
    explicit CallFrame (const FunctionObject& f);
    ~CallFrame();

    bool isDeclared (int slot) const noexcept { return order[slot] != 0; }

    /** The slot, declared now if it was not. */
    script::Value& declare (int slot) noexcept
    {
        if (order[slot] == 0)
            order[slot] = ++numDeclared;

        return slots[slot];
    }

    /** A declared slot's value as a var, for code that reads and writes vars; "this" is made
        from the caller's frame or scope object when it is one. */
    juce::var& get (int slot)
    {
        if (slot == 0 && thisIsDeferred())
            resolveThis();

        return slots[slot].box();
    }

    /** The declared slot of the name, or null. */
    juce::var* find (const juce::Identifier& name)
    {
        auto slot = function.getSlotIndex (name);
        return slot >= 0 && isDeclared (slot) ? &get (slot) : nullptr;
    }

    /** Whether the frame has not been turned into an object. */
    bool usesSlots() const noexcept { return object == nullptr; }

    /** The object of the call's variables, made now (with those of the frames it reaches as
        "this") if it does not exist yet. */
    CallScopeObject& getObject();

    const FunctionObject& function;
    script::Value* slots;
    std::uint32_t* order;
    std::uint32_t numDeclared = 0;

    /** Set while "this" is the caller's frame, or its scope object, and no one has asked for it
        as a value (making the value changes the object's count of references, an atomic operation). */
    CallFrame* thisFrame = nullptr;
    juce::DynamicObject* thisScope = nullptr;

    bool thisIsDeferred() const noexcept { return thisFrame != nullptr || thisScope != nullptr; }

    CallScopeObject::Ptr object;

    /** The frame of the call that was innermost on this thread when this one was bound. */
    CallFrame* const previous;

    /** The innermost frame of the thread. */
    static inline thread_local CallFrame* innermost = nullptr;

    /** Counts, per thread, the frames turned into objects, which ends the skips of scope records. */
    static inline thread_local std::uint32_t numObjectsMade = 0;

private:
    void resolveThis();
    void makeObject();
    [[gnu::noinline]] void giveBackObject();

    JUCE_DECLARE_NON_COPYABLE (CallFrame)
};

inline NorvoJavascriptEngine::RootObject::Scope NorvoJavascriptEngine::RootObject::Scope::forCall (const Scope* parentScope, RootObject* rootObject,
                                                                                                   CallScopeObject* callScopeObject) noexcept
{
    Scope s (parentScope, rootObject, callScopeObject);
    s.callScope = callScopeObject;
    return s;
}

inline NorvoJavascriptEngine::RootObject::Scope NorvoJavascriptEngine::RootObject::Scope::forFrame (const Scope* parentScope, RootObject* rootObject,
                                                                                                    CallFrame& callFrame) noexcept
{
    Scope s (parentScope, rootObject, nullptr);
    s.frame = &callFrame;
    s.skipTo = parentScope;
    s.skipValidity = CallFrame::numObjectsMade;

    if (parentScope != nullptr && parentScope->frame != nullptr && &parentScope->frame->function == &callFrame.function
        && parentScope->frame->usesSlots())
        s.skipTo = parentScope->skipValidity == s.skipValidity ? parentScope->skipTo : parentScope->parent;

    return s;
}

inline const NorvoJavascriptEngine::RootObject::Scope* NorvoJavascriptEngine::RootObject::Scope::getNextToSearch (const juce::Identifier& name) const noexcept
{
    if (frame != nullptr && frame->function.getSlotIndex (name) < 0)
        return getNextPastOwnSlots();

    return parent;
}

inline const NorvoJavascriptEngine::RootObject::Scope* NorvoJavascriptEngine::RootObject::Scope::getNextPastOwnSlots() const noexcept
{
    return skipValidity == CallFrame::numObjectsMade ? skipTo : parent;
}

inline juce::var* NorvoJavascriptEngine::RootObject::Scope::findVariable (const juce::Identifier& name, std::atomic<int>& lastPosition) const
{
    if (frame != nullptr)
    {
        if (frame->usesSlots())
            return frame->find (name);

        return script::findProperty (*frame->object, name, lastPosition, frame->object->numHidden);
    }

    if (scope == nullptr)
        return nullptr;

    return script::findProperty (*scope, name, lastPosition, callScope != nullptr ? callScope->numHidden : 0);
}

inline juce::DynamicObject* NorvoJavascriptEngine::RootObject::Scope::getScopeObject() const
{
    return frame != nullptr ? &frame->getObject() : scope;
}

// inline, as every read and write of a member of "this" runs it
[[gnu::always_inline]] inline const juce::var* NorvoJavascriptEngine::RootObject::UnqualifiedName::peekThis (const Scope& s) const noexcept
{
    auto* frame = s.frame;

    if (! isThis || frame == nullptr || &frame->function != slotOwner || ! frame->usesSlots() || frame->thisIsDeferred()
        || ! frame->isDeclared (0))
        return nullptr;

    auto* v = frame->slots[0].getBoxed();

    if (v == nullptr || (! script::VarKind::holdsObject (*v) && v->isUndefined())
        || script::fastCast<CallScopeObject, juce::DynamicObject> (script::VarKind::objectOf (*v)) != nullptr)
        return nullptr;

    return v;
}

// inline, as every read and write of a name at the top level runs it
[[gnu::always_inline]] inline juce::var* NorvoJavascriptEngine::RootObject::UnqualifiedName::findAtLastRootPosition (const Scope& s) const noexcept
{
    // Code of the root's own scope (the top level of a script) searches the root first: where
    // the name stood the last time answers, when it still stands there.
    if (s.frame != nullptr || s.scope == nullptr || s.scope != s.root)
        return nullptr;

    auto& properties = std::as_const (s.scope->getProperties());
    const auto* first = properties.begin();
    const auto position = (std::size_t) lastPosition.load (std::memory_order_relaxed);

    // measured in bytes, so that a position past the end makes no pointer there
    const auto bytes = (std::size_t) (reinterpret_cast<const char*> (properties.end()) - reinterpret_cast<const char*> (first));

    if (position * sizeof (*first) < bytes && first[position].name == name)
        return const_cast<juce::var*> (&first[position].value);

    return nullptr;
}

// inline into the callee of a call, which is nearly always a function of the root found past
// the frames of the running calls
[[gnu::always_inline]] inline juce::var* NorvoJavascriptEngine::RootObject::UnqualifiedName::searchScopes (const Scope& s) const
{
    const Scope* level = &s;

    // a name of the running function's frame, which lacks it until it is declared
    if (auto* frame = s.frame; frame != nullptr && &frame->function == slotOwner && frame->usesSlots())
    {
        if (slot < 0)
            level = s.getNextPastOwnSlots();
        else if (frame->isDeclared (slot))
            return &frame->get (slot);
        else
            level = s.parent;
    }

    for (; level != nullptr; level = level->getNextToSearch (name))
        if (auto* v = level->findVariable (name, lastPosition))
            return v;

    return nullptr;
}

[[gnu::always_inline]] inline juce::var* NorvoJavascriptEngine::RootObject::UnqualifiedName::findInScopes (const Scope& s) const
{
    if (auto* v = findAtLastRootPosition (s))
        return v;

    return searchScopesOutOfLine (s);
}

[[gnu::always_inline]] inline const juce::var* NorvoJavascriptEngine::RootObject::UnqualifiedName::peekResult (const Scope& s) const
{
    if (auto* v = findAtLastRootPosition (s))
        return v;

    return searchScopesAndRoot (s);
}

[[gnu::always_inline]] inline const juce::var* NorvoJavascriptEngine::RootObject::UnqualifiedName::peekCallee (const Scope& s) const
{
    if (auto* v = findAtLastRootPosition (s))
        return v;

    if (auto* v = searchScopes (s))
        return v;

    return s.root != nullptr ? script::findProperty (*s.root, name, lastPosition) : nullptr;
}

/** An inline function. Its parameters and locals live in a frame per call, on the stack for up to
    16 of them and in values the calling thread keeps for more, so that calls on the audio thread
    allocate nothing once the thread has called as deeply before; it counts as realtime safe. */
struct NorvoJavascriptEngine::RootObject::InlineFunction::Object : public juce::DynamicObject,
                                                                   public NorvoJavascriptEngine::CyclicReferenceCheckBase,
                                                                   public LocalScopeCreator,
                                                                   public WeakCallbackHolder::CallableObject,
                                                                   public DebugableObjectBase
{
    using Ptr = juce::ReferenceCountedObjectPtr<Object>;

    /** The values of one running call: parameters first, then locals. Each call keeps its own
        frame on the stack, so that a nested or recursive call leaves the outer call's values
        alone and two threads never share them. The frames of a thread form one chain. */
    struct Frame
    {
        explicit Frame (const Object& f);
        ~Frame();

        const Object* owner;
        juce::var* values;
        Frame* previous = nullptr;

    private:
        // Only as many values as the function needs are made; frames of up to five parameters
        // with a good number of locals stay on the stack, larger ones in values the thread keeps,
        // so that audio-thread calls allocate nothing.
        static constexpr int numInlineValues = 16;
        alignas (juce::var) unsigned char inlineStorage[numInlineValues * sizeof (juce::var)];
        int numValues;

        JUCE_DECLARE_NON_COPYABLE (Frame)
    };

    Object (const juce::Identifier& functionName, const juce::Array<juce::Identifier>& parameterNames);
    ~Object() override;

    int getNumParameters() const noexcept { return parameterNames.size(); }
    int getNumDeclaredParameters() const override { return getNumParameters(); }
    int getNumLocals() const noexcept { return localNames.size(); }
    int getLocalIndex (const juce::Identifier& localName) const noexcept { return localNames.indexOf (localName); }

    /** The frame of the innermost call of this function running on this thread, or null. */
    Frame* getCurrentFrame() const noexcept
    {
        // the innermost frame is nearly always the one asked for
        for (auto* f = innermostFrame; f != nullptr; f = f->previous)
            if (f->owner == this)
                return f;

        return nullptr;
    }

    /** Runs the body in the caller's scope with a prepared frame. */
    juce::var performCall (const Scope& s, Frame& frame, bool returnUndefinedWithoutReturn) const;

    /** The locals, then the parameters of the call running on this thread. */
    juce::DynamicObject::Ptr createScope (RootObject* root) override;

    void prepareCycleCheck() override { cycleCheckActive = true; }

    /** Walks the locals of the call running on this thread ("name.local"). */
    bool checkOwnReferences (CheckState& state, const juce::Identifier& id) override;

    bool cycleCheckActive = false;

    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    juce::Identifier getObjectName() const override { return name; }
    int getTypeNumber() const override { return 3; }
    bool isRealtimeSafe() const override { return true; }
    juce::String getDebugValue() const override { return lastReturnValue.get().toString(); }
    juce::String getDataTypeText() const override { return signature; }
    juce::AttributedString getDescription() const override;
    DebugableObjectBase::Location getLocation() const override { return { location.fileName, location.charNumber }; }

    /** A call from a value (a variable, a property, a callback holder). */
    juce::var callDynamically (const Scope& s, const juce::var* arguments, int numArguments) const;

    juce::Identifier name;
    juce::Array<juce::Identifier> parameterNames;
    juce::Array<juce::Identifier> localNames;
    std::unique_ptr<BlockStatement> body;
    juce::String signature, comment;
    JavascriptNamespace::Location location;
    script::ValueOfEachThread<juce::var> lastReturnValue;

private:
    static inline thread_local Frame* innermostFrame = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Object)
};

/** A call of an inline function by its name, with as many arguments as it has parameters. */
struct NorvoJavascriptEngine::RootObject::InlineFunction::FunctionCall : public Expression
{
    FunctionCall (const SourceLocation& l, Object* f) noexcept : Expression (l), heldFunction (f), function (f) {}

    juce::var getResult (const Scope& s) const override;

    Statement* getChildStatement (int i) override
    {
        return juce::isPositiveAndBelow (i, (int) parameterExpressions.size()) ? parameterExpressions[(size_t) i].get() : nullptr;
    }

    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChildIn (parameterExpressions, n, old); }

    Object::Ptr heldFunction;
    Object* function;
    std::vector<script::ExpPtr> parameterExpressions;
};

/** A parameter of an inline function, read from the frame of the running call. */
struct NorvoJavascriptEngine::RootObject::InlineFunction::ParameterReference : public Expression
{
    ParameterReference (const SourceLocation& l, Object* f, int parameterIndex) noexcept : Expression (l), function (f), index (parameterIndex) {}

    juce::var getResult (const Scope&) const override
    {
        if (auto* frame = function->getCurrentFrame())
            return frame->values[index];

        location.throwError ("Accessing parameter reference outside the function call");
    }

    juce::Identifier getVariableName() const override { return function->parameterNames[index]; }

    Object* function;
    int index;
};

/** A local of an inline function, in the frame of the running call. Without a running call it reads
    undefined and ignores writes. */
struct NorvoJavascriptEngine::RootObject::LocalReference : public Expression
{
    LocalReference (const SourceLocation& l, InlineFunction::Object* f, const juce::Identifier& n, int localIndex) noexcept
        : Expression (l), owner (f), name (n), index (localIndex)
    {
    }

    juce::var getResult (const Scope&) const override
    {
        if (auto* frame = owner->getCurrentFrame())
            return frame->values[owner->getNumParameters() + index];

        return {};
    }

    void assign (const Scope&, const juce::var& newValue) const override
    {
        if (auto* frame = owner->getCurrentFrame())
            script::replaceValue (frame->values[owner->getNumParameters() + index], newValue);
    }

    juce::Identifier getVariableName() const override { return name; }

    InlineFunction::Object* owner;
    juce::Identifier name;
    int index;
};

namespace script
{
/** The evaluated arguments of an invocation: only the used values are made and destroyed. */
template <int maxValues>
class ArgumentValues
{
public:
    ArgumentValues() = default;

    ~ArgumentValues()
    {
        // an argument may be the last holder of a chain the callee took out of its place, or
        // a ring the callee made of it
        for (int i = 0; i < size; ++i)
        {
            if (values()[i].isObject())
                releaseReplacedValue (values()[i]);

            values()[i].~var();
        }
    }

    /** Evaluates the first (at most maxValues) expressions in order; values made before one
        throws are still destroyed. */
    void evaluate (const ExpPtr* expressions, int numExpressions, const Scope& s)
    {
        numExpressions = juce::jmin (numExpressions, maxValues);

        for (; size < numExpressions; ++size)
            new (values() + size) juce::var (expressions[size]->getResult (s));
    }

    /** Adds empty values up to the count (at most maxValues), for a callee that reads that many. */
    void padTo (int numValues)
    {
        for (numValues = juce::jmin (numValues, maxValues); size < numValues; ++size)
            new (values() + size) juce::var();
    }

    juce::var* values() noexcept { return reinterpret_cast<juce::var*> (storage); }

    int size = 0;

private:
    alignas (juce::var) unsigned char storage[maxValues * sizeof (juce::var)];

    JUCE_DECLARE_NON_COPYABLE (ArgumentValues)
};
} // namespace script

/** A call of an API class method (Class.method(...)) by its index in the class. It counts as
    constant when the method can be folded and every argument is constant. */
struct NorvoJavascriptEngine::RootObject::ApiCall : public Expression
{
    ApiCall (const SourceLocation& l, ApiClass* c, const juce::Identifier& name, int index, int numArgs) noexcept
        : Expression (l), numArguments (numArgs), functionIndex (index), functionName (name), apiClass (c)
    {
    }

    juce::var getResult (const Scope& s) const override;
    script::Value getValue (const Scope& s) const override { return script::Value::compactNumber (getResult (s)); }
    bool isConstant() const override;

    Statement* getChildStatement (int i) override { return juce::isPositiveAndBelow (i, numArguments) ? arguments[i].get() : nullptr; }

    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override
    {
        for (auto& a : arguments)
            if (script::swapChild (a, n, old))
                return true;

        return false;
    }

    int numArguments;
    script::ExpPtr arguments[ApiClass::maxArguments];
    int functionIndex;
    juce::Identifier functionName;
    ApiClass::Ptr apiClass;
};

/** Every other call: of a function value, of an object's or an array's method, or of a method of a
    constant object. The first run finds out whether it is a member call and resolves the method of
    a constant object. */
struct NorvoJavascriptEngine::RootObject::FunctionCall : public Expression
{
    static constexpr int maxInvocationArguments = 16;

    explicit FunctionCall (const SourceLocation& l) noexcept : Expression (l) {}

    juce::var getResult (const Scope& s) const override { return getValue (s).toVar(); }
    script::Value getValue (const Scope& s) const override;

    Statement* getChildStatement (int i) override
    {
        if (i == 0)
            return object.get();

        return juce::isPositiveAndBelow (i - 1, (int) arguments.size()) ? arguments[(size_t) i - 1].get() : nullptr;
    }

    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override
    {
        if (script::swapChild (object, n, old))
        {
            findCalleeShape();
            return true;
        }

        return script::swapChildIn (arguments, n, old);
    }

    script::ExpPtr object;
    std::vector<script::ExpPtr> arguments;

private:
    using InvocationArguments = script::ArgumentValues<maxInvocationArguments>;

    script::Value evaluate (const Scope& s) const;
    script::Value evaluateMemberCall (const Scope& s) const;
    script::Value evaluateComputedCallee (const Scope& s) const;

    /** A script function called plainly, with the caller's scope as "this" in the form the
        caller's frame keeps it. The caller holds the function. */
    script::Value invokePlainly (const Scope& s, const FunctionObject& f) const;

    /** A callee that is no script function: an inline function or a native one. */
    script::Value callOtherCallee (const Scope& s, const juce::var& function) const;

    /** How many of the arguments a script function's invocation takes. */
    int numInvocationArguments() const noexcept { return numCallArguments; }
    juce::var callApiMethod (const Scope& s, ApiClass& target, int index, int numExpected) const;
    juce::var callInlineFunction (const Scope& s, const InlineFunction::Object& f) const;
    script::Value invoke (const Scope& s, const juce::var& function, const juce::var& thisObject) const;
    juce::var callScopedArrayMethod (const Scope& s, const juce::Identifier& name, const juce::var& thisObject) const;
    const juce::var& findMethod (const Scope& s, const juce::var& thisObject, const juce::Identifier& name) const;

    /** The arguments of the native paths, which take at most five. */
    using SlotArguments = script::ArgumentValues<ApiClass::maxArguments>;
    void evaluateSlotArguments (const Scope& s, SlotArguments& slots) const;

    /** The first evaluation: finds out whether the call is a member call and resolves the
        method of a const object. */
    void initialise (const Scope& s) const;

    /** Whether the callee is a member or a plain name. */
    void findCalleeShape() const;

    /** A method of the String class on a text stored in a variable, while the class has its own
        methods: text.charCodeAt(i) and text.charAt(i) read the character without the method's
        call, the others call the method's function without looking it up. False when the call
        is none of them. */
    bool callTextMethod (const Scope& s, script::Value& result) const;

    enum class TextMethod
    {
        none,
        charCodeAt,
        charAt,
        other
    };

    // written once, on the first evaluation, which several threads may start at the same time
    mutable std::atomic<bool> initialised { false };
    mutable juce::SpinLock initialisationLock;
    mutable const DotOperator* memberAccess = nullptr;
    mutable const UnqualifiedName* calleeName = nullptr;
    mutable bool constCall = false;
    mutable bool objectIsConstReference = false;
    mutable ApiClass* constObject = nullptr;
    mutable int expectedArguments = -1;
    mutable int functionIndex = -1;
    mutable TextMethod textMethod = TextMethod::none;
    mutable juce::var (*textMethodFunction) (const juce::var::NativeFunctionArgs&) = nullptr;
    mutable bool calleeIsScopedArrayMethod = false;

    // the arguments a script function's invocation takes, counted on the first evaluation
    mutable int numCallArguments = 0;

    // where the built-in class and its method were found last time; any thread may write them
    mutable std::atomic<int> classPosition { 0 }, methodPosition { 0 };

    // the slot of the API class's function found last time
    mutable std::atomic<int> apiFunctionPosition { 0 };
};
} // namespace norvo
