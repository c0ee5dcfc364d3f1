#include "tests/support/NorvoScriptRunner.h"

#include "scripting/engine/NorvoJavascriptEngine.h"
#include "scripting/engine/interpreter/RootObject.h"

namespace brindle::test
{
juce::String formatScriptValue (const juce::var& value)
{
    if (value.isArray() || (value.isObject() && value.getDynamicObject() != nullptr))
    {
        norvo::script::checkNesting (value, "print");
        return juce::JSON::toString (value, true);
    }

    return value.toString();
}

juce::String runNorvoScript (const juce::String& code)
{
    juce::StringArray console;
    norvo::NorvoJavascriptEngine engine;

    engine.registerNativeObject ("print", juce::var::NativeFunction ([&console] (const juce::var::NativeFunctionArgs& args) {
                                     juce::StringArray items;

                                     for (int i = 0; i < args.numArguments; ++i)
                                         items.add (formatScriptValue (args.arguments[i]));

                                     console.add (items.joinIntoString (" "));
                                     return juce::var();
                                 }));

    auto result = engine.execute (code);

    if (result.failed())
        console.add (result.getErrorMessage());

    return console.joinIntoString ("\n");
}
} // namespace brindle::test
