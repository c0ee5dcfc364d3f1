#pragma once

#include <juce_core/juce_core.h>

namespace brindle::test
{
/** Whether runNorvoScript offers the namespace Console. */
enum class ConsoleCalls
{
    absent, // no Console object; the language drops expressions that begin with Console
    printed // a Console object with a module's method table whose calls stay in the tree and run:
            // Console.print writes a line like print; without a module its assertions,
            // benchmarks and breakpoints do nothing
};

// Runs a NorvoScript text in a fresh engine and returns what it wrote to the console: one line
// per call of the script function print (its arguments separated by blanks), followed by the
// error text when the script failed.
juce::String runNorvoScript (const juce::String& code, ConsoleCalls consoleCalls = ConsoleCalls::absent);

// Formats a script value the way print shows it: arrays and objects as one-line JSON.
juce::String formatScriptValue (const juce::var& value);
} // namespace brindle::test
