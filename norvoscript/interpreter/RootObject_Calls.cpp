#include "norvoscript/ScriptingObject.h"
#include "norvoscript/SharedValuesObject.h"
#include "norvoscript/interpreter/RootObject.h"

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

namespace
{
const juce::Identifier thisId ("this");
const juce::Identifier prototypeId ("prototype");

[[noreturn]] void throwTooManyArguments (const RO::SourceLocation& location, size_t numArguments)
{
    location.throwError ("Too many arguments: " + juce::String ((int) numArguments) + " (Expected: at most "
                         + juce::String (ApiClass::maxArguments) + ")");
}
} // namespace

RO::FunctionObject::~FunctionObject()
{
    // A debug entry asking for a value must find the function gone before its values go.
    masterReference.clear();
}

juce::DynamicObject::Ptr RO::FunctionObject::clone()
{
    Ptr copy (new FunctionObject());
    copy->functionCode = functionCode;
    copy->functionName = functionName;
    copy->commentDoc = commentDoc;
    copy->locationName = locationName;
    copy->charOffset = charOffset;
    copy->owner = owner;

    ScriptParser parser (functionCode, {}, nullptr);

    if (parser.currentToken == TokenTypes::identifier)
        parser.advance();

    parser.readFunctionParamsAndBody (*copy);
    return copy.get();
}

namespace
{
/** Visits the node and every node below it. A node may leave out an optional child and still
    have later ones (a loop without an initialiser), so the first few places are all looked at. */
template <typename Visitor>
void visitNodes (RO::Statement* node, Visitor&& visit)
{
    if (node == nullptr)
        return;

    visit (node);

    constexpr int numOptionalChildren = 8;

    for (int i = 0;; ++i)
    {
        auto* child = node->getChildStatement (i);

        if (child == nullptr && i >= numOptionalChildren)
            break;

        visitNodes (child, visit);
    }
}
} // namespace

void RO::FunctionObject::assignSlots()
{
    slotNames.clear();
    parameterSlots.clear();

    auto addSlot = [this] (const juce::Identifier& name) {
        auto slot = getSlotIndex (name);

        if (slot >= 0)
            return slot;

        slotNames.push_back (name);
        return (int) slotNames.size() - 1;
    };

    addSlot (thisId);

    for (auto& p : parameters)
        parameterSlots.push_back (addSlot (p));

    for (auto& e : captureExpressions)
        addSlot (e->getVariableName());

    visitNodes (body.get(), [&] (Statement* node) {
        if (auto* declaration = dynamic_cast<VarStatement*> (node))
            addSlot (declaration->name);
    });

    numSlots = (int) slotNames.size();
    numParameters = parameters.size();

    if (body != nullptr)
        body->noteShape();

    parametersInOrder = true;

    for (int i = 0; i < numParameters; ++i)
        parametersInOrder = parametersInOrder && parameterSlots[(size_t) i] == i + 1;

    visitNodes (body.get(), [&] (Statement* node) {
        if (auto* declaration = dynamic_cast<VarStatement*> (node))
        {
            declaration->slotOwner = this;
            declaration->slot = getSlotIndex (declaration->name);
        }
        else if (auto* name = dynamic_cast<UnqualifiedName*> (node))
        {
            name->slotOwner = this;
            name->slot = getSlotIndex (name->name);
        }
    });
}

namespace
{
/** The statements of a body without annotations, up to the first that leaves it: one native
    frame in place of the block's two, out of line so that the usual body of one return
    statement stays small. */
[[gnu::noinline]] script::Value performStatements (const RO::BlockStatement& body, const RO::Scope& s)
{
    script::Value result;

    for (auto& statement : body.statements)
        if (statement->perform (s, &result) != RO::Statement::ok)
            break;

    return result;
}
} // namespace

// inlined into the invocations, so that the frame a call leaves on the native stack is one
[[gnu::always_inline]] inline script::Value RO::FunctionObject::performBody (const Scope& caller, const Scope& s) const
{
    const script::CallLimits limits (caller, body->location);

    // A body of one return statement, the usual shape of small functions, skips the block; a
    // conditional it returns is chosen here, so that the branch runs a native frame higher (each
    // frame is a return that a deep recursion makes the processor mispredict).
    if (auto* only = body->getOnlyReturn())
    {
        const auto* value = only->returnValue.get();

        while (&typeid (*value) == &typeid (ConditionalOp))
            value = &static_cast<const ConditionalOp*> (value)->takenBranch (s);

        return value->getValue (s);
    }

    if (body->scopedStatements.empty())
        return performStatements (*body, s);

    script::Value result;
    body->perform (s, &result);
    return result;
}

//==============================================================================
namespace
{
using NamedValue = juce::NamedValueSet::NamedValue;

// The set only hands out its entries as const; the entries themselves are not.
NamedValue* entriesOf (juce::DynamicObject& o) noexcept
{
    return const_cast<NamedValue*> (std::as_const (o.getProperties()).begin());
}

int numEntriesOf (juce::DynamicObject& o) noexcept
{
    auto& properties = o.getProperties();
    return (int) (properties.end() - properties.begin());
}
} // namespace

int RO::CallScopeObject::getNumVisible() noexcept
{
    return numEntriesOf (*this) - numHidden;
}

void RO::CallScopeObject::setProperty (const juce::Identifier& name, const juce::var& newValue)
{
    auto* entries = entriesOf (*this);
    auto numVisible = getNumVisible();

    for (int i = numVisible; i < numVisible + numHidden; ++i)
    {
        if (entries[i].name == name)
        {
            // shown again where a new name would go: after the visible ones
            std::swap (entries[i], entries[numVisible]);
            entries[numVisible].value = newValue;
            --numHidden;
            return;
        }
    }

    auto numBefore = numEntriesOf (*this);
    juce::DynamicObject::setProperty (name, newValue);

    if (numHidden > 0 && numEntriesOf (*this) > numBefore)
    {
        entries = entriesOf (*this);
        std::swap (entries[numBefore], entries[numBefore - numHidden]);
    }
}

void RO::CallScopeObject::hideFrom (int position)
{
    auto* entries = entriesOf (*this);
    auto numEntries = numEntriesOf (*this);

    // released level by level, so a deep chain in a local goes without one stack frame per level
    for (int i = 0; i < numEntries; ++i)
        script::releaseValue (entries[i].value);

    numHidden = numEntries - position;
}

void RO::CallScopeObject::dropHidden()
{
    auto& entries = getProperties();

    for (; numHidden > 0; --numHidden)
    {
        script::releaseValue (*entries.getVarPointerAt (entries.size() - 1));
        entries.remove (entries.getName (entries.size() - 1));
    }
}

void RO::CallScopeObject::reveal (const juce::var& value)
{
    // a script function called plainly holds its caller's scope object as "this"
    int hops = 0;

    for (auto* o = script::fastCast<CallScopeObject, juce::DynamicObject> (value.getObject()); o != nullptr && ++hops < 64;
         o = script::fastCast<CallScopeObject, juce::DynamicObject> (o->getProperty (thisId).getObject()))
        o->dropHidden();
}

script::ScopeObjectPool& script::ScopeObjectPool::forThisThread()
{
    thread_local ScopeObjectPool pool;
    return pool;
}

script::ScopeObjectPool::~ScopeObjectPool()
{
    for (int i = 0; i < numObjects; ++i)
        objects[i]->decReferenceCount();
}

script::ScopeObjectPool::Lease::~Lease()
{
    if (object != nullptr)
        object->decReferenceCount();
}

script::ScopeObjectPool::Lease script::ScopeObjectPool::take (const juce::Identifier* const* names, int numNames)
{
    for (int i = numObjects; --i >= 0;)
    {
        if (holdsExactly (*objects[i], names, numNames))
        {
            Lease o (objects[i]);
            std::copy (objects + i + 1, objects + numObjects, objects + i);
            --numObjects;
            return o;
        }
    }

    Lease o (new RO::CallScopeObject());
    o->incReferenceCount();

    for (int i = 0; i < numNames; ++i)
        o->setProperty (*names[i], juce::var());

    return o;
}

void script::ScopeObjectPool::giveBack (Lease o, int numNames)
{
    jassert (o->getReferenceCount() == 1);

    // native code that was handed the object may have removed properties
    if (numEntriesOf (*o) < numNames)
        return;

    // the longest unused object makes room: it most likely belongs to code that no longer runs
    if (numObjects == maxObjects)
    {
        objects[0]->decReferenceCount();
        std::copy (objects + 1, objects + numObjects, objects);
        --numObjects;
    }

    o->hideFrom (numNames);
    objects[numObjects++] = o.release();
}

bool script::ScopeObjectPool::holdsExactly (RO::CallScopeObject& o, const juce::Identifier* const* names, int numNames)
{
    if (o.getNumVisible() != numNames)
        return false;

    auto* entries = entriesOf (o);

    for (int i = 0; i < numNames; ++i)
        if (entries[i].name != *names[i])
            return false;

    return true;
}

//==============================================================================
script::SlotStack& script::SlotStack::createForThisThread()
{
    thread_local SlotStack stack;
    instance = &stack;
    return stack;
}

script::Value* script::SlotStack::pushOnAnotherBlock (int numSlots, std::uint32_t*& order)
{
    if (blocks.empty())
        blocks.reserve (16);

    // a block in use is left for the next one, so that pop finds its way back; an unused one
    // that is too small is replaced
    if (current < blocks.size() && blocks[current].used > 0)
        ++current;

    if (current == blocks.size() || blocks[current].capacity < numSlots)
    {
        Block b;
        b.capacity = juce::jmax (slotsPerBlock, numSlots);
        b.values.reset (new Value[(size_t) b.capacity]);
        b.order.reset (new std::uint32_t[(size_t) b.capacity]());

        if (current < blocks.size())
            blocks[current] = std::move (b);
        else
            blocks.push_back (std::move (b));
    }

    top = blocks.data() + current;
    order = top->order.get() + top->used;
    auto* values = top->values.get() + top->used;
    top->used += numSlots;
    return values;
}

//==============================================================================
namespace
{
/** Whether dropping the value may free arrays or objects it holds, which releaseValue then takes
    apart level by level. An object that others hold too is only let go of, which is told
    without the var's calls. */
[[gnu::always_inline]] inline bool mayReleaseContainers (const juce::var& v) noexcept
{
    if (script::VarKind::holdsObject (v))
    {
        auto* o = script::VarKind::objectOf (v);
        return o != nullptr && o->getReferenceCount() == 1;
    }

    return v.isObject();
}
} // namespace

// the constructor and the destructor are inlined into the invocations, the only places that
// make frames, so that a call's frame costs no calls of its own
[[gnu::always_inline]] inline RO::CallFrame::CallFrame (const FunctionObject& f) : function (f), previous (innermost)
{
    slots = script::SlotStack::forThisThread().push (f.numSlots, order);
}

void RO::CallFrame::giveBackObject()
{
    // nothing can see an object that only this call holds: it goes back to the pool; one
    // that others hold loses "this"
    auto* o = object.get();
    o->incReferenceCount();
    object = nullptr;
    script::ScopeObjectPool::Lease lease (o);

    if (o->getReferenceCount() == 1)
    {
        script::ScopeObjectPool::forThisThread().giveBack (std::move (lease), o->getNumVisible());
    }
    else
    {
        o->dropHidden();
        o->removeProperty (thisId);
    }
}

[[gnu::always_inline]] inline RO::CallFrame::~CallFrame()
{
    if (object != nullptr)
        giveBackObject();

    auto numSlots = function.numSlots;

    // released level by level, so a deep chain in a local goes without one stack frame per level
    for (int i = 0; i < numSlots; ++i)
    {
        auto& v = slots[i];

        // one that others hold too may be a ring the call made: the engine's list keeps it
        if (auto* boxed = v.getBoxed(); boxed != nullptr && boxed->isObject())
        {
            if (mayReleaseContainers (*boxed))
                script::releaseValue (v.box());
            else
                script::releaseReplacedValue (v.box());
        }

        v.reset();
        order[i] = 0;
    }

    script::SlotStack::forThisThread().pop (numSlots);
    innermost = previous;
}

void RO::CallFrame::resolveThis()
{
    if (thisScope != nullptr)
    {
        slots[0] = juce::var (std::exchange (thisScope, nullptr));
        return;
    }

    auto& o = thisFrame->getObject();
    thisFrame = nullptr;
    slots[0] = juce::var (&o);
}

RO::CallScopeObject& RO::CallFrame::getObject()
{
    // the frames reached as "this" first, so that each object holds the one of its caller; a
    // few at a time, so that the usual short chain needs no list
    while (object == nullptr)
    {
        constexpr int maxAtOnce = 16;
        CallFrame* chain[maxAtOnce] = { this };
        int length = 1;

        while (length < maxAtOnce && chain[length - 1]->thisFrame != nullptr && chain[length - 1]->thisFrame->object == nullptr)
        {
            chain[length] = chain[length - 1]->thisFrame;
            ++length;
        }

        if (length == maxAtOnce && chain[length - 1]->thisFrame != nullptr && chain[length - 1]->thisFrame->object == nullptr)
        {
            chain[length - 1]->thisFrame->getObject();
            continue;
        }

        for (int i = length; --i >= 0;)
            chain[i]->makeObject();
    }

    return *object;
}

void RO::CallFrame::makeObject()
{
    if (thisIsDeferred())
        resolveThis();

    // the declared slots in the order of their declaration
    constexpr int numInlineSlots = 32;
    int inlineSlots[numInlineSlots];
    std::vector<int> heapSlots;
    auto* declared = inlineSlots;

    if (numDeclared > (std::uint32_t) numInlineSlots)
    {
        heapSlots.resize (numDeclared);
        declared = heapSlots.data();
    }

    for (int i = 0; i < (int) function.slotNames.size(); ++i)
        if (order[i] != 0)
            declared[order[i] - 1] = i;

    // a pooled object of a call of the same shape, so that calls that hand their scope to
    // native code allocate nothing once they have run
    const juce::Identifier* inlineNames[numInlineSlots];
    std::vector<const juce::Identifier*> heapNames;
    auto** names = inlineNames;

    if (numDeclared > (std::uint32_t) numInlineSlots)
    {
        heapNames.resize (numDeclared);
        names = heapNames.data();
    }

    for (std::uint32_t i = 0; i < numDeclared; ++i)
        names[i] = &function.slotNames[(size_t) declared[i]];

    auto lease = script::ScopeObjectPool::forThisThread().take (names, (int) numDeclared);
    object = lease.get();

    for (std::uint32_t i = 0; i < numDeclared; ++i)
        entriesOf (*object)[i].value = std::exchange (slots[declared[i]], {}).toVar();

    ++numObjectsMade;
}

namespace
{
void bindCapturedValues (RO::CallFrame& frame, const RO::FunctionObject& f, const juce::NamedValueSet& values)
{
    for (auto& captured : values)
    {
        auto slot = f.getSlotIndex (captured.name);

        if (slot >= 0 && frame.usesSlots())
            frame.declare (slot) = captured.value;
        else
            frame.getObject().setProperty (captured.name, captured.value);
    }
}

/** Binds the values the function holds itself. Another thread may make the function again
    meanwhile, so they are read whole through their copies. */
[[gnu::noinline]] void bindOwnCapturedValues (RO::CallFrame& frame, const RO::FunctionObject& f)
{
    f.capturedValues.read ([&] (const juce::NamedValueSet& values) { bindCapturedValues (frame, f, values); });
}

/** Stores "this", the arguments and the captured values in their slots, and makes the frame the
    thread's innermost. Arguments already evaluated into their slots stay there. */
[[gnu::always_inline]] inline void bindSlots (RO::CallFrame& frame, const RO::FunctionObject& f, const juce::var* thisObject,
                                              const juce::var* arguments, int numArguments, bool mayTakeArguments,
                                              RO::CallFrame* thisFrame, juce::DynamicObject* thisScope, bool argumentsAreInPlace,
                                              const juce::NamedValueSet* capturedValues = nullptr)
{
    RO::CallFrame::innermost = &frame;

    // the caller's evaluated values are its own temporaries, so they move
    auto& thisValue = frame.declare (0);

    if (thisFrame != nullptr)
        frame.thisFrame = thisFrame;
    else if (thisObject == nullptr)
        frame.thisScope = thisScope;
    else if (mayTakeArguments)
        thisValue = std::move (*const_cast<juce::var*> (thisObject));
    else
        thisValue = *thisObject;

    for (int i = 0; i < f.numParameters; ++i)
    {
        auto& parameter = frame.declare (f.parameterSlots[(size_t) i]);

        if (i >= numArguments)
            parameter = script::Value::undefined();
        else if (argumentsAreInPlace)
            continue;
        else if (mayTakeArguments)
            parameter = std::move (const_cast<juce::var&> (arguments[i]));
        else
            parameter = arguments[i];
    }

    if (capturedValues != nullptr)
        bindCapturedValues (frame, f, *capturedValues);
    else if (! f.captureExpressions.empty())
        bindOwnCapturedValues (frame, f);
}

/** Evaluates the first numArguments arguments in the caller's scope, each into the slot of its
    parameter (a later parameter of the same name wins); the values of arguments past the
    parameters are dropped. Nothing can reach the frame while they run. Then binds the frame. Out
    of line, as bindFrame is, so that the native frame that stays on the stack while the body runs
    holds none of this (the shape without a parameter table is small enough to stay inline). */
[[gnu::noinline]] void evaluateArgumentsThroughSlotTable (RO::CallFrame& frame, const RO::FunctionObject& f, const RO::Scope& caller,
                                                          const std::vector<script::ExpPtr>& arguments, int numArguments,
                                                          const juce::var* thisObject, RO::CallFrame* thisFrame, juce::DynamicObject* thisScope)
{
    // "this" is read before the arguments run, which may change where it is stored; it is bound
    // after them, as a parameter of that name would take its slot
    juce::var thisCopy;

    if (thisObject != nullptr)
        thisCopy = *thisObject;

    for (int i = 0; i < numArguments; ++i)
    {
        if (i < f.numParameters)
            frame.slots[f.parameterSlots[(size_t) i]] = arguments[(size_t) i]->getValue (caller);
        else
            arguments[(size_t) i]->getValue (caller);
    }

    bindSlots (frame, f, thisObject != nullptr ? &thisCopy : nullptr, nullptr, numArguments, true, thisFrame, thisScope, true);
}

/** evaluateArgumentsThroughSlotTable for the usual shape of parameters, inlined into the
    invocations. A this-value is copied into its slot before the arguments run. */
[[gnu::always_inline]] inline void evaluateArgumentsInto (RO::CallFrame& frame, const RO::FunctionObject& f, const RO::Scope& caller,
                                                          const std::vector<script::ExpPtr>& arguments, int numArguments,
                                                          const juce::var* thisObject, RO::CallFrame* thisFrame, juce::DynamicObject* thisScope)
{
    if (! f.parametersInOrder)
    {
        evaluateArgumentsThroughSlotTable (frame, f, caller, arguments, numArguments, thisObject, thisFrame, thisScope);
        return;
    }

    // no parameter has the slot of "this" in this shape
    if (thisObject != nullptr)
        frame.slots[0].takeCopy (*thisObject);

    // "this" and the parameters take the first slots and are declared in that order. The slots
    // are free, so each value moves in without anything to release; nothing can see the frame
    // before it is bound, so the order is written as the values arrive (a frame that fails
    // while they run clears its slots and their order).
    auto numParameters = f.numParameters;
    auto numInSlots = juce::jmin (numArguments, numParameters);
    auto* slots = frame.slots;
    auto* order = frame.order;
    auto* argument = arguments.data();
    int i = 0;

    for (; i < numInSlots; ++i)
    {
        slots[i + 1].takeOver (argument[i]->getValue (caller));
        order[i + 1] = (std::uint32_t) i + 2;
    }

    for (; i < numArguments; ++i)
        argument[i]->getValue (caller);

    for (i = numInSlots; i < numParameters; ++i)
    {
        slots[i + 1].takeOver (script::Value::undefined());
        order[i + 1] = (std::uint32_t) i + 2;
    }

    RO::CallFrame::innermost = &frame;
    order[0] = 1;
    frame.numDeclared = (std::uint32_t) numParameters + 1;

    if (thisFrame != nullptr)
        frame.thisFrame = thisFrame;
    else if (thisObject == nullptr)
        frame.thisScope = thisScope;

    if (! f.captureExpressions.empty())
        bindOwnCapturedValues (frame, f);
}

/** bindSlots out of line, so that the native frame that stays on the stack while the body runs
    holds none of this. */
[[gnu::noinline]] void bindFrame (RO::CallFrame& frame, const RO::FunctionObject& f, const juce::var::NativeFunctionArgs& args,
                                  bool mayTakeArguments, RO::CallFrame* thisFrame, const juce::NamedValueSet* capturedValues)
{
    bindSlots (frame, f, &args.thisObject, args.arguments, args.numArguments, mayTakeArguments, thisFrame, nullptr, false, capturedValues);
}
} // namespace

juce::var RO::FunctionObject::invoke (const Scope& caller, const juce::var::NativeFunctionArgs& args, bool mayTakeArguments, CallFrame* thisFrame,
                                      const juce::NamedValueSet* heldCapturedValues) const
{
    CallFrame frame (*this);
    bindFrame (frame, *this, args, mayTakeArguments, thisFrame, heldCapturedValues);
    return performBody (caller, Scope::forFrame (&caller, caller.root, frame)).toVar();
}

// The invocations of call nodes are inlined into them, so that a script call costs a native frame
// less: in a recursion deeper than the processor's return predictor, every frame's return misses.
[[gnu::always_inline]] inline script::Value RO::FunctionObject::invokeEvaluating (const Scope& caller, const std::vector<script::ExpPtr>& arguments,
                                                                                  int numArguments, const juce::var& thisObject) const
{
    CallFrame frame (*this);
    evaluateArgumentsInto (frame, *this, caller, arguments, numArguments, &thisObject, nullptr, nullptr);
    return performBody (caller, Scope::forFrame (&caller, caller.root, frame));
}

[[gnu::always_inline]] inline script::Value RO::FunctionObject::invokeEvaluating (const Scope& caller, const std::vector<script::ExpPtr>& arguments,
                                                                                  int numArguments, CallFrame& thisFrame) const
{
    CallFrame frame (*this);
    evaluateArgumentsInto (frame, *this, caller, arguments, numArguments, nullptr, &thisFrame, nullptr);
    return performBody (caller, Scope::forFrame (&caller, caller.root, frame));
}

[[gnu::always_inline]] inline script::Value RO::FunctionObject::invokeEvaluating (const Scope& caller, const std::vector<script::ExpPtr>& arguments,
                                                                                  int numArguments, juce::DynamicObject* thisScope) const
{
    CallFrame frame (*this);
    evaluateArgumentsInto (frame, *this, caller, arguments, numArguments, nullptr, nullptr, thisScope);
    return performBody (caller, Scope::forFrame (&caller, caller.root, frame));
}

juce::var RO::FunctionObject::invokeWithScopeObject (const Scope& caller, const juce::var::NativeFunctionArgs& args, juce::DynamicObject* scopeObject) const
{
    for (int i = 0; i < parameters.size(); ++i)
        scopeObject->setProperty (parameters.getReference (i), i < args.numArguments ? args.arguments[i] : juce::var::undefined());

    if (! captureExpressions.empty())
        capturedValues.read ([scopeObject] (const juce::NamedValueSet& values) {
            for (auto& captured : values)
                scopeObject->setProperty (captured.name, captured.value);
        });

    return performBody (caller, Scope (&caller, caller.root, scopeObject)).toVar();
}

void RO::FunctionObject::storeCapturedValues (juce::NamedValueSet& values)
{
    values = capturedValues.getCopy();
}

void RO::FunctionObject::setCapturedValues (const juce::Identifier* names, const juce::var* values, juce::var* previous, size_t numValues)
{
    // two threads evaluating the expression at once take turns here, each writing its whole make
    const SpinReadWriteLock::WriteScope sl (capturedValuesLock);
    capturedValues.setAll (names, values, previous, numValues);

    if (capturedValuesObject == nullptr)
        capturedValuesObject = new juce::DynamicObject();

    for (size_t i = 0; i < numValues; ++i)
        capturedValuesObject->setProperty (names[i], values[i]);
}

void RO::FunctionObject::clearCapturedValues()
{
    const SpinReadWriteLock::WriteScope sl (capturedValuesLock);
    capturedValues.clear();
    capturedValuesObject = nullptr;
}

int RO::FunctionObject::getNumChildElements() const
{
    const SpinReadWriteLock::TryReadScope sl (capturedValuesLock);

    if (! sl.hasReadAccess() || capturedValuesObject == nullptr)
        return 0;

    return capturedValuesObject->getProperties().size();
}

DebugInformationBase::Ptr RO::FunctionObject::getChildElement (int index)
{
    juce::Identifier name;

    {
        const SpinReadWriteLock::TryReadScope sl (capturedValuesLock);

        if (! sl.hasReadAccess() || capturedValuesObject == nullptr || ! juce::isPositiveAndBelow (index, capturedValuesObject->getProperties().size()))
            return nullptr;

        name = capturedValuesObject->getProperties().getName (index);
    }

    juce::WeakReference<FunctionObject> self (this);

    auto read = [self, index]() -> juce::var {
        auto* f = self.get();

        if (f == nullptr)
            return juce::var::undefined();

        const SpinReadWriteLock::TryReadScope sl (f->capturedValuesLock);

        if (! sl.hasReadAccess() || f->capturedValuesObject == nullptr)
            return juce::var::undefined();

        const auto& values = f->capturedValuesObject->getProperties();

        // "this" would show the object the function was made in, which may be a call's frame.
        if (! juce::isPositiveAndBelow (index, values.size()) || values.getName (index) == thisId)
            return juce::var::undefined();

        return *values.getVarPointerAt (index);
    };

    return new LambdaValueInformation (read, juce::Identifier ("%PARENT%." + name.toString()), {}, 7, getLocation(), {});
}

juce::DynamicObject::Ptr RO::FunctionObject::createScope (RootObject*)
{
    juce::DynamicObject::Ptr scope (new juce::DynamicObject());
    auto* frame = CallFrame::innermost;

    while (frame != nullptr && &frame->function != this)
        frame = frame->previous;

    if (frame == nullptr)
    {
        capturedValues.read ([&scope] (const juce::NamedValueSet& values) {
            for (auto& captured : values)
                scope->setProperty (captured.name, captured.value);
        });
    }
    else if (frame->usesSlots())
    {
        for (std::uint32_t rank = 2; rank <= frame->numDeclared; ++rank)
            for (size_t i = 1; i < slotNames.size(); ++i)
                if (frame->order[i] == rank)
                    scope->setProperty (slotNames[i], frame->slots[i].toVar());
    }
    else
    {
        auto* entries = entriesOf (*frame->object);

        for (int i = 0; i < frame->object->getNumVisible(); ++i)
            if (entries[i].name != thisId)
                scope->setProperty (entries[i].name, entries[i].value);
    }

    return scope;
}

bool RO::FunctionObject::checkOwnReferences (CheckState& state, const juce::Identifier& id)
{
    const auto values = capturedValues.getCopy();

    if (values.isEmpty())
        return true;

    juce::DynamicObject::Ptr scope (new juce::DynamicObject());

    for (auto& captured : values)
        if (captured.name.toString() != "this")
            scope->setProperty (captured.name, captured.value);

    const juce::var self (this), scopeValue (scope.get());

    if (! recordReference (self, id, scopeValue, makeChildId (id, "scope", true), state))
        return false;

    return checkValue (state, scopeValue, id) && ! state.reporter.threadShouldExit();
}

namespace
{
// A make's values on the stack for the usual few captures, so that a closure made again in a
// realtime callback allocates nothing; more take the heap.
template <typename T>
struct MakeRoom
{
    explicit MakeRoom (size_t n) : data (n <= inlineRoom ? items.data() : (more.resize (n), more.data())) {}

    static constexpr size_t inlineRoom = 8;
    std::array<T, inlineRoom> items;
    std::vector<T> more;
    T* data;
};
} // namespace

juce::var RO::AnonymousFunctionWithCapture::getResult (const Scope& s) const
{
    if (auto* f = dynamic_cast<FunctionObject*> (functionValue.getDynamicObject()))
    {
        // every expression first: a call on another thread binds the values of one make together
        const auto n = f->captureExpressions.size();
        MakeRoom<juce::Identifier> names (n);
        MakeRoom<juce::var> values (n), previous (n * script::CapturedValues::numCopies);

        for (size_t i = 0; i < n; ++i)
        {
            names.data[i] = f->captureExpressions[i]->getVariableName();
            values.data[i] = f->captureExpressions[i]->getResult (s);
        }

        // the values written over are freed here, once the function's locks are let go
        f->setCapturedValues (names.data, values.data, previous.data, n);
    }

    return functionValue;
}

//==============================================================================
namespace
{
// Per thread, the values of the inline function frames too large for the stack: one kept run of
// values per depth of such frames, made once, so that a call allocates nothing once the thread has
// called as deeply before. Frames come and go in stack order and give their values back empty. A
// run moved as the list grows keeps its values where they are.
struct LargeInlineFrames
{
    static LargeInlineFrames& forThisThread()
    {
        thread_local LargeInlineFrames frames;
        return frames;
    }

    juce::var* take (int numValues)
    {
        if (depth == runs.size())
            runs.emplace_back();

        auto& run = runs[depth++];

        if (run.size() < (size_t) numValues)
            run.resize ((size_t) numValues);

        return run.data();
    }

    void giveBack() noexcept { --depth; }

    std::vector<std::vector<juce::var>> runs;
    size_t depth = 0;
};
} // namespace

RO::InlineFunction::Object::Frame::Frame (const Object& f)
    : owner (&f), numValues (f.getNumParameters() + f.getNumLocals())
{
    if (numValues <= numInlineValues)
    {
        values = reinterpret_cast<juce::var*> (inlineStorage);

        for (int i = 0; i < numValues; ++i)
            new (values + i) juce::var();
    }
    else
        values = LargeInlineFrames::forThisThread().take (numValues);
}

RO::InlineFunction::Object::Frame::~Frame()
{
    // released level by level, so a deep chain in a local goes without one stack frame per level
    for (int i = 0; i < numValues; ++i)
        if (values[i].isObject())
            script::releaseReplacedValue (values[i]);

    if (numValues <= numInlineValues)
    {
        for (int i = 0; i < numValues; ++i)
            values[i].~var();

        return;
    }

    // given back empty, for the next frame at this depth
    for (int i = 0; i < numValues; ++i)
        values[i] = juce::var();

    LargeInlineFrames::forThisThread().giveBack();
}

RO::InlineFunction::Object::Object (const juce::Identifier& functionName, const juce::Array<juce::Identifier>& names)
    : name (functionName), parameterNames (names)
{
    juce::StringArray nameTexts;

    for (auto& n : names)
        nameTexts.add (n.toString());

    signature = name.toString() + "(" + nameTexts.joinIntoString (", ") + ")";
}

RO::InlineFunction::Object::~Object()
{
    dropScriptMembers (*this);
}

juce::var RO::InlineFunction::Object::performCall (const Scope& s, Frame& frame, bool returnUndefinedWithoutReturn) const
{
    if (body == nullptr)
        return returnUndefinedWithoutReturn ? juce::var::undefined() : juce::var();

    const script::CallLimits limits (s, body->location);

    frame.previous = innermostFrame;
    innermostFrame = &frame;

    script::Value returnValue;
    Statement::ResultCode r;

    try
    {
        r = body->perform (s, &returnValue);
    }
    catch (...)
    {
        innermostFrame = frame.previous;
        throw;
    }

    innermostFrame = frame.previous;
    auto result = std::move (returnValue).toVar();
    script::replaceValue (lastReturnValue.get(), result);

    if (r == Statement::returnWasHit)
        return result;

    return returnUndefinedWithoutReturn ? juce::var::undefined() : juce::var();
}

juce::DynamicObject::Ptr RO::InlineFunction::Object::createScope (RootObject*)
{
    juce::DynamicObject::Ptr scope (new juce::DynamicObject());
    auto* frame = getCurrentFrame();

    for (int i = 0; i < getNumLocals(); ++i)
        scope->setProperty (localNames[i], frame != nullptr ? frame->values[getNumParameters() + i] : juce::var());

    if (frame != nullptr)
        for (int i = 0; i < getNumParameters(); ++i)
            scope->setProperty (parameterNames[i], frame->values[i]);

    return scope;
}

bool RO::InlineFunction::Object::checkOwnReferences (CheckState& state, const juce::Identifier& id)
{
    cycleCheckActive = false;

    auto* frame = getCurrentFrame();

    if (frame == nullptr)
        return true;

    for (int i = 0; i < getNumLocals(); ++i)
        if (! checkValue (state, frame->values[getNumParameters() + i], id.toString() + "." + localNames[i].toString())
            || state.cycleDescription.isNotEmpty())
            return false;

    return true;
}

juce::var RO::InlineFunction::Object::callDynamically (const Scope& s, const juce::var* arguments, int numArguments) const
{
    Frame frame (*this);
    auto numToCopy = juce::jmin (numArguments, getNumParameters());

    for (int i = 0; i < numToCopy; ++i)
        frame.values[i] = arguments[i];

    return performCall (s, frame, true);
}

juce::var RO::InlineFunction::FunctionCall::getResult (const Scope& s) const
{
    Object::Frame frame (*function);

    // The arguments belong to the caller: evaluate them before the call's own frame is current.
    for (size_t i = 0; i < parameterExpressions.size(); ++i)
        frame.values[i] = parameterExpressions[i]->getResult (s);

    return function->performCall (s, frame, false);
}

//==============================================================================
juce::var RO::ApiCall::getResult (const Scope& s) const
{
    script::ArgumentValues<ApiClass::maxArguments> slots;
    slots.evaluate (arguments, numArguments, s);

    if (apiClass == nullptr)
        location.throwError ("API class does not exist");

    try
    {
        return apiClass->callFunction (functionIndex, slots.values(), numArguments);
    }
    catch (const juce::String& text)
    {
        location.throwError (text);
    }
}

bool RO::ApiCall::isConstant() const
{
    if (apiClass == nullptr || ! apiClass->isConstantFoldable (functionName))
        return false;

    for (int i = 0; i < numArguments; ++i)
        if (! arguments[i]->isConstant())
            return false;

    return true;
}

//==============================================================================
void RO::FunctionCall::evaluateSlotArguments (const Scope& s, SlotArguments& slots) const
{
    if (arguments.size() > (size_t) ApiClass::maxArguments)
        throwTooManyArguments (location, arguments.size());

    slots.evaluate (arguments.data(), (int) arguments.size(), s);
}

juce::var RO::FunctionCall::callApiMethod (const Scope& s, ApiClass& target, int index, int numExpected) const
{
    SlotArguments slots;
    evaluateSlotArguments (s, slots);
    slots.padTo (numExpected);
    return target.callFunction (index, slots.values(), numExpected);
}

juce::var RO::FunctionCall::callInlineFunction (const Scope& s, const InlineFunction::Object& f) const
{
    SlotArguments slots;
    evaluateSlotArguments (s, slots);
    return f.callDynamically (s, slots.values(), slots.size);
}

// inlined into getValue, so that a plain call costs one native frame on the way to the callee
[[gnu::always_inline]] inline script::Value RO::FunctionCall::evaluate (const Scope& s) const
{
    if (! initialised.load (std::memory_order_acquire))
        initialise (s);

    if (constCall)
        return callApiMethod (s, *constObject, functionIndex, expectedArguments);

    if (memberAccess != nullptr)
        return evaluateMemberCall (s);

    // a stored function is not copied: a copy of a native function's value allocates
    const juce::var* function = calleeName != nullptr ? calleeName->peekCallee (s)
                                                      : (object->canBeReadInPlace() ? object->peekResult (s) : nullptr);

    if (function == nullptr)
        return evaluateComputedCallee (s);

    // A plain call's "this" is the caller's scope. A script function sees it only through reads
    // of "this", which make a frame's object and reveal it.
    if (auto* f = script::fastCast<FunctionObject, InlineFunction::Object> (script::VarKind::objectOf (*function)))
    {
        // A running call's function lives until that call ends, so a function calling itself
        // needs no reference of its own (each reference is an atomic operation).
        if (s.frame != nullptr && &s.frame->function == f && s.frame->usesSlots())
            return f->invokeEvaluating (s, arguments, numInvocationArguments(), *s.frame);

        const FunctionObject::Ptr held (f);

        return invokePlainly (s, *f);
    }

    return callOtherCallee (s, *function);
}

script::Value RO::FunctionCall::getValue (const Scope& s) const
{
    try
    {
        return evaluate (s);
    }
    catch (const juce::String& text)
    {
        location.throwError (text);
    }
}

inline script::Value RO::FunctionCall::invokePlainly (const Scope& s, const FunctionObject& f) const
{
    if (s.frame != nullptr && s.frame->usesSlots())
        return f.invokeEvaluating (s, arguments, numInvocationArguments(), *s.frame);

    if (s.frame == nullptr)
        return f.invokeEvaluating (s, arguments, numInvocationArguments(), s.scope);

    return f.invokeEvaluating (s, arguments, numInvocationArguments(), juce::var (s.getScopeObject()));
}

script::Value RO::FunctionCall::evaluateComputedCallee (const Scope& s) const
{
    auto functionValue = object->getResult (s);

    if (auto* f = script::fastCast<FunctionObject, InlineFunction::Object> (functionValue.getObject()))
    {
        const FunctionObject::Ptr held (f);

        return invokePlainly (s, *f);
    }

    return callOtherCallee (s, functionValue);
}

script::Value RO::FunctionCall::callOtherCallee (const Scope& s, const juce::var& function) const
{
    if (auto* f = script::fastCast<InlineFunction::Object, FunctionObject> (function.getObject()))
    {
        const InlineFunction::Object::Ptr held (f);
        return callInlineFunction (s, *f);
    }

    auto scopeThis = [&s] {
        juce::var thisObject (s.getScopeObject());

        if (s.callScope != nullptr || s.frame != nullptr)
            CallScopeObject::reveal (thisObject);

        return thisObject;
    };

    // The callee may be read in place from a frame's slots, which making the frame's object
    // moves: it is taken out first (a native function's copy allocates nothing).
    if (s.frame != nullptr && s.frame->usesSlots())
    {
        if (function.isMethod())
        {
            const auto native = function.getNativeFunction();
            const auto thisObject = scopeThis();
            InvocationArguments a;
            a.evaluate (arguments.data(), (int) arguments.size(), s);
            return script::Value::compact (native (juce::var::NativeFunctionArgs (thisObject, a.values(), a.size)));
        }

        const juce::var held (function);
        return invoke (s, held, scopeThis());
    }

    return invoke (s, function, scopeThis());
}

bool RO::FunctionCall::callTextMethod (const Scope& s, script::Value& result) const
{
    auto* p = memberAccess->peekParent (s);
    const auto* storedText = p != nullptr ? script::VarKind::textOf (*p) : nullptr;

    if (storedText == nullptr && (p == nullptr || ! p->isString()))
        return false;

    auto* classValue = script::findProperty (*s.root, stringClassId, classPosition);
    auto* c = classValue != nullptr ? script::VarKind::objectOf (*classValue) : nullptr;

    if (c == nullptr || &typeid (*c) != &typeid (StringClass) || ! static_cast<StringClass*> (c)->hasOwnMethods())
        return false;

    if (textMethod == TextMethod::other)
    {
        // arguments read in place run nothing, so the method gets the text where it is stored;
        // any other argument may change where it is stored, so the text is held before they run
        bool argumentsRunNothing = true;

        for (auto& argument : arguments)
            argumentsRunNothing = argumentsRunNothing && argument->canBeReadInPlace();

        const auto held = argumentsRunNothing ? juce::var() : *p;
        InvocationArguments a;
        a.evaluate (arguments.data(), (int) arguments.size(), s);
        result = script::Value::compact (textMethodFunction (juce::var::NativeFunctionArgs (argumentsRunNothing ? *p : held, a.values(), a.size)));
        return true;
    }

    auto read = [this, &result] (const juce::String& text, int i) {
        if (textMethod == TextMethod::charCodeAt)
            result = StringClass::charCodeAt (text, i);
        else
            result = juce::var (StringClass::charAt (text, i));
    };

    auto& index = *arguments[0];

    // an index read in place runs nothing, so the text is read where it is stored; any other
    // index may change where it is stored, so the text is held before the index runs
    if (storedText != nullptr && index.canBeReadInPlace())
    {
        read (*storedText, StringClass::toIndex (index.getValue (s)));
        return true;
    }

    const auto text = p->toString();
    read (text, StringClass::toIndex (index.getValue (s)));
    return true;
}

script::Value RO::FunctionCall::evaluateMemberCall (const Scope& s) const
{
    if (script::Value result; textMethod != TextMethod::none && callTextMethod (s, result))
        return result;

    auto& dot = *memberAccess;

    // The usual method call: a variable (or "this") that holds a plain object whose own property
    // is a script function. The object is read where it is stored and copied once, into the
    // callee's frame, before the arguments run.
    auto* stored = dot.peekParent (s);

    // the stored plain object's values' order, looked up once for the call
    juce::DynamicObject* lookedUp = nullptr;
    std::shared_ptr<const SharedArrays::Order> storedOrder;

    if (stored != nullptr && script::VarKind::holdsObject (*stored))
    {
        if (auto* o = script::VarKind::objectOf (*stored); o != nullptr && &typeid (*o) == &typeid (juce::DynamicObject))
        {
            lookedUp = static_cast<juce::DynamicObject*> (o);
            storedOrder = SharedArrays::orderOf (*lookedUp);
        }

        if (auto* o = lookedUp; o != nullptr && storedOrder == nullptr)
        {
            if (auto* member = script::findProperty (*o, dot.child, dot.lastPosition))
            {
                if (auto* f = script::VarKind::objectOf (*member); f != nullptr && &typeid (*f) == &typeid (FunctionObject))
                {
                    const FunctionObject::Ptr held (static_cast<FunctionObject*> (f));
                    return held->invokeEvaluating (s, arguments, numInvocationArguments(), *stored);
                }
            }
        }
    }

    // a parent read where it is stored is not searched for again
    auto thisObject = stored != nullptr ? *stored : dot.parent->getResult (s);
    // an array's object is none of the classes below, which a failing cast would find out slowly
    const auto isArray = ! script::VarKind::holdsObject (thisObject) && thisObject.isArray();
    auto* o = isArray ? nullptr : script::VarKind::objectOf (thisObject);

    if (auto* api = script::fastCast<ApiClass, juce::DynamicObject> (o))
    {
        int index, numExpected;

        if (! api->findFunction (dot.child, index, numExpected, apiFunctionPosition))
            location.throwError ("function not found");

        if ((int) arguments.size() != numExpected)
            location.throwError ("argument amount mismatch: " + juce::String ((int) arguments.size()) + ", Expected: " + juce::String (numExpected));

        return callApiMethod (s, *api, index, numExpected);
    }

    auto* d = script::fastCast<juce::DynamicObject> (o);
    auto* shared = d != nullptr ? SharedValuesObject::of (*d) : nullptr;
    std::shared_ptr<const SharedArrays::Order> order;

    if (shared == nullptr && d != nullptr)
        order = d == lookedUp ? storedOrder : SharedArrays::orderOf (*d);

    juce::var sharedMember;
    const juce::var* member = nullptr;

    // another thread's members are read in the order the object keeps, never in place
    if (shared != nullptr)
        member = (sharedMember = shared->readMember (dot.child)).isVoid() ? nullptr : &sharedMember;
    else if (order != nullptr)
        member = (sharedMember = SharedArrays::readMembers (order, [&] { return d->getProperty (dot.child); })).isVoid() ? nullptr : &sharedMember;
    else if (d != nullptr)
        member = script::findProperty (*d, dot.child, dot.lastPosition);

    // an object's own script function is what the method search would find first
    if (member != nullptr)
    {
        auto* memberObject = script::VarKind::objectOf (*member);

        if (auto* f = script::fastCast<FunctionObject, InlineFunction::Object> (memberObject))
        {
            const FunctionObject::Ptr held (f);
            return f->invokeEvaluating (s, arguments, numInvocationArguments(), thisObject);
        }

        if (auto* f = script::fastCast<InlineFunction::Object, FunctionObject> (memberObject))
            return callInlineFunction (s, *f);
    }

    // the method search would find it first; it looks no more at such members
    if ((shared != nullptr || order != nullptr) && member != nullptr)
        return invoke (s, *member, thisObject);

    if (calleeIsScopedArrayMethod && (isArray || d == nullptr))
        return callScopedArrayMethod (s, dot.child, thisObject);

    return invoke (s, findMethod (s, thisObject, dot.child), thisObject);
}

void RO::FunctionCall::initialise (const Scope& s) const
{
    const juce::SpinLock::ScopedLockType sl (initialisationLock);

    if (initialised.load (std::memory_order_relaxed))
        return;

    // the first evaluation decides, also when it fails: later runs call the remembered slot
    struct MarkInitialised
    {
        ~MarkInitialised() { flag.store (true, std::memory_order_release); }
        std::atomic<bool>& flag;
    } markInitialised { initialised };

    findCalleeShape();
    numCallArguments = juce::jmin ((int) arguments.size(), maxInvocationArguments);

    if (memberAccess == nullptr || dynamic_cast<ConstReference*> (memberAccess->parent.get()) == nullptr)
        return;

    auto& dot = *memberAccess;
    objectIsConstReference = true;

    if (auto* api = dynamic_cast<ApiClass*> (dot.parent->getResult (s).getObject()))
    {
        constObject = api;
        constCall = true;

        if (! api->findFunction (dot.child, functionIndex, expectedArguments))
            location.throwError ("function not found");

        if ((int) arguments.size() != expectedArguments)
            location.throwError ("argument amount mismatch: " + juce::String ((int) arguments.size()) + ", Expected: " + juce::String (expectedArguments));

        // runs once per call site: the object hears each place that calls it once
        if (auto* c = dynamic_cast<ConstScriptingObject*> (api))
            c->noteFunctionCallSite (dot.child, { location.externalFile, location.getOffset() });
    }
}

void RO::FunctionCall::findCalleeShape() const
{
    memberAccess = dynamic_cast<DotOperator*> (object.get());

    static const juce::Identifier charCodeAtId ("charCodeAt"), charAtId ("charAt");
    textMethod = TextMethod::none;
    calleeIsScopedArrayMethod = memberAccess != nullptr && ArrayClass::isScopedMethod (memberAccess->child);

    textMethodFunction = memberAccess != nullptr ? StringClass::findMethod (memberAccess->child) : nullptr;

    if (memberAccess != nullptr && arguments.size() == 1)
        textMethod = memberAccess->child == charCodeAtId ? TextMethod::charCodeAt
                     : memberAccess->child == charAtId   ? TextMethod::charAt
                                                         : TextMethod::none;

    // a name the arrays' scoped methods share is left to the search that finds those
    if (textMethod == TextMethod::none && textMethodFunction != nullptr && ! calleeIsScopedArrayMethod)
        textMethod = TextMethod::other;

    // a name other than "this" is read in place, without asking the node what it is
    auto* name = dynamic_cast<UnqualifiedName*> (object.get());
    calleeName = name != nullptr && name->canBeReadInPlace() ? name : nullptr;
}

namespace
{
/** The object of a value that should hold one of the built-in classes, which are told apart by
    their exact type: a dynamic_cast compares the names of types as text. */
juce::DynamicObject* classObjectOf (const juce::var& value)
{
    auto* o = value.getObject();

    if (o == nullptr)
        return nullptr;

    const auto* type = &typeid (*o);

    if (type == &typeid (RO::StringClass))
        return static_cast<RO::StringClass*> (o);

    if (type == &typeid (RO::ArrayClass))
        return static_cast<RO::ArrayClass*> (o);

    if (type == &typeid (RO::ObjectClass))
        return static_cast<RO::ObjectClass*> (o);

    return dynamic_cast<juce::DynamicObject*> (o);
}
} // namespace

const juce::var& RO::FunctionCall::findMethod (const Scope& s, const juce::var& thisObject, const juce::Identifier& name) const
{
    static const juce::var none;

    if (auto* d = thisObject.isArray() ? nullptr : script::fastCast<juce::DynamicObject> (thisObject.getObject()))
    {
        // another thread's own members were read in order by the caller: the search starts at
        // their prototype, read in order too
        juce::var prototype;
        auto* first = d;

        if (auto* shared = SharedValuesObject::of (*d))
        {
            prototype = shared->readMember (prototypeId);
            first = prototype.getDynamicObject();
        }
        else if (const auto order = SharedArrays::orderOf (*d))
        {
            prototype = SharedArrays::readMembers (order, [d] { return d->getProperty (prototypeId); });
            first = prototype.getDynamicObject();
        }

        // a prototype chain may loop back on itself
        int hops = 0;

        for (auto* o = first; o != nullptr && ++hops < 64; o = o->getProperty (prototypeId).getDynamicObject())
            if (auto* v = o->getProperties().getVarPointer (name))
                return *v;

        if (d->hasMethod (name))
            return none;
    }

    // the positions found last time are tried first, as a call site nearly always meets one kind
    auto findInClass = [this, &s, &name] (const juce::Identifier& classId) -> const juce::var* {
        if (auto* classValue = script::findProperty (*s.root, classId, classPosition))
            if (auto* c = classObjectOf (*classValue))
                return script::findProperty (*c, name, methodPosition);

        return nullptr;
    };

    const juce::var* found = nullptr;

    if (thisObject.isString())
        found = findInClass (stringClassId);
    else if (thisObject.isArray())
        found = findInClass (arrayClassId);

    if (found == nullptr)
        found = findInClass (objectClassId);

    if (found == nullptr)
        location.throwError ("Unknown function '" + name.toString() + "'");

    return *found;
}

juce::var RO::FunctionCall::callScopedArrayMethod (const Scope& s, const juce::Identifier& name, const juce::var& thisObject) const
{
    InvocationArguments a;
    a.evaluate (arguments.data(), (int) arguments.size(), s);
    return ArrayClass::callScopedMethod (name, juce::var::NativeFunctionArgs (thisObject, a.values(), a.size), s);
}

script::Value RO::FunctionCall::invoke (const Scope& s, const juce::var& function, const juce::var& thisObject) const
{
    // The function is taken before the arguments run, as they may change where it is stored.
    // Its native function is copied out of the value, which allocates nothing for the small
    // function objects the engine registers.
    if (function.isMethod())
    {
        const auto native = function.getNativeFunction();
        InvocationArguments a;
        a.evaluate (arguments.data(), (int) arguments.size(), s);
        return script::Value::compact (native (juce::var::NativeFunctionArgs (thisObject, a.values(), a.size)));
    }

    if (auto* f = script::fastCast<FunctionObject> (function.getObject()))
    {
        const FunctionObject::Ptr held (f);
        return f->invokeEvaluating (s, arguments, numInvocationArguments(), thisObject);
    }

    InvocationArguments a;
    a.evaluate (arguments.data(), (int) arguments.size(), s);
    const juce::var::NativeFunctionArgs args (thisObject, a.values(), a.size);

    if (auto* dot = memberAccess)
        if (auto* d = thisObject.getDynamicObject(); d != nullptr && d->hasMethod (dot->child))
            return d->invokeMethod (dot->child, args);

    location.throwError ("This expression is not a function!");
}
} // namespace norvo
