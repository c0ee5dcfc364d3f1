#pragma once

// Blocks, control flow and the declaration statements.

namespace norvo
{
/** An annotation at the start of a block (.set, .defer, .bypass, ...). It is entered before the
    block's statements and exited after them, also when they throw, and does either only when its
    .if condition holds. */
struct NorvoJavascriptEngine::RootObject::ScopedBlockStatement : public Statement
{
    explicit ScopedBlockStatement (const SourceLocation& l) noexcept : Statement (l) {}

    /** Annotations that only serve debugging are dropped by the parser. */
    virtual bool isDebugStatement() const = 0;

    /** Undoes what entering (perform) did. */
    virtual void exitScope (const Scope& s) = 0;

    script::ExpPtr condition;
};

/** Sets a target for the duration of a block and puts its previous value back on the way out. */
struct NorvoJavascriptEngine::RootObject::ScopedSetter : public ScopedBlockStatement
{
    ScopedSetter (const SourceLocation& l, script::ExpPtr targetExpression, script::ExpPtr valueExpression) noexcept
        : ScopedBlockStatement (l), target (std::move (targetExpression)), value (std::move (valueExpression))
    {
    }

    bool isDebugStatement() const override { return false; }

    ResultCode perform (const Scope& s, script::Value*) const override;
    void exitScope (const Scope& s) override;

    script::ExpPtr target, value;
};

/** Statements that run in order until one returns, breaks or continues, inside the block's
    annotations. */
struct NorvoJavascriptEngine::RootObject::BlockStatement : public Statement
{
    explicit BlockStatement (const SourceLocation& l) noexcept : Statement (l) {}

    ResultCode perform (const Scope& s, script::Value* returnedValue) const override;
    Statement* getChildStatement (int i) override;
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override;

    /** Statements without the annotations. */
    int getNumStatements() const noexcept { return (int) statements.size(); }

    /** The block's statement when it is one return statement and there are no annotations (the
        usual body of a small function), or null. Known once noteShape ran, which replacing a
        statement runs again, so that a call finds it without walking to it. */
    const ReturnStatement* getOnlyReturn() const noexcept { return onlyReturn; }
    void noteShape() noexcept;

    std::vector<script::StatementPtr> statements;
    std::vector<std::unique_ptr<ScopedBlockStatement>> scopedStatements;

    // A run notes which of its annotations it entered in one word of bits.
    static constexpr int maxScopedStatements = 64;

private:
    const ReturnStatement* onlyReturn = nullptr;

    ResultCode performStatements (const Scope& s, script::Value* returnedValue) const;
    void exitScopes (const Scope& s, int lastEntered, std::uint64_t entered) const;
};

struct NorvoJavascriptEngine::RootObject::IfStatement : public Statement
{
    explicit IfStatement (const SourceLocation& l) noexcept : Statement (l) {}

    ResultCode perform (const Scope& s, script::Value* returnedValue) const override
    {
        return (condition->getValue (s).isTrue() ? trueBranch : falseBranch)->perform (s, returnedValue);
    }

    Statement* getChildStatement (int i) override
    {
        return i == 0 ? condition.get() : (i == 1 ? trueBranch.get() : (i == 2 ? falseBranch.get() : nullptr));
    }

    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override
    {
        return script::swapChild (condition, n, old) || script::swapChild (trueBranch, n, old) || script::swapChild (falseBranch, n, old);
    }

    script::ExpPtr condition;
    script::StatementPtr trueBranch, falseBranch;
};

/** for, while and do loops, and for-in loops over arrays, buffers, object properties, stacks and
    fixed-layout arrays. The loop checks the script's time-out on every pass. */
struct NorvoJavascriptEngine::RootObject::LoopStatement : public Statement
{
    struct IteratorName;

    LoopStatement (const SourceLocation& l, bool isDo) noexcept : Statement (l), isDoLoop (isDo) {}

    ResultCode perform (const Scope& s, script::Value* returnedValue) const override;
    Statement* getChildStatement (int i) override;
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override;

    script::StatementPtr initialiser, iterator, body;
    script::ExpPtr condition, currentIterator;
    bool isDoLoop;
    bool isForIn = false;

    /** One run of a for-in loop: the object it walks (held for the run, whatever the body does
        to the variable that named it) and the index it is at. A run lives on the stack of the
        thread that runs the loop, so that a body that runs the same loop again (a recursion, a
        callback) or another thread running it leaves this run where it was. */
    struct ForInRun
    {
        ForInRun (const LoopStatement& l, juce::var o);
        ~ForInRun();

        const LoopStatement& loop;
        const juce::var object;

        /** Whose names the run reads by place: the object itself, or for members another thread
            writes a copy taken once in their order, as a write there may add or move a name. */
        const juce::var names;
        int index = 0;
        ForInRun* const previous;

        JUCE_DECLARE_NON_COPYABLE (ForInRun)
    };

    /** The innermost run of this loop on this thread, or null when it runs nowhere on it. */
    const ForInRun* findRun() const noexcept;

private:
    ResultCode performForIn (const Scope& s, script::Value* returnedValue) const;

    static inline thread_local ForInRun* innermostRun = nullptr;
};

/** The variable of a for-in loop: the current element, or the current property name of an object. */
struct NorvoJavascriptEngine::RootObject::LoopStatement::IteratorName : public Expression
{
    IteratorName (const SourceLocation& l, const juce::Identifier& n, LoopStatement* owner) noexcept
        : Expression (l), name (n), loop (owner)
    {
    }

    juce::var getResult (const Scope& s) const override;
    void assign (const Scope& s, const juce::var& newValue) const override;
    juce::Identifier getVariableName() const override { return name; }

    juce::Identifier name;
    LoopStatement* loop;
};

/** A case clause of a switch, or its default clause. Its labels are evaluated once, the first time
    a run reaches the clause, and kept. A label may run the same switch again before the clause has
    its values: that run finds the clause matching nothing (it neither evaluates the labels again
    nor waits for them), and goes on to the next clause. Another thread that reaches the clause
    while it is being evaluated evaluates the labels for its own run instead of waiting. */
struct NorvoJavascriptEngine::RootObject::CaseStatement : public Statement
{
    CaseStatement (const SourceLocation& l, bool notDefault) noexcept : Statement (l), isNotDefault (notDefault) {}

    ResultCode perform (const Scope& s, script::Value* returnedValue) const override { return body->perform (s, returnedValue); }

    /** The values of the labels for this run: the kept ones once they are known, none while this
        thread evaluates them further up its stack, or ownValues filled by this run while another
        thread does. */
    const juce::Array<juce::var>& getLabelValues (const Scope& s, juce::Array<juce::var>& ownValues) const;

    /** Whether the labels have been evaluated and kept. */
    bool hasLabelValues() const noexcept { return labelState.load (std::memory_order_acquire) == evaluated; }

    Statement* getChildStatement (int i) override;

    std::vector<script::ExpPtr> conditions;
    bool isNotDefault;
    std::unique_ptr<BlockStatement> body;

private:
    enum LabelState
    {
        unevaluated,
        evaluating,
        evaluated
    };

    // written once, before labelState becomes evaluated (which publishes it), never after
    mutable juce::Array<juce::var> values;
    mutable std::atomic<int> labelState { unevaluated };
    // the thread evaluating the labels; read and written under the lock, which is never held
    // while a label runs
    mutable std::thread::id evaluatingThread;
    mutable juce::SpinLock labelLock;
};

struct NorvoJavascriptEngine::RootObject::SwitchStatement : public Statement
{
    explicit SwitchStatement (const SourceLocation& l) noexcept : Statement (l) {}

    ResultCode perform (const Scope& s, script::Value* returnedValue) const override;

    std::vector<std::unique_ptr<CaseStatement>> cases;
    std::unique_ptr<CaseStatement> defaultCase;
    script::ExpPtr condition;
};

struct NorvoJavascriptEngine::RootObject::BreakStatement : public Statement
{
    using Statement::Statement;
    ResultCode perform (const Scope&, script::Value*) const override { return breakWasHit; }
};

struct NorvoJavascriptEngine::RootObject::ContinueStatement : public Statement
{
    using Statement::Statement;
    ResultCode perform (const Scope&, script::Value*) const override { return continueWasHit; }
};

struct NorvoJavascriptEngine::RootObject::ReturnStatement : public Statement
{
    ReturnStatement (const SourceLocation& l, script::ExpPtr value) noexcept : Statement (l), returnValue (std::move (value)) {}

    ResultCode perform (const Scope& s, script::Value* returnedValue) const override
    {
        if (returnedValue != nullptr)
            *returnedValue = returnValue->getValue (s);

        return returnWasHit;
    }

    Statement* getChildStatement (int i) override { return i == 0 ? returnValue.get() : nullptr; }
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChild (returnValue, n, old); }

    script::ExpPtr returnValue;
};

namespace script
{
/** The shape all declaration statements share: a name and an initialiser evaluated first. */
struct Declaration : public Expression
{
    Declaration (const SourceLocation& l, const juce::Identifier& n) noexcept : Expression (l), name (n) {}

    Statement* getChildStatement (int i) override { return i == 0 ? initialiser.get() : nullptr; }

    juce::Identifier name;
    ExpPtr initialiser;
};
} // namespace script

/** var x = ...: sets the variable in the scope object of the running level. */
struct NorvoJavascriptEngine::RootObject::VarStatement : public script::Declaration
{
    using Declaration::Declaration;

    juce::var getResult (const Scope& s) const override;

    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChild (initialiser, n, old); }

    /** The function whose frame holds the variable in a slot, and the slot; set once it is parsed. */
    const FunctionObject* slotOwner = nullptr;
    int slot = -1;

    mutable std::atomic<int> lastPosition { 0 };
};

/** const var x = ...: stores the value among the namespace's constants. */
struct NorvoJavascriptEngine::RootObject::ConstVarStatement : public script::Declaration
{
    ConstVarStatement (const SourceLocation& l, const juce::Identifier& n, JavascriptNamespace* owner) noexcept
        : Declaration (l, n), ns (owner)
    {
    }

    juce::var getResult (const Scope& s) const override
    {
        ns->constObjects.set (name, initialiser->getResult (s));
        return juce::var::undefined();
    }

    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChild (initialiser, n, old); }

    JavascriptNamespace* ns;
};

/** reg x = ...: stores the value in a register of the namespace. */
struct NorvoJavascriptEngine::RootObject::RegisterVarStatement : public script::Declaration
{
    RegisterVarStatement (const SourceLocation& l, const juce::Identifier& n, JavascriptNamespace& owner) noexcept
        : Declaration (l, n), registers (&owner.varRegister), keepAlive (owner.getReferenceCount() > 0 ? &owner : nullptr)
    {
    }

    juce::var getResult (const Scope& s) const override
    {
        try
        {
            registers->addRegister (name, initialiser->getResult (s));
        }
        catch (const juce::String& text)
        {
            location.throwError (text);
        }

        return juce::var::undefined();
    }

    RegisterStorage* registers;

private:
    JavascriptNamespace::Ptr keepAlive;
};

/** global x = ...: sets the variable in the engine-wide globals object. */
struct NorvoJavascriptEngine::RootObject::GlobalVarStatement : public script::Declaration
{
    using Declaration::Declaration;

    juce::var getResult (const Scope& s) const override;
};

/** A local of an inline function: sets it in the frame of the running call. */
struct NorvoJavascriptEngine::RootObject::LocalVarStatement : public script::Declaration
{
    LocalVarStatement (const SourceLocation& l, const juce::Identifier& n, InlineFunction::Object* function, int localIndex) noexcept
        : Declaration (l, n), owner (function), index (localIndex)
    {
    }

    juce::var getResult (const Scope& s) const override;
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChild (initialiser, n, old); }

    InlineFunction::Object* owner;
    int index;
};

/** A local of a callback: sets it among the callback's locals. */
struct NorvoJavascriptEngine::RootObject::CallbackLocalStatement : public script::Declaration
{
    CallbackLocalStatement (const SourceLocation& l, const juce::Identifier& n, Callback* owner) noexcept
        : Declaration (l, n), callback (owner)
    {
    }

    juce::var getResult (const Scope& s) const override
    {
        auto value = initialiser->getResult (s);

        // the value of the callback's last run goes level by level
        if (auto* v = callback->localProperties.getVarPointer (name))
            script::replaceValue (*v, std::move (value));
        else
            callback->localProperties.set (name, std::move (value));

        return juce::var::undefined();
    }

    Callback* callback;
};
} // namespace norvo
