#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/interpreter/TextIndex.h"

#include "base/SaturatingCast.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/fixobj/Stack.h"
#include "norvoscript/AssignableDotObject.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/SharedValuesObject.h"

#include <array>

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

namespace
{
using Operand = RO::BinaryOperator::Operand;

// A buffer may view another object's numbers (a stack's asBuffer), which the debugger loads
// meanwhile: the store is atomic, a plain move on this thread.
void storeSample (float& slot, float value) noexcept { std::atomic_ref<float> (slot).store (value, std::memory_order_relaxed); }

// a number stored in a var is read into local, so that the operator meets two values
[[gnu::always_inline]] inline Operand peekOperand (const RO::Expression& e, const RO::Scope& s, script::Value& local)
{
    if (auto* v = e.peekValue (s))
        return Operand::of (*v);

    auto* v = e.peekResult (s);

    if (v != nullptr && script::Value::readNumberKind (*v, local))
        return Operand::of (local);

    return { nullptr, v };
}

/** An operand that the arithmetic takes as a number: a double, or else a 64-bit integer. */
struct Number
{
    double toDouble() const noexcept { return isReal ? real : (double) integer; }

    juce::int64 integer = 0;
    double real = 0.0;
    bool isReal = false;
};

/** The operand as a number, read as the var's conversions read it; false when it is none. */
[[gnu::always_inline]] inline bool readNumber (Operand operand, Number& n)
{
    if (auto* v = operand.value)
    {
        n.isReal = v->getKind() == script::Value::Kind::real;

        if (n.isReal)
            n.real = v->asDouble();
        else
            n.integer = v->asInt64();

        return true;
    }

    auto& v = *operand.var;

    if (v.isInt64())
    {
        n.integer = (juce::int64) v;
        return true;
    }

    if (v.isDouble())
    {
        n.real = (double) v;
        n.isReal = true;
        return true;
    }

    // texts and objects are told apart early: each test of a kind is a call into the var
    if (v.isString() || v.isObject())
        return false;

    if (v.isInt() || v.isBool())
    {
        n.integer = (juce::int64) v;
        return true;
    }

    return v.isUndefined() || v.isVoid();
}

/** The operand when it is a 32 or 64-bit integer (no boolean, no double). */
bool readInteger (Operand operand, juce::int64& n)
{
    if (auto* v = operand.value)
    {
        // a double is not cut first: one past the integers' range has no integer to cut to
        if (v->getKind() != script::Value::Kind::int64 && v->getKind() != script::Value::Kind::int32)
            return false;

        n = v->asInt64();
        return true;
    }

    switch (script::VarKind::of (*operand.var))
    {
        case script::VarKind::int64: n = script::VarKind::int64Of (*operand.var); return true;
        case script::VarKind::int32: n = script::VarKind::int32Of (*operand.var); return true;
        default: return false;
    }
}
} // namespace

void RO::BinaryOperator::readOperandShapes()
{
    operandsCanBeReadInPlace = lhs->canBeReadInPlace() && rhs->canBeReadInPlace();

    auto* literal = dynamic_cast<const LiteralValue*> (rhs.get());
    constantRhs = literal != nullptr && ! literal->getCompactValue().isBoxed() ? &literal->getCompactValue() : nullptr;
    lhsIsSum = dynamic_cast<const AdditionOp*> (lhs.get()) != nullptr;
}

// inlined into each operator's getValue, so that an operator costs one native frame
template <typename Op>
[[gnu::always_inline]] inline script::Value RO::BinaryOperator::evaluateAs (const Scope& s) const
{
    const auto& op = static_cast<const Op&> (*this);

    // written out rather than through combineNumbers, with which the compiler inlines less of
    // every operator's evaluation
    auto applyToNumbers = [&op] (const script::Value& a, const script::Value& b) {
        if (a.getKind() == script::Value::Kind::real || b.getKind() == script::Value::Kind::real)
            return op.Op::applyToDoubles (a.asDouble(), b.asDouble());

        return op.Op::applyToIntegers (a.asInt64(), b.asInt64());
    };

    // operands read in place save a copy of each; reading them runs nothing that could move them
    if (operandsCanBeReadInPlace)
    {
        script::Value localA, localB;
        auto a = peekOperand (*lhs, s, localA);
        auto b = constantRhs != nullptr ? Operand { constantRhs, nullptr } : peekOperand (*rhs, s, localB);

        if (a.value != nullptr && b.value != nullptr)
            return applyToNumbers (*a.value, *b.value);

        if (a.isReadable() && b.isReadable())
            return applyTo (a, b);
    }

    const auto a = lhs->getValue (s);
    const auto b = constantRhs != nullptr ? *constantRhs : rhs->getValue (s);

    if (! a.isBoxed() && ! b.isBoxed())
        return applyToNumbers (a, b);

    return applyTo (Operand::of (a), Operand::of (b));
}

#define NORVO_EVALUATE_AS(ClassName) \
    script::Value RO::ClassName::getValue (const Scope& s) const { return evaluateAs<ClassName> (s); }

// A sum whose left side is a sum too (a + b + c): the text the left side made belongs to this
// evaluation alone, so a text on the right is appended to it where it is rather than both being
// copied into a new text. The rest is evaluateAs; a sum is never read in place.
script::Value RO::AdditionOp::getValue (const Scope& s) const
{
    if (lhsIsSum)
        return extendLeftSum (s);

    return evaluateAs<AdditionOp> (s);
}

script::Value RO::AdditionOp::extendLeftSum (const Scope& s) const
{
    auto a = lhs->getValue (s);
    const auto b = constantRhs != nullptr ? *constantRhs : rhs->getValue (s);

    if (! a.isBoxed() && ! b.isBoxed())
        return combineNumbers<AdditionOp> (a, b);

    if (auto* textA = a.isBoxed() ? script::VarKind::textOf (*a.getBoxed()) : nullptr)
    {
        if (auto* textB = b.isBoxed() ? script::VarKind::textOf (*b.getBoxed()) : nullptr)
        {
            juce::String joined (*textA);
            a = script::Value::undefined();
            script::extendText (location, joined, *textB);
            return juce::var (std::move (joined));
        }
    }

    return applyTo (Operand::of (a), Operand::of (b));
}

NORVO_EVALUATE_AS (SubtractionOp)
NORVO_EVALUATE_AS (MultiplyOp)
NORVO_EVALUATE_AS (DivideOp)
NORVO_EVALUATE_AS (ModuloOp)
NORVO_EVALUATE_AS (BitwiseAndOp)
NORVO_EVALUATE_AS (BitwiseOrOp)
NORVO_EVALUATE_AS (BitwiseXorOp)
NORVO_EVALUATE_AS (LeftShiftOp)
NORVO_EVALUATE_AS (RightShiftOp)
NORVO_EVALUATE_AS (RightShiftUnsignedOp)
NORVO_EVALUATE_AS (EqualsOp)
NORVO_EVALUATE_AS (NotEqualsOp)
NORVO_EVALUATE_AS (LessThanOp)
NORVO_EVALUATE_AS (LessThanOrEqualOp)
NORVO_EVALUATE_AS (GreaterThanOp)
NORVO_EVALUATE_AS (GreaterThanOrEqualOp)

#undef NORVO_EVALUATE_AS

script::Value RO::BinaryOperator::applyTo (Operand a, Operand b) const
{
    // two texts meet where they are stored, before any test of a number kind
    if (auto* textA = a.var != nullptr ? script::VarKind::textOf (*a.var) : nullptr)
        if (auto* textB = b.var != nullptr ? script::VarKind::textOf (*b.var) : nullptr)
            return applyToStrings (*textA, *textB);

    Number numberA, numberB;
    const auto aIsNumber = readNumber (a, numberA);

    if (aIsNumber && readNumber (b, numberB))
    {
        if (numberA.isReal || numberB.isReal)
            return applyToDoubles (numberA.toDouble(), numberB.toDouble());

        return applyToIntegers (numberA.integer, numberB.integer);
    }

    const auto madeA = a.var == nullptr ? a.value->toVar() : juce::var();
    const auto madeB = b.var == nullptr ? b.value->toVar() : juce::var();
    const auto& varA = a.var != nullptr ? *a.var : madeA;
    const auto& varB = b.var != nullptr ? *b.var : madeB;

    // arrays count as objects; a number on the left of a buffer still reaches the buffer handler
    // (fills, type errors)
    if (aIsNumber ? VariantBuffer::isBuffer (varB) : varA.isObject())
        return applyToArrayOrObject (varA, varB);

    // texts are read where they are stored, and a whole number meets a text as its digits
    auto* textA = script::VarKind::textOf (varA);
    auto* textB = script::VarKind::textOf (varB);
    juce::int64 integer = 0;

    if (textA != nullptr && readInteger (b, integer))
        return applyToTextAndInteger (*textA, integer, true);

    if (textB != nullptr && aIsNumber && readInteger (a, integer))
        return applyToTextAndInteger (*textB, integer, false);

    return applyToStrings (varA.toString(), varB.toString());
}

//==============================================================================
namespace
{
const juce::Identifier thisId ("this"), lengthId ("length");
} // namespace

RO::UnqualifiedName::UnqualifiedName (const SourceLocation& l, const juce::Identifier& n, bool allowDefinition) noexcept
    // reading "this" reveals a scope object, which changes it
    : Expression (l, n != thisId), allowUnqualifiedDefinition (allowDefinition), name (n), isThis (n == thisId)
{
}

// inlined into the reads and writes of the name, which run it on nearly every use of a local
[[gnu::always_inline]] inline script::Value* RO::UnqualifiedName::findOwnSlot (const Scope& s) const noexcept
{
    if (auto* frame = s.frame; frame != nullptr && &frame->function == slotOwner && frame->usesSlots() && slot > 0 && frame->isDeclared (slot))
        return frame->slots + slot;

    return nullptr;
}

juce::var* RO::UnqualifiedName::searchScopesOutOfLine (const Scope& s) const
{
    return searchScopes (s);
}

const juce::var* RO::UnqualifiedName::searchScopesAndRoot (const Scope& s) const
{
    if (auto* v = searchScopes (s))
        return v;

    return s.root != nullptr ? script::findProperty (*s.root, name, lastPosition) : nullptr;
}

script::Value RO::UnqualifiedName::getValue (const Scope& s) const
{
    if (auto* v = findOwnSlot (s))
        return *v;

    // a name other than "this" is read where it is stored, which getResult would copy first
    if (! isThis)
    {
        if (auto* v = peekResult (s))
            return script::Value::compact (*v);

        return script::Value::undefined();
    }

    return script::Value::compact (getResult (s));
}

juce::var* RO::UnqualifiedName::findStoredVar (const Scope& s) const
{
    if (isThis)
        return nullptr;

    if (auto* v = findOwnSlot (s))
        return v->isBoxed() ? &v->box() : nullptr;

    return const_cast<juce::var*> (peekResult (s));
}

namespace
{
thread_local RO::PinnedOperand::Run* innermostRun = nullptr;
} // namespace

RO::PinnedOperand::Run::Run (const Statement* a) noexcept : assignment (a), outer (innermostRun)
{
    innermostRun = this;
}

RO::PinnedOperand::Run::~Run()
{
    innermostRun = outer;
}

juce::var RO::PinnedOperand::getResult (const Scope& s) const
{
    for (auto* run = innermostRun; run != nullptr; run = run->outer)
    {
        if (run->assignment != assignment)
            continue;

        if (! run->taken[slot])
        {
            run->values[slot] = operand->getResult (s);
            run->taken[slot] = true;
        }

        return run->values[slot];
    }

    return operand->getResult (s);
}

RO::SelfAssignment::SelfAssignment (const SourceLocation& l, Expression* dest, std::unique_ptr<BinaryOperator> source) noexcept
    : Expression (l), target (dest), newValue (std::move (source))
{
    if (dynamic_cast<const AdditionOp*> (newValue.get()) != nullptr)
        textTarget = target;

    memberTarget = dynamic_cast<const DotOperator*> (target);
}

bool RO::SelfAssignment::combineMember (const Scope& s, script::Value* result) const
{
    auto* member = memberTarget->findStoredVar (s);
    script::Value current;

    if (member == nullptr)
        return false;

    if (! script::Value::readNumberKind (*member, current))
        return textTarget != nullptr && script::VarKind::textOf (*member) != nullptr && growTextInPlace (s, result);

    // the operator's own evaluation of the two operands, the left one read as it was
    const auto rhs = newValue->constantRhs != nullptr ? *newValue->constantRhs : newValue->rhs->getValue (s);
    script::Value combined;

    if (rhs.isBoxed())
        combined = newValue->applyTo (BinaryOperator::Operand::of (current), BinaryOperator::Operand::of (rhs));
    else if (current.getKind() == script::Value::Kind::real || rhs.getKind() == script::Value::Kind::real)
        combined = newValue->applyToDoubles (current.asDouble(), rhs.asDouble());
    else
        combined = newValue->applyToIntegers (current.asInt64(), rhs.asInt64());

    if (! rightSideRunsNothing)
        member = memberTarget->findStoredVar (s);

    if (result != nullptr)
        *result = combined;

    if (member == nullptr || ! script::VarKind::assignNumber (*member, combined))
        target->assignValue (s, std::move (combined));

    return true;
}

bool RO::SelfAssignment::combineNumbersInPlace (const Scope& s) const
{
    auto* rhs = newValue->constantRhs;
    auto* stored = rhs != nullptr ? target->findStoredVar (s) : nullptr;
    script::Value current;

    if (stored == nullptr || ! script::Value::readNumberKind (*stored, current))
        return false;

    // the operator's own arithmetic, as its evaluation would apply it to the two numbers
    const auto result = current.getKind() == script::Value::Kind::real || rhs->getKind() == script::Value::Kind::real
                            ? newValue->applyToDoubles (current.asDouble(), rhs->asDouble())
                            : newValue->applyToIntegers (current.asInt64(), rhs->asInt64());

    if (! script::VarKind::assignNumber (*stored, result))
        target->assignValue (s, result);

    return true;
}

bool RO::SelfAssignment::appendToText (const Scope& s, script::Value* result) const
{
    auto* stored = textTarget->findStoredVar (s);

    if (stored == nullptr)
        return false;

    if (script::VarKind::textOf (*stored) != nullptr)
        return growTextInPlace (s, result);

    if (! stored->isString())
        return false;

    auto text = stored->toString();
    const auto added = newValue->rhs->getValue (s);
    const auto addedText = added.isBoxed() ? added.getBoxed()->toString() : added.toVar().toString();

    // the right side may have run anything, the variable's text too
    stored = textTarget->findStoredVar (s);

    if (stored == nullptr || ! stored->isString() || stored->toString().getCharPointer() != text.getCharPointer())
    {
        auto joined = script::joinTexts (location, text, addedText);

        if (result != nullptr)
            *result = juce::var (joined);

        target->assignValue (s, juce::var (std::move (joined)));
        return true;
    }

    // the variable lets go of the text while it grows, so that it is the text's only holder
    *stored = juce::var();

    try
    {
        script::appendText (location, text, addedText);
    }
    catch (...)
    {
        *stored = text;
        throw;
    }

    *stored = std::move (text);

    if (result != nullptr)
        *result = *stored;

    return true;
}

bool RO::SelfAssignment::growTextInPlace (const Scope& s, script::Value* result) const
{
    // the old text stays held while the right side runs, which may change the variable
    auto text = *script::VarKind::textOf (*textTarget->findStoredVar (s));
    const auto added = newValue->rhs->getValue (s);
    const auto* addedText = added.isBoxed() ? script::VarKind::textOf (*added.getBoxed()) : nullptr;
    juce::String addedCopy;

    if (addedText == nullptr)
    {
        addedCopy = added.isBoxed() ? added.getBoxed()->toString() : added.toVar().toString();
        addedText = &addedCopy;
    }

    auto* stored = textTarget->findStoredVar (s);
    auto* storedText = stored != nullptr ? script::VarKind::textOf (*stored) : nullptr;

    if (storedText == nullptr || storedText->getCharPointer() != text.getCharPointer())
    {
        auto joined = script::joinTexts (location, text, *addedText);

        if (result != nullptr)
            *result = juce::var (joined);

        target->assignValue (s, juce::var (std::move (joined)));
        return true;
    }

    // the variable is left the text's only holder here, so that it grows where it is (a text
    // another value shares is copied first, and that value keeps the old one)
    text = {};
    script::appendText (location, *storedText, *addedText);

    if (result != nullptr)
        *result = *stored;

    return true;
}

juce::var RO::UnqualifiedName::getResult (const Scope& s) const
{
    if (auto* v = findOwnSlot (s))
        return v->toVar();

    if (auto* v = findInScopes (s))
    {
        if (! isThis)
            return *v;

        if (! v->isUndefined())
        {
            CallScopeObject::reveal (*v);
            return *v;
        }
    }

    // an empty scope record is used to fold constants
    if (s.root == nullptr)
        return juce::var::undefined();

    if (isThis)
        return s.root->currentThisObject.get();

    // Callbacks run in a scope of their own; the root's variables stay visible to them.
    if (auto* v = script::findProperty (*s.root, name, lastPosition))
        return *v;

    return juce::var::undefined();
}

const script::Value* RO::UnqualifiedName::peekValue (const Scope& s) const
{
    return findOwnSlot (s);
}

void RO::UnqualifiedName::assignValue (const Scope& s, script::Value newValue) const
{
    if (auto* v = findOwnSlot (s))
    {
        script::replaceValue (*v, std::move (newValue));
        return;
    }

    // a variable of a scope level takes the new value over (a number over a number where it is
    // stored); the other cases are assign's
    if (auto* v = findInScopes (s))
    {
        if (! script::VarKind::assignNumber (*v, newValue))
            script::replaceValue (*v, std::move (newValue).toVar());

        return;
    }

    assign (s, std::move (newValue).toVar());
}

void RO::UnqualifiedName::assign (const Scope& s, const juce::var& newValue) const
{
    if (auto* v = findInScopes (s))
    {
        script::replaceValue (*v, newValue);
        return;
    }

    if (s.root == nullptr)
        location.throwError ("Cannot assign to this expression!");

    if (auto* v = script::findProperty (*s.root, name, lastPosition))
    {
        script::replaceValue (*v, newValue);
        return;
    }

    if (! allowUnqualifiedDefinition)
        location.throwError ("Unqualified assignments are not supported anymore. Use `var` or `const var` or `reg` for definitions");

    s.root->setProperty (name, newValue);
}

juce::var RO::ConstReference::getResult (const Scope&) const
{
    if (auto* n = ns.get(); n != nullptr && juce::isPositiveAndBelow (index, n->constObjects.size()))
        return n->constObjects.getValueAt (index);

    return {};
}

bool RO::ConstReference::isConstant() const
{
    if (ns.get() == nullptr)
        return false;

    auto v = getResult (Scope (nullptr, nullptr, nullptr));
    return ! (v.isObject() || v.isArray());
}

juce::Identifier RO::ConstReference::getVariableName() const
{
    if (auto* n = ns.get(); n != nullptr && juce::isPositiveAndBelow (index, n->constObjects.size()))
        return n->constObjects.getName (index);

    return {};
}

juce::var RO::ArrayDeclaration::getResult (const Scope& s) const
{
    juce::Array<juce::var> a;
    a.ensureStorageAllocated ((int) values.size());

    for (auto& v : values)
        a.add (v->getResult (s));

    return a;
}

juce::var RO::ObjectDeclaration::getResult (const Scope& s) const
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());

    for (size_t i = 0; i < initialisers.size(); ++i)
        o->setProperty (names[(int) i], initialisers[i]->getResult (s));

    return o.get();
}

namespace
{
// The names of members a text names (o[name]), found by the text's storage: making one from a
// text looks the text up in the framework's pool, under its lock. An entry holds its text, so
// the storage it is found by is neither freed nor taken by another text while it is there.
struct KeyOfText
{
    juce::String text;
    juce::Identifier id;
};

constexpr size_t numKeysOfTexts = 64;
thread_local std::array<KeyOfText, numKeysOfTexts> keysOfTexts;

juce::Identifier keyOfText (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    const auto* address = text.getCharPointer().getAddress();
    auto& entry = keysOfTexts[(reinterpret_cast<std::uintptr_t> (address) >> 4) % numKeysOfTexts];

    if (entry.text.getCharPointer().getAddress() != address)
        entry = { text, juce::Identifier (text) };

    return entry.id;
}
} // namespace

juce::Identifier RO::ArraySubscript::getKey (const Scope& s) const
{
    if (keyIsCached.load (std::memory_order_acquire))
        return cachedKey;

    const auto value = index->getResult (s);
    juce::Identifier id;

    if (auto* text = script::VarKind::textOf (value))
    {
        id = keyOfText (*text);
    }
    else
    {
        const auto key = value.toString();
        id = key.isEmpty() ? juce::Identifier() : juce::Identifier (key);
    }

    if (index->isConstant())
    {
        const juce::SpinLock::ScopedLockType sl (keyLock);

        if (! keyIsCached.load (std::memory_order_relaxed))
        {
            cachedKey = id;
            keyIsCached.store (true, std::memory_order_release);
        }
    }

    return id;
}

namespace
{
int indexFor (const AssignableObject& o, const juce::var& index)
{
    // NaN and numbers past the int range name no element
    return index.isString() ? o.getCachedIndex (index) : saturatingInt (index, -1);
}
} // namespace

RO::ArraySubscript::ArraySubscript (const SourceLocation& l, script::ExpPtr o, script::ExpPtr i)
    : Expression (l), object (std::move (o)), index (std::move (i))
{
    readIndexShape();
}

bool RO::ArraySubscript::replaceChildStatement (script::StatementPtr& n, Statement* old)
{
    if (! (script::swapChild (object, n, old) || script::swapChild (index, n, old)))
        return false;

    readIndexShape();
    return true;
}

const RO::BinaryOperator* RO::BinaryOperator::asPlainArithmetic (const Expression* e) noexcept
{
    const auto* op = dynamic_cast<const BinaryOperator*> (e);
    const auto arithmetic = dynamic_cast<const AdditionOp*> (op) != nullptr || dynamic_cast<const SubtractionOp*> (op) != nullptr
                            || dynamic_cast<const MultiplyOp*> (op) != nullptr || dynamic_cast<const ModuloOp*> (op) != nullptr;
    return arithmetic ? op : nullptr;
}

void RO::ArraySubscript::readIndexShape()
{
    arithmeticIndex = BinaryOperator::asPlainArithmetic (index.get());
}

bool RO::ArraySubscript::peekArray (const Scope& s, juce::Array<juce::var>*& array) const
{
    auto* o = object->canBeReadInPlace() ? object->peekResult (s) : nullptr;
    array = o != nullptr ? script::VarKind::arrayOf (*o) : nullptr;
    return array != nullptr;
}

int RO::ArraySubscript::elementNumber (const script::Value& indexValue)
{
    switch (indexValue.getKind())
    {
        case script::Value::Kind::int32:
        case script::Value::Kind::int64: return script::toIndex (indexValue.asInt64());
        default: return script::toIndex (indexValue.toVar());
    }
}

bool RO::ArraySubscript::peekArrayAndIndex (const Scope& s, juce::Array<juce::var>*& array, int& i) const
{
    if (! object->canBeReadInPlace() || ! index->canBeReadInPlace())
        return false;

    auto* o = object->peekResult (s);
    array = o != nullptr ? script::VarKind::arrayOf (*o) : nullptr;

    if (array == nullptr)
        return false;

    // an index is taken as script::toIndex takes it: past the int range, its nearest end
    if (auto* v = index->peekValue (s); v != nullptr && ! v->isBoxed())
    {
        if (v->getKind() != script::Value::Kind::int32 && v->getKind() != script::Value::Kind::int64)
            return false;

        i = script::toIndex (v->asInt64());
        return true;
    }

    auto* v = index->peekResult (s);

    if (v == nullptr)
        return false;

    switch (script::VarKind::of (*v))
    {
        case script::VarKind::int64: i = script::toIndex (script::VarKind::int64Of (*v)); return true;
        case script::VarKind::int32: i = script::VarKind::int32Of (*v); return true;
        default: i = script::toIndex (*v); return true;
    }
}

script::Value RO::ArraySubscript::getValue (const Scope& s) const
{
    juce::Array<juce::var>* a;
    int i;

    // an element is read where it is stored rather than copied first
    if (peekArrayAndIndex (s, a, i))
        return SharedArrays::read (*a, [&] { return juce::isPositiveAndBelow (i, a->size()) ? script::Value::compact (a->getReference (i)) : script::Value::compact (juce::var()); });

    // the object is looked at again after the index has run, as running it may move what it
    // reads; it cannot change which array the object names
    if (arithmeticIndex != nullptr && arithmeticIndex->operandsCanBeReadInPlace && peekArray (s, a))
    {
        const auto indexValue = index->getValue (s);

        if (peekArray (s, a))
        {
            i = elementNumber (indexValue);
            return SharedArrays::read (*a, [&] { return juce::isPositiveAndBelow (i, a->size()) ? script::Value::compact (a->getReference (i)) : script::Value::compact (juce::var()); });
        }
    }

    return script::Value::compact (ArraySubscript::getResult (s));
}

void RO::ArraySubscript::assignValue (const Scope& s, script::Value newValue) const
{
    juce::Array<juce::var>* a;
    int i;

    // an element within the array, or the one after its end, takes the value where it is
    // stored; the old one goes after. The size is looked at again in the write: another thread
    // may have changed it meanwhile.
    if (peekArrayAndIndex (s, a, i) && juce::isPositiveAndNotGreaterThan (i, a->size()))
    {
        juce::var old, stored = std::move (newValue).toVar();
        SharedArrays::put (*a, &stored, 1, [&] (juce::var* value) {
            while (a->size() < i)
                a->add (juce::var::undefined());

            if (i < a->size())
                old = std::exchange (a->getReference (i), std::move (*value));
            else
                a->add (std::move (*value));
        });
        script::releaseReplacedValue (old);
        return;
    }

    assign (s, std::move (newValue).toVar());
}

juce::var RO::ArraySubscript::getResult (const Scope& s) const
{
    auto o = object->getResult (s);

    if (auto* a = script::VarKind::arrayOf (o))
    {
        auto i = script::toIndex (index->getResult (s));
        return SharedArrays::read (*a, [&] { return juce::isPositiveAndBelow (i, a->size()) ? a->getReference (i) : juce::var(); });
    }

    if (auto* fixed = fixobj::Array::getIndexable (o))
        return fixed->getAssignedValue (saturatingInt (index->getResult (s), -1));

    // a bad index throws the buffer's own text, which the enclosing call reports
    if (auto* b = VariantBuffer::getBuffer (o))
        return (double) b->loadSample (script::toIndex (index->getResult (s)));

    // indexed script objects: 2.7 reads element 2; a text goes through the object's own
    // lookup (a module handle's parameter names, a list's "12abc" element 12)
    if (auto* assignable = dynamic_cast<AssignableObject*> (o.getObject()))
        return assignable->getAssignedValue (indexFor (*assignable, index->getResult (s)));

    if (auto* d = o.getDynamicObject())
    {
        if (auto* shared = SharedValuesObject::of (*d))
            return shared->readMember (getKey (s));

        const auto key = getKey (s);
        return SharedArrays::readMembers (*d, [&] { return d->getProperty (key); });
    }

    return juce::var::undefined();
}

void RO::ArraySubscript::assign (const Scope& s, const juce::var& newValue) const
{
    auto o = object->getResult (s);

    if (auto* a = script::VarKind::arrayOf (o))
    {
        auto i = script::toIndex (index->getResult (s));

        if (i < 0)
            return;

        if (i - a->size() > maxIndexPastEnd)
            location.throwError ("Array index " + juce::String (i) + " is too far past the end of the array (size " + juce::String (a->size()) + ")");

        juce::var old;
        SharedArrays::put (*a, &newValue, 1, [&] (const juce::var* value) {
            while (a->size() < i)
                a->add (juce::var::undefined());

            if (i < a->size())
                old = std::exchange (a->getReference (i), *value);
            else
                a->add (*value);
        });
        script::releaseReplacedValue (old);
        return;
    }

    if (auto* fixed = fixobj::Array::getIndexable (o))
    {
        fixed->assign (saturatingInt (index->getResult (s), -1), newValue);
        return;
    }

    if (auto* b = VariantBuffer::getBuffer (o))
    {
        const auto i = script::toIndex (index->getResult (s));
        b->checkWritable();
        storeSample ((*b)[i], script::toSanitisedSample (newValue));
        return;
    }

    if (auto* assignable = dynamic_cast<AssignableObject*> (o.getObject()))
    {
        assignable->assign (indexFor (*assignable, index->getResult (s)), newValue);
        return;
    }

    if (auto* d = o.getDynamicObject())
    {
        script::setPropertyReleasing (*d, getKey (s), newValue);
        return;
    }

    location.throwError ("Cannot assign to this expression!");
}

juce::var RO::DotOperator::getResult (const Scope& s) const
{
    // reading a member runs nothing that could move the parent's value
    if (auto* p = peekParent (s))
        return readMember (*p);

    return readMember (parent->getResult (s));
}

// inlined into the reads and writes of members, which run it on every member of a plain object
[[gnu::always_inline]] inline juce::var* RO::DotOperator::findPlainMember (const juce::var& parentValue, juce::DynamicObject*& object) const
{
    auto* o = script::VarKind::objectOf (parentValue);

    if (o == nullptr || &typeid (*o) != &typeid (juce::DynamicObject))
        return nullptr;

    object = static_cast<juce::DynamicObject*> (o);

    // one the dialog's values may hold is read and written in their order, never in place: the
    // access's slower way looks it up, once
    if (SharedArrays::anyObjectNoted())
        return nullptr;

    return script::findProperty (*object, child, lastPosition);
}

[[gnu::always_inline]] inline juce::var RO::DotOperator::readObjectMember (juce::DynamicObject& object) const
{
    return SharedArrays::readMembers (object, [&] {
        auto* v = script::findProperty (object, child, lastPosition);
        return v != nullptr ? *v : juce::var();
    });
}

script::Value RO::DotOperator::getValue (const Scope& s) const
{
    // reading a member runs nothing that could move the parent's value
    if (auto* p = peekParent (s))
    {
        // a text's or an array's length is read where it is stored, without a var on the way
        if (child == lengthId)
        {
            if (auto* text = script::VarKind::textOf (*p))
                return script::TextIndex::length (*text);

            if (auto* a = script::VarKind::arrayOf (*p))
                return SharedArrays::read (*a, [a] { return a->size(); });
        }

        // a plain object's member is read where it is stored rather than copied first
        juce::DynamicObject* object = nullptr;

        if (auto* member = findPlainMember (*p, object))
            return script::Value::compactNumber (*member);

        if (object != nullptr)
            return script::Value::compactNumber (readObjectMember (*object));

        // a length is a 32-bit integer, which a loop's comparison then reads without the var
        return script::Value::compactNumber (readMember (*p));
    }

    return script::Value::compactNumber (readMember (parent->getResult (s)));
}

juce::var RO::DotOperator::readMember (const juce::var& p) const
{
    if (child == lengthId)
    {
        if (auto* text = script::VarKind::textOf (p))
            return script::TextIndex::length (*text);

        if (auto* a = script::VarKind::arrayOf (p))
            return SharedArrays::read (*a, [a] { return a->size(); });

        if (auto* b = VariantBuffer::getBuffer (p))
            return b->getSize();

        if (p.isString())
            return script::TextIndex::length (p.toString());
    }

    // fixed-layout members are read straight from the block, without allocating (MIDI
    // callbacks); tested first because the test is cheaper than the dynamic-object cast
    if (auto* object = fixobj::ObjectReference::get (p))
    {
        if (auto* member = object->getMember (child))
            return object->readMember (*member);

        location.throwError ("can't find property " + child.toString());
    }

    if (auto* d = script::fastCast<juce::DynamicObject> (p.getObject()))
    {
        // another thread's members are read in the order the object keeps, never in place
        if (auto* shared = SharedValuesObject::of (*d))
            return shared->readMember (child);

        return readObjectMember (*d);
    }

    if (auto* api = dynamic_cast<ApiClass*> (p.getObject()))
    {
        auto i = api->getConstantIndex (child);

        if (i >= 0)
            return api->getConstantValue (i);
    }

    if (auto* members = dynamic_cast<AssignableDotObject*> (p.getObject()))
        return members->readMember (child);

    return juce::var::undefined();
}

juce::var* RO::DotOperator::findStoredVar (const Scope& s) const
{
    auto* p = peekParent (s);
    juce::DynamicObject* object = nullptr;
    return p != nullptr ? findPlainMember (*p, object) : nullptr;
}

void RO::DotOperator::assignValue (const Scope& s, script::Value newValue) const
{
    // A plain object's member takes the value where it is stored. As setProperty would, an equal
    // array leaves the old one in place, compared to a bounded depth; the old value is released
    // once the new one is in.
    auto* p = peekParent (s);
    juce::DynamicObject* object = nullptr;

    if (auto* member = p != nullptr ? findPlainMember (*p, object) : nullptr)
    {
        // a number that replaces a number is written where it stands
        if (script::VarKind::assignNumber (*member, newValue))
            return;

        auto value = std::move (newValue).toVar();

        if (script::keepsEqualArray (*member, value))
            return;

        auto old = std::move (*member);
        *member = std::move (value);
        script::releaseReplacedValue (old);
        return;
    }

    // one values may hold: written in their order, looked up once
    if (object != nullptr)
    {
        script::setPropertyReleasing (*object, child, std::move (newValue).toVar());
        return;
    }

    assign (s, std::move (newValue).toVar());
}

void RO::DotOperator::assign (const Scope& s, const juce::var& newValue) const
{
    // A member of a plain object that is "this" is written through the frame's "this", without a
    // reference of its own: storing a value in a plain object runs nothing that could change it.
    if (auto* self = parentName != nullptr && parentName->isThis ? parentName->peekThis (s) : nullptr)
    {
        if (auto* o = self->getObject(); o != nullptr && &typeid (*o) == &typeid (juce::DynamicObject))
        {
            script::setPropertyReleasing (*static_cast<juce::DynamicObject*> (o), child, newValue);
            return;
        }
    }

    auto p = parent->getResult (s);

    if (auto* object = fixobj::ObjectReference::get (p))
    {
        if (auto* member = object->getMember (child))
        {
            object->writeMember (*member, newValue);
            return;
        }

        location.throwError ("Can't find property " + child.toString());
    }

    if (auto* d = script::fastCast<juce::DynamicObject> (p.getObject()))
    {
        script::setPropertyReleasing (*d, child, newValue);
        return;
    }

    if (auto* member = dynamic_cast<fixobj::ObjectReference::MemberReference*> (p.getObject()))
    {
        member->writeOwnValue (newValue);
        return;
    }

    if (auto* members = dynamic_cast<AssignableDotObject*> (p.getObject()))
    {
        if (auto* c = dynamic_cast<ConstScriptingObject*> (members); c != nullptr && ! assignmentSiteNoted.exchange (true))
            c->noteFunctionCallSite (child, { location.externalFile, location.getOffset() });

        members->assignMember (child, newValue);
        return;
    }

    location.throwError ("Cannot assign to this expression!");
}

bool RO::DotOperator::isConstant() const
{
    if (! parent->isConstant())
        return false;

    auto p = parent->getResult (Scope (nullptr, nullptr, nullptr));

    if (auto* api = dynamic_cast<ApiClass*> (p.getObject()))
        return api->getConstantIndex (child) >= 0;

    return false;
}

//==============================================================================
RO::Statement::ResultCode RO::Expression::perform (const Scope& s, script::Value*) const
{
    // a call's result nobody takes, such as a popped element, may be the last holder of a chain
    // or a ring
    auto dropped = getValue (s);
    script::releaseReplacedValue (dropped);
    return ok;
}

RO::Statement::ResultCode RO::BlockStatement::performStatements (const Scope& s, script::Value* returnedValue) const
{
    for (auto& statement : statements)
        if (auto r = statement->perform (s, returnedValue); r != ok)
            return r;

    return ok;
}

void RO::BlockStatement::exitScopes (const Scope& s, int lastEntered, std::uint64_t entered) const
{
    for (int i = lastEntered; i >= 0; --i)
    {
        auto& scoped = scopedStatements[(size_t) i];

        if ((entered & ((std::uint64_t) 1 << i)) == 0)
            continue;

        try
        {
            scoped->exitScope (s);
        }
        catch (const Error&)
        {
        }
        catch (const juce::String&)
        {
        }
        catch (const juce::Result&)
        {
        }
        catch (const Breakpoint&)
        {
        }
    }
}

RO::Statement::ResultCode RO::BlockStatement::perform (const Scope& s, script::Value* returnedValue) const
{
    if (scopedStatements.empty())
        return performStatements (s, returnedValue);

    // what this run entered is its own: the same block may run within itself or on another
    // thread, with other conditions
    int lastEntered = -1;
    std::uint64_t entered = 0;
    ResultCode result;

    try
    {
        for (auto& scoped : scopedStatements)
        {
            ++lastEntered;

            if (scoped->condition == nullptr || scoped->condition->getValue (s).isTrue())
            {
                entered |= (std::uint64_t) 1 << lastEntered;
                scoped->perform (s, nullptr);
            }
        }

        result = performStatements (s, returnedValue);
    }
    catch (...)
    {
        exitScopes (s, lastEntered, entered);
        throw;
    }

    exitScopes (s, lastEntered, entered);
    return result;
}

RO::Statement* RO::BlockStatement::getChildStatement (int i)
{
    if (juce::isPositiveAndBelow (i, (int) statements.size()))
        return statements[(size_t) i].get();

    i -= (int) statements.size();
    return juce::isPositiveAndBelow (i, (int) scopedStatements.size()) ? scopedStatements[(size_t) i].get() : nullptr;
}

void RO::BlockStatement::noteShape() noexcept
{
    onlyReturn = nullptr;

    if (scopedStatements.empty() && statements.size() == 1)
        if (auto& only = *statements.front(); &typeid (only) == &typeid (ReturnStatement))
            onlyReturn = static_cast<const ReturnStatement*> (&only);
}

bool RO::BlockStatement::replaceChildStatement (script::StatementPtr& n, Statement* old)
{
    auto replacement = std::move (n);

    for (auto it = statements.begin(); it != statements.end(); ++it)
    {
        if (it->get() == old)
        {
            if (replacement != nullptr)
                *it = std::move (replacement);
            else
                statements.erase (it);

            noteShape();
            return true;
        }
    }

    return true;
}

//==============================================================================
RO::Statement* RO::LoopStatement::getChildStatement (int i)
{
    if (isForIn)
        return i == 0 ? currentIterator.get() : (i == 1 ? body.get() : nullptr);

    switch (i)
    {
        case 0: return initialiser.get();
        case 1: return iterator.get();
        case 2: return condition.get();
        case 3: return body.get();
        default: return nullptr;
    }
}

bool RO::LoopStatement::replaceChildStatement (script::StatementPtr& n, Statement* old)
{
    return script::swapChild (initialiser, n, old) || script::swapChild (iterator, n, old) || script::swapChild (body, n, old)
           || script::swapChild (condition, n, old) || script::swapChild (currentIterator, n, old);
}

RO::Statement::ResultCode RO::LoopStatement::perform (const Scope& s, script::Value* returnedValue) const
{
    if (isForIn)
        return performForIn (s, returnedValue);

    initialiser->perform (s, nullptr);

    for (;;)
    {
        s.root->checkTimeOut (location);

        if (! isDoLoop && ! condition->getValue (s).isTrue())
            return ok;

        auto r = body->perform (s, returnedValue);

        if (r == returnWasHit)
            return r;

        if (r == breakWasHit)
            return ok;

        iterator->perform (s, nullptr);

        // a continue in a do loop still goes through the condition
        if (isDoLoop && ! condition->getValue (s).isTrue())
            return ok;
    }
}

RO::LoopStatement::ForInRun::ForInRun (const LoopStatement& l, juce::var o)
    : loop (l), object (std::move (o)), names (SharedValuesObject::forWalk (object)), previous (innermostRun)
{
    innermostRun = this;
}

RO::LoopStatement::ForInRun::~ForInRun()
{
    innermostRun = previous;
}

const RO::LoopStatement::ForInRun* RO::LoopStatement::findRun() const noexcept
{
    for (auto* run = innermostRun; run != nullptr; run = run->previous)
        if (&run->loop == this)
            return run;

    return nullptr;
}

RO::Statement::ResultCode RO::LoopStatement::performForIn (const Scope& s, script::Value* returnedValue) const
{
    if (currentIterator == nullptr)
        location.throwError ("Iterator does not exist");

    ForInRun run (*this, currentIterator->getResult (s));

    struct LoopScope
    {
        LoopScope (const Scope& sc, const LoopStatement* loop) : scope (sc), previous (sc.currentLoopStatement)
        {
            scope.currentLoopStatement = const_cast<LoopStatement*> (loop);
        }

        ~LoopScope() { scope.currentLoopStatement = previous; }

        const Scope& scope;
        LoopStatement* previous;
    };

    const LoopScope loopScope (s, this);
    const auto& currentObject = run.object;

    // the count is taken once: elements added by the body are not visited, and an element the
    // body removed is an error when the loop reaches its place (IteratorName)
    int numIterations;

    if (auto* a = currentObject.getArray())
        numIterations = SharedArrays::read (*a, [a] { return a->size(); });
    else if (auto* b = VariantBuffer::getBuffer (currentObject))
        numIterations = b->getSize();
    else if (auto* d = run.names.getDynamicObject())
        numIterations = d->getProperties().size();
    else if (auto* stack = dynamic_cast<fixobj::Stack*> (currentObject.getObject()))
        numIterations = stack->size();
    else if (auto* fixedArray = fixobj::Array::get (currentObject))
        numIterations = fixedArray->numElements;
    else
        location.throwError ("no iterable type");

    for (; run.index < numIterations; ++run.index)
    {
        s.root->checkTimeOut (location);

        auto r = body->perform (s, returnedValue);

        if (r == breakWasHit)
            break;

        if (r == returnWasHit)
            return r;
    }

    return ok;
}

juce::var RO::LoopStatement::IteratorName::getResult (const Scope&) const
{
    if (loop == nullptr)
        return {};

    // outside a run of its loop on this thread the name has no target
    const auto* run = loop->findRun();

    if (run == nullptr)
        location.throwError ("Illegal iterator target");

    auto& o = run->object;
    auto index = run->index;

    if (auto* a = script::VarKind::arrayOf (o))
    {
        auto element = SharedArrays::read (*a, [&] { return juce::isPositiveAndBelow (index, a->size()) ? std::optional (a->getReference (index)) : std::nullopt; });

        if (! element.has_value())
            location.throwError ("Loop iterator index invalid. Do not change the array in a for...in loop");

        // moved out: a copy would count the element's reference once more on every turn
        return std::move (*element);
    }

    if (auto* b = VariantBuffer::getBuffer (o))
        return b->getSample (index);

    if (auto* d = run->names.getDynamicObject())
    {
        auto& properties = d->getProperties();
        return juce::isPositiveAndBelow (index, properties.size()) ? properties.getName (index).toString() : juce::String();
    }

    if (auto* fixedArray = fixobj::Array::get (o))
        return juce::isPositiveAndBelow (index, fixedArray->elements.size()) ? fixedArray->getAssignedValue (index) : juce::var();

    location.throwError ("Illegal iterator target");
}

void RO::LoopStatement::IteratorName::assign (const Scope& s, const juce::var& newValue) const
{
    // the loop whose body runs in this scope; its innermost run on this thread is the one the
    // body belongs to (a run of it inside the body has a scope of its own and is gone by now)
    const auto* running = s.currentLoopStatement != nullptr ? s.currentLoopStatement->findRun() : nullptr;

    if (running == nullptr)
        return;

    auto& o = running->object;
    auto i = running->index;

    if (auto* a = script::VarKind::arrayOf (o))
    {
        juce::var old;
        SharedArrays::put (*a, &newValue, 1, [&] (const juce::var* value) {
            if (juce::isPositiveAndBelow (i, a->size()))
                old = std::exchange (a->getReference (i), *value);
            else
                a->add (*value);
        });

        // dropped outside the values' order, as a plain store drops it
        old = juce::var();
    }
    else if (auto* b = VariantBuffer::getBuffer (o))
    {
        b->setSample (i, script::toSanitisedSample (newValue));
    }
    else if (auto* d = o.getDynamicObject())
    {
        auto& properties = running->names.getDynamicObject()->getProperties();

        if (! juce::isPositiveAndBelow (i, properties.size()))
            return;

        if (auto* shared = SharedValuesObject::of (*d))
        {
            auto old = shared->exchangeMember (properties.getName (i), newValue);
            script::releaseReplacedValue (old);
        }
        else if (const auto order = SharedArrays::orderOf (*d))
        {
            // the loop walks a copy of such an object's members
            script::setNotedPropertyReleasing (*d, properties.getName (i), newValue, order);
        }
        else
        {
            properties.set (properties.getName (i), newValue);
        }
    }
    else if (auto* fixedArray = fixobj::Array::get (o))
    {
        // the element takes a copy of the object's bytes; other values are ignored
        fixedArray->assign (i, newValue);
    }
}

//==============================================================================
const juce::Array<juce::var>& RO::CaseStatement::getLabelValues (const Scope& s, juce::Array<juce::var>& ownValues) const
{
    static const juce::Array<juce::var> none;

    if (labelState.load (std::memory_order_acquire) == evaluated)
        return values;

    const auto thisThread = std::this_thread::get_id();
    bool evaluatesForAll = false;

    {
        const juce::SpinLock::ScopedLockType sl (labelLock);
        const auto state = labelState.load (std::memory_order_relaxed);

        if (state == evaluated)
            return values;

        // a label of this clause ran the switch again on this thread: no label matches yet
        if (state == evaluating && evaluatingThread == thisThread)
            return none;

        if (state == unevaluated)
        {
            // marked before any label runs, so that a label running the switch again neither
            // evaluates the labels nor takes the lock a second time
            labelState.store (evaluating, std::memory_order_relaxed);
            evaluatingThread = thisThread;
            evaluatesForAll = true;
        }
    }

    // the lock is not held while the labels run: they may run anything, this switch too
    juce::Array<juce::var> labelValues;

    try
    {
        for (auto& c : conditions)
            labelValues.add (c->getResult (s));
    }
    catch (...)
    {
        // a failing label keeps nothing: the next run evaluates the labels again
        if (evaluatesForAll)
        {
            const juce::SpinLock::ScopedLockType sl (labelLock);
            evaluatingThread = {};
            labelState.store (unevaluated, std::memory_order_relaxed);
        }

        throw;
    }

    if (! evaluatesForAll)
    {
        ownValues = std::move (labelValues);
        return ownValues;
    }

    values = std::move (labelValues);

    {
        const juce::SpinLock::ScopedLockType sl (labelLock);
        evaluatingThread = {};
        labelState.store (evaluated, std::memory_order_release);
    }

    return values;
}

RO::Statement* RO::CaseStatement::getChildStatement (int i)
{
    auto numLabels = hasLabelValues() ? 0 : (int) conditions.size();

    if (i < numLabels)
        return i >= 0 ? conditions[(size_t) i].get() : nullptr;

    return i == numLabels ? body.get() : nullptr;
}

RO::Statement::ResultCode RO::SwitchStatement::perform (const Scope& s, script::Value* returnedValue) const
{
    auto selector = condition->getResult (s);

    for (auto& c : cases)
    {
        juce::Array<juce::var> ownValues;

        for (auto& label : c->getLabelValues (s, ownValues))
        {
            if (selector == label)
            {
                auto r = c->perform (s, returnedValue);

                if (r == returnWasHit)
                    return r;

                if (r == breakWasHit)
                    return ok;

                break;
            }
        }
    }

    if (defaultCase != nullptr && defaultCase->perform (s, returnedValue) == returnWasHit)
        return returnWasHit;

    return ok;
}

juce::var RO::VarStatement::getResult (const Scope& s) const
{
    auto compactValue = initialiser->getValue (s);

    if (auto* frame = s.frame; frame != nullptr && &frame->function == slotOwner && frame->usesSlots())
    {
        if (frame->isDeclared (slot))
        {
            // "this" is made from the caller's frame before it is replaced
            if (slot == 0)
                frame->get (slot);

            script::replaceValue (frame->slots[slot], std::move (compactValue));
        }
        else
        {
            frame->declare (slot) = std::move (compactValue);
        }

        return juce::var::undefined();
    }

    auto value = std::move (compactValue).toVar();

    // Declared again, the variable takes the value over the old one without the comparison
    // setProperty makes, which walks nested arrays all the way down.
    if (auto* v = s.findVariable (name, lastPosition))
        script::replaceValue (*v, std::move (value));
    else
        s.getScopeObject()->setProperty (name, value);

    return juce::var::undefined();
}

juce::var RO::GlobalVarStatement::getResult (const Scope& s) const
{
    auto value = initialiser->getResult (s);

    if (auto* globals = s.root->getSpecialData().globals.get())
        globals->setProperty (name, value);

    return juce::var::undefined();
}

juce::var RO::LocalVarStatement::getResult (const Scope& s) const
{
    auto value = initialiser->getResult (s);

    if (auto* frame = owner->getCurrentFrame())
        frame->values[owner->getNumParameters() + index] = value;

    return juce::var::undefined();
}
} // namespace norvo
