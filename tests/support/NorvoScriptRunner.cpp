/*
 * Executes a script in an engine made for that one call and gathers its output in a local string
 * array. The print function and, when asked for, Console.print both append to that array through
 * formatScriptValue. A failed run adds the engine's message last, so the lines printed before the
 * failure are kept.
 */
#include "tests/support/NorvoScriptRunner.h"
#include "tests/support/SlowBuilds.h"

#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"

namespace brindle::test
{
namespace
{
// The module's Console method table, with print writing to the runner's console.
class RunnerConsole : public norvo::ApiClass
{
public:
    explicit RunnerConsole (juce::StringArray& c) : norvo::ApiClass (0), console (c)
    {
        using A = const juce::var*;
        auto nothing = [] (norvo::ApiClass&, A) -> juce::var { return {}; };

        addFunction ("print", 1, [] (norvo::ApiClass& self, A a) -> juce::var {
            static_cast<RunnerConsole&> (self).console.add (formatScriptValue (a[0]));
            return {};
        });

        // The numbers are the argument counts the methods are registered with. Their calls give
        // back an empty var, so a failing assertion neither stops the script nor leaves a line.
        for (auto [name, numArguments] : { std::pair { "startBenchmark", 0 }, { "stopBenchmark", 0 }, { "stop", 1 }, { "clear", 0 }, { "blink", 0 }, { "assertTrue", 1 }, { "assertEqual", 2 }, { "assertIsDefined", 1 }, { "assertIsObjectOrArray", 1 }, { "assertLegalNumber", 1 }, { "breakInDebugger", 0 }, { "assertNoString", 1 } })
            addFunction (name, numArguments, nothing);
    }

    juce::Identifier getObjectName() const override
    {
        static const juce::Identifier name ("Console");
        return name;
    }

private:
    juce::StringArray& console;
};
} // namespace

juce::String formatScriptValue (const juce::var& value)
{
    if (value.isArray() || (value.isObject() && value.getDynamicObject() != nullptr))
    {
        // Has to come before toString, which recurses level by level and would not end on a value
        // that contains itself.
        norvo::script::checkNesting (value, "print");
        return juce::JSON::toString (value, true);
    }

    return value.toString();
}

juce::String runNorvoScript (const juce::String& code, ConsoleCalls consoleCalls)
{
    // Declared before the engine, so it is destroyed after it: the callbacks registered below hold
    // references to this array.
    juce::StringArray console;
    norvo::NorvoJavascriptEngine engine;
    // The time-out only stops a runaway script; a script that ends is not held by it, so it stretches
    // as far as the ceiling of the suite's waits.
    engine.maximumExecutionTime = juce::RelativeTime::seconds (engine.maximumExecutionTime.inSeconds() * waitCeilingScale);

    engine.registerNativeObject ("print", juce::var::NativeFunction ([&console] (const juce::var::NativeFunctionArgs& args) {
                                     juce::StringArray items;

                                     for (int i = 0; i < args.numArguments; ++i)
                                         items.add (formatScriptValue (args.arguments[i]));

                                     // One line per call: print("a", "b") adds "a b", and print()
                                     // adds an empty line.
                                     console.add (items.joinIntoString (" "));
                                     return juce::var();
                                 }));

    if (consoleCalls == ConsoleCalls::printed)
    {
        engine.registerApiClass (new RunnerConsole (console));
        engine.setConsoleCallsKept (true);
    }

    auto result = engine.execute (code);

    if (result.failed())
        console.add (result.getErrorMessage());

    // No line break follows the last line, so a script without output gives an empty string.
    return console.joinIntoString ("\n");
}
} // namespace brindle::test
