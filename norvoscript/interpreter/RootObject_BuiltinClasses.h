#pragma once

// The built-in classes scripts reach as Object, Array, String, JSON, Integer and Math, and the
// root functions (exec, eval, trace, charToInt, parseInt, parseFloat, typeof). The classes drop the
// members a script gave them level by level when the engine goes.

namespace norvo
{
/** The methods of every object (clone, dump). */
struct NorvoJavascriptEngine::RootObject::ObjectClass : public juce::DynamicObject
{
    ObjectClass();
    ~ObjectClass() override { dropScriptMembers (*this); }
};

/** The methods of arrays. Those that call back into script code run with the calling scope. */
struct NorvoJavascriptEngine::RootObject::ArrayClass : public juce::DynamicObject
{
    ArrayClass();
    ~ArrayClass() override { dropScriptMembers (*this); }

    /** True for the methods that call back into script code (find, map, sort, ...). */
    static bool isScopedMethod (const juce::Identifier& name);

    /** Runs one of those methods with the calling scope; args.thisObject is the array. */
    static juce::var callScopedMethod (const juce::Identifier& name, const juce::var::NativeFunctionArgs& args, const Scope& s);
};

/** The methods of text values. encrypt / decrypt keep the stored format that presets rely on
    (BlowFish in ECB mode, key bytes taken from the key's UTF-8 form): an obfuscation, not a
    protection for secrets. */
struct NorvoJavascriptEngine::RootObject::StringClass : public juce::DynamicObject
{
    StringClass();
    ~StringClass() override { dropScriptMembers (*this); }

    using Method = juce::var (*) (const juce::var::NativeFunctionArgs&);

    struct NamedMethod
    {
        const char* name;
        Method function;
    };

    /** The function of the class's method of that name, or null for a name the class has no
        method of. While the class has its own methods, calling it is calling the method. */
    static Method findMethod (const juce::Identifier& name);

    void setProperty (const juce::Identifier& name, const juce::var& newValue) override;
    void removeProperty (const juce::Identifier& name) override;

    /** Whether every method is still the one the class was made with. */
    bool hasOwnMethods() const noexcept { return ! methodsChanged.load (std::memory_order_relaxed); }

    /** charCodeAt and charAt of a text, as the methods give them, for the index argument's value. */
    static int charCodeAt (const juce::String& text, int index);
    static juce::String charAt (const juce::String& text, int index);

    /** An index argument as the methods read it: a double out of the int range is clamped. */
    static int toIndex (const juce::var& argument);
    static int toIndex (const script::Value& argument);

private:
    std::atomic<bool> methodsChanged { false };
};

/** JSON.stringify. */
struct NorvoJavascriptEngine::RootObject::JSONClass : public juce::DynamicObject
{
    JSONClass();
    ~JSONClass() override { dropScriptMembers (*this); }
};

/** Integer.parseInt and Integer.parseFloat, which read values as the root functions of the same
    names do. */
struct NorvoJavascriptEngine::RootObject::IntegerClass : public juce::DynamicObject
{
    IntegerClass();
    ~IntegerClass() override { dropScriptMembers (*this); }
};

/** The Math class: its constants and functions, reached as an API class. */
struct NorvoJavascriptEngine::RootObject::MathClass : public ApiClass
{
    MathClass();

    juce::Identifier getObjectName() const override;

    struct Range
    {
        double start = 0.0, end = 1.0, interval = 0.0, skew = 1.0;
        bool symmetricSkew = false, inverted = false;
    };

    /** Reads a parameter range from the layouts scripts use for ranges; anything else gives the
        default range (0 to 1, no step, no skew). */
    static Range readRangeObject (const juce::var& value);
};

namespace script
{
/** The root functions and the built-in classes, installed into a new engine's root. */
void installBuiltins (NorvoJavascriptEngine::RootObject& root, NorvoJavascriptEngine& engine);

/** The root functions' readers, shared with the Integer class. */
juce::var parseIntValue (const juce::var& value);
juce::var parseFloatValue (const juce::var& value);

/** JSON text of a value in its multi-line form (trace, JSON.stringify). */
juce::String toJSONText (const juce::var& value);

/** Sorts in place, keeping equal elements in order; safe with comparators that contradict
    themselves or change the array while the sort runs (script comparators may): the elements
    the sort began with are sorted as a copy and written to the first places of the array as it
    is at the end, which grows back to them when it shrank. The caller keeps the array alive. */
void mergeSort (juce::Array<juce::var>& values, const std::function<bool (const juce::var&, const juce::var&)>& isLess);
} // namespace script
} // namespace norvo
