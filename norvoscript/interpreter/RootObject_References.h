#pragma once

// Literals, the reference nodes that address each kind of storage, array and object literals,
// subscripts and member access.

namespace norvo
{
/** A value fixed when the script was read: a literal or a function value. */
struct NorvoJavascriptEngine::RootObject::LiteralValue : public Expression
{
    LiteralValue (const SourceLocation& l, const juce::var& v) : Expression (l, true), value (v), compactValue (script::Value::unboxed (v)) {}

    juce::var getResult (const Scope&) const override { return value; }
    script::Value getValue (const Scope&) const override { return compactValue; }
    const juce::var* peekResult (const Scope&) const override { return &value; }
    const script::Value* peekValue (const Scope&) const override { return &compactValue; }
    bool isConstant() const override { return true; }

    const script::Value& getCompactValue() const noexcept { return compactValue; }

    const juce::var value;

private:
    // the value once more, unboxed when it is a number, a boolean, undefined or void
    const script::Value compactValue;
};

/** A constant of an API class (Class.NAME), read once when the script was parsed. */
struct NorvoJavascriptEngine::RootObject::ApiConstant : public Expression
{
    ApiConstant (const SourceLocation& l, const juce::var& v) noexcept : Expression (l), value (v) {}

    juce::var getResult (const Scope&) const override { return value; }
    bool isConstant() const override { return true; }

    juce::var value;
};

/** A name resolved each time the node runs: through the scope levels from the innermost outwards,
    then among the root's variables. An assignment creates a root variable only where the parser
    allowed a definition. */
struct NorvoJavascriptEngine::RootObject::UnqualifiedName final : public Expression
{
    UnqualifiedName (const SourceLocation& l, const juce::Identifier& n, bool allowDefinition) noexcept;

    juce::var getResult (const Scope& s) const override;
    script::Value getValue (const Scope& s) const override;
    const juce::var* peekResult (const Scope& s) const override;

    /** peekResult for the callee of a call, with the whole search inline. */
    const juce::var* peekCallee (const Scope& s) const;
    const script::Value* peekValue (const Scope& s) const override;
    void assign (const Scope& s, const juce::var& newValue) const override;
    void assignValue (const Scope& s, script::Value newValue) const override;
    juce::Identifier getVariableName() const override { return name; }

    /** Null also for "this", and for a slot that holds a number. */
    juce::var* findStoredVar (const Scope& s) const override;

    /** For "this" in a function body: the object of the running call where it is stored, when
        reading it would reveal nothing (it is no call's scope object); null otherwise. */
    const juce::var* peekThis (const Scope& s) const noexcept;

    bool allowUnqualifiedDefinition;
    const juce::Identifier name;
    const bool isThis;

    /** The function whose body holds the node and the name's slot in its frames, or -1 when
        its frames have none for the name; set once the function is parsed. */
    const FunctionObject* slotOwner = nullptr;
    int slot = -1;

private:
    /** The variable in the innermost scope level that holds the name, or null. */
    juce::var* findInScopes (const Scope& s) const;

    /** When the root's own scope runs: the root variable at the position where the last search
        found the name, if the name still stands there; null when a search has to decide. Names
        are unique in the root, so the position needs no other check however the root changed. */
    juce::var* findAtLastRootPosition (const Scope& s) const noexcept;

    /** The search findInScopes makes when the guess does not answer. */
    juce::var* searchScopes (const Scope& s) const;

    // the searches, out of line, so that the reads the guess answers stay small
    [[gnu::noinline]] juce::var* searchScopesOutOfLine (const Scope& s) const;
    [[gnu::noinline]] const juce::var* searchScopesAndRoot (const Scope& s) const;

    /** The declared slot of the name in the running call's frame, when the call is of the
        function whose body holds the node and uses its slots; null otherwise. Never "this". */
    script::Value* findOwnSlot (const Scope& s) const noexcept;

    // where the name was found the last time, in whichever scope object; any thread may write it
    mutable std::atomic<int> lastPosition { 0 };
};

/** A variable of the engine-wide globals object. */
struct NorvoJavascriptEngine::RootObject::GlobalReference : public Expression
{
    GlobalReference (const SourceLocation& l, juce::DynamicObject* globalObject, const juce::Identifier& n) noexcept
        : Expression (l), globals (globalObject), name (n)
    {
    }

    juce::var getResult (const Scope&) const override { return globals->getProperty (name); }
    void assign (const Scope&, const juce::var& newValue) const override { script::setPropertyReleasing (*globals, name, newValue); }

    juce::DynamicObject::Ptr globals;
    juce::Identifier name;
};

/** A register variable, addressed by its slot in the namespace's registers. */
struct NorvoJavascriptEngine::RootObject::RegisterName : public Expression
{
    RegisterName (const SourceLocation& l, const juce::Identifier& n, JavascriptNamespace& owner, int slotIndex) noexcept
        : Expression (l), registers (&owner.varRegister), index (slotIndex), slot (registers->getVarPointer (slotIndex)), name (n),
          keepAlive (owner.getReferenceCount() > 0 ? &owner : nullptr)
    {
    }

    juce::var getResult (const Scope&) const override { return *slot; }
    void assign (const Scope&, const juce::var& newValue) const override
    {
        script::replaceValue (*slot, newValue);
        registers->markWritten (index);
    }
    juce::Identifier getVariableName() const override { return name; }

    // the caller may change the value in place
    juce::var* findStoredVar (const Scope&) const override
    {
        registers->markWritten (index);
        return slot;
    }

    RegisterStorage* registers;
    int index;
    juce::var* slot;
    juce::Identifier name;

private:
    // a function value may outlive the compilation that made it
    JavascriptNamespace::Ptr keepAlive;
};

/** A constant of a namespace, by its index; it refuses assignment. It counts as constant for
    folding unless it holds an object or an array. */
struct NorvoJavascriptEngine::RootObject::ConstReference : public Expression
{
    ConstReference (const SourceLocation& l, JavascriptNamespace* n, int constIndex) noexcept
        : Expression (l), ns (n), index (constIndex)
    {
    }

    juce::var getResult (const Scope&) const override;
    void assign (const Scope&, const juce::var&) const override { location.throwError ("Can't assign to this expression!"); }
    bool isConstant() const override;
    juce::Identifier getVariableName() const override;

    juce::WeakReference<JavascriptNamespace> ns;
    int index;
};

/** A local variable of a callback. */
struct NorvoJavascriptEngine::RootObject::CallbackLocalReference : public Expression
{
    CallbackLocalReference (const SourceLocation& l, Callback* c, const juce::Identifier& n) noexcept
        : Expression (l), callback (c), name (n)
    {
    }

    juce::var getResult (const Scope&) const override { return callback->localProperties[name]; }
    void assign (const Scope&, const juce::var& newValue) const override
    {
        if (auto* v = callback->localProperties.getVarPointer (name))
            script::replaceValue (*v, newValue);
        else
            callback->localProperties.set (name, newValue);
    }
    juce::Identifier getVariableName() const override { return name; }

    Callback::Ptr callback;
    juce::Identifier name;
};

/** A parameter of a callback, read from the slot the callback fills before each run. */
struct NorvoJavascriptEngine::RootObject::CallbackParameterReference : public Expression
{
    CallbackParameterReference (const SourceLocation& l, Callback* c, juce::var* parameterSlot) noexcept
        : Expression (l), slot (parameterSlot), callback (c)
    {
    }

    juce::var getResult (const Scope&) const override { return *slot; }

    juce::var* slot;

private:
    Callback::Ptr callback;
};

/** An array literal: every run makes a new array of the evaluated items. */
struct NorvoJavascriptEngine::RootObject::ArrayDeclaration : public Expression
{
    explicit ArrayDeclaration (const SourceLocation& l) noexcept : Expression (l) {}

    juce::var getResult (const Scope& s) const override;
    Statement* getChildStatement (int i) override { return juce::isPositiveAndBelow (i, (int) values.size()) ? values[(size_t) i].get() : nullptr; }
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChildIn (values, n, old); }

    std::vector<script::ExpPtr> values;
};

/** An object literal: every run makes a new object of the evaluated properties. */
struct NorvoJavascriptEngine::RootObject::ObjectDeclaration : public Expression
{
    explicit ObjectDeclaration (const SourceLocation& l) noexcept : Expression (l) {}

    juce::var getResult (const Scope& s) const override;
    Statement* getChildStatement (int i) override { return juce::isPositiveAndBelow (i, (int) initialisers.size()) ? initialisers[(size_t) i].get() : nullptr; }
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override { return script::swapChildIn (initialisers, n, old); }

    juce::Array<juce::Identifier> names;
    std::vector<script::ExpPtr> initialisers;
};

/** (a, b, c): the items run in order for their side effects; the list itself yields nothing. */
struct NorvoJavascriptEngine::RootObject::ExpressionList : public Expression
{
    explicit ExpressionList (const SourceLocation& l) noexcept : Expression (l) {}

    juce::var getResult (const Scope& s) const override
    {
        for (auto& item : items)
            item->getResult (s);

        return {};
    }

    bool isConstant() const override
    {
        for (auto& item : items)
            if (! item->isConstant())
                return false;

        return true;
    }

    Statement* getChildStatement (int i) override { return juce::isPositiveAndBelow (i, (int) items.size()) ? items[(size_t) i].get() : nullptr; }

    std::vector<script::ExpPtr> items;
};

/** a[i] on arrays, fixed-layout arrays, buffers and indexed script objects, and a[key] on other
    objects. A constant key is turned into an identifier once. */
struct NorvoJavascriptEngine::RootObject::ArraySubscript : public Expression
{
    /** Writing further than this past an array's end is refused instead of filling memory. */
    static constexpr int maxIndexPastEnd = 65536;

    ArraySubscript (const SourceLocation& l, script::ExpPtr o, script::ExpPtr i);

    juce::var getResult (const Scope& s) const override;
    script::Value getValue (const Scope& s) const override;
    void assign (const Scope& s, const juce::var& newValue) const override;
    void assignValue (const Scope& s, script::Value newValue) const override;

    Statement* getChildStatement (int i) override { return i == 0 ? object.get() : (i == 1 ? index.get() : nullptr); }
    bool replaceChildStatement (script::StatementPtr& n, Statement* old) override;

    script::ExpPtr object, index;

    /** Looks again at what kind of index the node has, once it was replaced. */
    void readIndexShape();

private:
    juce::Identifier getKey (const Scope& s) const;

    /** The array and the index where they are stored, when both are read in place (reading
        them runs nothing) and the object is an array; false otherwise. */
    bool peekArrayAndIndex (const Scope& s, juce::Array<juce::var>*& array, int& i) const;

    /** The array where it is stored, when the object is read in place and is an array; false
        otherwise. */
    bool peekArray (const Scope& s, juce::Array<juce::var>*& array) const;

    /** The element an index names, as the array's own reading takes it. */
    static int elementNumber (const script::Value& indexValue);

    /** The index when it is arithmetic on operands read in place (a[i - 1]): it changes no
        variable, so the array can be read in place after it has run. Null otherwise. */
    const BinaryOperator* arithmeticIndex = nullptr;

    // Several threads may run the node; the key is written once, under the lock.
    mutable juce::Identifier cachedKey;
    mutable std::atomic<bool> keyIsCached { false };
    mutable juce::SpinLock keyLock;
};

/** a.b: the length of arrays, buffers and texts, the members of fixed-layout objects, the
    properties of other objects and the constants of API classes. */
struct NorvoJavascriptEngine::RootObject::DotOperator : public Expression
{
    DotOperator (const SourceLocation& l, script::ExpPtr p, const juce::Identifier& c) noexcept
        : Expression (l), parent (std::move (p)), child (c), parentName (dynamic_cast<const UnqualifiedName*> (parent.get()))
    {
    }

    /** The parent's value where it is stored, or null when it has to be evaluated. */
    const juce::var* peekParent (const Scope& s) const
    {
        // any name but "this" can be read in place
        if (parentName != nullptr)
            return parentName->isThis ? parentName->peekThis (s) : parent->peekResult (s);

        return parent->canBeReadInPlace() ? parent->peekResult (s) : nullptr;
    }

    juce::var getResult (const Scope& s) const override;
    script::Value getValue (const Scope& s) const override;
    void assign (const Scope& s, const juce::var& newValue) const override;
    void assignValue (const Scope& s, script::Value newValue) const override;
    bool isConstant() const override;
    Statement* getChildStatement (int i) override { return i == 0 ? parent.get() : nullptr; }

    /** The member where a plain object whose parent is read in place stores it, as the reads
        and writes above find it; null for any other case. */
    juce::var* findStoredVar (const Scope& s) const override;

    script::ExpPtr parent;
    juce::Identifier child;

    /** Where the member was found the last time, in whichever object; any thread may write it. */
    mutable std::atomic<int> lastPosition { 0 };

    /** Set once the assignment told a constant object where it happens. */
    mutable std::atomic<bool> assignmentSiteNoted { false };

private:
    juce::var readMember (const juce::var& parentValue) const;

    /** The member of a plain object (of no type derived from it) where it is stored: null when
        the parent is no such object or has no such member, or while values hold any plain object
        (object is then the parent, for the access to read or write it in their order). */
    juce::var* findPlainMember (const juce::var& parentValue, juce::DynamicObject*& object) const;

    // An object's own member, read in the order of the values that hold it, or at once.
    juce::var readObjectMember (juce::DynamicObject& object) const;

    const UnqualifiedName* const parentName;
};

/** isDefined(x): whether x is neither undefined nor void. */
struct NorvoJavascriptEngine::RootObject::IsDefinedTest : public Expression
{
    IsDefinedTest (const SourceLocation& l, script::ExpPtr tested) noexcept : Expression (l), testedExpression (std::move (tested)) {}

    juce::var getResult (const Scope& s) const override
    {
        auto v = testedExpression->getResult (s);
        return ! (v.isUndefined() || v.isVoid());
    }

    bool isConstant() const override { return testedExpression->isConstant(); }
    Statement* getChildStatement (int i) override { return i == 0 ? testedExpression.get() : nullptr; }

    script::ExpPtr testedExpression;
};

/** A function literal with a capture list, which takes the captured values from the scope it is
    evaluated in. */
struct NorvoJavascriptEngine::RootObject::AnonymousFunctionWithCapture : public Expression
{
    AnonymousFunctionWithCapture (const SourceLocation& l, const juce::var& function) noexcept : Expression (l), functionValue (function) {}

    /** Refreshes the captured values from the current scope and yields the function. */
    juce::var getResult (const Scope& s) const override;
    bool isConstant() const override { return true; }

    juce::var functionValue;
};
} // namespace norvo
