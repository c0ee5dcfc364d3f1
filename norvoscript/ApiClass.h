#pragma once

#include "norvoscript/DebugableObjectBase.h"

#include <atomic>

namespace norvo
{
/** A native object that scripts reach by name (Engine, Math, ...).

    The parser resolves every member once: a constant is folded into the tree, a function becomes a
    slot in one of six tables (one per argument count, 0 to 5) that the call node then invokes
    directly, without a name lookup at run time.
*/
class ApiClass : public juce::ReferenceCountedObject,
                 public DebugableObjectBase
{
public:
    static constexpr int maxArguments = 5;
    static constexpr int numSlots = 64;

    using Ptr = juce::ReferenceCountedObjectPtr<ApiClass>;

    /** A function slot: gets the object and exactly as many arguments as its table says. */
    using Function = juce::var (*) (ApiClass& self, const juce::var* arguments);

    explicit ApiClass (int numConstants);
    ~ApiClass() override;

    bool isShownInWatchTable() const override { return false; }
    juce::String getDebugName() const override { return getObjectName().toString(); }
    int getNumChildElements() const override { return getNumConstants(); }

    /** The constant as "%PARENT%.name" with its value text. */
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;
    bool hasMembersForCompletion() const override { return true; }

    /** Stores the constant in the first free slot; without a free slot it is dropped. */
    void addConstant (const juce::String& name, const juce::var& value);

    int getNumConstants() const noexcept { return constants.size(); }
    int getConstantIndex (const juce::Identifier& name) const;
    juce::Identifier getConstantName (int index) const;
    const juce::var& getConstantValue (int index) const;

    /** Puts the function into the next free slot of the table for its argument count. */
    void addFunction (const juce::Identifier& name, int numArguments, Function function);

    /** The names of every used constant, in table order. */
    void getAllConstants (juce::Array<juce::Identifier>& names) const;

    /** The names of every function, sorted by their text (case-sensitive). */
    void getAllFunctionNames (juce::Array<juce::Identifier>& names) const;

    /** Finds a function by slot position first, then by argument count. */
    bool findFunction (const juce::Identifier& name, int& functionIndex, int& numArguments) const;

    /** findFunction that first tries the slot found the last time, which a call site keeps in
        lastFound, as it nearly always calls the same function of the same class. */
    bool findFunction (const juce::Identifier& name, int& functionIndex, int& numArguments, std::atomic<int>& lastFound) const;

    /** Calls a slot; an index or count outside the tables gives an empty value. */
    juce::var callFunction (int functionIndex, const juce::var* arguments, int numArguments);

    /** Adds the script functions the object keeps to call later, those still alive, so that
        passes rewriting the script's code reach them too. */
    virtual void addKeptFunctions (juce::Array<juce::var>& kept) { juce::ignoreUnused (kept); }

    /** Functions whose result depends only on their arguments, so calls with constant arguments
        may be folded. */
    void addConstantFoldableFunction (const juce::Identifier& name) { constantFoldable.addIfNotAlreadyThere (name); }
    bool isConstantFoldable (const juce::Identifier& name) const { return constantFoldable.contains (name); }

private:
    struct Constant
    {
        juce::Identifier name;
        juce::var value;
    };

    juce::Array<Constant> constants;
    juce::Identifier functionNames[maxArguments + 1][numSlots];
    Function functions[maxArguments + 1][numSlots] {};
    juce::Array<juce::Identifier> constantFoldable;

    // while no name has two slots, a slot holding the name is the one findFunction finds
    bool namesAreUnique = true;

    JUCE_DECLARE_NON_COPYABLE (ApiClass)
};

/** Reads a colour argument (0xAARRGGBB): integers and numeric texts ("0x..." hexadecimal,
    otherwise decimal) give their low 32 bits; every other value gives 0. */
juce::uint32 getColourValueFromVar (const juce::var& value);
} // namespace norvo
