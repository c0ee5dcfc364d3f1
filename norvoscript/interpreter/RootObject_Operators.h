#pragma once

// Binary operators, assignments and the conditional operator.

namespace norvo
{
/** The two operands and the operator of every two-operand expression. */
struct NorvoJavascriptEngine::RootObject::BinaryOperatorBase : public Expression
{
    BinaryOperatorBase (const SourceLocation& l, script::ExpPtr a, script::ExpPtr b, TokenKind op) noexcept
        : Expression (l), lhs (std::move (a)), rhs (std::move (b)), operation (op)
    {
    }

    bool isConstant() const override { return lhs->isConstant() && rhs->isConstant(); }

    Statement* getChildStatement (int i) override { return i == 0 ? lhs.get() : (i == 1 ? rhs.get() : nullptr); }

    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override
    {
        return script::swapChild (lhs, n, old) || script::swapChild (rhs, n, old);
    }

    /** Raises "'op' is not allowed on the T type". */
    [[noreturn]] void throwTypeError (const char* typeName) const
    {
        location.throwError (TokenReader::getTokenName (operation) + " is not allowed on the " + typeName + " type");
    }

    script::ExpPtr lhs, rhs;
    TokenKind operation;
};

/** An arithmetic, comparison or bitwise operator. It hands the operands to the overload for their
    kinds (integers, doubles, arrays and objects, or else strings); a kind an operator does not
    support raises a type error. */
struct NorvoJavascriptEngine::RootObject::BinaryOperator : public BinaryOperatorBase
{
    BinaryOperator (const SourceLocation& l, script::ExpPtr a, script::ExpPtr b, TokenKind op)
        : BinaryOperatorBase (l, std::move (a), std::move (b), op)
    {
        readOperandShapes();
    }

    juce::var getResult (const Scope& s) const override { return getValue (s).toVar(); }

    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override
    {
        if (! BinaryOperatorBase::replaceChildStatement (n, old))
            return false;

        readOperandShapes();
        return true;
    }

    /** An operand where it is stored: in the interpreter's form (not boxed) or as a var. */
    struct Operand
    {
        static Operand of (const script::Value& v) noexcept
        {
            if (auto* boxed = v.getBoxed())
                return { nullptr, boxed };

            return { &v, nullptr };
        }

        bool isReadable() const noexcept { return value != nullptr || var != nullptr; }

        const script::Value* value = nullptr;
        const juce::var* var = nullptr;
    };

    /** The operator on two evaluated operands. */
    script::Value applyTo (Operand a, Operand b) const;

    /** The expression as one of +, -, * and %, which run no script code whatever their operands
        hold, or null. */
    static const BinaryOperator* asPlainArithmetic (const Expression* e) noexcept;

    virtual juce::var applyToUndefined() const { return juce::var::undefined(); }
    virtual script::Value applyToDoubles (double, double) const { throwTypeError ("Double"); }
    virtual script::Value applyToIntegers (juce::int64, juce::int64) const = 0;
    virtual juce::var applyToArrayOrObject (const juce::var& a, const juce::var&) const { throwTypeError (a.isArray() ? "Array" : "Object"); }
    virtual juce::var applyToStrings (const juce::String&, const juce::String&) const { throwTypeError ("String"); }

    /** applyToStrings for a text and a whole number (the number first unless textFirst), with the
        number's own text; the addition joins the two without making it. */
    virtual juce::var applyToTextAndInteger (const juce::String& text, juce::int64 number, bool textFirst) const
    {
        const juce::String numberText (number);
        return textFirst ? applyToStrings (text, numberText) : applyToStrings (numberText, text);
    }

    /** The evaluation every operator runs, with the operator's own arithmetic called directly,
        so that two numbers meet without a virtual call. */
    template <typename Op>
    script::Value evaluateAs (const Scope& s) const;

    /** Two numbers through the operator's own arithmetic, called directly. */
    template <typename Op>
    script::Value combineNumbers (const script::Value& a, const script::Value& b) const
    {
        const auto& op = static_cast<const Op&> (*this);

        if (a.getKind() == script::Value::Kind::real || b.getKind() == script::Value::Kind::real)
            return op.Op::applyToDoubles (a.asDouble(), b.asDouble());

        return op.Op::applyToIntegers (a.asInt64(), b.asInt64());
    }

    bool operandsCanBeReadInPlace = false;

    /** Whether the left operand is an addition, whose text result no variable holds yet. */
    bool lhsIsSum = false;

    /** The right operand when it is a literal number, read without asking the node. */
    const script::Value* constantRhs = nullptr;

private:
    void readOperandShapes();
};

namespace script
{
using BinaryOperator = NorvoJavascriptEngine::RootObject::BinaryOperator;
using BinaryOperatorBase = NorvoJavascriptEngine::RootObject::BinaryOperatorBase;
using SourceLocation = NorvoJavascriptEngine::RootObject::SourceLocation;
using Scope = NorvoJavascriptEngine::RootObject::Scope;

// 64-bit arithmetic wraps instead of overflowing.
inline juce::int64 wrapAdd (juce::int64 a, juce::int64 b) noexcept { return (juce::int64) ((juce::uint64) a + (juce::uint64) b); }
inline juce::int64 wrapSub (juce::int64 a, juce::int64 b) noexcept { return (juce::int64) ((juce::uint64) a - (juce::uint64) b); }
inline juce::int64 wrapMul (juce::int64 a, juce::int64 b) noexcept { return (juce::int64) ((juce::uint64) a * (juce::uint64) b); }

/** Rounds to the nearest 32-bit integer, ties to even, clamped to the 32-bit range. */
inline int roundToInt32 (double x) noexcept
{
    if (! std::isfinite (x))
        return 0;

    return (int) juce::jlimit (-2147483648.0, 2147483647.0, std::nearbyint (x));
}

} // namespace script

#define NORVO_BINARY_OP(ClassName, ...)                                                       \
    struct NorvoJavascriptEngine::RootObject::ClassName : public BinaryOperator               \
    {                                                                                         \
        ClassName (const SourceLocation& l, script::ExpPtr a, script::ExpPtr b, TokenKind op) \
            : BinaryOperator (l, std::move (a), std::move (b), op)                            \
        {                                                                                     \
        }                                                                                     \
        script::Value getValue (const Scope& s) const override;                               \
        __VA_ARGS__                                                                           \
    };

NORVO_BINARY_OP (
    AdditionOp,
    script::Value applyToDoubles (double a, double b) const override { return a + b; } script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return script::wrapAdd (a, b); } juce::var applyToArrayOrObject (const juce::var& a, const juce::var& b) const override;
    juce::var applyToStrings (const juce::String& a, const juce::String& b) const override { return script::joinTexts (location, a, b); } juce::var applyToTextAndInteger (const juce::String& text, juce::int64 number, bool textFirst) const override {
        return script::joinTextAndInteger (location, text, number, textFirst);
    }

    // the evaluation when the left operand is a sum too; out of line, so that the frame of every
    // other sum stays small
    [[gnu::noinline]] script::Value extendLeftSum (const Scope& s) const;)

NORVO_BINARY_OP (
    SubtractionOp,
    script::Value applyToDoubles (double a, double b) const override { return a - b; } script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return script::wrapSub (a, b); } juce::var applyToArrayOrObject (const juce::var& a, const juce::var& b) const override;)

NORVO_BINARY_OP (
    MultiplyOp,
    script::Value applyToDoubles (double a, double b) const override { return a * b; } script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return script::wrapMul (a, b); } juce::var applyToArrayOrObject (const juce::var& a, const juce::var& b) const override;)

NORVO_BINARY_OP (
    DivideOp,
    script::Value applyToDoubles (double a, double b) const override { return b == 0.0 ? std::numeric_limits<double>::infinity() : a / b; } script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return b == 0 ? std::numeric_limits<double>::infinity() : (double) a / (double) b; })

NORVO_BINARY_OP (
    ModuloOp,
    script::Value applyToDoubles (double a, double b) const override {
        auto x = script::roundToInt32 (a), y = script::roundToInt32 (b);

        if (y == 0)
            return std::numeric_limits<double>::infinity();

        // the most negative value modulo -1 would trap
        return y == -1 ? 0 : x % y;
    } script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override {
        if (b == 0)
            return std::numeric_limits<double>::infinity();

        return b == -1 ? (juce::int64) 0 : a % b;
    })

NORVO_BINARY_OP (
    BitwiseAndOp,
    script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return a & b; })

NORVO_BINARY_OP (
    BitwiseOrOp,
    script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return a | b; })

NORVO_BINARY_OP (
    BitwiseXorOp,
    script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return a ^ b; })

// The shifts have a value for objects too: buffers use them for filling and copying; values of
// any other kind come back unchanged.
NORVO_BINARY_OP (
    LeftShiftOp,
    script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return (int) ((juce::uint32) a << (b & 31)); } juce::var applyToArrayOrObject (const juce::var& a, const juce::var& b) const override;)

NORVO_BINARY_OP (
    RightShiftOp,
    script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return ((int) (juce::uint32) a) >> (b & 31); } juce::var applyToArrayOrObject (const juce::var& a, const juce::var& b) const override;)

NORVO_BINARY_OP (
    RightShiftUnsignedOp,
    script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return (int) ((juce::uint32) a >> (b & 31)); })

NORVO_BINARY_OP (
    EqualsOp,
    juce::var applyToUndefined() const override { return true; } script::Value applyToDoubles (double a, double b) const override { return a == b; } script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return a == b; } juce::var applyToArrayOrObject (const juce::var& a, const juce::var& b) const override { return script::arraysAreEqual (a, b); } juce::var applyToStrings (const juce::String& a, const juce::String& b) const override { return a == b; })

NORVO_BINARY_OP (
    NotEqualsOp,
    juce::var applyToUndefined() const override { return false; } script::Value applyToDoubles (double a, double b) const override { return a != b; } script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return a != b; } juce::var applyToArrayOrObject (const juce::var& a, const juce::var& b) const override { return ! script::arraysAreEqual (a, b); } juce::var applyToStrings (const juce::String& a, const juce::String& b) const override { return a != b; })

#define NORVO_COMPARISON_OP(ClassName, op) \
    NORVO_BINARY_OP (                      \
        ClassName,                         \
        script::Value applyToDoubles (double a, double b) const override { return a op b; } script::Value applyToIntegers (juce::int64 a, juce::int64 b) const override { return a op b; } juce::var applyToStrings (const juce::String& a, const juce::String& b) const override { return a.compare (b) op 0; })

NORVO_COMPARISON_OP (LessThanOp, <)
NORVO_COMPARISON_OP (LessThanOrEqualOp, <=)
NORVO_COMPARISON_OP (GreaterThanOp, >)
NORVO_COMPARISON_OP (GreaterThanOrEqualOp, >=)

#undef NORVO_COMPARISON_OP
#undef NORVO_BINARY_OP

namespace script
{
/** A number as a buffer sample: zero, denormal, infinite and NaN values become 0. */
float toSanitisedSample (const juce::var& v) noexcept;

/** Strict equality: values of different kinds are never equal. */
bool areStrictlyEqual (const juce::var& a, const juce::var& b);
} // namespace script

/** a && b: b is evaluated only when a is true. The result is a bool, not one of the operands. */
struct NorvoJavascriptEngine::RootObject::LogicalAndOp : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;
    juce::var getResult (const Scope& s) const override { return getValue (s).toVar(); }
    script::Value getValue (const Scope& s) const override { return lhs->getValue (s).isTrue() && rhs->getValue (s).isTrue(); }
};

/** a || b: b is evaluated only when a is false. The result is a bool, not one of the operands. */
struct NorvoJavascriptEngine::RootObject::LogicalOrOp : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;
    juce::var getResult (const Scope& s) const override { return getValue (s).toVar(); }
    script::Value getValue (const Scope& s) const override { return lhs->getValue (s).isTrue() || rhs->getValue (s).isTrue(); }
};

/** !a: the negation of the operand's truth, so that a and !a never agree. */
struct NorvoJavascriptEngine::RootObject::LogicalNotOp : public Expression
{
    LogicalNotOp (const SourceLocation& l, script::ExpPtr a) noexcept : Expression (l), operand (std::move (a)) {}

    juce::var getResult (const Scope& s) const override { return getValue (s).toVar(); }
    script::Value getValue (const Scope& s) const override { return ! operand->getValue (s).isTrue(); }
    bool isConstant() const override { return operand->isConstant(); }
    Statement* getChildStatement (int i) override { return i == 0 ? operand.get() : nullptr; }
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChild (operand, n, old); }

    script::ExpPtr operand;
};

/** a === b: values of different kinds are never equal. */
struct NorvoJavascriptEngine::RootObject::TypeEqualsOp : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;
    juce::var getResult (const Scope& s) const override
    {
        auto a = lhs->getResult (s);
        return script::areStrictlyEqual (a, rhs->getResult (s));
    }
};

/** a !== b: values of different kinds always differ. */
struct NorvoJavascriptEngine::RootObject::TypeNotEqualsOp : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;
    juce::var getResult (const Scope& s) const override
    {
        auto a = lhs->getResult (s);
        return ! script::areStrictlyEqual (a, rhs->getResult (s));
    }
};

/** The object or index of a compound assignment's target (or of a set annotation's) that runs
    code or may be changed by the right side: it runs once while its assignment runs, so that the
    element read is the element written (d[i++] += 5). Outside its assignment it runs as its
    operand. */
struct NorvoJavascriptEngine::RootObject::PinnedOperand : public Expression
{
    PinnedOperand (script::ExpPtr e, int slotIndex) noexcept : Expression (e->location), operand (std::move (e)), slot (slotIndex)
    {
        depth = operand->depth + 1;
    }

    juce::var getResult (const Scope& s) const override;
    bool isConstant() const override { return false; }
    Statement* getChildStatement (int i) override { return i == 0 ? operand.get() : nullptr; }
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChild (operand, n, old); }

    /** One run of an assignment with pinned operands, on this thread; runs of the same
        assignment within its right side stack above it. */
    struct Run
    {
        explicit Run (const Statement* a) noexcept;
        ~Run();

        const Statement* assignment;
        juce::var values[2];
        bool taken[2] = { false, false };
        Run* outer = nullptr;
    };

    script::ExpPtr operand;
    const Statement* assignment = nullptr;
    const int slot;
};

/** A compound assignment (a += b and the like): the target takes the operator's result, which is
    also the value of the expression. */
struct NorvoJavascriptEngine::RootObject::SelfAssignment : public Expression
{
    SelfAssignment (const SourceLocation& l, Expression* dest, std::unique_ptr<BinaryOperator> source) noexcept;

    juce::var getResult (const Scope& s) const override { return getValue (s).toVar(); }

    script::Value getValue (const Scope& s) const override
    {
        if (! hasPinnedOperands)
            return assignAndGet (s);

        const PinnedOperand::Run run (this);
        return assignAndGet (s);
    }

    // as a statement the value is not needed, so it is not copied
    ResultCode perform (const Scope& s, script::Value*) const override
    {
        if (! hasPinnedOperands)
            return assignOnly (s);

        const PinnedOperand::Run run (this);
        return assignOnly (s);
    }

    Statement* getChildStatement (int i) override { return i == 0 ? newValue.get() : nullptr; }

    Expression* target; // the lhs of newValue
    std::unique_ptr<BinaryOperator> newValue;

    // Set by the parser when the target's object or index is pinned.
    bool hasPinnedOperands = false;

    // Set by the parser when reading the right side runs no script code and changes no variable.
    bool rightSideRunsNothing = false;

protected:
    /** x += 1 (and x++ as a statement) where the variable x is stored as a var that holds a
        number and the right side is a literal number: the variable is found once and the result
        written where it is. False when the statement is no such case (the caller then runs it). */
    bool combineNumbersInPlace (const Scope& s) const;

    /** a.b += v where the member a.b of a plain object holds a number: the member is found once
        where the right side runs nothing (else again after it, as it may have moved), and the
        result written where it is; a text it holds grows as appendToText grows a variable's.
        False when the statement is no such case (the caller then runs it). The result goes to
        result when it is asked for. */
    bool combineMember (const Scope& s, script::Value* result) const;

private:
    script::Value assignAndGet (const Scope& s) const
    {
        script::Value value;

        if (memberTarget != nullptr ? combineMember (s, &value) : textTarget != nullptr && appendToText (s, &value))
            return value;

        value = newValue->getValue (s);
        target->assignValue (s, value);
        return value;
    }

    ResultCode assignOnly (const Scope& s) const
    {
        if (memberTarget != nullptr ? combineMember (s, nullptr) : textTarget != nullptr && appendToText (s, nullptr))
            return ok;

        // a member's number was combineMember's
        if (memberTarget != nullptr || ! combineNumbersInPlace (s))
            target->assignValue (s, newValue->getValue (s));

        return ok;
    }

    /** x += y where the variable x holds a text: the text grows where it is stored, with room
        to spare, instead of being copied into a new one, so that a text built piece by piece is
        copied a few times in all rather than once per piece. False when the variable holds no
        text (the caller then runs the operator). The new text goes to result when it is asked for. */
    bool appendToText (const Scope& s, script::Value* result) const;

    // appendToText where the text is read where the variable stores it
    bool growTextInPlace (const Scope& s, script::Value* result) const;

    // the target, when the operator is an addition
    const Expression* textTarget = nullptr;

    // the target, when it is a member (a.b)
    const DotOperator* memberTarget = nullptr;
};

/** a++ and a--: the target takes the new value; the expression yields the old one. */
struct NorvoJavascriptEngine::RootObject::PostAssignment : public SelfAssignment
{
    using SelfAssignment::SelfAssignment;

    juce::var getResult (const Scope& s) const override { return getValue (s).toVar(); }

    script::Value getValue (const Scope& s) const override
    {
        if (! hasPinnedOperands)
            return swapValues (s);

        const PinnedOperand::Run run (this);
        return swapValues (s);
    }

    // as a statement the old value is only read for what reading it does, and a target read in
    // place does nothing
    ResultCode perform (const Scope& s, script::Value* returnedValue) const override
    {
        // a target read in place has no pinned operands
        if (! target->canBeReadInPlace())
            return Expression::perform (s, returnedValue);

        if (! combineNumbersInPlace (s))
            target->assignValue (s, newValue->getValue (s));

        return ok;
    }

private:
    script::Value swapValues (const Scope& s) const
    {
        auto oldValue = target->getValue (s);
        target->assignValue (s, newValue->getValue (s));
        return oldValue;
    }
};

/** a = b: the expression yields the assigned value. */
struct NorvoJavascriptEngine::RootObject::Assignment : public Expression
{
    Assignment (const SourceLocation& l, script::ExpPtr dest, script::ExpPtr source) noexcept
        : Expression (l), target (std::move (dest)), newValue (std::move (source))
    {
    }

    juce::var getResult (const Scope& s) const override { return getValue (s).toVar(); }

    script::Value getValue (const Scope& s) const override
    {
        auto value = newValue->getValue (s);
        target->assignValue (s, value);
        return value;
    }

    // as a statement the value is not needed, so it is not copied
    ResultCode perform (const Scope& s, script::Value*) const override
    {
        target->assignValue (s, newValue->getValue (s));
        return ok;
    }

    Statement* getChildStatement (int i) override { return i == 0 ? target.get() : (i == 1 ? newValue.get() : nullptr); }
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChild (newValue, n, old); }

    script::ExpPtr target, newValue;
};

/** c ? a : b, which can also be the target of an assignment. */
struct NorvoJavascriptEngine::RootObject::ConditionalOp : public Expression
{
    explicit ConditionalOp (const SourceLocation& l) noexcept : Expression (l) {}

    juce::var getResult (const Scope& s) const override { return (condition->getValue (s).isTrue() ? trueBranch : falseBranch)->getResult (s); }
    // the condition is read in a call of its own, so that the branch can take this frame's place
    script::Value getValue (const Scope& s) const override { return takenBranch (s).getValue (s); }

    void assign (const Scope& s, const juce::var& v) const override
    {
        (condition->getValue (s).isTrue() ? trueBranch : falseBranch)->assign (s, v);
    }

    bool isConstant() const override { return condition->isConstant() && trueBranch->isConstant() && falseBranch->isConstant(); }

    Statement* getChildStatement (int i) override
    {
        return i == 0 ? condition.get() : (i == 1 ? trueBranch.get() : (i == 2 ? falseBranch.get() : nullptr));
    }

    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override
    {
        return script::swapChild (condition, n, old) || script::swapChild (trueBranch, n, old) || script::swapChild (falseBranch, n, old);
    }

    script::ExpPtr condition, trueBranch, falseBranch;

    /** The branch the condition chooses; out of line, so that the branch can take the frame's place. */
    [[gnu::noinline]] const Expression& takenBranch (const Scope& s) const { return *(condition->getValue (s).isTrue() ? trueBranch : falseBranch); }
};
} // namespace norvo
