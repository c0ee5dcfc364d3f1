#pragma once

#include "scripting/api/JavascriptMidiProcessor.h"

#include <map>
#include <vector>

namespace norvo::test::apifuzz
{
/** A function a script can call on an object, with the argument count its table gives (-1 for
    native methods, whose count no table says). */
struct Method
{
    juce::String name;
    int numArguments = -1;
};

/** A namespace or an object type the script API hands out: the statements that leave an object
    of it in `variable` (none for a namespace, which scripts reach by name), its functions and the
    names of its constants. */
struct ObjectType
{
    juce::String name, variable;
    juce::StringArray recipe, constants;
    std::vector<Method> methods;
    bool isNamespace = true;
};

using Pool = std::vector<ObjectType>;

juce::var toVar (const Pool& pool);
Pool poolFromVar (const juce::var& value);

/** Calls that would harm the machine the fuzzer runs on or stall it, each with the reason. */
struct Denied
{
    const char* target; // "Type.method", or "*.method" for the name on every type
    const char* reason;
};

const std::vector<Denied>& denyList();
bool isDenied (const juce::String& typeName, const juce::String& methodName);

/** Walks the script API from what a compiled script processor's engine registers: its API
    classes, the native objects at its root, then every object type a call of a creating or
    getting function hands out, breadth first, each confirmed by compiling its recipe. The file
    objects it follows are the scratch file's. */
Pool discover (JavascriptMidiProcessor& p, const juce::StringArray& moduleIds, const juce::File& scratchFile);

/** The scratch file whose bytes are no UTF-8, which the malformed-text argument reads. */
juce::File malformedTextFile (const juce::File& folder);

/** One generated call: the onInit text that makes it (one line), and "Type.method". */
struct Call
{
    juce::String script, target;
};

/** Calls of the pool's functions with arguments from a table of hostile values. The same seed
    gives the same calls. */
class CallMaker
{
public:
    CallMaker (const Pool& pool, juce::int64 seed, const juce::File& malformedText, const juce::String& interfaceId);

    Call next();

private:
    juce::String argument (const ObjectType& receiver, juce::StringArray& prelude, juce::StringArray& functions, juce::StringArray& recipes,
                           bool& again);

    const Pool& pool;
    std::vector<std::pair<int, int>> targets; // (type, method) of every callable function
    juce::Random random;
    juce::String malformedPath, interfaceId;
};

/** What a batch run left in its log: the calls made, the call that did not end, the findings
    the child saw itself. */
struct BatchLog
{
    int callsDone = 0, scriptErrors = 0, lastStarted = -1;
    bool ended = false;
    std::map<juce::String, int> callsPerType, errorsPerType;
    juce::StringArray findings; // "class\ttarget\tscript"
    std::map<int, Call> started;
};

BatchLog readBatchLog (const juce::File& log);

/** Runs the calls [first, count) of the batch's sequence on the script processor, one compiled
    onInit each, logging every call before it starts and after it ends. */
void runBatch (JavascriptMidiProcessor& p, const Pool& pool, juce::int64 seed, int first, int count, const juce::File& log);

/** Compiles the one script; answers the finding's class, or an empty text when it ran sound.
    The error the script stopped with, a sound outcome, goes to scriptError. */
juce::String runOne (JavascriptMidiProcessor& p, const juce::String& script, juce::String* scriptError = nullptr);
} // namespace norvo::test::apifuzz
