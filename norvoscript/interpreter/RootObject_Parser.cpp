/*
 * Turns script text into statement trees in two passes over the tokens. The first, preprocess,
 * only scans for declarations and registers namespaces, inline functions, registers and constants
 * in specialData. The second starts at readStatementList, where readStatement picks a reader by
 * the current token and that reader consumes its construct. preprocess has to run first, because
 * readNamespace and readInlineFunction look up the objects it created and throw if there are none.
 * Both passes follow includes with a new reader that shares specialData, and errors leave by
 * exception, so scope objects put the parser state back.
 */
#include "norvoscript/interpreter/RootObject.h"

#include "base/TextValidation.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;
using namespace script;
namespace TT = TokenTypes;

namespace
{
// Level 200 still parses; the guard that would make it 201 throws.
constexpr int maxNestingDepth = 200;

// The file a path names, links and all resolved: one file reached by two paths is one include.
juce::File resolvedFile (const juce::File& f)
{
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist, and the file is then compared under the name
    // it was given.
    return ::realpath (f.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::File (juce::CharPointer_UTF8 (resolved)) : f;
}
} // namespace

RO::ScriptParser::NestingGuard::NestingGuard (ScriptParser& p) : parser (p)
{
    if (++parser.nestingDepth > maxNestingDepth)
    {
        // A constructor that throws gets no destructor call, so the count is taken back here.
        --parser.nestingDepth;
        parser.throwError ("The script is nested too deeply");
    }

    checkStackSpace (parser.location);
}

RO::ScriptParser::IncludeGuard::IncludeGuard (const TokenReader& reader, NorvoSpecialData& d, const juce::String& name) : data (d)
{
    // The test comes before the name is added, so a refused include leaves the stack as it was.
    // With a, b and c on the stack, including b again drops a from the copied chain and reports "b
    // -> c -> b".
    if (data.includeStack.contains (name))
    {
        auto chain = data.includeStack;
        chain.removeRange (0, chain.indexOf (name));
        chain.add (name);
        reader.throwError ("Cyclic include: " + chain.joinIntoString (" -> "));
    }

    data.includeStack.add (name);
}

// Parsing starts in the root namespace, which is specialData itself. The data may be null, so the
// readers that need it test for that first.
RO::ScriptParser::ScriptParser (const juce::String& code, const juce::String& externalFile, NorvoSpecialData* data)
    : TokenReader (code, externalFile), specialData (data), currentNamespace (data)
{
}

// Stops in front of a closing brace or at the end of the text and consumes neither. That lets one
// method serve whole scripts and braced blocks, whose callers expect the brace themselves.
std::unique_ptr<RO::BlockStatement> RO::ScriptParser::readStatementList()
{
    auto block = std::make_unique<BlockStatement> (location);

    while (currentToken != TT::closeBrace && currentToken != TT::eof)
        readStatementInto (*block);

    return block;
}

// A leading dot marks an annotation, which belongs to the block and not to its list of statements.
void RO::ScriptParser::readStatementInto (BlockStatement& block)
{
    if (currentToken != TT::dot)
    {
        block.statements.push_back (readStatement());
        return;
    }

    auto scoped = readAnnotation();

    // Annotations hold for the whole block, so none may follow a statement. Debug annotations are
    // bound by this too, although they are dropped just below.
    if (! block.statements.empty())
        throwError ("Scoped block statements must be added at the scope start.");

    if (! scoped->isDebugStatement())
        addAnnotation (block, std::move (scoped));
}

void RO::ScriptParser::addAnnotation (BlockStatement& block, std::unique_ptr<ScopedBlockStatement> scoped)
{
    // Tested before the push, so a block never holds more than maxScopedStatements.
    if ((int) block.scopedStatements.size() == BlockStatement::maxScopedStatements)
        throwError ("A block takes at most " + juce::String (BlockStatement::maxScopedStatements) + " annotations");

    block.scopedStatements.push_back (std::move (scoped));
}

// The last statement of a text may go without its semicolon; one in front of a closing brace may
// not.
void RO::ScriptParser::expectEndOfStatement()
{
    if (currentToken != TT::eof)
        expect (TT::semicolon);
}

juce::Identifier RO::ScriptParser::readIdentifier()
{
    juce::Identifier id;

    // The name is copied before expect moves the reader on and currentValue changes. For any other
    // token expect throws, so the empty identifier is not returned.
    if (currentToken == TT::identifier)
        id = juce::Identifier (currentValue.toString());

    expect (TT::identifier);
    return id;
}

StatementPtr RO::ScriptParser::readStatement()
{
    // Lives for the whole call, so statements nested in this one count as deeper levels.
    const NestingGuard guard (*this);

    // An annotation on its own (the body of an if or a loop) is a block of its own: it is left
    // as soon as it is entered, as every annotation is left when its block ends.
    if (currentToken == TT::dot)
    {
        auto block = std::make_unique<BlockStatement> (location);

        if (auto scoped = readAnnotation(); ! scoped->isDebugStatement())
            addAnnotation (*block, std::move (scoped));

        return block;
    }

    // The keyword is left in place here and for const, because readInclude and readConst step over
    // it themselves. The other readers start behind their keyword.
    if (currentToken == TT::include_)
        return readInclude();

    if (currentToken == TT::inline_)
    {
        advance();
        return readInlineFunction();
    }

    if (currentToken == TT::openBrace)
    {
        expect (TT::openBrace);
        auto block = readStatementList();
        expect (TT::closeBrace);
        return block;
    }

    if (currentToken == TT::const_)
        return readConst();

    if (currentToken == TT::var)
    {
        advance();
        return readVar();
    }
    if (currentToken == TT::reg)
    {
        advance();
        return readRegister();
    }
    if (currentToken == TT::global)
    {
        advance();
        return readGlobal();
    }
    if (currentToken == TT::local)
    {
        advance();
        return readLocal();
    }

    if (accept (TT::namespace_))
        return readNamespace();
    if (accept (TT::if_))
        return readIf();
    if (accept (TT::while_))
        return readLoop (false);
    if (accept (TT::do_))
        return readLoop (true);
    if (accept (TT::for_))
        return readFor();
    if (accept (TT::return_))
        return readReturn();
    if (accept (TT::switch_))
        return readSwitch();
    if (accept (TT::break_))
        return readJump<BreakStatement>();
    if (accept (TT::continue_))
        return readJump<ContinueStatement>();
    if (accept (TT::function))
        return readFunctionStatement();
    // A lone semicolon becomes a plain Statement, which also serves as the filler wherever a node
    // needs a child that the script left out.
    if (accept (TT::semicolon))
        return std::make_unique<Statement> (location);
    if (accept (TT::plusplus))
        return readPreIncrement (true);
    if (accept (TT::minusminus))
        return readPreIncrement (false);

    if (currentToken == TT::openParen || currentToken == TT::openBracket)
    {
        auto e = readFactor (nullptr);
        expectEndOfStatement();
        return e;
    }

    if (currentToken == TT::minus || currentToken == TT::identifier || currentToken == TT::literal)
    {
        auto e = readExpression();
        expectEndOfStatement();
        return e;
    }

    throwError ("Found " + getTokenName (currentToken) + " when expecting a statement");
}

template <typename JumpType>
StatementPtr RO::ScriptParser::readJump()
{
    // Taking the ";" here keeps `if (c) break; else ...` together.
    auto s = std::make_unique<JumpType> (location);
    // The semicolon is optional, so a jump directly in front of a closing brace parses as well.
    accept (TT::semicolon);
    return s;
}

ExpPtr RO::ScriptParser::readInitialiser()
{
    if (accept (TT::assign))
        return readExpression();

    // Without "=" a plain Expression stands in, so a declaration's initialiser is not null.
    return std::make_unique<Expression> (location);
}

// Finishes a declaration and takes its semicolon. A list nests to the right: "var a = 1, b, c;"
// gives a block of a and a second block of b and c, since readVar comes back here for each further
// name.
StatementPtr RO::ScriptParser::continueDeclarationList (StatementPtr first)
{
    if (accept (TT::comma))
    {
        auto block = std::make_unique<BlockStatement> (location);
        block->statements.push_back (std::move (first));
        block->statements.push_back (readVar());
        return block;
    }

    expect (TT::semicolon);
    return first;
}

// Throws if the name is already taken by another kind of declaration. It compares against the root
// tables, which preprocess has filled with constants and registers from the whole script. With
// "var x" written above "const var x", the var line therefore already fails with "Identifier x is
// already defined as const variable".
void RO::ScriptParser::checkDeclarationConflict (const juce::Identifier& name, TokenKind declaration)
{
    if (specialData == nullptr)
        return;

    auto isConst = specialData->constObjects.contains (name);
    auto isRegister = specialData->varRegister.getRegisterIndex (name) >= 0;
    auto isGlobal = specialData->globals != nullptr && specialData->globals->hasProperty (name);
    auto isVariable = specialData->root != nullptr && specialData->root->hasProperty (name);

    const char* kind = nullptr;

    if (declaration == TT::const_)
    {
        // preprocess has entered the root constants and refused duplicates, so a constant found
        // here is the one being declared.
        if (isConst)
            return;

        kind = isRegister ? "register variable" : (isGlobal ? "global variable" : (isVariable ? "variable" : nullptr));
    }
    else if (declaration == TT::var)
    {
        // An existing plain variable is no conflict, so a var may be declared again.
        kind = isConst ? "const variable" : (isRegister ? "register variable" : (isGlobal ? "global variable" : nullptr));
    }
    else if (declaration == TT::reg)
    {
        // As with constants, a register that is found is this declaration's own entry from
        // preprocess, so only the other kinds are compared.
        if (isConst)
            kind = "const variable";
        else if (! isRegister)
            kind = isGlobal ? "global variable" : (isVariable ? "variable" : nullptr);
    }

    if (kind != nullptr)
        throwError ("Identifier " + name.toString() + " is already defined as " + kind);
}

StatementPtr RO::ScriptParser::readConst()
{
    advance();
    // The var is optional: "const x" and "const var x" read the same.
    accept (TT::var);

    // Constants belong to the root or to a namespace, never to one call of a function.
    if (currentFunction != nullptr || currentInlineFunction != nullptr || outerInlineFunction != nullptr)
        throwError ("Can't declare const var statement inside function body");

    auto* ns = currentNamespace;
    auto name = readIdentifier();
    checkDeclarationConflict (name, TT::const_);

    auto s = std::make_unique<ConstVarStatement> (location, name, ns);
    s->initialiser = readInitialiser();

    if (accept (TT::comma))
    {
        auto block = std::make_unique<BlockStatement> (location);
        block->statements.push_back (std::move (s));
        block->statements.push_back (readVar());
        return block;
    }

    if (ns != nullptr)
    {
        // Replaces the "undeclared" that preprocess stored. This happens after the initialiser has
        // been read, so the old marker is still there while that expression is parsed.
        ns->constObjects.set (name, "uninitialised");
        ns->comments.set (name, lastDocComment);
    }

    // Cleared so that the comment is not attached to the next declaration too.
    lastDocComment = {};
    return s;
}

StatementPtr RO::ScriptParser::readVar()
{
    // Inline functions keep their variables in numbered local slots, which readLocal hands out.
    if (currentInlineFunction != nullptr)
        throwError ("Can't declare var statement in inline function");

    auto name = readIdentifier();
    checkDeclarationConflict (name, TT::var);
    auto s = std::make_unique<VarStatement> (location, name);
    s->initialiser = readInitialiser();
    return continueDeclarationList (std::move (s));
}

StatementPtr RO::ScriptParser::readRegister()
{
    auto* ns = currentNamespace != nullptr ? currentNamespace : specialData;

    if (ns == nullptr)
        throwError ("Found " + getTokenName (TT::reg) + " when expecting a statement");

    // The name behind a colon, as in "reg:type x", is read and dropped.
    if (accept (TT::colon))
        readIdentifier();

    auto name = readIdentifier();
    checkDeclarationConflict (name, TT::reg);
    auto s = std::make_unique<RegisterVarStatement> (location, name, *ns);
    s->initialiser = readInitialiser();
    return continueDeclarationList (std::move (s));
}

StatementPtr RO::ScriptParser::readGlobal()
{
    auto name = readIdentifier();

    // The property is made while parsing, so a later "var g" in the same script is refused as a
    // global variable. A global that already exists keeps its value.
    if (specialData != nullptr && specialData->globals != nullptr && ! specialData->globals->hasProperty (name))
        specialData->globals->setProperty (name, juce::var::undefined());

    auto s = std::make_unique<GlobalVarStatement> (location, name);
    s->initialiser = readInitialiser();
    return continueDeclarationList (std::move (s));
}

// Locals have two homes: the slots of the inline function being parsed, or the property set of the
// callback being parsed. Anywhere else the declaration is refused.
StatementPtr RO::ScriptParser::readLocal()
{
    std::unique_ptr<Declaration> s;

    if (currentInlineFunction != nullptr)
    {
        auto name = readIdentifier();
        auto* f = currentInlineFunction;
        // The name goes in before its index is asked for. Declaring it twice adds no slot, so both
        // declarations share one index.
        f->localNames.addIfNotAlreadyThere (name);
        s = std::make_unique<LocalVarStatement> (location, name, f, f->getLocalIndex (name));
    }
    else if (currentCallbackId.isValid() && specialData != nullptr && specialData->getCallback (currentCallbackId) != nullptr)
    {
        auto* callback = specialData->getCallback (currentCallbackId);
        auto name = readIdentifier();
        callback->localProperties.set (name, {});
        s = std::make_unique<CallbackLocalStatement> (location, name, callback);
    }
    else
    {
        throwError ("Cannot define local variables outside of inline functions or callbacks.");
    }

    s->initialiser = readInitialiser();
    return continueDeclarationList (std::move (s));
}

StatementPtr RO::ScriptParser::readIf()
{
    auto s = std::make_unique<IfStatement> (location);
    expect (TT::openParen);
    s->condition = readExpression();
    expect (TT::closeParen);
    // In "if (a) if (b) x; else y;" the inner call reads on through the else, so an else belongs
    // to the nearest if.
    s->trueBranch = readStatement();
    // A missing else becomes an empty statement, which keeps both branches non-null.
    s->falseBranch = accept (TT::else_) ? readStatement() : std::make_unique<Statement> (location);
    return s;
}

StatementPtr RO::ScriptParser::readLoop (bool isDoLoop)
{
    auto s = std::make_unique<LoopStatement> (location, isDoLoop);
    // One node type serves while, do and for, so the parts that a while or do loop lacks are
    // filled with empty statements.
    s->initialiser = std::make_unique<Statement> (location);
    s->iterator = std::make_unique<Statement> (location);

    if (isDoLoop)
    {
        // A do loop needs braces. A semicolon after its closing condition is not consumed here and
        // is read as an empty statement of its own.
        expect (TT::openBrace);
        s->body = readStatementList();
        expect (TT::closeBrace);
        expect (TT::while_);
        expect (TT::openParen);
        s->condition = readExpression();
        expect (TT::closeParen);
    }
    else
    {
        expect (TT::openParen);
        s->condition = readExpression();
        expect (TT::closeParen);
        s->body = readStatement();
    }

    return s;
}

// Reads both the counted and the for-in form. The first expression is parsed the same way for
// both, and the token after it decides which one it is.
StatementPtr RO::ScriptParser::readFor()
{
    auto loopLocation = location;
    expect (TT::openParen);

    const bool hasVar = currentToken == TT::var;

    if (hasVar)
    {
        advance();

        if (currentInlineFunction != nullptr)
            throwError ("Can't use var initialiser inside inline function");
    }

    StatementPtr initialiser = readExpression();

    // A loop such as "for (i = 0; ...)" arrives here as an assignment to a bare name. Inside a
    // function it is turned into a variable declaration of i with the initial value 0, and inside
    // an inline function into a local slot. At any other place it stays an assignment.
    if (auto* assignment = dynamic_cast<Assignment*> (initialiser.get()))
    {
        if (auto* target = dynamic_cast<UnqualifiedName*> (assignment->target.get()))
        {
            target->allowUnqualifiedDefinition = true;
            auto name = target->name;

            if (currentFunction != nullptr)
            {
                checkDeclarationConflict (name, TT::var);
                auto v = std::make_unique<VarStatement> (assignment->location, name);
                // The value has to be moved out first, because overwriting the initialiser in the
                // next line destroys the assignment that owns it.
                v->initialiser = std::move (assignment->newValue);
                initialiser = std::move (v);
            }
            else if (currentInlineFunction != nullptr)
            {
                auto* f = currentInlineFunction;
                // A loop variable named like an existing local reuses that slot.
                f->localNames.addIfNotAlreadyThere (name);
                auto v = std::make_unique<LocalVarStatement> (assignment->location, name, f, f->getLocalIndex (name));
                v->initialiser = std::move (assignment->newValue);
                initialiser = std::move (v);
            }
        }
    }

    // A closing parenthesis straight after the first expression marks the for-in form. With var
    // the counted form is taken whatever follows.
    if (hasVar || currentToken != TT::closeParen)
    {
        auto s = std::make_unique<LoopStatement> (loopLocation, false);
        s->initialiser = std::move (initialiser);

        if (currentToken != TT::eof)
            expect (TT::semicolon);

        // A second semicolon in a row means the condition was left out, which counts as true. In
        // "for (i = 0;;)" the first semicolon ends the initialiser, the second is taken here, and
        // the parenthesis then gives an empty iterator.
        if (accept (TT::semicolon))
        {
            s->condition = std::make_unique<LiteralValue> (location, true);
        }
        else
        {
            s->condition = readExpression();
            expect (TT::semicolon);
        }

        if (accept (TT::closeParen))
        {
            s->iterator = std::make_unique<Statement> (location);
        }
        else
        {
            s->iterator = readExpression();
            expect (TT::closeParen);
        }

        s->body = readStatement();
        return s;
    }

    auto s = std::make_unique<LoopStatement> (loopLocation, false);
    s->isForIn = true;
    s->currentIterator.reset (static_cast<Expression*> (initialiser.release()));
    // A for-in loop has no condition, initialiser or iterator of its own, so these are filled to
    // keep the node complete.
    s->condition = std::make_unique<LiteralValue> (location, true);
    s->initialiser = std::make_unique<Statement> (location);
    s->iterator = std::make_unique<Statement> (location);

    // Claims the first iterator name that has no loop yet. This has to come before the body is
    // read, so that the entry is tied to this loop during that time and a nested loop cannot claim
    // it.
    for (auto& entry : iteratorNames)
    {
        if (entry.first == nullptr)
        {
            entry.first = s.get();
            break;
        }
    }

    expect (TT::closeParen);
    s->body = readStatement();

    // The name ends with the body. An entry is matched by its loop, so the names of enclosing
    // loops stay, and the search stops after the erase because the erased iterator is no longer
    // valid.
    for (auto it = iteratorNames.begin(); it != iteratorNames.end(); ++it)
    {
        if (it->first == s.get())
        {
            iteratorNames.erase (it);
            break;
        }
    }

    return s;
}

StatementPtr RO::ScriptParser::readReturn()
{
    // A bare return carries a plain Expression, so the statement has a value node in either case.
    if (accept (TT::semicolon))
        return std::make_unique<ReturnStatement> (location, std::make_unique<Expression> (location));

    auto s = std::make_unique<ReturnStatement> (location, readExpression());
    accept (TT::semicolon);
    return s;
}

StatementPtr RO::ScriptParser::readSwitch()
{
    auto s = std::make_unique<SwitchStatement> (location);
    expect (TT::openParen);
    s->condition = readExpression();
    expect (TT::closeParen);
    expect (TT::openBrace);

    // Conditions of labels without a body, waiting for the next clause that has one. In "case 1:
    // case 2: x;" the label 1 waits here and then joins the clause of 2, whose conditions become 2
    // and 1. Labels still waiting at the closing brace produce no clause.
    std::vector<ExpPtr> pendingLabels;

    while (currentToken == TT::case_ || currentToken == TT::default_)
    {
        const bool isCase = currentToken == TT::case_;
        auto clause = std::make_unique<CaseStatement> (location, isCase);
        advance();

        if (isCase)
            clause->conditions.push_back (readExpression());

        expect (TT::colon);

        // A braced body is the whole clause: after its closing brace only another label or the end
        // of the switch may follow.
        if (currentToken == TT::openBrace)
        {
            expect (TT::openBrace);
            clause->body = readStatementList();
            expect (TT::closeBrace);
        }
        else if (currentToken != TT::closeBrace && currentToken != TT::case_ && currentToken != TT::default_)
        {
            clause->body = std::make_unique<BlockStatement> (location);

            // a clause's statements are its block: annotations at their start hold for the clause
            while (currentToken != TT::default_ && currentToken != TT::case_ && currentToken != TT::closeBrace && currentToken != TT::eof)
                readStatementInto (*clause->body);
        }

        // Empty braces still make a body, so "case 1: {}" is a clause of its own and does not
        // share the next one.
        if (clause->body != nullptr)
        {
            for (auto& label : pendingLabels)
                clause->conditions.push_back (std::move (label));

            pendingLabels.clear();

            if (isCase)
                s->cases.push_back (std::move (clause));
            else
                s->defaultCase = std::move (clause);
        }
        else if (isCase)
        {
            for (auto& label : clause->conditions)
                pendingLabels.push_back (std::move (label));
        }
    }

    expect (TT::closeBrace);
    return s;
}

// A function whose name is a registered callback fills that callback. Any other function becomes
// an assignment to its name.
StatementPtr RO::ScriptParser::readFunctionStatement()
{
    Callback* callback = nullptr;

    if (specialData != nullptr && currentToken == TT::identifier)
        callback = specialData->getCallback (juce::Identifier (currentValue.toString()));

    if (callback != nullptr)
    {
        readIdentifier();
        expect (TT::openParen);

        // The script has to name exactly numParameters parameters. With two, a name, a comma and a
        // second name are required, and then the closing parenthesis.
        for (int i = 0; i < callback->numParameters; ++i)
        {
            if (i > 0)
                expect (TT::comma);

            callback->parameters[i] = readIdentifier();
            callback->parameterValues[i] = juce::var();
        }

        expect (TT::closeParen);
        currentCallbackId = callback->callbackName;

        // Resets the id when the method is left, also by an exception. While it is set, readLocal
        // accepts locals for this callback.
        struct CallbackScope
        {
            ~CallbackScope() { id = {}; }
            juce::Identifier& id;
        } callbackScope { currentCallbackId };

        expect (TT::openBrace);
        callback->statements = readStatementList();
        callback->prepareMemberCopies();
        expect (TT::closeBrace);
        // A callback with an empty body counts as not defined.
        callback->isCallbackDefined = callback->statements->getNumStatements() > 0;
        // The body now lives in the callback, so an empty statement is left at this place in the
        // script.
        return std::make_unique<Statement> (location);
    }

    // Kept because reading the definition moves the reader on; the error below should point at the
    // start of the function.
    auto functionLocation = location;
    juce::Identifier name;
    auto function = readFunctionDefinition (name);

    if (name.isNull())
        functionLocation.throwError ("Functions defined at statement-level must have a name");

    // The definition is an ordinary statement in the tree: the name receives the function when
    // this assignment runs.
    auto target = std::make_unique<UnqualifiedName> (functionLocation, name, true);
    auto value = std::make_unique<LiteralValue> (functionLocation, function);
    return std::make_unique<Assignment> (functionLocation, std::move (target), std::move (value));
}

StatementPtr RO::ScriptParser::readNamespace()
{
    auto name = readIdentifier();

    static const juce::StringArray reserved { "Settings", "Engine", "Message", "Server", "FileSystem", "Synth", "Sampler", "Console" };

    if (reserved.contains (name.toString()))
        throwError ("Illegal namespace ID");

    // The object was made by preprocess, and here it is only looked up. The lookup fails as well
    // when there is no specialData.
    auto* ns = specialData != nullptr ? specialData->getNamespace (name) : nullptr;

    if (ns == nullptr)
        throwError ("Error at parsing namespace");

    currentNamespace = ns;

    struct NamespaceScope
    {
        // Goes back to the root and not to a saved value, which is enough because preprocess
        // refuses nested namespaces. It also runs when the body throws.
        ~NamespaceScope() { parser.currentNamespace = parser.specialData; }
        ScriptParser& parser;
    } namespaceScope { *this };

    expect (TT::openBrace);
    auto block = readStatementList();
    expect (TT::closeBrace);
    return block;
}

// Reads the body into the object that preprocess registered for this name. Until the body ends,
// currentInlineFunction points to that object, which is how readLocal finds its slots and how var,
// const and nested inline functions are refused.
StatementPtr RO::ScriptParser::readInlineFunction()
{
    if (currentInlineFunction != nullptr)
        throwError ("No nested inline functions allowed.");

    expect (TT::function);

    if (accept (TT::colon))
        readIdentifier();

    auto name = readIdentifier();
    expect (TT::openParen);

    // The parameters are skipped, since preprocess has already stored them in the object.
    while (currentToken != TT::closeParen && currentToken != TT::eof)
        advance();

    expect (TT::closeParen);

    auto* ns = currentNamespace != nullptr ? currentNamespace : specialData;
    auto* f = ns != nullptr ? ns->getInlineFunction (name) : nullptr;

    if (f == nullptr)
        throwError ("Error at inline function parsing");

    currentInlineFunction = f;
    f->comment = lastDocComment;
    // The comment now belongs to this function and must not reach the next declaration.
    lastDocComment = {};

    struct InlineScope
    {
        // Also runs when the body throws, so the parser does not stay in inline function mode.
        ~InlineScope() { current = nullptr; }
        InlineFunction::Object*& current;
    } inlineScope { currentInlineFunction };

    expect (TT::openBrace);
    f->body = readStatementList();
    expect (TT::closeBrace);
    accept (TT::semicolon);
    // The body is kept in the function object, so nothing is left to run where the function is
    // written.
    return std::make_unique<Statement> (location);
}

// A file that is missing or cannot be read gives an empty string, which readInclude treats as
// nothing to include. A file of the wrong kind, size or encoding throws instead.
juce::String RO::ScriptParser::readIncludeFile (const juce::File& f) const
{
    // Only regular files: a device or a pipe never ends, and a huge file is no script.
    constexpr juce::int64 maxIncludeBytes = 16 * 1024 * 1024;
    struct stat info
    {};

    // stat follows links, so a link to a regular file passes the next test.
    if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    if (! S_ISREG (info.st_mode))
        throwError ("Include reads only regular files: " + f.getFullPathName());

    // Exactly 16777216 bytes are still accepted, one more is not. The limit also keeps the size
    // within the int used for the conversion below.
    if (info.st_size > maxIncludeBytes)
        throwError ("Include file is larger than 16 MB: " + f.getFullPathName());

    juce::MemoryBlock data;

    if (! f.loadFileAsData (data))
        return {};

    if (! isValidUtf8 (data.getData(), data.getSize()))
        throwError ("Include file is not valid UTF-8: " + f.getFullPathName());

    return juce::String::createStringFromData (data.getData(), (int) data.getSize());
}

// Loads the text and rewrites name to its final form, which the callers then use as the key for
// their records: "{DEVICE}/ui.js" becomes Desktop/ui.js. A leading "~" or "/" means a file on
// disk, and any other name goes to the external loader. With includeOnce a file already in the
// include list gives an empty string. specialData must not be null.
juce::String RO::ScriptParser::loadIncludeText (juce::String& name, bool includeOnce) const
{
    name = name.removeCharacters ("\"'").replace ("{DEVICE}", "Desktop");

    if (name.startsWith ("~") || name.startsWith ("/"))
    {
        juce::File f (name);

        // Plain equality is tried before the paths are resolved. Entries without a file are
        // embedded scripts and are not compared by path.
        if (includeOnce)
            for (auto& entry : specialData->includedFiles)
                if (entry.file == f || (entry.file != juce::File() && resolvedFile (entry.file) == resolvedFile (f)))
                    return {};

        return readIncludeFile (f);
    }

    // An embedded script is read again each time it is included; only files are included once.
    return specialData->externalScriptLoader != nullptr ? specialData->externalScriptLoader (name) : juce::String();
}

StatementPtr RO::ScriptParser::readInclude()
{
    advance();

    if (currentNamespace != specialData)
        throwError ("Including files inside namespaces is not supported");

    expect (TT::openParen);
    auto name = currentValue.toString();

    // An empty text covers a file already included, one that cannot be read and one with no
    // content; in each case the include becomes an empty statement. The null test has to come
    // first, as loadIncludeText uses specialData.
    if (specialData == nullptr || currentToken != TT::literal || loadIncludeText (name, true).isEmpty())
    {
        expect (TT::literal);
        expect (TT::closeParen);
        expect (TT::semicolon);
        return std::make_unique<Statement> (location);
    }

    // Embedded scripts have no file: their name tells their records apart.
    NorvoSpecialData::IncludeEntry entry;
    entry.scriptName = name;

    if (name.startsWith ("~") || name.startsWith ("/"))
        entry.file = juce::File (name);

    // Recorded before the text is parsed, so a file that includes itself finds its own entry and
    // the inner include does nothing.
    specialData->includedFiles.add (entry);
    // Asked for again without includeOnce, because the entry just added would make the text come
    // back empty.
    auto text = loadIncludeText (name, false);

    StatementPtr included;

    try
    {
        // Embedded scripts are not stopped by the include list, so for them this guard is what
        // ends a cycle.
        const IncludeGuard guard (*this, *specialData, name);
        // The inner parser has its own position and nesting count but shares specialData, so its
        // declarations land in the same tables.
        ScriptParser inner (text, name, specialData);
        included = inner.readStatementList();
    }
    catch (const juce::String& message)
    {
        // The message stays in the include list after the exception has ended the parse. An empty
        // one gets a text, so that the failure is still visible there.
        specialData->includedFiles.getReference (specialData->includedFiles.size() - 1).errorMessage = message.isEmpty() ? juce::String ("Unknown Error") : message;
        throw;
    }
    catch (const Error& e)
    {
        specialData->includedFiles.getReference (specialData->includedFiles.size() - 1).errorMessage = e.errorMessage;
        throw;
    }

    expect (TT::literal);
    expect (TT::closeParen);
    expect (TT::semicolon);
    return included;
}

//==============================================================================
void RO::ScriptParser::preprocess (const juce::String& code, const juce::String& externalFile)
{
    // Also ends the recursion for an include whose text came back empty.
    if (code.isEmpty() || specialData == nullptr)
        return;

    TokenReader reader (code, externalFile);
    // The namespace that receives the declarations: the root, or the one whose braces the scan is
    // inside.
    JavascriptNamespace* ns = specialData;
    int depth = 0;

    auto offsetOf = [&reader] { return reader.location.getOffset(); };

    while (reader.currentToken != TT::eof)
    {
        auto token = reader.currentToken;

        if (token == TT::namespace_)
        {
            if (ns != specialData)
                reader.throwError ("Nesting of namespaces is not allowed");

            reader.expect (TT::namespace_);
            auto name = juce::Identifier (reader.currentValue.toString());

            // Called only for its exception. A valid name stays the current token, and the final
            // else steps over it.
            if (reader.currentToken != TT::identifier)
                reader.expect (TT::identifier);

            if (specialData->getNamespace (name) != nullptr)
                reader.throwError ("Duplicate namespace " + name.toString());

            JavascriptNamespace::Ptr created (new JavascriptNamespace (name));
            created->namespaceLocation = { externalFile, offsetOf() };
            created->debugReadGate = specialData->debugReadGate;
            specialData->namespaces.add (created);
            // Set before the opening brace is reached. The raw pointer stays valid because the
            // list of namespaces holds a reference to the object.
            ns = created.get();
        }
        else if (token == TT::extern_)
        {
            // Skips an extern block without looking for declarations in it. At root level its
            // opening brace makes the depth 1, an inner pair goes to 2 and back, and the scan
            // stops in front of the brace that closes the block, which the main loop then counts.
            for (;;)
            {
                auto previous = reader.currentToken;
                reader.advance();

                if (previous == TT::openBrace)
                    ++depth;
                else if (previous == TT::closeBrace)
                    --depth;

                if (reader.currentToken == TT::eof || (reader.currentToken == TT::closeBrace && depth == 1))
                    break;
            }
        }
        else if (token == TT::include_)
        {
            reader.expect (TT::include_);
            reader.expect (TT::openParen);
            auto name = reader.currentValue.toString();
            auto text = loadIncludeText (name, true);

            // The statement parse reads a file from disk once however often it is reached, so its
            // declarations are registered once too: the include list fills only in that later parse.
            if (name.startsWith ("~") || name.startsWith ("/"))
            {
                const auto f = resolvedFile (juce::File (name));

                // The reader already stands on the file name, so the next round moves on from
                // there.
                if (specialData->preprocessedFiles.contains (f))
                    continue;

                specialData->preprocessedFiles.add (f);
            }

            const IncludeGuard guard (reader, *specialData, name);
            // The nested scan starts at the root with depth 0, so a namespace has to be closed in
            // the file that opens it.
            preprocess (text, name);
        }
        else if (token == TT::openBrace)
        {
            reader.advance();
            ++depth;
        }
        else if (token == TT::closeBrace)
        {
            reader.advance();

            // In "namespace N { inline function f() { } }" the first closing brace is met at depth
            // 2 and keeps N, and the second at depth 1 returns to the root.
            if (depth == 1)
                ns = specialData;

            --depth;
        }
        else if (token == TT::inline_)
        {
            reader.advance();
            // Reads only the header. The main loop scans the body afterwards and counts its
            // braces.
            preprocessInlineFunction (reader, ns);
        }
        else if (token == TT::reg)
        {
            reader.advance();
            preprocessRegister (reader, ns);
        }
        else if (token == TT::const_)
        {
            reader.expect (TT::const_);
            reader.accept (TT::var);

            auto name = reader.currentToken == TT::identifier ? reader.currentValue.toString() : juce::String();

            // At the root a constant must stand outside all braces. Inside a namespace the depth
            // is at least 1 from its own brace, so it is not tested there.
            if (ns == specialData && depth != 0)
                reader.throwError ("const var declaration must be on global level");

            if (name.isEmpty())
                reader.throwError ("Expected identifier for const var declaration");

            juce::Identifier id (name);

            if (ns->constObjects.contains (id))
                reader.throwError ("Duplicate const var declaration.");

            // A marker until readConst reaches the declaration. The location is added in the same
            // step and duplicates were refused above, so both lists keep the same order and
            // length.
            ns->constObjects.set (id, "undeclared");
            ns->constLocations.add ({ externalFile, offsetOf() });
        }
        else
        {
            reader.advance();
        }
    }

    // The text ended before the brace that closes the namespace.
    if (ns != specialData)
        reader.throwError ("Parsing error (open namespace)");
}

void RO::ScriptParser::preprocessInlineFunction (TokenReader& reader, JavascriptNamespace* ns)
{
    JavascriptNamespace::Location functionLocation { reader.location.externalFile, reader.location.getOffset() };

    reader.expect (TT::function);

    if (reader.accept (TT::colon))
        reader.expect (TT::identifier);

    // The substitute name does not survive, because the expect below throws for any token that is
    // not an identifier.
    auto name = juce::Identifier (reader.currentToken == TT::identifier ? reader.currentValue.toString() : juce::String ("unnamed"));
    reader.expect (TT::identifier);
    reader.expect (TT::openParen);

    juce::Array<juce::Identifier> parameters;

    // The end of the text does not loop forever, since expect throws on it. A name after a colon
    // is read and dropped, so "(a: number, b)" gives the parameters a and b.
    while (reader.currentToken != TT::closeParen)
    {
        auto parameter = reader.currentToken == TT::identifier ? reader.currentValue.toString() : juce::String();
        reader.expect (TT::identifier);

        if (reader.accept (TT::colon))
            reader.expect (TT::identifier);

        parameters.add (juce::Identifier (parameter));

        if (reader.currentToken != TT::closeParen)
            reader.expect (TT::comma);
    }

    reader.expect (TT::closeParen);

    // The object has no body yet; readInlineFunction finds it by name and fills it in.
    InlineFunction::Object::Ptr f (new InlineFunction::Object (name, parameters));
    f->location = functionLocation;
    ns->inlineFunctions.add (f);

    reader.accept (TT::semicolon);
}

void RO::ScriptParser::preprocessRegister (TokenReader& reader, JavascriptNamespace* ns)
{
    if (reader.accept (TT::colon))
        reader.expect (TT::identifier);

    if (reader.currentToken != TT::identifier)
        reader.expect (TT::identifier);

    auto name = juce::Identifier (reader.currentValue.toString());

    // Starts as undefined; the initialiser is read only in the statement parse.
    ns->varRegister.addRegister (name, juce::var::undefined());
    ns->registerLocations.add ({ reader.location.externalFile, reader.location.getOffset() });
    ns->comments.set (name, reader.lastDocComment);
    reader.lastDocComment = {};

    // One location is added per declaration, so the counts differ when addRegister took no new
    // slot, for example 4 locations against 3 registers. The error names the register with its
    // namespace, as in "N.x".
    if (ns->registerLocations.size() != ns->varRegister.getNumUsedRegisters())
    {
        auto prefix = ns->id.isValid() && ns != specialData ? ns->id.toString() + "." : juce::String();
        reader.throwError (prefix + name.toString() + ": error at definition");
    }
}
} // namespace norvo
