#pragma once

// The bases of every node of a parsed script tree, the source location each node carries, the
// error record and the scope record that every evaluation receives.

#include "base/SaturatingCast.h"
#include "norvoscript/SharedValuesObject.h"
#include "norvoscript/interpreter/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace norvo
{
class DebugReadGate;

/** A position in the program text, and the external file the text came from, so that errors can say
    where they happened. */
struct NorvoJavascriptEngine::RootObject::SourceLocation
{
    SourceLocation() = default;

    SourceLocation (const juce::String& code, const juce::String& file) noexcept
        : program (code), externalFile (file), position (program.getCharPointer())
    {
    }

    /** Raises a script error at this location. */
    [[noreturn]] void throwError (const juce::String& message) const;

    /** Byte offset of the position in the program. */
    int getOffset() const noexcept { return (int) (position.getAddress() - program.getCharPointer().getAddress()); }

    juce::String program;
    juce::String externalFile;
    juce::String::CharPointerType position { nullptr };
};

/** A script error with its message and the line and column it happened at. */
struct NorvoJavascriptEngine::RootObject::Error
{
    static Error fromLocation (const SourceLocation& location, const juce::String& message);

    /** "Breakpoint N was hit" (N counted from 1) at the breakpoint's place. */
    static Error fromBreakpoint (const Breakpoint& breakpoint);

    /** "Line L, column C", or "file (L)" for code of an external file. */
    juce::String getLocationString() const;
    juce::String getConsoleLocation() const { return getLocationString() + "\t"; }

    int characterIndex = -1;
    int lineNumber = -1;
    int columnNumber = -1;
    juce::String errorMessage;
    juce::String locationLabel;
};

/** Lives on the stack of the evaluation it is made for; whoever makes it keeps the root and the
    scope object (or the call frame) alive until it is gone, so it holds plain pointers (every call
    makes one). */
struct NorvoJavascriptEngine::RootObject::Scope
{
    Scope (const Scope* parentScope, RootObject* rootObject, juce::DynamicObject* scopeObject) noexcept
        : parent (parentScope), root (rootObject), scope (scopeObject)
    {
    }

    /** The scope of a callback run, whose object may hold hidden entries. */
    static Scope forCall (const Scope* parentScope, RootObject* rootObject, CallScopeObject* callScopeObject) noexcept;

    /** The scope of a script function call whose variables are the slots of a frame. */
    static Scope forFrame (const Scope* parentScope, RootObject* rootObject, CallFrame& callFrame) noexcept;

    /** The variable of this level, or null; lastPosition is the caller's guess. */
    juce::var* findVariable (const juce::Identifier& name, std::atomic<int>& lastPosition) const;

    /** The next level a search for the name has to look at after this one. */
    const Scope* getNextToSearch (const juce::Identifier& name) const noexcept;

    /** The next level a search has to look at after this frame level for a name that the
        frame's function has no slot for. */
    const Scope* getNextPastOwnSlots() const noexcept;

    /** The object that holds this level's variables; a frame makes it when first asked. */
    juce::DynamicObject* getScopeObject() const;

    const Scope* parent;
    RootObject* root;
    juce::DynamicObject* scope;
    CallScopeObject* callScope = nullptr;
    CallFrame* frame = nullptr;

    mutable LoopStatement* currentLoopStatement = nullptr;

private:
    // A recursion makes a run of frame levels of one function: a name its slots lack is missing
    // in all of them, so a search goes on at skipTo, the level after the run. Valid while no frame
    // has been turned into an object since, as nothing else can add names to a frame.
    const Scope* skipTo = nullptr;
    std::uint32_t skipValidity = 0;
};

/** A node of the parsed script tree. perform runs it and answers how control leaves it: normally,
    or by a return, break or continue. */
struct NorvoJavascriptEngine::RootObject::Statement
{
    enum ResultCode
    {
        ok = 0,
        returnWasHit,
        breakWasHit,
        continueWasHit
    };

    explicit Statement (const SourceLocation& l) noexcept : location (l) {}
    virtual ~Statement() = default;

    virtual ResultCode perform (const Scope&, script::Value* /*returnedValue*/) const { return ok; }

    /** Whether the node always yields the same value, so that an optimisation may fold it. */
    virtual bool isConstant() const { return false; }

    /** The direct child at the index, without giving up ownership. */
    virtual Statement* getChildStatement (int) { return nullptr; }

    /** Swaps a direct child; the old child goes back to the caller through newChild. */
    virtual bool replaceChildStatement (std::unique_ptr<Statement>& newChild, Statement* oldChild);

    /** Visits the statement, then its children, depth first; stops (and answers true) as soon
        as the function answers true. */
    static bool callForEach (Statement* statement, const std::function<bool (Statement*)>& function);

    SourceLocation location;

    /** Height of the subtree below the node, kept by the parser to refuse trees that would
        exhaust the stack when evaluated or destroyed. */
    int depth = 1;

    JUCE_DECLARE_NON_COPYABLE (Statement)
};

/** A statement that yields a value. The nodes that can be assigned to override assign; the others
    raise an error. */
struct NorvoJavascriptEngine::RootObject::Expression : public Statement
{
    using Statement::Statement;

    virtual juce::var getResult (const Scope&) const { return juce::var::undefined(); }

    /** The result in the interpreter's own form. Nodes that yield numbers and booleans, or hand
        values on, override it (and getResult with it), so that no var is made on the way. */
    virtual script::Value getValue (const Scope& s) const { return getResult (s); }

    /** Whether peekResult may find the value in place: the node reads a stored value and runs
        nothing that could change a variable. Fixed when the node is made; asked on nearly every
        read of an operand, so it is no virtual call. */
    bool canBeReadInPlace() const noexcept { return readableInPlace; }

    /** The value where it is stored, so that an operator can read it without a copy, or null
        when it is not stored anywhere (the caller then evaluates the node). Only for nodes that
        can be read in place; the pointer is valid until any other node runs. */
    virtual const juce::var* peekResult (const Scope&) const { return nullptr; }

    /** peekResult for nodes that store the value in the interpreter's own form: the value where
        it is, or null (the caller then tries peekResult). */
    virtual const script::Value* peekValue (const Scope&) const { return nullptr; }

    virtual void assign (const Scope&, const juce::var&) const { location.throwError ("Cannot assign to this expression!"); }

    /** assign for a value in the interpreter's own form; targets that store that form keep it. */
    virtual void assignValue (const Scope& s, script::Value newValue) const { assign (s, std::move (newValue).toVar()); }
    virtual juce::Identifier getVariableName() const { return {}; }

    /** The variable where it is stored as a var, for nodes that name one, or null. */
    virtual juce::var* findStoredVar (const Scope&) const { return nullptr; }

    /** Evaluates the expression and drops its value as releaseValue does. */
    ResultCode perform (const Scope& s, script::Value*) const override;

protected:
    Expression (const SourceLocation& l, bool canBeReadWhereStored) noexcept : Statement (l), readableInPlace (canBeReadWhereStored) {}

private:
    bool readableInPlace = false;
};

namespace script
{
using Statement = NorvoJavascriptEngine::RootObject::Statement;
using Expression = NorvoJavascriptEngine::RootObject::Expression;
using StatementPtr = std::unique_ptr<Statement>;
using ExpPtr = std::unique_ptr<Expression>;

/** Swaps the owned child in slot for newChild when slot holds oldChild. The slot only takes a node
    of its own type; anything else leaves the tree unchanged. */
template <typename NodeType>
bool swapChild (std::unique_ptr<NodeType>& slot, StatementPtr& newChild, Statement* oldChild)
{
    if (slot.get() != oldChild || oldChild == nullptr)
        return false;

    auto* replacement = dynamic_cast<NodeType*> (newChild.get());

    if (replacement == nullptr)
        return false;

    newChild.release();
    newChild.reset (slot.release());
    slot.reset (replacement);
    return true;
}

template <typename NodeType>
bool swapChildIn (std::vector<std::unique_ptr<NodeType>>& slots, StatementPtr& newChild, Statement* oldChild)
{
    for (auto& s : slots)
        if (swapChild (s, newChild, oldChild))
            return true;

    return false;
}

/** The value of a property, or null: NamedValueSet::getVarPointer, but inline (a name is looked up
    in every scope of the call chain) and trying first the position where the name was found the
    last time, as a node nearly always finds its name in the same place. The last numHidden
    entries are not searched. */
inline juce::var* findProperty (juce::DynamicObject& o, const juce::Identifier& name, std::atomic<int>& lastPosition, int numHidden = 0) noexcept
{
    // the set only iterates as const; the object itself is not
    auto& properties = std::as_const (o.getProperties());
    auto* first = properties.begin();
    auto size = (int) (properties.end() - first) - numHidden;
    auto position = lastPosition.load (std::memory_order_relaxed);

    if (position < size && first[position].name == name)
        return const_cast<juce::var*> (&first[position].value);

    for (int i = 0; i < size; ++i)
    {
        if (first[i].name == name)
        {
            lastPosition.store (i, std::memory_order_relaxed);
            return const_cast<juce::var*> (&first[i].value);
        }
    }

    return nullptr;
}

/** dynamic_cast for the evaluation path. A failing dynamic_cast compares type names as text;
    objects of exactly the type T, or of exactly one of the unrelated types Others, are told apart
    by the identity of their type instead. Any other object goes through dynamic_cast. */
template <typename T, typename... Others>
T* fastCast (juce::ReferenceCountedObject* o) noexcept
{
    static_assert ((! std::is_base_of_v<T, Others> && ...));

    if (o == nullptr)
        return nullptr;

    const auto* type = &typeid (*o);

    if (type == &typeid (T))
        return static_cast<T*> (o);

    if (((type == &typeid (Others)) || ...))
        return nullptr;

    return dynamic_cast<T*> (o);
}

[[noreturn]] void throwStackOverflow (const NorvoJavascriptEngine::RootObject::SourceLocation& location);

/** Per thread, the address below which the stack counts as nearly used up (null if unknown).
    Plain values, so that reading them needs no per-thread initialisation check on every call. */
struct StackLimit
{
    static void find() noexcept;

    static inline thread_local bool known = false;
    static inline thread_local const char* address = nullptr;
};

/** Raises a script error when the calling thread's stack is nearly used up, so that runaway
    recursion in a script fails cleanly instead of crashing the host. */
[[gnu::always_inline]] inline void checkStackSpace (const NorvoJavascriptEngine::RootObject::SourceLocation& location)
{
    if (! StackLimit::known)
        StackLimit::find();

    char marker = 0;

    if (&marker < StackLimit::address)
        throwStackOverflow (location);
}

/** The deepest nesting of arrays and objects that printing, cloning, comparing and JSON take. */
constexpr int maxValueNesting = 512;

/** Throws the script error "<operation>: cyclic reference detected" when the value holds itself,
    or one about its depth when it nests deeper than maxValueNesting, before anything walks it. */
void checkNesting (const juce::var& value, const char* operation);

/** checkNesting for a value walked whole after it (a JSON text, a clone): answers what the walk
    reads, the value itself, or where it holds containers another thread writes (the dialog's
    values, the arrays they hold) a copy in which each is what the check read of it, once, in
    their order; only the plain containers on the way to them are copied. So what is walked is
    what was checked. */
juce::var checkNestingForWalk (const juce::var& value, const char* operation);

/** Array equality, element by element, after the nesting check of both sides. */
bool arraysAreEqual (const juce::var& a, const juce::var& b);

/** The largest text a script can build; growing beyond it is a script error, not a crash. */
constexpr size_t maxTextBytes = (size_t) 64 * 1024 * 1024;

/** The out-of-memory error's text for a text that would pass maxTextBytes. */
juce::String textTooLongMessage();

/** Throws the out-of-memory error when a text of that many bytes would pass maxTextBytes. */
void checkTextSize (size_t numBytes);

/** a + b, or the out-of-memory script error at the location when the result would pass maxTextBytes. */
juce::String joinTexts (const NorvoJavascriptEngine::RootObject::SourceLocation& location, const juce::String& a,
                        const juce::String& b);

/** text + number (number + text unless textFirst) for a whole number, its digits written into
    the joined text without a text of their own; the same error as joinTexts. */
juce::String joinTextAndInteger (const NorvoJavascriptEngine::RootObject::SourceLocation& location, const juce::String& text, juce::int64 number,
                                 bool textFirst);

/** a += b, growing a's storage to twice what it needs when it has to grow, so that appending
    piece by piece copies the text a few times only; a is copied first if anything else holds it.
    The same error as joinTexts. */
void appendText (const NorvoJavascriptEngine::RootObject::SourceLocation& location, juce::String& a, const juce::String& b);

/** a + b into a, which the caller alone holds: written where a is when its storage has room (a
    joined text has some to spare), else into storage of the joined size. The same error as
    joinTexts. */
void extendText (const NorvoJavascriptEngine::RootObject::SourceLocation& location, juce::String& a, const juce::String& b);

/** Drops the value. When it was the only holder of a chain of arrays and objects, the chain is
    taken apart one level at a time instead of by recursion. */
void releaseValue (juce::var& value);

/** Drops values the engine owns as it goes. Every array, plain object and script function they
    reach that nobody outside them holds is emptied first, so reference cycles among them are
    freed too, and deep chains go without recursion. */
void releaseOwnedValues (std::vector<juce::var>& values, const std::vector<juce::var>& heldByTheEngine = {});

/** As releaseOwnedValues, while the engine lives on: the containers among the values that
    something outside them holds stay in the list, the others are emptied and go. The engine's
    own holds of the values in heldByTheEngine count as inside. The walk reads in short pieces,
    each through readPiece when there is one; once it refuses one, or mayEmpty (asked in a piece
    of its own once the holds are counted) answers false, nothing is emptied and every value
    stays. Answers whether it emptied what was unheld. */
bool releaseUnheldOf (std::vector<juce::var>& values, const std::vector<juce::var>& heldByTheEngine,
                      const std::function<bool (const std::function<void()>&)>& readPiece = {},
                      const std::function<bool()>& mayEmpty = {});

/** Drops the value a variable, member or element held before it was stored over, or one a
    local, an argument or an unused result held. A container that something else still holds may
    hold itself; the engine running on this thread keeps it until nothing but its list holds it,
    and takes what is left apart as it goes. */
void releaseReplacedValue (juce::var& old);

/** The containers an engine keeps for releaseReplacedValue. Several threads may run one engine
    at once, the audio thread among them, so the list guards itself with a spin lock that the
    audio thread only tries: it lets go of the value itself when the lock is taken, and a run's
    end that finds it taken leaves its work to a later run's end.
    Its room grows only when the values it keeps are all still held, so keeping seldom allocates. */
class ReleasedContainers
{
public:
    ReleasedContainers();
    ~ReleasedContainers();

    /** Takes the value over; false where it is no container, the list is being pruned, or this
        thread is realtime or inside a list and another thread is inside this one. On a thread
        marked realtime it neither allocates nor frees: a full list lets go of the value, which
        others still hold. */
    bool keep (juce::var& old);

    /** Takes over a container C++ let go of outside the list's runs, for the next run's end off
        the audio thread to keep, so that the ring pass walks it through the engine's gate and
        not the dropping thread at once. Any thread but a realtime one: allocates, and holds a
        lock of its own only while it adds; frees nothing and waits for no run. */
    void takeDropped (juce::var& value);

    /** A run of the engine starts on this thread; answers what to give runEnded. A start that
        may wait (off the audio thread, and in no other run on this thread) waits while a ring
        pass walks, and while one is wanted helps it find a moment with no run inside, for a
        bounded time; once a start gave up, starts wait again only when every run that was
        inside then has ended. Elsewhere it allocates nothing and never waits. A change by C++
        outside a run counts as a run that gives way to a pass the same way but never runs one
        (what a pass frees may wait for locks that C++ holds): changes without pause would
        otherwise hold every pass off. A pass reads through the engine's gate, beside the
        realtime runs, which never wait for it. */
    int runStarted (bool mayWait, DebugReadGate& gate, bool helpsPass = true);
    void runEnded (int generation) noexcept;

    /** At the end of a run: lets go of what was kept since the last run's end that nothing but
        the list holds any more. What earlier runs kept is looked at again when the list is full. */
    void dropUnheld();

    /** At the end of a run off the audio thread, when no other run of the engine is inside: once
        the list has grown past its bound, frees the rings in it that nothing outside them holds,
        and sets the bound to twice what is left. The walk reads in short pieces through the
        engine's gate and gives up, freeing nothing, once a realtime run entered since it began;
        the bound then stays, so the next run's end tries again. Then reserves room ahead, so
        that runs which may not grow the list seldom find it full. */
    void releaseUnheldRings (DebugReadGate& gate);

    /** Moves every kept value into the list, for the engine's last release, once the engine's
        other threads have stopped. */
    void takeAll (std::vector<juce::var>& into);

    /** Notes a function written with captures. One such function serves every evaluation of
        the code that makes it and keeps what the last one captured, so a ring through those
        values is held by the code; the walks count this hold as the engine's own. */
    void noteCapturingFunction (const juce::var& function);

    /** Calls back with the noted functions, none noted meanwhile; for a walk, which must count
        the list's own hold of each once. */
    template <typename Callback>
    void withCapturingFunctions (Callback&& callback) const
    {
        const std::scoped_lock lock (capturingLock);
        callback (capturingFunctions);
    }

    /** What every noted function captured last goes. For the engine's end. */
    void releaseCapturedValues();

    /** Makes the list the one releaseReplacedValue keeps into on this thread, and whether this
        thread may allocate and free while it keeps; answers the list before. */
    static ReleasedContainers* makeCurrent (ReleasedContainers* list, bool isRealtime = false) noexcept;

    /** Whether the current run on this thread is marked realtime. */
    static bool isRealtimeThread() noexcept;

private:
    struct Entry
    {
        const juce::ReferenceCountedObject* counted;
        juce::var value;
    };

    // The list's spin lock. The audio thread, a run's end and a thread inside any list already
    // only try it, so the audio thread never waits and no two threads wait on each other; a keep
    // elsewhere waits for a holder that is soon done.
    struct Hold
    {
        Hold (std::atomic_flag& flag, bool mayWait) noexcept;
        ~Hold();
        std::atomic_flag& flag;
        bool owns = false;
        JUCE_DECLARE_NON_COPYABLE (Hold)
    };

    bool keepLocked (juce::var& old, bool isRealtime);
    void dropUnheldFrom (size_t first);
    void releaseRingsLocked (DebugReadGate& gate);
    bool waitForPass (bool helps, DebugReadGate& gate);
    bool waitsHeldOff() noexcept;
    int numRunsInside() const noexcept;

    // Where a value goes that the list cannot take now (another thread inside, full on the audio
    // thread, or this thread pruning): room made ahead, claimed with atomic steps, so the audio
    // thread neither waits nor allocates; a later run's end off the audio thread takes it in.
    struct HandOff
    {
        std::unique_ptr<juce::var[]> slots;
        size_t room = 0;
        std::atomic<size_t> used { 0 };
        std::atomic<int> writers { 0 };
    };

    /** Any thread, the audio thread too: allocates nothing, frees nothing and never waits.
        False when the hand-off is full. */
    bool handOff (juce::var& old) noexcept;
    void takeHandedOff();

    HandOff handOffs[2];
    std::atomic<HandOff*> activeHandOff { &handOffs[0] };
    size_t handOffRoom = 0;

    // What takeDropped took, apart from the audio thread's room.
    std::mutex droppedLock;
    std::vector<juce::var> dropped;
    std::atomic<bool> anyDropped { false };

    // Which containers the list keeps, so that one dropped on every call is kept once, without
    // a search: open addressing over twice the list's room, grown with it.
    bool isListed (const void* counted) const noexcept;
    void markListed (const void* counted) noexcept;
    void unmarkListed (const void* counted) noexcept;
    void remarkAll();
    size_t slotOf (const void* counted) const noexcept;

    void reserveRoom (size_t room);

    std::atomic_flag inUse = ATOMIC_FLAG_INIT;
    // Runs inside, by the parity of the generation they started in: a start that gives up
    // waiting begins a new one, and starts wait again once the one before it has no run inside.
    std::atomic<int> runsInside[2] { 0, 0 };
    std::atomic<uint32_t> generation { 0 };
    std::atomic<int> gaveUpIn { -1 };
    std::atomic<uint32_t> runsStarted { 0 };
    std::atomic<bool> passWanted { false };
    std::atomic<bool> passing { false };
    std::vector<Entry> entries;
    std::vector<const void*> listed;

    // Noted while code is parsed, never on the audio thread, so a plain lock serves.
    mutable std::mutex capturingLock;
    std::vector<juce::var> capturingFunctions;

    // Entries behind this were kept since the last run's end on any thread.
    size_t firstOfRun = 0;
    size_t ringBound = 0;
    size_t passesToSkip = 0, skipAfterGivingUp = 0;
    size_t numNotKept = 0;
    bool pruning = false;

    JUCE_DECLARE_NON_COPYABLE (ReleasedContainers)
};

/** releaseValue for a value in the interpreter's own form. */
inline void releaseValue (Value& value)
{
    if (auto* boxed = value.getBoxed(); boxed != nullptr && boxed->isObject())
        releaseValue (value.box());
}

/** releaseReplacedValue for a value in the interpreter's own form. */
inline void releaseReplacedValue (Value& value)
{
    if (auto* boxed = value.getBoxed(); boxed != nullptr && boxed->isObject())
        releaseReplacedValue (value.box());
}

/** Whether a member holding the old value keeps it when the new one is stored, as the
    framework's setProperty decides: both are arrays, equal element by element. Arrays nested
    deeper than maxValueNesting count as different, so the comparison has a bounded depth. */
bool keepsEqualArray (const juce::var& old, const juce::var& newValue);

/** Sets a property of an object of any kind, releasing the value it replaces as
    releaseReplacedValue does: the old value is held across the write and let go of after it.
    A plain object's equal array stays, compared as keepsEqualArray does. */
void setPropertyReleasing (juce::DynamicObject& object, const juce::Identifier& name, const juce::var& newValue);

/** The same for a plain object values hold, written in their order as SharedArrays::orderOf
    found it. */
void setNotedPropertyReleasing (juce::DynamicObject& object, const juce::Identifier& name, const juce::var& newValue,
                                const std::shared_ptr<const SharedArrays::Order>& order);

/** Stores a new value in a variable, releasing the old one as releaseReplacedValue does. */
inline void replaceValue (juce::var& slot, const juce::var& newValue)
{
    // a number is told from its type without a virtual call
    if (VarKind::of (slot) != VarKind::other || ! slot.isObject())
    {
        slot = newValue;
        return;
    }

    auto old = std::move (slot);
    slot = newValue;
    releaseReplacedValue (old);
}

/** replaceValue for a value the caller gives up, which moves into the variable. */
inline void replaceValue (juce::var& slot, juce::var&& newValue)
{
    if (VarKind::of (slot) != VarKind::other || ! slot.isObject())
    {
        slot = std::move (newValue);
        return;
    }

    auto old = std::move (slot);
    slot = std::move (newValue);
    releaseReplacedValue (old);
}

inline void replaceValue (Value& slot, Value newValue)
{
    if (! slot.isBoxed() || ! slot.getBoxed()->isObject())
    {
        slot = std::move (newValue);
        return;
    }

    auto old = std::move (slot.box());
    slot = std::move (newValue);
    releaseReplacedValue (old);
}

/** What every call checks before it runs a body, held while the body runs: the depth of calls,
    which has one limit on every thread, room on the stack for threads whose stack is too small
    for that depth, and the run's time budget, so that recursion ends with the time-out error
    also where no loop runs. */
class CallLimits
{
public:
    CallLimits (const NorvoJavascriptEngine::RootObject::Scope& s, const NorvoJavascriptEngine::RootObject::SourceLocation& location)
    {
        if (depth >= maxDepth)
            throwStackOverflow (location);

        checkStackSpace (location);

        // an empty scope record is used to fold constants
        if (s.root != nullptr)
            s.root->checkTimeOut (location);

        ++depth;
    }

    ~CallLimits() { --depth; }

    /** The deepest nesting of script calls; a thread with the usual 8 MB stack has room for it. */
    static constexpr int maxDepth = 7148;

private:
    static inline thread_local int depth = 0;

    JUCE_DECLARE_NON_COPYABLE (CallLimits)
};

/** Value kinds that the arithmetic treats as numbers. */
inline bool isNumericOrUndefined (const juce::var& v) noexcept
{
    // the tokenizer makes 64-bit integers, so that kind is tested first
    return v.isInt64() || v.isInt() || v.isDouble() || v.isBool() || v.isUndefined() || v.isVoid();
}

inline juce::int64 toInt64 (const juce::var& v) noexcept
{
    if (v.isInt64() || v.isInt() || v.isBool())
        return (juce::int64) v;

    if (v.isDouble())
    {
        auto d = (double) v;

        if (! std::isfinite (d))
            return 0;

        return (juce::int64) juce::jlimit (-9.2e18, 9.2e18, d);
    }

    return v.isString() ? v.toString().getLargeIntValue() : 0;
}

/** An element number from an integer: past the int range it is the nearest end, which names no
    element, rather than its low 32 bits naming another. */
inline int toIndex (juce::int64 i) noexcept
{
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), i);
}

/** An element number from any value: NaN names none (-1), the rest as saturatingInt reads it. */
inline int toIndex (const juce::var& v) noexcept
{
    if (v.isInt() || v.isBool())
        return (int) v;

    return saturatingInt (v, -1);
}
} // namespace script
} // namespace norvo
