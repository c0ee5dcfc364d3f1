#pragma once

#include "scripting/engine/ApiClass.h"

#include <functional>

namespace norvo
{
/** The NorvoScript interpreter of one script module.

    A text is parsed once into a tree of nodes that evaluate themselves; the tree, the root scope
    and every table the parser fills (namespaces, constants, registers, inline functions,
    callbacks) live in the root object.
*/
class NorvoJavascriptEngine
{
public:
    class RootObject;
    class CyclicReferenceCheckBase;

    NorvoJavascriptEngine();
    ~NorvoJavascriptEngine();

    /** Parses and runs a text in the root scope. A failure gives the console text of the error
        (as reported for onInit). */
    juce::Result execute (const juce::String& code, bool allowPreprocessing = true);

    /** Reads one expression from the text and evaluates it in the root scope. */
    juce::var evaluate (const juce::String& code, juce::Result* result = nullptr);

    /** Makes an API object reachable under its name; its members are resolved while parsing. */
    void registerApiClass (ApiClass* apiClass);

    /** Sets a root-level variable (native functions, objects of the host). */
    void registerNativeObject (const juce::Identifier& name, const juce::var& value);

    /** Adds a callback that a later `function name(...)` definition fills. Returns its index. */
    int registerCallbackName (const juce::Identifier& name, int numParameters, double bufferDurationMs);

    void setCallbackParameter (int callbackIndex, int parameterIndex, const juce::var& value);
    bool isCallbackDefined (int callbackIndex) const;

    /** Runs a callback's body in the root scope; an undefined callback does nothing. */
    juce::Result executeCallback (int callbackIndex, juce::var* returnValue = nullptr);

    /** The instance-wide object behind `global` declarations (and the root name "Globals"). */
    void setGlobalObject (juce::DynamicObject* globals);

    /** Supplies the text of an embedded script for `include` of a name that is not a path. */
    void setExternalScriptLoader (std::function<juce::String (const juce::String& fileName)> loader);

    /** When set, error texts list the script functions that were running. */
    void setCallStackEnabled (bool shouldBeEnabled);

    /** How long one run (a text, a callback) may take before its loops stop it. */
    juce::RelativeTime maximumExecutionTime { juce::RelativeTime::seconds (15.0) };

    RootObject* getRootObject() const noexcept;

private:
    juce::Result runGuarded (const juce::Identifier& callbackId, const std::function<void()>& work);

    juce::ReferenceCountedObjectPtr<RootObject> root;

    JUCE_DECLARE_NON_COPYABLE (NorvoJavascriptEngine)
};
} // namespace norvo
