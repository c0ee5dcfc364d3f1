#pragma once

#include <juce_core/juce_core.h>

namespace brindle::test
{
// Runs a NorvoScript text in a fresh engine and returns what it wrote to the console: one line
// per call of the script function print (its arguments separated by blanks), followed by the
// error text when the script failed.
juce::String runNorvoScript (const juce::String& code);

// Formats a script value the way print shows it: arrays and objects as one-line JSON.
juce::String formatScriptValue (const juce::var& value);
} // namespace brindle::test
