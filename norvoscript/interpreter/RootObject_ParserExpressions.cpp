/*
 * Turns tokens into expression trees by recursive descent. readExpression calls readComparison,
 * readAdditiveAndShift, readMultiplicative, readUnary and readFactor in that order, so an operator
 * binds tighter the further down it is read. readName settles what a name refers to while it is
 * being read, which makes the result depend on what was registered before and on the function,
 * namespace and callback the parser is in. A value then goes through readSuffixes for its dots,
 * calls and brackets. Nodes are built from their children upwards, because checkDepth works out a
 * node's depth from depths its children already carry.
 */
#include "norvoscript/interpreter/RootObject.h"

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;
using namespace script;
namespace TT = TokenTypes;

namespace
{
// Counts levels of the finished tree, not of parentheses. A chain such as a + b + c is built by a
// loop and nests to the left, one level for each operator, so a long flat sum can reach the limit
// without the readers recursing. A depth of 400 passes and 401 throws.
constexpr int maxExpressionDepth = 400;

// Accepts ASCII letters and digits plus the listed signs, and a single other character rejects the
// whole text. The test against 128 is needed because isLetterOrDigit also accepts letters outside
// ASCII. Empty text is refused since it can't name anything.
bool isLeadingValueText (const juce::String& text)
{
    if (text.isEmpty())
        return false;

    for (auto c : text)
        if (! (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128) && juce::String ("_-:#$%@").indexOfChar (c) < 0)
            return false;

    return true;
}
} // namespace

// Looks one level down and trusts the depth stored in each child, so children must be finished
// first: children of depth 2 and 5 give 6, and a node without children gets 1. When it throws, e
// still owns the tree and frees it.
ExpPtr RO::ScriptParser::checkDepth (ExpPtr e)
{
    int childDepth = 0;

    // The first null ends the walk, so a node has to number its children without gaps.
    for (int i = 0; auto* child = e->getChildStatement (i); ++i)
        childDepth = juce::jmax (childDepth, child->depth);

    e->depth = childDepth + 1;

    if (e->depth > maxExpressionDepth)
        throwError ("The expression is nested too deeply");

    return e;
}

namespace
{
// Whether reading the expression runs no script code and changes no variable.
bool runsNothing (const RO::Expression& e)
{
    // The answer errs towards false: a kind of node not recognised here counts as running code,
    // which costs a pin but keeps the order of evaluation right.
    if (e.canBeReadInPlace() || e.isConstant())
        return true;

    if (auto* op = RO::BinaryOperator::asPlainArithmetic (&e))
        return runsNothing (*op->lhs) && runsNothing (*op->rhs);

    return false;
}

// The element of a[i] += v (and of a.b += v and (c ? a : b)++) is found once: where the object,
// the index, the condition or the right side runs code, they are pinned for the assignment's run,
// so that a right side that replaces the variable holding the object leaves the member it read to
// be written. Only "this" stays as it is: no code can replace it.
std::vector<RO::PinnedOperand*> pinOperands (RO::Expression& target, const RO::Expression& value)
{
    std::vector<RO::PinnedOperand*> pins;

    // Puts the operand inside a PinnedOperand that takes its place in the tree. Constants are left
    // alone, as nothing can change them. Slot 0 is the object, parent or condition and slot 1 the
    // index, which tells the two pins of one subscript apart.
    const auto pin = [&pins] (ExpPtr& operand, int slot) {
        if (operand->isConstant())
            return;

        // The tree owns the new node; pins holds plain pointers so that the caller can fill in the
        // assignment later. The pointer has to be taken before p is moved away.
        auto p = std::make_unique<RO::PinnedOperand> (std::move (operand), slot);
        pins.push_back (p.get());
        operand = std::move (p);
    };

    if (auto* sub = dynamic_cast<RO::ArraySubscript*> (&target))
    {
        // All three parts must run nothing to go without pins. A right side that runs code is
        // enough to pin the object and the index, but in a[0] += f() just the object is pinned,
        // because the index is constant.
        if (runsNothing (*sub->object) && runsNothing (*sub->index) && runsNothing (value))
            return pins;

        pin (sub->object, 0);
        pin (sub->index, 1);
        // The subscript was complete before its operands were replaced, so what was derived from
        // them is derived again: the index shape and the depth. The limit itself is tested when
        // makeSelfAssignment passes the whole assignment to checkDepth.
        sub->readIndexShape();
        sub->depth = juce::jmax (sub->object->depth, sub->index->depth) + 1;
    }
    else if (auto* dot = dynamic_cast<RO::DotOperator*> (&target))
    {
        if (auto* name = dynamic_cast<const RO::UnqualifiedName*> (dot->parent.get()); name != nullptr && name->isThis)
            return pins;

        if (runsNothing (*dot->parent) && runsNothing (value))
            return pins;

        pin (dot->parent, 0);
        dot->depth = dot->parent->depth + 1;
    }
    else if (auto* choice = dynamic_cast<RO::ConditionalOp*> (&target))
    {
        // (c() ? a : b)++ writes the branch it read
        if (runsNothing (*choice->condition) && runsNothing (value))
            return pins;

        pin (choice->condition, 0);
        choice->depth = juce::jmax (choice->condition->depth, choice->trueBranch->depth, choice->falseBranch->depth) + 1;
    }

    // A target of another kind, such as a plain name, arrives here with no pins.
    return pins;
}
} // namespace

// Gives the class access to the file-local pinOperands. The pointers returned belong to target's
// tree and last no longer than it does, and each still needs its assignment set, as
// makeSelfAssignment does.
std::vector<RO::PinnedOperand*> RO::ScriptParser::pinTargetOperands (Expression& target, const Expression& value)
{
    return pinOperands (target, value);
}

// Rewrites x += 2 as an assignment to x of the value x + 2. There is one node for x: the operator
// owns it as its left side, while the assignment gets a plain pointer to it as the place to write.
// The operator must therefore keep its left side for as long as the assignment lives.
template <typename OpType, typename AssignmentType>
ExpPtr RO::ScriptParser::makeSelfAssignment (ExpPtr target, ExpPtr value, TokenKind op)
{
    // Both steps come before the moves below, which leave target and value empty: pinning changes
    // the target in place, and targetNode remembers its address.
    const auto pins = pinOperands (*target, *value);
    auto* targetNode = target.get();
    auto newValue = std::make_unique<OpType> (location, std::move (target), std::move (value), op);
    // The operator does not go through checkDepth itself, so its depth is set by hand; otherwise
    // the assignment would be measured from a wrong value.
    newValue->depth = juce::jmax (newValue->lhs->depth, newValue->rhs->depth) + 1;
    auto assignment = std::make_unique<AssignmentType> (location, targetNode, std::move (newValue));

    // The pins were made before the assignment existed and can be tied to it from here on.
    for (auto* p : pins)
        p->assignment = assignment.get();

    assignment->hasPinnedOperands = ! pins.empty();
    // The right side is reached through the operator, since value has been moved into it.
    assignment->rightSideRunsNothing = runsNothing (*assignment->newValue->rhs);
    return checkDepth (std::move (assignment));
}

// Treats i++ and ++i alike as i + 1, and i-- and --i as i - 1, stored back through
// makeSelfAssignment. The two forms differ in the assignment node: PostAssignment for the postfix
// form, the default SelfAssignment for the prefix form.
ExpPtr RO::ScriptParser::makeIncrement (ExpPtr target, bool isIncrement, bool isPost)
{
    auto one = std::make_unique<LiteralValue> (location, 1);

    if (isPost)
        return isIncrement ? makeSelfAssignment<AdditionOp, PostAssignment> (std::move (target), std::move (one), TT::plus)
                           : makeSelfAssignment<SubtractionOp, PostAssignment> (std::move (target), std::move (one), TT::minus);

    return isIncrement ? makeSelfAssignment<AdditionOp> (std::move (target), std::move (one), TT::plus)
                       : makeSelfAssignment<SubtractionOp> (std::move (target), std::move (one), TT::minus);
}

ExpPtr RO::ScriptParser::readExpression()
{
    const NestingGuard guard (*this);

    // Kept now because the readers below consume the token. It serves two ends: naming the loop
    // variable of an "in" expression, and recognising an expression that starts with Console. Such
    // an expression is still parsed, so its syntax errors are reported, but its arguments go with
    // it: Console.print(f()) does not call f when Console calls are dropped.
    auto leadingText = currentValue.toString();

    if (! isLeadingValueText (leadingText))
        leadingText = {};

    auto left = readComparison();

    // These five operators share one level and group from left to right, so a || b && c is read as
    // (a || b) && c. Scripts that mix them need parentheses to get another grouping.
    for (;;)
    {
        if (accept (TT::logicalAnd))
            left = makeBinary<LogicalAndOp> (std::move (left), readComparison(), TT::logicalAnd);
        else if (accept (TT::logicalOr))
            left = makeBinary<LogicalOrOp> (std::move (left), readComparison(), TT::logicalOr);
        else if (accept (TT::bitwiseAnd))
            left = makeBinary<BitwiseAndOp> (std::move (left), readComparison(), TT::bitwiseAnd);
        else if (accept (TT::bitwiseOr))
            left = makeBinary<BitwiseOrOp> (std::move (left), readComparison(), TT::bitwiseOr);
        else if (accept (TT::bitwiseXor))
            left = makeBinary<BitwiseXorOp> (std::move (left), readComparison(), TT::bitwiseXor);
        else
            break;
    }

    if (accept (TT::in))
    {
        // In "x in list" the tree read for x is discarded; its text goes to iteratorNames and the
        // list is what the caller gets back. The entry has no loop yet, and until one is set
        // readName treats the name like any other.
        auto right = readExpression();
        iteratorNames.emplace_back (nullptr, leadingText.isNotEmpty() ? juce::Identifier (leadingText) : juce::Identifier());
        return right;
    }

    if (currentToken == TT::arrow)
        return readArrowFunction (std::move (left));

    if (accept (TT::question))
    {
        // Both branches are whole expressions, so a ? b : c ? d : e groups as a ? b : (c ? d : e),
        // and in c ? a : b = 1 the assignment belongs to the false branch.
        auto e = std::make_unique<ConditionalOp> (location);
        e->condition = std::move (left);
        e->trueBranch = readExpression();
        expect (TT::colon);
        e->falseBranch = readExpression();
        return checkDepth (std::move (e));
    }

    if (accept (TT::assign))
    {
        // Reading the value with readExpression makes assignments group to the right: a = b = 3 is
        // a = (b = 3).
        auto value = readExpression();
        return checkDepth (std::make_unique<Assignment> (location, std::move (left), std::move (value)));
    }

    // The right side is again a whole expression, so x += c ? 1 : 2 adds the chosen number. The
    // token passed on is the plain operator, since the node built is an ordinary addition,
    // subtraction and so on.
    if (accept (TT::plusEquals))
        return makeSelfAssignment<AdditionOp> (std::move (left), readExpression(), TT::plus);
    if (accept (TT::minusEquals))
        return makeSelfAssignment<SubtractionOp> (std::move (left), readExpression(), TT::minus);
    if (accept (TT::timesEquals))
        return makeSelfAssignment<MultiplyOp> (std::move (left), readExpression(), TT::times);
    if (accept (TT::divideEquals))
        return makeSelfAssignment<DivideOp> (std::move (left), readExpression(), TT::divide);
    if (accept (TT::moduloEquals))
        return makeSelfAssignment<ModuloOp> (std::move (left), readExpression(), TT::modulo);
    if (accept (TT::leftShiftEquals))
        return makeSelfAssignment<LeftShiftOp> (std::move (left), readExpression(), TT::leftShift);
    if (accept (TT::andEquals))
        return makeSelfAssignment<BitwiseAndOp> (std::move (left), readExpression(), TT::bitwiseAnd);
    if (accept (TT::orEquals))
        return makeSelfAssignment<BitwiseOrOp> (std::move (left), readExpression(), TT::bitwiseOr);
    if (accept (TT::xorEquals))
        return makeSelfAssignment<BitwiseXorOp> (std::move (left), readExpression(), TT::bitwiseXor);
    if (accept (TT::rightShiftEquals))
        return makeSelfAssignment<RightShiftOp> (std::move (left), readExpression(), TT::rightShift);

    // Console calls are debugging aids: they are dropped from the tree and never run.
    if (leadingText == "Console" && (specialData == nullptr || ! specialData->consoleCallsKept))
        return std::make_unique<Expression> (location);

    return left;
}

// By the time the arrow is seen, the parameters have already been read as an ordinary expression,
// so they are recovered from its tree: (a, b) arrives as an ExpressionList, while a and (a) both
// arrive as a single name.
ExpPtr RO::ScriptParser::readArrowFunction (ExpPtr left)
{
    advance();

    auto f = createFunctionObject();

    if (auto* list = dynamic_cast<ExpressionList*> (left.get()))
    {
        for (auto& item : list->items)
            if (auto* n = dynamic_cast<UnqualifiedName*> (item.get()))
                f->parameters.add (n->name);
    }
    else if (auto* n = dynamic_cast<UnqualifiedName*> (left.get()))
    {
        f->parameters.add (n->name);
    }

    if (accept (TT::openBrace))
    {
        f->body = readStatementList();
        expect (TT::closeBrace);
    }
    else
    {
        // A body without braces is one expression, wrapped so that x => x + 1 behaves like a
        // function whose body is return x + 1.
        f->body = std::make_unique<BlockStatement> (location);
        f->body->statements.push_back (std::make_unique<ReturnStatement> (location, readExpression()));
    }

    // Comes after the parameters and the body are both in place, in the same order as in
    // readFunctionParamsAndBody.
    f->assignSlots();

    // The caller receives an assignment to this fixed name, not the bare function. The var holds a
    // counted reference, which keeps the function alive after f goes out of scope.
    static const juce::Identifier unusedArrow ("unusedArrow");
    auto target = std::make_unique<UnqualifiedName> (location, unusedArrow, true);
    auto value = std::make_unique<LiteralValue> (location, juce::var (f.get()));
    return std::make_unique<Assignment> (location, std::move (target), std::move (value));
}

// Equality and ordering share one level and group to the left: a == b < c is read as (a == b) < c.
ExpPtr RO::ScriptParser::readComparison()
{
    auto a = readAdditiveAndShift();

    for (;;)
    {
        if (accept (TT::equals))
            a = makeBinary<EqualsOp> (std::move (a), readAdditiveAndShift(), TT::equals);
        else if (accept (TT::notEquals))
            a = makeBinary<NotEqualsOp> (std::move (a), readAdditiveAndShift(), TT::notEquals);
        else if (accept (TT::typeEquals))
            a = makeBinary<TypeEqualsOp> (std::move (a), readAdditiveAndShift(), TT::typeEquals);
        else if (accept (TT::typeNotEquals))
            a = makeBinary<TypeNotEqualsOp> (std::move (a), readAdditiveAndShift(), TT::typeNotEquals);
        else if (accept (TT::lessThan))
            a = makeBinary<LessThanOp> (std::move (a), readAdditiveAndShift(), TT::lessThan);
        else if (accept (TT::lessThanOrEqual))
            a = makeBinary<LessThanOrEqualOp> (std::move (a), readAdditiveAndShift(), TT::lessThanOrEqual);
        else if (accept (TT::greaterThan))
            a = makeBinary<GreaterThanOp> (std::move (a), readAdditiveAndShift(), TT::greaterThan);
        else if (accept (TT::greaterThanOrEqual))
            a = makeBinary<GreaterThanOrEqualOp> (std::move (a), readAdditiveAndShift(), TT::greaterThanOrEqual);
        else
            return a;
    }
}

ExpPtr RO::ScriptParser::readAdditiveAndShift()
{
    auto a = readMultiplicative();

    for (;;)
    {
        if (accept (TT::plus))
            a = makeBinary<AdditionOp> (std::move (a), readMultiplicative(), TT::plus);
        else if (accept (TT::minus))
            a = makeBinary<SubtractionOp> (std::move (a), readMultiplicative(), TT::minus);
        else
            break;
    }

    // The right side of a shift is a whole expression and takes everything that follows: a << 1 &
    // 3 is read as a << (1 & 3). The left side holds just the sum read above, so a + 1 << 2 is (a
    // + 1) << 2.
    for (;;)
    {
        if (accept (TT::leftShift))
            a = makeBinary<LeftShiftOp> (std::move (a), readExpression(), TT::leftShift);
        else if (accept (TT::rightShift))
            a = makeBinary<RightShiftOp> (std::move (a), readExpression(), TT::rightShift);
        else if (accept (TT::rightShiftUnsigned))
            a = makeBinary<RightShiftUnsignedOp> (std::move (a), readExpression(), TT::rightShiftUnsigned);
        else
            return a;
    }
}

// Groups to the left, which matters for division: 100 / 10 * 2 is (100 / 10) * 2.
ExpPtr RO::ScriptParser::readMultiplicative()
{
    auto a = readUnary();

    for (;;)
    {
        if (accept (TT::times))
            a = makeBinary<MultiplyOp> (std::move (a), readUnary(), TT::times);
        else if (accept (TT::divide))
            a = makeBinary<DivideOp> (std::move (a), readUnary(), TT::divide);
        else if (accept (TT::modulo))
            a = makeBinary<ModuloOp> (std::move (a), readUnary(), TT::modulo);
        else
            return a;
    }
}

ExpPtr RO::ScriptParser::readUnary()
{
    // Prefix operators call this method again directly, so a run such as !!!!x nests without
    // passing through readExpression and has to be counted here as well.
    const NestingGuard guard (*this);

    // There is no negation node: -x becomes 0 - x. The operand is read by readUnary, so -a * b is
    // (0 - a) * b.
    if (accept (TT::minus))
        return makeBinary<SubtractionOp> (std::make_unique<LiteralValue> (location, 0), readUnary(), TT::minus);

    if (accept (TT::logicalNot))
    {
        auto operand = readUnary();
        return checkDepth (std::make_unique<LogicalNotOp> (location, std::move (operand)));
    }

    if (accept (TT::plusplus))
        return readPreIncrement (true);

    if (accept (TT::minusminus))
        return readPreIncrement (false);

    if (accept (TT::typeof_))
    {
        // typeof is turned into a call of a function of that name with one argument. As the
        // argument is a unary operand, typeof x == y compares the result of typeof x with y.
        static const juce::Identifier typeofId ("typeof");
        auto call = std::make_unique<FunctionCall> (location);
        call->object = std::make_unique<UnqualifiedName> (location, typeofId, true);
        call->arguments.push_back (readUnary());
        return checkDepth (std::move (call));
    }

    return readFactor (nullptr);
}

// readFactor takes the suffixes along, so ++a.b increments the member b and not a.
ExpPtr RO::ScriptParser::readPreIncrement (bool isIncrement)
{
    return makeIncrement (readFactor (nullptr), isIncrement, false);
}

// Appends to arguments and leaves it as it is for an empty list. A comma before the closing
// parenthesis is accepted: f(a,) passes one argument.
void RO::ScriptParser::readCallArguments (std::vector<ExpPtr>& arguments)
{
    expect (TT::openParen);

    while (currentToken != TT::closeParen)
    {
        arguments.push_back (readExpression());

        if (currentToken == TT::closeParen)
            break;

        expect (TT::comma);
    }

    expect (TT::closeParen);
}

// ns is the namespace whose prefix has just been read, or null for an unprefixed value; it is
// handed to readName and has no bearing on the other kinds of value.
ExpPtr RO::ScriptParser::readFactor (JavascriptNamespace* ns)
{
    const NestingGuard guard (*this);

    if (currentToken == TT::identifier)
        return readName (ns);

    if (accept (TT::openParen))
    {
        auto first = readExpression();
        // The list is created at the first comma, so (a) gives the inner expression itself without
        // an extra node and (a, b) gives a list of two. Unlike in call arguments, a comma must be
        // followed by another expression.
        std::unique_ptr<ExpressionList> list;

        while (currentToken != TT::closeParen)
        {
            expect (TT::comma);

            if (list == nullptr)
            {
                list = std::make_unique<ExpressionList> (location);
                list->items.push_back (std::move (first));
            }

            list->items.push_back (readExpression());
        }

        advance();
        return readSuffixes (list != nullptr ? checkDepth (std::move (list)) : std::move (first));
    }

    // true and false become the numbers 1 and 0. null becomes a literal with an empty var, whereas
    // undefined becomes a bare Expression node, the same node that stands in for a dropped Console
    // call.
    if (accept (TT::true_))
        return readSuffixes (std::make_unique<LiteralValue> (location, 1));
    if (accept (TT::false_))
        return readSuffixes (std::make_unique<LiteralValue> (location, 0));
    if (accept (TT::null))
        return readSuffixes (std::make_unique<LiteralValue> (location, juce::var()));
    if (accept (TT::undefined))
        return readSuffixes (std::make_unique<Expression> (location));

    if (currentToken == TT::literal)
    {
        // Copied first, because advance replaces currentValue with that of the next token.
        auto v = currentValue;
        advance();
        return readSuffixes (std::make_unique<LiteralValue> (location, v));
    }

    if (accept (TT::openBrace))
    {
        auto o = std::make_unique<ObjectDeclaration> (location);

        while (currentToken != TT::closeBrace)
        {
            // The key's text is taken before expect moves past it. A key may be a name or a
            // string, and a number is refused. names and initialisers grow together, one entry
            // each per pass, so equal positions belong together.
            auto name = currentValue.toString();

            if (currentToken == TT::literal && currentValue.isString())
                expect (TT::literal);
            else
                expect (TT::identifier);

            expect (TT::colon);
            // juce::Identifier must not be built from empty text, so an empty key is stored as the
            // null identifier.
            o->names.add (name.isEmpty() ? juce::Identifier() : juce::Identifier (name));
            o->initialisers.push_back (readExpression());

            if (currentToken == TT::closeBrace)
                break;

            expect (TT::comma);
        }

        expect (TT::closeBrace);
        return readSuffixes (checkDepth (std::move (o)));
    }

    if (accept (TT::openBracket))
    {
        auto a = std::make_unique<ArrayDeclaration> (location);

        while (currentToken != TT::closeBracket)
        {
            a->values.push_back (readExpression());

            if (currentToken == TT::closeBracket)
                break;

            expect (TT::comma);
        }

        expect (TT::closeBracket);
        return readSuffixes (checkDepth (std::move (a)));
    }

    if (accept (TT::function))
    {
        // Kept before the body is read, so that errors and the node refer to the start of the
        // function and not to what comes after it. No suffixes are read in this branch: calling
        // the function on the spot takes parentheses, as in (function(){})().
        auto functionLocation = location;
        juce::Identifier name;
        auto function = readFunctionDefinition (name);

        if (name.isValid())
            functionLocation.throwError ("Inline functions definitions cannot have a name");

        auto* f = dynamic_cast<FunctionObject*> (function.getDynamicObject());

        // A function with captures gets its own kind of node, while one without is a literal that
        // hands out the same function object each time.
        if (f != nullptr && ! f->captureExpressions.empty())
        {
            if (specialData != nullptr)
                specialData->releasedContainers.noteCapturingFunction (function);

            return std::make_unique<AnonymousFunctionWithCapture> (functionLocation, function);
        }

        return std::make_unique<LiteralValue> (functionLocation, function);
    }

    if (accept (TT::new_))
        throwError ("new is not supported anymore");

    if (accept (TT::isDefined))
    {
        expect (TT::openParen);
        auto tested = readExpression();
        expect (TT::closeParen);
        return checkDepth (std::make_unique<IsDefinedTest> (location, std::move (tested)));
    }

    throwError ("Found " + getTokenName (currentToken) + " when expecting an expression");
}

// The steps run in a fixed order and the first match wins, which makes their order the rule for
// hiding names. An inline function's parameter hides a constant, for example, while a constant or
// global hides a callback's parameter. A step that doesn't match leaves the token unread for the
// next one, and a matching step consumes it before reading suffixes.
ExpPtr RO::ScriptParser::readName (JavascriptNamespace* ns)
{
    auto id = juce::Identifier (currentValue.toString());
    // A qualified name skips the test for parameters of the function being read, so N.x still
    // finds the namespace's x inside function(x).
    bool isQualified = ns != nullptr;

    // 1. the own namespace's prefix
    if (ns == nullptr && currentNamespace != specialData && currentNamespace != nullptr)
    {
        // Inside namespace N, N.x is cut down to x, with x still the current token, just as if it
        // had been written alone. A name without the prefix gets the same ns below, so both forms
        // look up constants in N before the root.
        if (id == currentNamespace->id)
        {
            expect (TT::identifier);
            expect (TT::dot);
            id = juce::Identifier (currentToken == TT::identifier ? currentValue.toString() : id.toString());
            isQualified = true;
        }

        ns = currentNamespace;
    }

    // 2. a for-in loop variable
    for (auto& entry : iteratorNames)
    {
        // The first entry with this name decides. If it has no loop yet, the name goes on to the
        // steps below.
        if (entry.second == id)
        {
            if (entry.first != nullptr)
            {
                auto* loop = entry.first;
                readIdentifier();
                return readSuffixes (std::make_unique<LoopStatement::IteratorName> (location, id, loop));
            }

            break;
        }
    }

    // 3. parameters and locals of inline functions
    if (outerInlineFunction != nullptr)
    {
        // readFunctionParamsAndBody sets outerInlineFunction for a function nested in an inline
        // function. Its body may use the inline function's parameters and locals if it captures
        // them; a captured name passes this test and is resolved in step 5.
        bool isCaptured = false;

        if (currentFunction != nullptr)
            for (auto& e : currentFunction->captureExpressions)
                isCaptured = isCaptured || e->getVariableName() == id;

        if (! isCaptured)
        {
            if (outerInlineFunction->parameterNames.contains (id))
                throwError ("Can't reference inline function parameters in nested function body");

            if (outerInlineFunction->localNames.contains (id))
                throwError ("Can't reference local variables in nested function body");
        }
    }
    else if (auto* f = currentInlineFunction)
    {
        // Parameters are looked up before locals, so a parameter hides a local of the same name.
        // Both are bound by index while reading.
        auto parameterIndex = f->parameterNames.indexOf (id);

        if (parameterIndex >= 0)
        {
            readIdentifier();
            return readSuffixes (std::make_unique<InlineFunction::ParameterReference> (location, f, parameterIndex));
        }

        auto localIndex = f->getLocalIndex (id);

        if (localIndex >= 0)
        {
            readIdentifier();
            return readSuffixes (std::make_unique<LocalReference> (location, f, id, localIndex));
        }
    }

    // A parameter of the function being read hides constants, registers and globals of its name;
    // it lives in the call's scope.
    if (! isQualified && currentFunction != nullptr && currentFunction->parameters.contains (id))
    {
        readIdentifier();
        return readSuffixes (std::make_unique<UnqualifiedName> (location, id, false));
    }

    if (specialData != nullptr)
    {
        // 4. a namespace
        if (auto* named = specialData->getNamespace (id))
        {
            // A namespace is not a value by itself, so a dot has to follow. What comes after it is
            // read with that namespace as ns.
            expect (TT::identifier);
            expect (TT::dot);
            return readFactor (named);
        }
    }

    // 5. a name the function captures
    if (currentFunction != nullptr)
    {
        for (auto& e : currentFunction->captureExpressions)
        {
            if (e->getVariableName() == id)
            {
                readIdentifier();
                return readSuffixes (std::make_unique<UnqualifiedName> (location, id, false));
            }
        }
    }

    if (specialData != nullptr)
    {
        // 6. an inline function
        if (auto* owner = specialData->getNamespaceForStorageType (NorvoSpecialData::StorageType::InlineFunction, ns, id))
        {
            auto* f = owner->getInlineFunction (id);
            auto callLocation = location;
            readIdentifier();

            // Without parentheses the inline function is a value, so it can be stored or passed
            // on.
            if (currentToken != TT::openParen)
                return readSuffixes (std::make_unique<LiteralValue> (callLocation, juce::var (f)));

            auto call = std::make_unique<InlineFunction::FunctionCall> (callLocation, f);
            readCallArguments (call->parameterExpressions);

            // The count is checked while reading, so a mismatch stops the script before it runs:
            // one argument for two parameters reports 1 (Expected: 2). The error points at the
            // name, through the location saved before the arguments were read.
            if ((int) call->parameterExpressions.size() != f->getNumParameters())
                callLocation.throwError ("Inline function call " + f->name.toString() + ": parameter amount mismatch: "
                                         + juce::String ((int) call->parameterExpressions.size()) + " (Expected: "
                                         + juce::String (f->getNumParameters()) + ")");

            return readSuffixes (checkDepth (std::move (call)));
        }

        // 7. a constant
        for (auto* owner : { ns, static_cast<JavascriptNamespace*> (specialData) })
        {
            // ns comes first, so its constant hides one of the same name in the root. Outside a
            // namespace ns is null and the root alone is searched.
            if (owner == nullptr)
                continue;

            auto constIndex = owner->constObjects.indexOf (id);

            if (constIndex >= 0)
            {
                readIdentifier();
                return readSuffixes (std::make_unique<ConstReference> (location, owner, constIndex));
            }
        }

        // 8. a register
        if (auto* owner = specialData->getNamespaceForStorageType (NorvoSpecialData::StorageType::Register, ns, id))
        {
            readIdentifier();
            auto index = owner->varRegister.getRegisterIndex (id);
            return readSuffixes (std::make_unique<RegisterName> (location, id, *owner, index));
        }

        // 9. an API class, then a global
        if (specialData->getApiClassIndex (id) >= 0)
            return readApiCall();

        // The test is made while reading: a global that does not exist yet is not found here, and
        // its name may fall through to step 11.
        if (specialData->globals != nullptr && specialData->globals->hasProperty (id))
        {
            readIdentifier();
            return readSuffixes (std::make_unique<GlobalReference> (location, specialData->globals.get(), id));
        }

        // 10. a parameter or local of the callback being read
        if (currentCallbackId.isValid())
        {
            // Reached for names that no constant, register, API class or global has claimed.
            // Parameters of the callback come before its locals.
            if (auto* callback = specialData->getCallback (currentCallbackId))
            {
                if (auto* slot = callback->getParameterSlot (id))
                {
                    readIdentifier();
                    return readSuffixes (std::make_unique<CallbackParameterReference> (location, callback, slot));
                }

                if (callback->localProperties.contains (id))
                {
                    readIdentifier();
                    return readSuffixes (std::make_unique<CallbackLocalReference> (location, callback, id));
                }
            }
        }
    }

    // 11. resolved at run time
    readIdentifier();
    return readSuffixes (std::make_unique<UnqualifiedName> (location, id, false));
}

// Binds the call while reading, down to the function index and argument count, so that unknown
// members and wrong counts are errors at this point. The current token must name a registered API
// class, as readName has checked; the index is used below without another test.
ExpPtr RO::ScriptParser::readApiCall()
{
    auto callLocation = location;
    auto className = readIdentifier();
    auto* apiClass = specialData->apiClasses[specialData->getApiClassIndex (className)].get();
    expect (TT::dot);
    auto member = readIdentifier();

    // Constants are tried first, so a constant hides a function of the same name. Its present
    // value goes into the node.
    auto constantIndex = apiClass->getConstantIndex (member);

    // A constant or a call result takes suffixes like any value: Engine.getList().length
    if (constantIndex >= 0)
        return readSuffixes (std::make_unique<ApiConstant> (callLocation, apiClass->getConstantValue (constantIndex)));

    auto displayName = apiClass->getObjectName().toString() + "." + member.toString();
    int functionIndex, numExpected;

    if (! apiClass->findFunction (member, functionIndex, numExpected))
        throwError ("Function / constant not found: " + displayName);

    auto call = std::make_unique<ApiCall> (callLocation, apiClass, member, functionIndex, numExpected);

    expect (TT::openParen);
    int numRead = 0;

    while (currentToken != TT::closeParen)
    {
        // Tested before the argument is stored, so numRead stays below numExpected wherever it is
        // used as an index. Too few arguments are caught after the loop.
        if (numRead >= numExpected)
            throwError ("Too many arguments in API call " + displayName + "(). Expected: " + juce::String (numExpected));

        call->arguments[numRead++] = readExpression();

        if (currentToken == TT::closeParen)
            break;

        expect (TT::comma);
    }

    if (numRead != numExpected)
        throwError ("Call to " + displayName + "(): argument number mismatch : " + juce::String (numRead) + " (Expected : " + juce::String (numExpected) + ")");

    expect (TT::closeParen);
    return readSuffixes (checkDepth (std::move (call)));
}

// Wraps the value from left to right, each pass using the node so far as the object of the next:
// a.b[0](1) is a call of a subscript of a dot. Every wrapper adds a level, so long chains count
// towards maxExpressionDepth. A postfix ++ or -- ends the chain at once.
ExpPtr RO::ScriptParser::readSuffixes (ExpPtr input)
{
    auto node = std::move (input);

    for (;;)
    {
        if (accept (TT::dot))
        {
            auto name = readIdentifier();
            node = checkDepth (std::make_unique<DotOperator> (location, std::move (node), name));
        }
        else if (currentToken == TT::openParen)
        {
            auto call = std::make_unique<FunctionCall> (location);
            call->object = std::move (node);
            readCallArguments (call->arguments);
            node = checkDepth (std::move (call));
        }
        else if (accept (TT::openBracket))
        {
            // Taken before the index is read, so the subscript's errors point at the index and not
            // past it.
            const auto at = location;
            auto index = readExpression();
            auto s = std::make_unique<ArraySubscript> (at, std::move (node), std::move (index));
            expect (TT::closeBracket);
            node = checkDepth (std::move (s));
        }
        else if (currentToken == TT::plusplus || currentToken == TT::minusminus)
        {
            const bool isIncrement = currentToken == TT::plusplus;
            advance();
            return makeIncrement (std::move (node), isIncrement, true);
        }
        else
        {
            return node;
        }
    }
}

// Leaves name untouched when the function has none, which is how callers tell the two apart. The
// returned var shares ownership of the function, so it outlives f.
juce::var RO::ScriptParser::readFunctionDefinition (juce::Identifier& name)
{
    auto start = location.position;

    if (currentToken == TT::identifier)
        name = readIdentifier();

    auto f = createFunctionObject();
    readFunctionParamsAndBody (*f);

    f->functionCode = juce::String (start, location.position);

    juce::StringArray parameterNames;

    for (auto& p : f->parameters)
        parameterNames.add (p.toString());

    // A function add with parameters a and b gets the name "add(a, b)", and a nameless one "(a,
    // b)".
    f->functionName = (name.isValid() ? name.toString() : juce::String()) + "(" + parameterNames.joinIntoString (", ") + ")";
    f->commentDoc = lastDocComment;
    // Cleared after use, so that a later function without a doc comment does not inherit this one.
    lastDocComment = {};
    return juce::var (f.get());
}

void RO::ScriptParser::readFunctionParamsAndBody (FunctionObject& f)
{
    // The captures are read before the parser's state is switched below, so they resolve as seen
    // from the enclosing function. That is how a function inside an inline function can capture
    // the latter's parameter.
    if (accept (TT::openBracket))
    {
        while (currentToken != TT::closeBracket)
        {
            f.captureExpressions.push_back (readExpression());

            if (currentToken == TT::closeBracket)
                break;

            expect (TT::comma);
        }

        // readName finds captures by their variable name, so an expression without one, such as a
        // + b, could never be referred to in the body.
        for (auto& e : f.captureExpressions)
            if (e->getVariableName().isNull())
                throwError ("Can't capture anonymous expressions");

        expect (TT::closeBracket);
    }

    expect (TT::openParen);

    while (currentToken != TT::closeParen)
    {
        auto parameter = currentValue.toString();
        expect (TT::identifier);
        f.parameters.add (juce::Identifier (parameter));

        if (currentToken == TT::closeParen)
            break;

        expect (TT::comma);
    }

    expect (TT::closeParen);

    // Restores the parser's state in its destructor, so it is put back both after the body and
    // when reading the body throws.
    struct SavedState
    {
        SavedState (ScriptParser& p) : parser (p), function (p.currentFunction), outer (p.outerInlineFunction), inlineFunction (p.currentInlineFunction) {}

        ~SavedState()
        {
            parser.currentFunction = function;
            parser.outerInlineFunction = outer;
            parser.currentInlineFunction = inlineFunction;
        }

        ScriptParser& parser;
        FunctionObject* function;
        InlineFunction::Object* outer;
        InlineFunction::Object* inlineFunction;
    };

    // Must be built before the three assignments that follow, since it copies the values they
    // overwrite. The inline function being read becomes the outer one for this body, which is what
    // makes readName demand captures.
    const SavedState saved (*this);
    currentFunction = &f;
    outerInlineFunction = saved.inlineFunction;
    currentInlineFunction = nullptr;

    expect (TT::openBrace);
    f.body = readStatementList();
    expect (TT::closeBrace);
    f.assignSlots();
}

// Records where the reader stands at the time of the call, so it has to be called before the body
// is read. Without special data the function gets no owner.
RO::FunctionObject::Ptr RO::ScriptParser::createFunctionObject() const
{
    FunctionObject::Ptr f (new FunctionObject());
    f->locationName = locationName();
    f->charOffset = location.getOffset();

    if (specialData != nullptr)
        f->owner = specialData->root;

    return f;
}

juce::String RO::ScriptParser::locationName() const
{
    auto& program = location.program;

    // The program text is tested first: "function onNoteOn()" gives onNoteOn. Otherwise a text
    // without an external file counts as onInit, and one from a file is named after the file
    // without its folders.
    if (program.startsWith ("function"))
        return program.fromFirstOccurrenceOf ("function ", false, false).upToFirstOccurrenceOf ("(", false, false);

    if (location.externalFile.isEmpty())
        return "onInit";

    return location.externalFile.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
}
} // namespace norvo
