#pragma once

// The parser: statements, expressions with the names resolved while reading, and the
// preprocessing pass that registers what the statements refer to by name.

namespace norvo
{
/** Reads a script text into a tree of statements. Names are resolved while it reads, against the
    special data, the function and the callback being read. */
struct NorvoJavascriptEngine::RootObject::ScriptParser : public TokenReader
{
    ScriptParser (const juce::String& code, const juce::String& externalFile, NorvoSpecialData* data);

    std::unique_ptr<BlockStatement> readStatementList();
    script::ExpPtr readExpression();

    /** Reads a function's capture list, parameters and body into it. */
    void readFunctionParamsAndBody (FunctionObject& function);

    /** Registers namespaces, constants, registers and inline-function headers of a text. */
    void preprocess (const juce::String& code, const juce::String& externalFile);

    NorvoSpecialData* specialData;
    juce::Identifier currentCallbackId;
    FunctionObject* currentFunction = nullptr;
    InlineFunction::Object* outerInlineFunction = nullptr;
    InlineFunction::Object* currentInlineFunction = nullptr;
    JavascriptNamespace* currentNamespace;
    std::vector<std::pair<LoopStatement*, juce::Identifier>> iteratorNames;

private:
    // statements
    script::StatementPtr readStatement();
    std::unique_ptr<ScopedBlockStatement> readAnnotation();
    void addAnnotation (BlockStatement& block, std::unique_ptr<ScopedBlockStatement> scoped);

    /** Reads the next statement of a block into it; an annotation joins its annotations. */
    void readStatementInto (BlockStatement& block);
    int readLockType();
    void expectEndOfStatement();
    juce::Identifier readIdentifier();
    script::StatementPtr readIf();
    script::StatementPtr readLoop (bool isDoLoop);
    script::StatementPtr readFor();
    script::StatementPtr readReturn();

    template <typename JumpType>
    script::StatementPtr readJump();
    script::StatementPtr readSwitch();
    script::StatementPtr readFunctionStatement();
    script::StatementPtr readNamespace();
    script::StatementPtr readInclude();
    script::StatementPtr readInlineFunction();
    script::StatementPtr readVar();
    script::StatementPtr readConst();
    script::StatementPtr readRegister();
    script::StatementPtr readGlobal();
    script::StatementPtr readLocal();
    script::ExpPtr readInitialiser();
    script::StatementPtr continueDeclarationList (script::StatementPtr first);
    void checkDeclarationConflict (const juce::Identifier& name, TokenKind declaration);

    // expressions
    script::ExpPtr readComparison();
    script::ExpPtr readAdditiveAndShift();
    script::ExpPtr readMultiplicative();
    script::ExpPtr readUnary();
    script::ExpPtr readFactor (JavascriptNamespace* ns);
    script::ExpPtr readSuffixes (script::ExpPtr input);
    script::ExpPtr readName (JavascriptNamespace* ns);
    script::ExpPtr readApiCall();
    script::ExpPtr readArrowFunction (script::ExpPtr left);
    script::ExpPtr readPreIncrement (bool isIncrement);
    juce::var readFunctionDefinition (juce::Identifier& name);
    juce::String locationName() const;
    juce::ReferenceCountedObjectPtr<FunctionObject> createFunctionObject() const;
    void readCallArguments (std::vector<script::ExpPtr>& arguments);

    /** Rejects trees too deep to evaluate or destroy safely. */
    script::ExpPtr checkDepth (script::ExpPtr e);

    template <typename OpType>
    script::ExpPtr makeBinary (script::ExpPtr a, script::ExpPtr b, TokenKind op)
    {
        return checkDepth (std::make_unique<OpType> (location, std::move (a), std::move (b), op));
    }

    template <typename OpType, typename AssignmentType = SelfAssignment>
    script::ExpPtr makeSelfAssignment (script::ExpPtr target, script::ExpPtr value, TokenKind op);

    script::ExpPtr makeIncrement (script::ExpPtr target, bool isIncrement, bool isPost);

    /** Pins the object and index of an assignment's target where they or the value run code
        (PinnedOperand); the caller names the assignment they belong to. */
    static std::vector<PinnedOperand*> pinTargetOperands (Expression& target, const Expression& value);

    // preprocessing
    void preprocessInlineFunction (TokenReader& reader, JavascriptNamespace* ns);
    void preprocessRegister (TokenReader& reader, JavascriptNamespace* ns);

    /** Loads an include's text; cleans the name in place. */
    juce::String loadIncludeText (juce::String& name, bool includeOnce) const;
    juce::String readIncludeFile (const juce::File& f) const;

    /** Marks an include as being read while it lives; refuses one that is already. */
    struct IncludeGuard
    {
        IncludeGuard (const TokenReader& reader, NorvoSpecialData& data, const juce::String& name);
        ~IncludeGuard() { data.includeStack.remove (data.includeStack.size() - 1); }
        NorvoSpecialData& data;
    };

    struct NestingGuard
    {
        explicit NestingGuard (ScriptParser& p);
        ~NestingGuard() { --parser.nestingDepth; }
        ScriptParser& parser;
    };

    int nestingDepth = 0;
};
} // namespace norvo
