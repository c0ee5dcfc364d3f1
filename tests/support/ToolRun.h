#pragma once

#include <juce_core/juce_core.h>

namespace brindle::test
{
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

// Runs a built tool with the arguments as a user would and collects what it prints.
inline ToolRun runTool (const juce::String& executable, const juce::StringArray& args)
{
    juce::StringArray command;
    command.add (executable);
    command.addArray (args);

    juce::ChildProcess process;
    ToolRun result;
    if (! process.start (command))
        return result;

    result.output = process.readAllProcessOutput();

    // A debug build of JUCE announces its version when it starts; that line is not the tool's.
    if (result.output.startsWith ("JUCE v"))
        result.output = result.output.fromFirstOccurrenceOf ("\n", false, false);
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace brindle::test
